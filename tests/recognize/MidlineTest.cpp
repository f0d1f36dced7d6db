// Exact results of the midline stages on small drawn pictures, for the fast
// stages and for the plain form beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "MidlineOracle.h"
#include "MidlineTestSupport.h"
#include "libs/pixbank3/DibOwner.h"
#include "recognize/ChainTracing.h"
#include "recognize/MidlineRecognition.h"
#include "recognize/MidlineThinning.h"
#include "recognize/StopQuestion.h"

namespace {

using P = Polyline;

TEST(RingTable, FactsOfTheRule) {
    QuietRecognitionHost host;
    RingTable fast{};
    std::array<bool, 256> plain{};
    ASSERT_TRUE(BuildRingTable(fast, host));
    ASSERT_TRUE(OracleRingTable(plain, host));
    EXPECT_EQ(std::count(fast.begin(), fast.end(), true), 133);
    std::vector<int> trueBelow16;
    for (int p = 0; p < 16; ++p)
        if (fast[p])
            trueBelow16.push_back(p);
    EXPECT_EQ(trueBelow16, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 14, 15}));
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(fast, RingTableInstance());
    // A pattern of at most one neighbour never splits anything.
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_TRUE(fast[1 << bit]) << bit;
    // All eight around: one group.
    EXPECT_TRUE(fast[255]);
    // Left and right only: the centre holds them together.
    EXPECT_FALSE(fast[(1 << 3) | (1 << 4)]);
}

TEST(RingTable, PumpsBeforeEachGridRowAndStops) {
    RingTable table{};
    CountingHost all;
    ASSERT_TRUE(BuildRingTable(table, all));
    EXPECT_EQ(all.pumps, 768);
    CountingHost stop(500);
    EXPECT_FALSE(BuildRingTable(table, stop));
    EXPECT_EQ(stop.pumps, 500);
}

struct MidlineCase {
    const char *name;
    std::vector<std::string> picture;
    double tol;
    std::vector<Polyline> expected;
};

const std::vector<MidlineCase> &DrawnCases() {
    static const std::vector<MidlineCase> cases = {
        {"AllWhite", {".....", ".....", "....."}, 1, {}},
        {"SinglePixelVanishes", {"...", ".#.", "..."}, 1, {}},
        {"OnePixelLineFromFirstToLast", {"..........", ".########.", ".........."}, 1, {P{{1, 1}, {8, 1}}}},
        {"FilledSquareKeepsMiddleRow",
         {
             ".....",
             ".###.",
             ".###.",
             ".###.",
             ".....",
         },
         1,
         {P{{1, 2}, {3, 2}}}},
        // The ring keeps its hole: an octagon of kept pixels, traced once
        // round from the leftmost pixel of its top row.
        {"SquareRingStaysOneRing",
         {
             ".........",
             ".#######.",
             ".#######.",
             ".##...##.",
             ".##...##.",
             ".##...##.",
             ".#######.",
             ".#######.",
             ".........",
         },
         1,
         {P{{3, 2}, {7, 4}, {4, 7}, {2, 5}, {2, 3}}}},
        // Every step deviates: start twice, then every pixel but the last.
        {"ToleranceZero", {"......", ".####.", "......"}, 0, {P{{1, 1}, {1, 1}, {2, 1}, {3, 1}}}},
        // (8,3) bends the segment from (1,1) too far: the chain ends at (7,2).
        {"LastPixelDeviates",
         {
             "..........",
             ".######...",
             ".......#..",
             "........#.",
             "..........",
         },
         1,
         {P{{1, 1}, {7, 2}}}},
        // The diagonal passes (3,3) towards (4,4) before (4,2); the spur is
        // left for the scan as a chain of one pixel.
        {"SinglePixelChain",
         {
             ".......",
             ".#.....",
             "..#.#..",
             "...#...",
             "....#..",
             ".....#.",
             ".......",
         },
         1,
         {P{{1, 1}, {5, 5}}, P{{4, 2}, {4, 2}}}},
        // A wide tolerance swallows the bend; two pixels are enough for a chain.
        {"WideToleranceOnePiece",
         {
             "..........",
             ".######...",
             ".......#..",
             "........#.",
             "..........",
         },
         2.5,
         {P{{1, 1}, {8, 3}}}},
        {"TwoPixels", {"....", ".##.", "...."}, 1, {P{{1, 1}, {2, 1}}}},
    };
    return cases;
}

class MidlineCases : public testing::TestWithParam<MidlineCase> {};

TEST_P(MidlineCases, FastStages) {
    const MidlineCase &c = GetParam();
    DibOwner picture(AsciiPicture(c.picture));
    const MidlineRun run = RunOnCopy(RunMidlineStages, picture.get(), c.tol);
    EXPECT_EQ(run.result, StageResult::Done);
    EXPECT_EQ(run.plines, c.expected);
    EXPECT_TRUE(run.lines.empty());
}

TEST_P(MidlineCases, PlainForm) {
    const MidlineCase &c = GetParam();
    DibOwner picture(AsciiPicture(c.picture));
    const MidlineRun run = RunOnCopy(RunMidlineOracle, picture.get(), c.tol);
    EXPECT_EQ(run.result, StageResult::Done);
    EXPECT_EQ(run.plines, c.expected);
    EXPECT_TRUE(run.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Pictures, MidlineCases, testing::ValuesIn(DrawnCases()),
                         [](const testing::TestParamInfo<MidlineCase> &info) {
                             return std::string(info.param.name);
                         });

// The tracing alone, on an unthinned picture, at tolerance 0: every visited
// pixel but the last is a vertex, so the vertices show the order of steps.
struct TraceCase {
    const char *name;
    std::vector<std::string> picture;
    std::vector<Polyline> expected;
};

class TraceOrder : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceOrder, FollowsTheFirstFreeNeighbour) {
    const TraceCase &c = GetParam();
    DibOwner picture(AsciiPicture(c.picture));
    MidlinePicture pic;
    ASSERT_TRUE(pic.Load(picture.get()));
    LineStore store;
    CountingHost host;
    ASSERT_EQ(TraceChains(pic, 0.0, store, host, nullptr), StageResult::Done);
    EXPECT_EQ(host.pumps, static_cast<long>(c.picture.size()));
    EXPECT_EQ(host.stored.size(), store.lines.count);
    PiecesToPolylines(store);
    EXPECT_EQ(PolylinesOf(store), c.expected);
    EXPECT_EQ(store.lines.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TraceOrder,
    testing::Values(
        // (1,0) before (0,1) and (1,1); at (2,1) (-1,0) before (0,1); at (0,1) (0,1) before (1,1).
        TraceCase{"Block",
                  {"###", "###", "###"},
                  {P{{0, 0}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {0, 2}, {1, 2}}}},
        // (1,1) before (1,-1) and (-1,1): the other corners stay single.
        TraceCase{"Cross",
                  {"#.#", ".#.", "#.#"},
                  {P{{0, 0}, {0, 0}, {1, 1}}, P{{2, 0}, {2, 0}}, P{{0, 2}, {0, 2}}}},
        // At (1,1): (-1,0) before (0,1); from (0,1) down-right.
        TraceCase{"LeftBeforeDown", {".#.", "##.", ".#."}, {P{{1, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        // From (2,0): (1,1) before (-1,1); from (2,2): (-1,-1) before (1,1).
        TraceCase{"UpLeftBeforeDownRight",
                  {
                      "..#..",
                      ".#.#.",
                      "..#..",
                      "...#.",
                  },
                  {P{{2, 0}, {2, 0}, {3, 1}, {2, 2}}, P{{3, 3}, {3, 3}}}},
        // From (2,2), reached from (3,3): (1,-1) before (-1,1).
        TraceCase{"UpRightBeforeDownLeft",
                  {
                      ".....#",
                      "...#.#",
                      "..#..#",
                      ".#.##.",
                  },
                  {P{{5, 0}, {5, 0}, {5, 1}, {5, 2}, {4, 3}, {3, 3}, {2, 2}}, P{{1, 3}, {1, 3}}}}),
    [](const testing::TestParamInfo<TraceCase> &info) { return std::string(info.param.name); });

TEST(PiecesToPolylines, OnePolylinePerChain) {
    LineStore store;
    const TLinePiece pieces[] = {
        {9, 9, 8, 8, 0}, // a continuation without a chain before it has nowhere to go
        {1, 2, 3, 4, 1}, {3, 4, 5, 4, 0}, {5, 4, 6, 6, 0}, {7, 7, 7, 7, 1}, {0, 0, 2, 0, 1}, {2, 0, 2, 3, 0},
    };
    for (const TLinePiece &p : pieces)
        *store.lines.Add() = p;
    PiecesToPolylines(store);
    EXPECT_EQ(PolylinesOf(store), (std::vector<Polyline>{P{{1, 2}, {3, 4}, {5, 4}, {6, 6}}, P{{7, 7}, {7, 7}},
                                                         P{{0, 0}, {2, 0}, {2, 3}}}));
    EXPECT_EQ(store.lines.count, 0u);
    for (const PolySlot &slot : store.plines) {
        EXPECT_EQ(slot.vertices->buffersize, 1000u);
        // Grows by the step from here on.
        slot.vertices->Add();
        EXPECT_EQ(slot.vertices->amemsize, 1000u * sizeof(TPixVertex));
    }
}

TEST(MidlineStages, PumpsAndPiecesOfACompleteRun) {
    DibOwner picture(AsciiPicture({
        "..........",
        ".######...",
        ".......#..",
        "........#.",
        "..........",
    }));
    CountingHost host;
    const MidlineRun run = RunOnCopy(RunMidlineStages, picture.get(), 1.0, host);
    ASSERT_EQ(run.result, StageResult::Done);
    // Table rows, one pass of four sweeps that deletes nothing, picture rows.
    EXPECT_EQ(host.pumps, 768 + 4 + 5);
    ASSERT_EQ(host.stored.size(), 1u);
    EXPECT_EQ(host.stored[0].x1, 1);
    EXPECT_EQ(host.stored[0].y1, 1);
    EXPECT_EQ(host.stored[0].x2, 7);
    EXPECT_EQ(host.stored[0].y2, 2);
    EXPECT_EQ(host.stored[0].newpoly, 1);
    EXPECT_GE(host.repaints, 1);
}

TEST(MidlineStages, SquarePeelsInTwoPasses) {
    DibOwner picture(AsciiPicture({
        ".....",
        ".###.",
        ".###.",
        ".###.",
        ".....",
    }));
    CountingHost fast, plain;
    RunOnCopy(RunMidlineStages, picture.get(), 1.0, fast);
    RunOnCopy(RunMidlineOracle, picture.get(), 1.0, plain);
    // Pass one deletes the top and bottom rows, pass two deletes nothing.
    EXPECT_EQ(fast.pumps, 768 + 8 + 5);
    EXPECT_EQ(plain.pumps, fast.pumps);
}

TEST(MidlineStages, DoesNotModifyTheCallersPicture) {
    DibOwner picture(AsciiPicture({
        ".....",
        ".###.",
        ".###.",
        ".###.",
        ".....",
    }));
    DibOwner before(copydib(picture.get()));
    RunOnCopy(RunMidlineStages, picture.get(), 1.0);
    const int rowBytes = picture->bytew;
    EXPECT_EQ(0, std::memcmp(picture->poi, before->poi, static_cast<std::size_t>(rowBytes) * 5));
}

} // namespace

namespace {

// The map of a tall sheet and the thinning's first list are passes over the
// whole picture, longer than a stop may wait before the host's first pump:
// both ask the thread's stop question (StopQuestion.h) as they go. A
// question that says stop at its n-th call ends the stage there, broken,
// the host pumped only where the stop came after its pumps.
TEST(MidlineStopTest, TheMapAndTheFirstListOfATallSheetAskTheStopQuestion) {
    // 4096 rows: a vertical stroke down the middle.
    std::vector<std::string> rows(4096, std::string(16, '.'));
    for (std::string &row : rows)
        row[7] = row[8] = '#';
    DibOwner picture(AsciiPicture(rows));
    int neverAsked = 0;
    {
        const StopQuestion question([&] { return ++neverAsked < 0; });
        dib work{};
        LineStore store;
        CountingHost host;
        EXPECT_EQ(RunMidlineStages(picture.get(), work, store, 0.0, host), StageResult::Done);
    }
    // Rows 511, 1023, ... of the map, and as many of the list.
    EXPECT_GE(neverAsked, 14);
    const struct {
        const char* where;
        int stopAt;
        bool pumped; // the ring table's pumps come between the map and the list
    } stops[] = {{"making the map", 1, false}, {"seeding the list", 9, true}};
    for (const auto &stop : stops) {
        SCOPED_TRACE(stop.where);
        int asked = 0;
        const StopQuestion question([&] { return ++asked >= stop.stopAt; });
        dib work{};
        LineStore store;
        CountingHost host;
        EXPECT_EQ(RunMidlineStages(picture.get(), work, store, 0.0, host), StageResult::Broken);
        EXPECT_EQ(asked, stop.stopAt);
        EXPECT_EQ(host.pumps > 0, stop.pumped);
    }
}

} // namespace
