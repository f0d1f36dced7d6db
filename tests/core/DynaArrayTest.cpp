// The growable record array: block sizes, cursor rules, walks, shared owner
// variables and refused allocations.
#include "core/brovik.h"

#include <gtest/gtest.h>

#include <thread>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The record is 8 bytes, which the byte sizes checked below rely on, for example 100 records in
// 800 bytes.
struct Rec {
    std::int32_t a;
    std::int32_t b;
};
static_assert(sizeof(Rec) == 8);

using Array = TDynaArray<Rec>;

// n records with a = 1..n, b = 100 + a, written through the owner variable as
// the owners of the program do.
void FillThroughOwner(Array &arr, Rec *&owner, int n) {
    // Add points the owner variable at the new record, so each write through owner fills the
    // record just added.
    for (int i = 1; i <= n; ++i) {
        arr.Add();
        owner->a = i;
        owner->b = 100 + i;
    }
}

// The range-for walks the records in index order and collects only field a.
std::vector<int> Values(const Array &arr) {
    std::vector<int> out;
    for (const Rec &r : arr)
        out.push_back(r.a);
    return out;
}

bool AllZero(const Rec &r) { return r.a == 0 && r.b == 0; }

// ---------------------------------------------------------------- block size

struct BlockCase {
    const char *name;
    std::uint32_t step;
    int adds;
    int deletesAtFront;
    std::uint32_t capacityRecords; // 0: no block held
};

class BlockSize : public testing::TestWithParam<BlockCase> {};

// Capacity is the record count rounded up to a multiple of the step, and it is zero when no
// records are held.
TEST_P(BlockSize, HoldsCountRoundedUpToStep) {
    const BlockCase &c = GetParam();
    Rec *owner = nullptr;
    Array arr(&owner);
    // The step is set before the first Add, so the very first block already uses it.
    arr.buffersize = c.step;
    FillThroughOwner(arr, owner, c.adds);
    for (int i = 0; i < c.deletesAtFront; ++i)
        arr.Delete(0);

    const std::uint32_t expectedCount = static_cast<std::uint32_t>(c.adds - c.deletesAtFront);
    EXPECT_EQ(arr.count, expectedCount);
    EXPECT_EQ(arr.amemsize, c.capacityRecords * sizeof(Rec));
    EXPECT_EQ(arr.poi == nullptr, c.capacityRecords == 0);
    for (std::uint32_t i = 0; i < arr.count; ++i) {
        EXPECT_EQ(arr.at(i).a, c.deletesAtFront + 1 + static_cast<int>(i)) << "record " << i;
        EXPECT_EQ(arr.at(i).b, 100 + arr.at(i).a) << "record " << i;
    }
    // Blocks come zero-filled; after deletes a spare slot may hold old bytes.
    if (c.deletesAtFront == 0) {
        for (std::uint32_t i = arr.count; i < c.capacityRecords; ++i)
            EXPECT_TRUE(AllZero(arr.poi[i])) << "spare record " << i;
    }
}

// With step 7: 15 records need 3 blocks, which is 21 slots; deleting one leaves 14, which fits
// exactly 2 blocks. With 16 records the block is 21 slots, and after one delete the 15 left still
// need 21.
INSTANTIATE_TEST_SUITE_P(Rules, BlockSize,
                         testing::Values(BlockCase{"NewArrayHoldsNoBlock", 100, 0, 0, 0},
                                         BlockCase{"FirstAddTakesOneStep", 100, 1, 0, 100},
                                         BlockCase{"FullStepNeedsNoMore", 100, 100, 0, 100},
                                         BlockCase{"OneOverTheStepTakesTwo", 100, 101, 0, 200},
                                         BlockCase{"DeletingBackToTheStepShrinks", 100, 101, 1, 100},
                                         BlockCase{"DeletingTheLastRecordReleases", 100, 1, 1, 0},
                                         BlockCase{"DeletingAllOfManyReleases", 100, 250, 250, 0},
                                         BlockCase{"StepOneIsExact", 1, 3, 0, 3},
                                         BlockCase{"StepOneShrinksEachDelete", 1, 3, 1, 2},
                                         BlockCase{"OddStepRoundsUp", 7, 15, 0, 21},
                                         BlockCase{"OddStepShrinksToMultiple", 7, 15, 1, 14},
                                         BlockCase{"ShrinkNotBeforeTheBoundary", 7, 16, 1, 21}),
                         [](const testing::TestParamInfo<BlockCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(DynaArray, GrowingKeepsTheRecordsAndZeroesTheNewOne) {
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, 100);
    // 100 records fill the default step exactly, so the next Add must grow the block.
    ASSERT_EQ(arr.amemsize, 100 * sizeof(Rec));
    for (std::uint32_t i = 0; i < 100; ++i)
        ASSERT_TRUE(!AllZero(arr.at(i)));

    // The 101st record doubles the block to 200 slots and lands at index 100 with zero fields. The
    // owner variable now points at it.
    Rec *added = arr.Add();
    EXPECT_EQ(arr.amemsize, 200 * sizeof(Rec));
    EXPECT_TRUE(AllZero(*added));
    EXPECT_EQ(added, arr.poi + 100);
    EXPECT_EQ(owner, added);
    for (std::uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(arr.at(i).a, static_cast<int>(i) + 1);
}

// Without an owner variable the array still takes the default 100-record block, zero-filled.
TEST(DynaArray, FirstAddGivesAZeroBlock) {
    Array arr;
    Rec *r = arr.Add();
    EXPECT_EQ(arr.amemsize, 100 * sizeof(Rec));
    for (std::uint32_t i = 0; i < 100; ++i)
        ASSERT_TRUE(AllZero(arr.poi[i]));
    EXPECT_EQ(r, arr.poi);
}

// Owners may change the step while records are held; the next Add or Delete
// must move exactly the records, whatever the old block size was.
TEST(DynaArray, ChangingTheStepWhileHoldingRecordsKeepsThem) {
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, 5); // block of 100 records
    // The step changes from 100 to 2 while 5 records sit in a 100-record block. The next Add must
    // size the block for 6 records from the new step, not from the old block size.
    arr.buffersize = 2;
    Rec *added = arr.Add();
    EXPECT_EQ(arr.amemsize, 6 * sizeof(Rec));
    EXPECT_TRUE(AllZero(*added));
    EXPECT_EQ(Values(arr), (std::vector<int>{1, 2, 3, 4, 5, 0}));

    arr.buffersize = 50;
    // With a step of 50, deleting index 5 leaves 5 records in a new 50-slot block. Slots 5..49,
    // including the freed one, read as zero.
    arr.Delete(5);
    EXPECT_EQ(arr.amemsize, 50 * sizeof(Rec));
    EXPECT_EQ(Values(arr), (std::vector<int>{1, 2, 3, 4, 5}));
    for (std::uint32_t i = 5; i < 50; ++i)
        ASSERT_TRUE(AllZero(arr.poi[i])) << i;
}

// ---------------------------------------------------- operations and cursor
//
// A case starts from n records (a = 1..n, filled through the owner variable,
// so the last one is current), runs a short script and checks the records,
// the cursor and the owner variable. Script words:
//   add | ins N | del N | chg N M | clr | get N | first | next | while
//   cur N (puts N into aobjnr directly, to reach any cursor state)
// The result of the last word is 1/0 (address or nil, true or false).

constexpr int kOwnerNull = -1;
// Sentinels for ownerIndex, distinct from any real index.
constexpr int kOwnerUnchanged = -2;

struct OpCase {
    const char *name;
    int initial;
    const char *script;
    std::vector<int> values;
    int result;
    int aobjnr;
    int ownerIndex; // index the owner variable points at, or kOwnerNull / kOwnerUnchanged
};

// The result is the value of the last word: 1 or 0 for words that return something, and -1 for
// words that return nothing. "get N" is true only when the returned pointer is poi + N.
int RunScript(Array &arr, const std::string &script) {
    std::istringstream words(script);
    std::string w;
    int result = -1;
    while (words >> w) {
        int n = 0, m = 0;
        if (w == "add") {
            result = arr.Add() != nullptr;
        } else if (w == "ins") {
            words >> n;
            result = arr.Insert(n) != nullptr;
        } else if (w == "del") {
            words >> n;
            arr.Delete(n);
            result = -1;
        } else if (w == "chg") {
            words >> n >> m;
            arr.Change(n, m);
            result = -1;
        } else if (w == "clr") {
            arr.Clear();
            result = -1;
        } else if (w == "get") {
            words >> n;
            result = arr.GetObject(static_cast<std::uint32_t>(n)) == arr.poi + n;
        } else if (w == "first") {
            arr.First();
            result = -1;
        } else if (w == "next") {
            result = arr.Next();
        } else if (w == "while") {
            result = arr.WhileNext();
        } else if (w == "cur") {
            words >> n;
            // Writing aobjnr directly reaches cursor states, such as -2, that no method call
            // produces.
            arr.aobjnr = n;
            result = -1;
        } else {
            ADD_FAILURE() << "unknown script word " << w;
        }
    }
    return result;
}

class Operations : public testing::TestWithParam<OpCase> {};

TEST_P(Operations, RecordsCursorAndOwner) {
    const OpCase &c = GetParam();
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, c.initial);
    // After filling, the owner variable points at the last record, and kOwnerUnchanged compares
    // against this value.
    Rec *const ownerBefore = owner;

    const int result = RunScript(arr, c.script);

    EXPECT_EQ(Values(arr), c.values);
    EXPECT_EQ(arr.count, c.values.size());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(arr.aobjnr, c.aobjnr);
    if (c.ownerIndex == kOwnerNull)
        EXPECT_EQ(owner, nullptr);
    else if (c.ownerIndex == kOwnerUnchanged)
        EXPECT_EQ(owner, ownerBefore);
    else
        EXPECT_EQ(owner, arr.poi + c.ownerIndex);
    // After every case, aobj and the owner variable must point at the same place, nil included.
    EXPECT_EQ(arr.aobj, owner) << "aobj and the owner variable disagree";
}

// From the cases: Delete resets the cursor to -1 and sets the owner to nil. Insert accepts indexes
// 0..count. WhileNext delivers the record at the cursor and then advances, so after "get 1" it
// leaves aobjnr at 2 with the owner on record 1.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Operations,
    testing::Values(
        // Cursor on an empty array.
        OpCase{"FirstOnEmptyChangesNothing", 0, "first", {}, -1, -1, kOwnerNull},
        OpCase{"WhileNextOnEmptyIsFalse", 0, "first while", {}, 0, -1, kOwnerNull},
        OpCase{"NextOnEmptyIsFalse", 0, "next", {}, 0, -1, kOwnerNull},
        // First / Next.
        OpCase{"FirstMakesRecordZeroCurrent", 3, "first", {1, 2, 3}, -1, 0, 0},
        OpCase{"NextFromNoneStepsToZero", 3, "cur -1 next", {1, 2, 3}, 1, 0, 0},
        OpCase{"NextSteps", 3, "first next", {1, 2, 3}, 1, 1, 1},
        OpCase{"NextAtLastIsFalse", 3, "get 2 next", {1, 2, 3}, 0, 2, 2},
        OpCase{"NextBelowMinusOneIsFalse", 3, "get 1 cur -2 next", {1, 2, 3}, 0, -2, 1},
        // WhileNext.
        OpCase{"WhileNextDeliversCursorAndAdvances", 3, "get 1 while", {1, 2, 3}, 1, 2, 1},
        OpCase{"WhileNextAtMinusOneIsFalse", 3, "get 1 cur -1 while", {1, 2, 3}, 0, -1, 1},
        OpCase{"WhileNextPastTheEndIsFalse", 3, "get 2 while while", {1, 2, 3}, 0, 3, 2},
        OpCase{"WhileNextDeliversTheLast", 3, "get 2 while", {1, 2, 3}, 1, 3, 2},
        // GetObject.
        OpCase{"GetObjectMakesCurrent", 3, "get 0", {1, 2, 3}, 1, 0, 0},
        // Add.
        OpCase{"AddAppendsZeroAndMakesCurrent", 2, "add", {1, 2, 0}, 1, 2, 2},
        OpCase{"AddIntoADeletedSlotGivesZeros", 3, "del 2 add", {1, 2, 0}, 1, 2, 2},
        OpCase{"AddAfterDeletingTheFirst", 3, "del 0 add", {2, 3, 0}, 1, 2, 2},
        // Insert.
        OpCase{"InsertAtFront", 3, "ins 0", {0, 1, 2, 3}, 1, 0, 0},
        OpCase{"InsertInMiddle", 3, "ins 2", {1, 2, 0, 3}, 1, 2, 2},
        OpCase{"InsertAtCountAppends", 3, "ins 3", {1, 2, 3, 0}, 1, 3, 3},
        OpCase{"InsertIntoEmpty", 0, "ins 0", {0}, 1, 0, 0},
        OpCase{"InsertAtMinusOneRefused", 3, "get 1 ins -1", {1, 2, 3}, 0, 1, 1},
        OpCase{"InsertPastCountRefused", 3, "get 1 ins 4", {1, 2, 3}, 0, 1, 1},
        OpCase{"InsertIntoEmptyPastCountRefused", 0, "ins 1", {}, 0, -1, kOwnerNull},
        // Delete.
        OpCase{"DeleteClosesTheGapAndResetsCursor", 4, "del 1", {1, 3, 4}, -1, -1, kOwnerNull},
        OpCase{"DeleteLast", 3, "del 2", {1, 2}, -1, -1, kOwnerNull},
        OpCase{"DeleteBelowRangeChangesNothing", 3, "get 1 del -1", {1, 2, 3}, -1, 1, 1},
        OpCase{"DeleteAtCountChangesNothing", 3, "get 1 del 3", {1, 2, 3}, -1, 1, 1},
        OpCase{"DeleteOnEmptyChangesNothing", 0, "del 0", {}, -1, -1, kOwnerNull},
        // Change.
        OpCase{"ChangeSwapsAndMakesSecondCurrent", 4, "chg 0 2", {3, 2, 1, 4}, -1, 2, 2},
        OpCase{"ChangeWithItself", 3, "chg 1 1", {1, 2, 3}, -1, 1, 1},
        OpCase{"ChangeOutOfRangeChangesNothing", 3, "get 0 chg 1 3", {1, 2, 3}, -1, 0, 0},
        OpCase{"ChangeNegativeChangesNothing", 3, "get 0 chg -1 1", {1, 2, 3}, -1, 0, 0},
        // Clear.
        OpCase{"ClearEmptiesAndResets", 3, "get 1 clr", {}, -1, -1, kOwnerNull},
        OpCase{"AddAfterClear", 3, "clr add", {0}, 1, 0, 0}),
    [](const testing::TestParamInfo<OpCase> &info) { return std::string(info.param.name); });

// Inserting at 50 into a full 100-record block grows it to 200. Indexes below 50 keep i + 1, index
// 50 is zero, and index i above 50 holds the value i, which was at index i - 1 before.
TEST(DynaArray, InsertAcrossTheStepMovesTheTail) {
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, 100);
    Rec *inserted = arr.Insert(50);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(arr.amemsize, 200 * sizeof(Rec));
    EXPECT_EQ(inserted, arr.poi + 50);
    EXPECT_TRUE(AllZero(*inserted));
    for (int i = 0; i < 101; ++i) {
        const int expected = i < 50 ? i + 1 : i == 50 ? 0 : i;
        ASSERT_EQ(arr.at(static_cast<std::uint32_t>(i)).a, expected) << i;
    }
}

TEST(DynaArray, ChangeSwapsWholeRecords) {
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, 2);
    // Both fields move with each record, and the owner ends on index 0, the second argument.
    arr.Change(1, 0);
    EXPECT_EQ(arr.at(0).a, 2);
    EXPECT_EQ(arr.at(0).b, 102);
    EXPECT_EQ(arr.at(1).a, 1);
    EXPECT_EQ(arr.at(1).b, 101);
    EXPECT_EQ(owner, arr.poi);
}

// -------------------------------------------------------------------- walks

struct WalkCase {
    const char *name;
    int initial;
    int actAtIndex;     // the first time this index is delivered, run the script
    const char *script; // as above
    std::vector<int> visits;
    std::vector<int> values;
};

class Walk : public testing::TestWithParam<WalkCase> {};

// Each iteration checks that the owner, aobj and poi + aobjnr - 1 agree, then records the visited
// value. The script runs once, the first time actAtIndex is delivered.
TEST_P(Walk, VisitsInOrderAndFollowsCursorMoves) {
    const WalkCase &c = GetParam();
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, c.initial);

    std::vector<int> visits;
    bool acted = false;
    arr.First();
    while (arr.WhileNext()) {
        // The cap of 50 visits turns an endless walk into a test failure instead of a hang.
        ASSERT_LT(visits.size(), 50u) << "walk does not end";
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(arr.aobj, owner);
        const int index = arr.aobjnr - 1;
        ASSERT_EQ(owner, arr.poi + index) << "the visited record is aobjnr - 1";
        visits.push_back(owner->a);
        if (!acted && index == c.actAtIndex) {
            acted = true;
            RunScript(arr, c.script);
        }
    }
    EXPECT_EQ(visits, c.visits);
    EXPECT_EQ(Values(arr), c.values);
}

// Cursor moves in the body steer the walk. "get 0" at index 2 restarts it, giving 1 2 3 1 2 3 4.
// "ins 1" at index 2 continues from the new zero record. A delete sets the cursor to -1, where
// WhileNext is false, so the walk ends.
INSTANTIATE_TEST_SUITE_P(
    Semantics, Walk,
    testing::Values(
        WalkCase{"PlainWalk", 4, -1, "", {1, 2, 3, 4}, {1, 2, 3, 4}},
        WalkCase{"EmptyArrayNeverRunsTheBody", 0, -1, "", {}, {}},
        WalkCase{"SingleRecord", 1, -1, "", {1}, {1}},
        WalkCase{"GetObjectRevisits", 4, 2, "get 0", {1, 2, 3, 1, 2, 3, 4}, {1, 2, 3, 4}},
        WalkCase{"GetObjectSkipsAhead", 5, 0, "get 3", {1, 4, 5}, {1, 2, 3, 4, 5}},
        WalkCase{"InsertContinuesWithTheNewRecord", 4, 2, "ins 1", {1, 2, 3, 0, 2, 3, 4}, {1, 0, 2, 3, 4}},
        WalkCase{"AddContinuesWithTheNewLastThenEnds", 4, 1, "add", {1, 2, 0}, {1, 2, 3, 4, 0}},
        WalkCase{"ChangeContinuesWithTheSecond", 4, 0, "chg 1 3", {1, 2}, {1, 4, 3, 2}},
        WalkCase{"ChangeBackwardsRevisits", 4, 2, "chg 2 0", {1, 2, 3, 3, 2, 1, 4}, {3, 2, 1, 4}},
        WalkCase{"DeleteEndsTheWalk", 4, 1, "del 2", {1, 2}, {1, 2, 4}},
        WalkCase{"DeleteOfTheVisitedEndsTheWalk", 4, 0, "del 0", {1}, {2, 3, 4}},
        WalkCase{"ClearEndsTheWalk", 4, 0, "clr", {1}, {}}),
    [](const testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

// After the last record the cursor sits at count, 3 here, and the owner stays on the last record.
// Further WhileNext calls return false and leave the cursor unchanged.
TEST(DynaArray, AfterAWalkTheCursorIsCountAndTheOwnerOnTheLast) {
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, 3);
    arr.First();
    while (arr.WhileNext()) {
    }
    EXPECT_EQ(arr.aobjnr, 3);
    EXPECT_EQ(owner, arr.poi + 2);
    EXPECT_FALSE(arr.WhileNext());
    EXPECT_EQ(arr.aobjnr, 3);
}

// Both arrays write the same pointer variable, so it shows the record of whichever array moved its
// cursor last.
TEST(DynaArray, TwoArraysShareOneOwnerVariable) {
    Rec *shared = nullptr;
    Array first(&shared);
    Array second(&shared);
    FillThroughOwner(first, shared, 3);
    FillThroughOwner(second, shared, 2);
    // Adding 10 turns second's values 1 and 2 into 11 and 12, which is why the shared record reads
    // 12 below.
    for (Rec &r : second)
        r.a += 10;

    first.First();
    while (first.WhileNext()) {
    }
    EXPECT_EQ(shared, first.poi + 2);

    second.First();
    while (second.WhileNext()) {
    }
    EXPECT_EQ(shared, second.poi + 1);
    EXPECT_EQ(shared->a, 12);

    // The array whose cursor moved last decides, even for a nil.
    first.Delete(0);
    // Deleting from first sets the shared variable to nil, though second's walk had set it last.
    EXPECT_EQ(shared, nullptr);
    second.GetObject(0);
    EXPECT_EQ(shared, second.poi);
    // second's GetObject changes the shared variable but not first's own aobj, which stays nil
    // from the delete.
    EXPECT_EQ(first.aobj, nullptr);
}

// With no owner variable, aobj alone tracks the cursor, and a delete still clears it.
TEST(DynaArray, WithoutOwnerVariable) {
    Array arr;
    Rec *r = arr.Add();
    r->a = 7;
    arr.Add()->a = 8;
    arr.First();
    std::vector<int> seen;
    while (arr.WhileNext())
        seen.push_back(arr.aobj->a);
    EXPECT_EQ(seen, (std::vector<int>{7, 8}));
    arr.Delete(0);
    EXPECT_EQ(arr.aobj, nullptr);
}

TEST(DynaArray, DestroyLeavesTheOwnerVariable) {
    Rec *owner = nullptr;
    auto *arr = new Array(&owner);
    FillThroughOwner(*arr, owner, 2);
    // The pointer is kept and compared as an integer, so the freed record is never read.
    const auto before = reinterpret_cast<std::uintptr_t>(owner);
    ASSERT_NE(before, 0u);
    delete arr;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(owner), before);
}

TEST(DynaArray, ItemsIsGetObject) {
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, 3);
    // items moves the cursor and the owner variable exactly as GetObject does.
    EXPECT_EQ(arr.items(1)->a, 2);
    EXPECT_EQ(arr.aobjnr, 1);
    EXPECT_EQ(owner, arr.poi + 1);
}

// ---------------------------------------------------------- out of memory

std::vector<std::string> g_reports;
// Collects each report text in place of the default reporter.
void RecordReport(const std::string &text) { g_reports.push_back(text); }

class OutOfMemory : public testing::Test {
  protected:
    void SetUp() override {
        g_reports.clear();
        SetDynaArrayOutOfMemoryReporter(&RecordReport);
    }
    // Passing nullptr goes back to the default reporter, which writes to standard error.
    void TearDown() override { SetDynaArrayOutOfMemoryReporter(nullptr); }
};

// 2^31 records of 8 bytes: the block size no longer fits 32 bits.
constexpr std::uint32_t kHugeStep = 0x80000000u;
// 2^31 records times 8 bytes is 2^34 bytes, which is the figure in the report text.
const char *const kHugeBytes = "17179869184";

struct OomCase {
    const char *name;
    int initial; // filled with the default step, then the step is made huge
    bool insert; // Insert(0) instead of Add
    int errorNumber;
};

class OutOfMemoryRefusal : public OutOfMemory, public testing::WithParamInterface<OomCase> {};

// A refused allocation reports once, throws DynaArrayOutOfMemory, and leaves records, block, size,
// cursor and owner exactly as they were. The error number is 1 for a first block and 2 for a
// growing one.
TEST_P(OutOfMemoryRefusal, ReportsThrowsAndLeavesTheArrayAlone) {
    const OomCase &c = GetParam();
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, c.initial);
    // Moving the cursor to 0 makes the unchanged-cursor check differ from the state the fill left.
    if (c.initial > 0)
        arr.GetObject(0);
    // The huge step comes after the fill, so the existing block was sized with the default step.
    arr.buffersize = kHugeStep;

    const std::vector<int> valuesBefore = Values(arr);
    Rec *const poiBefore = arr.poi;
    const std::uint32_t memBefore = arr.amemsize;
    const std::int32_t cursorBefore = arr.aobjnr;
    Rec *const ownerBefore = owner;

    if (c.insert)
        EXPECT_THROW(arr.Insert(0), DynaArrayOutOfMemory);
    else
        EXPECT_THROW(arr.Add(), DynaArrayOutOfMemory);

    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Error " + std::to_string(c.errorNumber) + " while trying to allocate " +
                                kHugeBytes + " bytes of RAM. Not enough memory.");
    EXPECT_EQ(arr.count, static_cast<std::uint32_t>(c.initial));
    EXPECT_EQ(Values(arr), valuesBefore);
    EXPECT_EQ(arr.poi, poiBefore);
    EXPECT_EQ(arr.amemsize, memBefore);
    EXPECT_EQ(arr.aobjnr, cursorBefore);
    EXPECT_EQ(owner, ownerBefore);

    // With a sane step the array works on.
    arr.buffersize = 100;
    Rec *added = arr.Add();
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(AllZero(*added));
    EXPECT_EQ(arr.count, static_cast<std::uint32_t>(c.initial) + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutOfMemoryRefusal,
                         testing::Values(OomCase{"FirstAdd", 0, false, 1}, OomCase{"FirstInsert", 0, true, 1},
                                         OomCase{"GrowingAdd", 3, false, 2},
                                         OomCase{"GrowingInsert", 3, true, 2}),
                         [](const testing::TestParamInfo<OomCase> &info) {
                             return std::string(info.param.name);
                         });

// A shrink that cannot get its smaller block keeps the larger one: the record
// is still deleted and every remaining record stays readable.
TEST_F(OutOfMemory, FailedShrinkKeepsTheLargerBlock) {
    Rec *owner = nullptr;
    Array arr(&owner);
    FillThroughOwner(arr, owner, 3);
    arr.buffersize = kHugeStep;
    // The delete itself succeeds: record 1 is gone, the old 100-record block stays, and the owner
    // is nil as after any delete. Only the shrink is reported, with error 3.
    arr.Delete(0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], std::string("Error 3 while trying to allocate ") + kHugeBytes +
                                " bytes of RAM. Not enough memory.");
    EXPECT_EQ(Values(arr), (std::vector<int>{2, 3}));
    EXPECT_EQ(arr.amemsize, 100 * sizeof(Rec));
    EXPECT_EQ(owner, nullptr);

    // With a normal step, deleting the last two records releases the block without a new report.
    arr.buffersize = 100;
    arr.Delete(0);
    arr.Delete(0);
    EXPECT_EQ(arr.poi, nullptr);
    EXPECT_EQ(g_reports.size(), 1u);
}

// A run on a second thread whose result may be thrown away holds its
// reports; the other threads report as before, and a held text reaches the
// reporter only when it is passed on.
TEST_F(OutOfMemory, ReportsOfAHoldingThreadWaitUntilPassedOn) {
    std::vector<std::string> held;
    std::thread run([&held] {
        // While this object lives, out-of-memory texts on this thread are held instead of
        // reported, and Take hands them over.
        HeldOutOfMemoryReports holding;
        Array arr;
        arr.buffersize = kHugeStep;
        EXPECT_THROW(arr.Add(), DynaArrayOutOfMemory);
        held = holding.Take();
    });
    run.join();
    EXPECT_TRUE(g_reports.empty());
    ASSERT_EQ(held.size(), 1u);
    const std::string text = std::string("Error 1 while trying to allocate ") + kHugeBytes +
                             " bytes of RAM. Not enough memory.";
    EXPECT_EQ(held[0], text);

    // Once the holder is gone, the same thread reports at once again.
    std::thread after([] {
        { HeldOutOfMemoryReports holding; }
        Array arr;
        arr.buffersize = kHugeStep;
        EXPECT_THROW(arr.Add(), DynaArrayOutOfMemory);
    });
    after.join();
    ASSERT_EQ(g_reports.size(), 1u);
    // A held text reaches the reporter only through PassOutOfMemoryReport, after the direct report
    // from the second thread.
    PassOutOfMemoryReport(held[0]);
    EXPECT_EQ(g_reports, (std::vector<std::string>{text, text}));
}

TEST_F(OutOfMemory, DefaultReporterIsBackAfterReset) {
    SetDynaArrayOutOfMemoryReporter(nullptr);
    Array arr;
    arr.buffersize = kHugeStep;
    // The default reporter writes the same text to standard error with a trailing newline, and the
    // collecting reporter sees nothing.
    testing::internal::CaptureStderr();
    EXPECT_THROW(arr.Add(), DynaArrayOutOfMemory);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("Error 1 while trying to allocate ") + kHugeBytes +
                       " bytes of RAM. Not enough memory.\n");
    EXPECT_TRUE(g_reports.empty());
}

} // namespace
