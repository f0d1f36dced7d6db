// Straight-run merge, joining, setting aside and simplification on given
// polylines, each checked against the plain form as well.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "OutlineOracle.h"
#include "OutlineTestSupport.h"
#include "recognize/Joining.h"

namespace outline_test {
namespace {

// Copies each polyline into store.plines in list order, so test indices match store order.
void Fill(LineStore& store, const std::vector<Polyline>& polylines) {
    for (const Polyline& p : polylines) {
        std::vector<TPixVertex> v;
        for (auto [x, y] : p) v.push_back({x, y});
        AddPolylineCopy(store, store.plines, v.data(), v.size(), kGrownVertexStep);
    }
}

std::vector<TPixVertex> Vertices(const Polyline& p) {
    std::vector<TPixVertex> v;
    for (auto [x, y] : p) v.push_back({x, y});
    return v;
}

Polyline FromVertices(const TPixVertex* v, std::size_t n) {
    Polyline p;
    for (std::size_t i = 0; i < n; ++i) p.emplace_back(v[i].x, v[i].y);
    return p;
}

struct ListCase {
    const char* name;
    std::vector<Polyline> input;
    std::vector<Polyline> expected;
};

// The fast and plain merges must both drop every vertex lying between two neighbours on the same
// horizontal or vertical line.
TEST(OutlineJoining, MergeStraightRuns) {
    const std::vector<ListCase> cases = {
        {"run collapses to its ends", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}}}, {{{0, 0}, {3, 0}, {3, 1}}}},
        {"two vertices stay", {{{0, 0}, {1, 0}}}, {{{0, 0}, {1, 0}}}},
        {"staircase keeps every corner",
         {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}}},
         {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}}}},
        {"back and forth on one line loses the middle", {{{0, 0}, {0, 3}, {0, 1}}}, {{{0, 0}, {0, 1}}}},
        {"junction vertex twice in a row", {{{0, 0}, {0, 2}, {0, 2}, {3, 2}}}, {{{0, 0}, {0, 2}, {3, 2}}}},
        {"every polyline of the list",
         {{{0, 0}, {0, 1}, {0, 2}}, {{5, 5}, {6, 5}, {7, 5}, {7, 6}, {7, 7}}},
         {{{0, 0}, {0, 2}}, {{5, 5}, {7, 5}, {7, 7}}}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineStore fast, plain;
        Fill(fast, c.input);
        Fill(plain, c.input);
        MergeStraightRuns(fast);
        outline_oracle::MergeStraightRuns(plain);
        EXPECT_EQ(Snap(fast).plines, c.expected);
        EXPECT_EQ(Snap(plain).plines, c.expected);
    }
}

TEST(OutlineJoining, JoinCases) {
    // p ends where q starts, at (5,5), and p starts where r starts, at (0,0). Each case puts them
    // in a different order to reach a different join case.
    const Polyline p = {{0, 0}, {2, 1}, {5, 5}};
    const Polyline q = {{5, 5}, {7, 3}, {9, 0}};
    const Polyline r = {{0, 0}, {-1, 4}, {-3, 4}};
    const std::vector<ListCase> cases = {
        {"case 3: last of m is first of h", {p, q}, {{{0, 0}, {2, 1}, {5, 5}, {5, 5}, {7, 3}, {9, 0}}}},
        {"case 1: both start at one vertex", {p, r}, {{{-3, 4}, {-1, 4}, {0, 0}, {0, 0}, {2, 1}, {5, 5}}}},
        {"case 2: first of m is last of h", {q, p}, {{{0, 0}, {2, 1}, {5, 5}, {5, 5}, {7, 3}, {9, 0}}}},
        {"case 4: both end at one vertex",
         {p, {{9, 9}, {6, 6}, {5, 5}}},
         {{{0, 0}, {2, 1}, {5, 5}, {5, 5}, {6, 6}, {9, 9}}}},
        {"lowest m first, then lowest h; joins repeat until none is left",
         {{{20, 0}, {21, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}},
         // (1, 2) by case 3, then (1, 3) by case 3, then (1, 4) by case 2.
         {{{20, 0}, {21, 0}}, {{0, 1}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}}}},
        {"a closed polyline still takes part through its end",
         {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {-1, 0}}},
         {{{-1, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 0}}}},
        {"no shared end", {p, {{1, 1}, {2, 2}}}, {p, {{1, 1}, {2, 2}}}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineStore fast, plain;
        Fill(fast, c.input);
        Fill(plain, c.input);
        RecordingHost fastHost, plainHost;
        EXPECT_EQ(JoinPolylines(fast, fastHost), StageResult::Done);
        EXPECT_TRUE(outline_oracle::JoinPolylines(plain, plainHost));
        EXPECT_EQ(Snap(fast).plines, c.expected);
        EXPECT_EQ(Snap(plain).plines, c.expected);
        // One search per join and the last one that finds nothing.
        EXPECT_EQ(fastHost.pumps, static_cast<long>(c.input.size() - c.expected.size() + 1));
        EXPECT_EQ(fastHost.pumps, plainHost.pumps);
    }
}

TEST(OutlineJoining, SetAsideAndRestoreKeepTheOrder) {
    LineStore store;
    const Polyline closedA = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    const Polyline open = {{5, 0}, {6, 0}};
    // Closed means the first vertex equals the last, so even this three-vertex polyline counts as
    // closed.
    const Polyline closedB = {{3, 3}, {4, 3}, {3, 3}};
    Fill(store, {closedA, open, closedB});
    RecordingHost host;
    ASSERT_EQ(SetAsideClosed(store, host), StageResult::Done);
    // One pump for each of the three polylines, open ones included.
    EXPECT_EQ(host.pumps, 3);
    EXPECT_EQ(Snap(store).plines, (std::vector<Polyline>{open}));
    EXPECT_EQ(Snap(store).cplines, (std::vector<Polyline>{closedA, closedB}));
    ASSERT_EQ(RestoreClosed(store, host), StageResult::Done);
    // Restoring appends the set-aside polylines after the open ones and keeps their relative
    // order.
    EXPECT_EQ(Snap(store).plines, (std::vector<Polyline>{open, closedA, closedB}));
    EXPECT_TRUE(Snap(store).cplines.empty());
}

TEST(OutlineJoining, BreakLeavesThePartialLists) {
    const Polyline closedA = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    const Polyline open = {{5, 0}, {6, 0}};
    const Polyline closedB = {{3, 3}, {4, 3}, {3, 3}};
    // A break at each of the three pumps must leave both forms with identical half-moved lists.
    for (long k = 1; k <= 3; ++k) {
        LineStore fast, plain;
        Fill(fast, {closedA, open, closedB});
        Fill(plain, {closedA, open, closedB});
        RecordingHost fastHost, plainHost;
        fastHost.breakAt = plainHost.breakAt = k;
        EXPECT_EQ(SetAsideClosed(fast, fastHost), StageResult::Broken);
        EXPECT_FALSE(outline_oracle::SetAsideClosed(plain, plainHost));
        EXPECT_TRUE(SameStore(Snap(plain), Snap(fast))) << "break at pump " << k;
    }
    for (long k = 1; k <= 2; ++k) {
        LineStore fast, plain;
        Fill(fast, {closedA, open, closedB});
        Fill(plain, {closedA, open, closedB});
        // The set-aside runs to completion first, so the restore under test has two closed
        // polylines to move back.
        QuietRecognitionHost quiet;
        ASSERT_EQ(SetAsideClosed(fast, quiet), StageResult::Done);
        ASSERT_TRUE(outline_oracle::SetAsideClosed(plain, quiet));
        RecordingHost fastHost, plainHost;
        fastHost.breakAt = plainHost.breakAt = k;
        // The fast form reports a break as StageResult::Broken, and the plain form reports it as
        // false.
        EXPECT_EQ(RestoreClosed(fast, fastHost), StageResult::Broken);
        EXPECT_FALSE(outline_oracle::RestoreClosed(plain, plainHost));
        EXPECT_TRUE(SameStore(Snap(plain), Snap(fast))) << "break at pump " << k;
    }
}

TEST(OutlineJoining, SimplifyPolylines) {
    struct Case {
        const char* name;
        Polyline input;
        double tol;
        Polyline expected;
    };
    const std::vector<Case> cases = {
        {"two vertices stay", {{0, 0}, {5, 3}}, 100, {{0, 0}, {5, 3}}},
        {"tol 0 drops nothing", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"vertex 0.447 from the chord goes at tol 1", {{0, 0}, {1, 0}, {2, 1}}, 1, {{0, 0}, {2, 1}}},
        {"square at tol 1 keeps every corner",
         {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}},
         1,
         {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}}},
        {"square at tol 100: the closing chord has length 0",
         {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}},
         100,
         {{0, 0}, {2, 0}, {0, 0}}},
        {"single pixel outline", {{2, 2}, {2, 3}, {3, 3}, {3, 2}, {2, 2}}, 1, {{2, 2}, {3, 3}, {2, 2}}},
        {"bar one pixel high", {{1, 2}, {1, 3}, {6, 3}, {6, 2}, {1, 2}}, 1, {{1, 2}, {6, 3}, {1, 2}}},
        // Distance exactly 1 is not below the tolerance.
        {"deviation equal to tol fails", {{0, 0}, {1, 1}, {2, 0}}, 1, {{0, 0}, {1, 1}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineStore fast, plain;
        Fill(fast, {c.input});
        Fill(plain, {c.input});
        RecordingHost fastHost, plainHost;
        EXPECT_EQ(SimplifyPolylines(fast, c.tol, fastHost), StageResult::Done);
        EXPECT_TRUE(outline_oracle::SimplifyPolylines(plain, c.tol, plainHost));
        // Only the first polyline is compared, because each case fills a single polyline.
        EXPECT_EQ(Snap(fast).plines[0], c.expected) << Describe(Snap(fast).plines[0]);
        EXPECT_EQ(Snap(plain).plines[0], c.expected) << Describe(Snap(plain).plines[0]);
    }
}

// A random staircase-like polyline: mostly unit and short axis steps with a
// drift, sometimes a longer jump, a repeated vertex or a step back; long
// enough stretches stay within the tolerance to reach the envelope search.
Polyline RandomStaircase(std::mt19937& rng, int n) {
    Polyline p;
    int x = static_cast<int>(rng() % 50), y = static_cast<int>(rng() % 50);
    const int dx = static_cast<int>(rng() % 5) + 1, dy = static_cast<int>(rng() % 5) + 1;
    const int sx = rng() % 2 ? 1 : -1, sy = rng() % 2 ? 1 : -1;
    p.emplace_back(x, y);
    for (int i = 1; i < n; ++i) {
        // Out of twelve: one is a jump of up to 10 on both axes, one repeats the vertex, one steps
        // back on x. The other nine alternate x and y steps by the parity of i.
        switch (rng() % 12) {
        case 0:
            x += static_cast<int>(rng() % 21) - 10;
            y += static_cast<int>(rng() % 21) - 10;
            break;
        case 1:
            break; // repeated vertex
        case 2:
            x -= sx;
            break;
        default:
            if (i % 2)
                x += sx * static_cast<int>(rng() % dx + 1);
            else
                y += sy * static_cast<int>(rng() % dy + 1);
        }
        p.emplace_back(x, y);
    }
    // About one in three polylines is closed by repeating the first vertex.
    if (rng() % 3 == 0) p.push_back(p.front());
    return p;
}

TEST(OutlineJoining, SimplifyMatchesThePlainFormOnRandomPolylines) {
    std::mt19937 rng(7);
    // The tolerances range from 0 through a value that is not exact in binary to ones large enough
    // to collapse whole polylines.
    const double tolerances[] = {0.0, 0.5, 1.0, 1.0 / 3.0, 2.0, 2.5, 7.0, 100.0, 5000.0};
    int checked = 0;
    for (int round = 0; round < 300; ++round) {
        const Polyline p = RandomStaircase(rng, 3 + static_cast<int>(rng() % 300));
        for (double tol : tolerances) {
            std::vector<TPixVertex> v = Vertices(p);
            // The array form simplifies in place and returns the new count, with the kept vertices
            // in the first n slots.
            const std::size_t n = SimplifyPolyline(v.data(), v.size(), tol);
            LineStore plain;
            Fill(plain, {p});
            QuietRecognitionHost quiet;
            outline_oracle::SimplifyPolylines(plain, tol, quiet);
            ASSERT_EQ(FromVertices(v.data(), n), Snap(plain).plines[0]) << "tol " << tol << " input " << Describe(p);
            ++checked;
        }
    }
    // Every ASSERT returns on failure, so reaching 2700 shows all rounds and tolerances ran.
    EXPECT_EQ(checked, 300 * 9);
}

// The merge steps over a polyline's core (no three consecutive vertices on
// one axis line); with any valid core it must give the plain result.
TEST(OutlineJoining, MergeWithCoreMatchesThePlainMerge) {
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        Polyline core = RandomStaircase(rng, 3 + static_cast<int>(rng() % 40));
        std::vector<TPixVertex> cv = Vertices(core);
        // The core is merged first, then cut at the first vertex that makes three in a row on one
        // axis line, so it stays a valid core. A core shorter than two vertices is kept as it is.
        cv.resize(MergeStraightRuns(cv.data(), cv.size()));
        // Keep only a stretch without three on a line.
        std::size_t end = 2;
        while (end < cv.size() && !((cv[end].x == cv[end - 1].x && cv[end].x == cv[end - 2].x) ||
                                    (cv[end].y == cv[end - 1].y && cv[end].y == cv[end - 2].y)))
            ++end;
        cv.resize(std::min(end, cv.size()));
        // An argument of 0 still yields one vertex, so front and back hold one to six vertices,
        // plus a closing repeat now and then.
        const Polyline front = RandomStaircase(rng, static_cast<int>(rng() % 6));
        const Polyline back = RandomStaircase(rng, static_cast<int>(rng() % 6));
        std::vector<TPixVertex> all = Vertices(front);
        const std::size_t coreBegin = all.size();
        all.insert(all.end(), cv.begin(), cv.end());
        const std::vector<TPixVertex> tail = Vertices(back);
        all.insert(all.end(), tail.begin(), tail.end());

        WorkPolyline w;
        w.Assign(all.data(), all.size());
        // The core sits right after the front part and covers exactly the cut vertices.
        w.coreBegin = coreBegin;
        w.coreSize = cv.size();
        MergeStraightRuns(w);
        std::vector<TPixVertex> plain = all;
        plain.resize(MergeStraightRuns(plain.data(), plain.size()));
        // The work form, which may step over the core, must agree with merging the whole array.
        ASSERT_EQ(FromVertices(w.data(), w.size()), FromVertices(plain.data(), plain.size()))
            << "input " << Describe(FromVertices(all.data(), all.size())) << " core " << coreBegin << "+" << cv.size();
        // Merging again, with the core the first merge left, agrees with the
        // plain merge of the plain result.
        MergeStraightRuns(w);
        plain.resize(MergeStraightRuns(plain.data(), plain.size()));
        ASSERT_EQ(FromVertices(w.data(), w.size()), FromVertices(plain.data(), plain.size()));
    }
}

} // namespace
} // namespace outline_test
