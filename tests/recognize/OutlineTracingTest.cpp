// Outline tracing on small pictures whose outlines are known: edge
// extraction, growth, and the whole outline run over stripes.
#include <gtest/gtest.h>

#include <algorithm>

#include "OutlineOracle.h"
#include "OutlineTestSupport.h"
#include "recognize/OutlineRecognition.h"
#include "recognize/OutlineTracing.h"

namespace outline_test {
namespace {

struct OutlineRun {
    Snapshot store;
    RecordingHost host;
    StageResult result;
};

// The fast run, checked against the plain one on the same picture.
OutlineRun RunBoth(const Bits& bits, double tol) {
    DibOwner pic = ToDib(bits);
    OutlineRun fast;
    {
        LineStore store;
        fast.result = RunOutlineStages(pic.get(), store, tol, fast.host);
        fast.store = Snap(store);
    }
    LineStore plain;
    RecordingHost plainHost;
    const StageResult plainResult = outline_oracle::RunOutlineStages(pic.get(), plain, tol, plainHost);
    EXPECT_EQ(plainResult, fast.result);
    EXPECT_TRUE(SameStore(Snap(plain), fast.store));
    EXPECT_EQ(plainHost.events, fast.host.events);
    EXPECT_TRUE(SamePieces(plainHost.pieces, fast.host.pieces));
    return fast;
}

Polyline Square(int x, int y) { return {{x, y}, {x, y + 1}, {x + 1, y + 1}, {x + 1, y}, {x, y}}; }

// A closed polyline as the cycle it describes, started at its smallest
// vertex and walked in the direction of the smaller neighbour.
Polyline Canonical(Polyline p) {
    if (p.size() < 2 || p.front() != p.back()) return p;
    p.pop_back();
    const auto first = std::min_element(p.begin(), p.end()) - p.begin();
    std::rotate(p.begin(), p.begin() + first, p.end());
    if (p.size() > 2 && p.back() < p[1]) std::reverse(p.begin() + 1, p.end());
    p.push_back(p.front());
    return p;
}

TEST(OutlineTracing, SinglePixelGivesTheClosedSquareAndMessageEight) {
    const OutlineRun run = RunBoth(FromArt({".....", "..#..", ".....", "....."}), 0.0);
    EXPECT_EQ(run.result, StageResult::Done);
    ASSERT_EQ(run.store.plines.size(), 1u);
    EXPECT_EQ(run.store.plines[0], Square(2, 1));
    EXPECT_TRUE(run.store.cplines.empty());
    // Three growth passes (start, the up edge's free end, nothing left), one
    // polyline examined for setting aside, one join search, one polyline moved
    // back, one simplified.
    const int P = RecordingHost::kPump;
    EXPECT_EQ(run.host.events, (std::vector<int>{P, P, P, 8, 9, P, 10, P, 11, P, P}));
    // Edges of one pixel in extraction order: left, right, up, down.
    ASSERT_EQ(run.host.pieces.size(), 4u);
    const TLinePiece& down = run.host.pieces[3];
    EXPECT_EQ((std::vector<int>{down.x1, down.y1, down.x2, down.y2, down.newpoly}), (std::vector<int>{2, 2, 3, 2, 1}));
}

TEST(OutlineTracing, PictureEdgeMakesEdgesAndInkNeighboursDoNot) {
    const OutlineRun run = RunBoth(FromArt({"##.", "#..", "..."}), 0.0);
    std::vector<std::vector<int>> pieces;
    for (const TLinePiece& p : run.host.pieces) pieces.push_back({p.x1, p.y1, p.x2, p.y2});
    EXPECT_EQ(pieces, (std::vector<std::vector<int>>{
                          {0, 0, 0, 1}, {0, 0, 1, 0},                             // (0,0): left, up
                          {2, 1, 2, 0}, {1, 0, 2, 0}, {1, 1, 2, 1},               // (1,0): right, up, down
                          {0, 1, 0, 2}, {1, 2, 1, 1}, {0, 2, 1, 2}}));            // (0,1): left, right, down
    ASSERT_EQ(run.store.plines.size(), 1u);
    EXPECT_EQ(Canonical(run.store.plines[0]), Canonical({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}}));
}

struct CornerCase {
    const char* name;
    std::vector<std::string> art;
    std::vector<Polyline> expected; // compared as cycles unless exact
    bool exact;
};

class CornerTouching : public testing::TestWithParam<CornerCase> {};

TEST_P(CornerTouching, GivesTheKnownOutlines) {
    const CornerCase& c = GetParam();
    const OutlineRun run = RunBoth(FromArt(c.art), 0.0);
    ASSERT_EQ(run.store.plines.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        if (c.exact)
            EXPECT_EQ(run.store.plines[i], c.expected[i]) << Describe(run.store.plines[i]);
        else
            EXPECT_EQ(Canonical(run.store.plines[i]), Canonical(c.expected[i])) << Describe(run.store.plines[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CornerTouching,
    testing::Values(CornerCase{"falling", {"....", ".#..", "..#.", "...."}, {Square(1, 1), Square(2, 2)}, false},
                    // The outline passes the shared corner (2, 2) three times.
                    CornerCase{"rising",
                               {"....", "..#.", ".#..", "...."},
                               {{{2, 2}, {1, 2}, {1, 3}, {2, 3}, {2, 2}, {3, 2}, {3, 1}, {2, 1}, {2, 2}}},
                               true}),
    [](const testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

// Columns 1..3, rows 90..109: the first stripe ends inside the bar.
Bits Bar() {
    Bits b(6, 112);
    for (int y = 90; y <= 109; ++y)
        for (int x = 1; x <= 3; ++x) b.set(x, y);
    return b;
}

TEST(OutlineTracing, BarAcrossStripesGrowsOneOpenPolylineInTheFirstStripe) {
    Polyline expected;
    for (int y = 100; y >= 90; --y) expected.emplace_back(4, y);
    for (int x = 3; x >= 1; --x) expected.emplace_back(x, 90);
    for (int y = 91; y <= 100; ++y) expected.emplace_back(1, y);
    ASSERT_EQ(expected.size(), 24u);

    DibOwner pic = ToDib(Bar());
    QuietRecognitionHost quiet;
    OutlineStripe stripe;
    stripe.ExtractEdges(pic.get(), 0, 100, quiet);
    std::vector<WorkPolyline> grown;
    ASSERT_EQ(stripe.GrowOutlines(grown, quiet), StageResult::Done);
    ASSERT_EQ(grown.size(), 1u);
    Polyline fast;
    for (std::size_t i = 0; i < grown[0].size(); ++i) fast.emplace_back(grown[0][i].x, grown[0][i].y);
    EXPECT_EQ(fast, expected);

    LineStore plain;
    outline_oracle::ExtractEdges(pic.get(), 0, 100, plain, quiet);
    ASSERT_TRUE(outline_oracle::GrowOutlines(plain, quiet));
    ASSERT_EQ(plain.plines.count, 1u);
    EXPECT_EQ(ToPolyline(*plain.plines.at(0).vertices), expected);
}

TEST(OutlineTracing, BarAcrossStripesIsJoinedIntoOneOutline) {
    const OutlineRun run = RunBoth(Bar(), 1.0);
    ASSERT_EQ(run.store.plines.size(), 1u);
    EXPECT_EQ(run.store.plines[0], (Polyline{{1, 100}, {1, 110}, {4, 110}, {4, 90}, {1, 90}, {1, 100}}));
    EXPECT_EQ(run.host.Messages(), (std::vector<int>{8, 9, 10, 11, 8, 9, 10, 11}));
}

TEST(OutlineTracing, StripesCoverEveryRow) {
    struct Case {
        const char* name;
        Bits bits;
        std::vector<Polyline> outlines;
        int stripes;
    };
    Bits tall(3, 101);
    tall.set(1, 100);
    std::vector<Case> cases = {
        {"height 101: row 100 in its own stripe", tall, {Square(1, 100)}, 2},
        {"height 1", FromArt({"#.##."}), {Square(0, 0), {{2, 0}, {2, 1}, {4, 1}, {4, 0}, {2, 0}}}, 1},
        {"all white", FromArt({"....", "....", "...."}), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutlineRun run = RunBoth(c.bits, 0.0);
        EXPECT_EQ(run.result, StageResult::Done);
        ASSERT_EQ(run.store.plines.size(), c.outlines.size());
        for (std::size_t i = 0; i < c.outlines.size(); ++i)
            EXPECT_EQ(Canonical(run.store.plines[i]), Canonical(c.outlines[i]));
        const std::vector<int> messages = run.host.Messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), 11), c.stripes);
        // Every stripe's growth ends with no edge waiting, which shows message 8.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), 9), c.stripes);
        EXPECT_GE(std::count(messages.begin(), messages.end(), 8), c.stripes);
    }
}

TEST(OutlineTracing, MessageEightOnlyWhenTheWaitingEdgesAreAMultipleOf1000) {
    // 400 separate pixels in one stripe: 1600 edges, 4 taken per polyline.
    // Waiting counts after each polyline: 1596, 1592, ..., 0; multiples of
    // 1000 among them: 1000 and 0.
    Bits b(80, 20);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) b.set(2 * x, 2 * y);
    const OutlineRun run = RunBoth(b, 0.0);
    const std::vector<int> messages = run.host.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), 8), 2);
    EXPECT_EQ(run.store.plines.size(), 400u);
}

} // namespace
} // namespace outline_test
