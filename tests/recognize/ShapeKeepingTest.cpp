// Simplification that keeps shapes: thin strokes keep an area, nothing
// crosses, and every outline that was a valid shape stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "recognize/CornerTouches.h"
#include "recognize/Joining.h"
#include "recognize/Recognition.h"
#include "recognize/ShapeKeeping.h"
#include "tests/recognize/MidlineTestSupport.h"

namespace {

using Point = std::pair<int, int>;

// Two segments cross properly, or lie on one line and share a stretch of
// some length; a single shared point is no crossing.
bool SegmentsCross(Point a, Point b, Point c, Point d) {
    auto orientation = [](Point p, Point q, Point r) {
        const std::int64_t v = std::int64_t{q.first - p.first} * (r.second - p.second) -
                               std::int64_t{q.second - p.second} * (r.first - p.first);
        return (v > 0) - (v < 0);
    };
    const int o1 = orientation(a, b, c), o2 = orientation(a, b, d), o3 = orientation(c, d, a), o4 = orientation(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    if (a == b || c == d || o1 != 0 || o2 != 0) return false;
    // On one line: the overlap of the two stretches, measured along the line's direction.
    auto along = [&](Point p) { return std::int64_t{p.first - a.first} * (b.first - a.first) +
                                       std::int64_t{p.second - a.second} * (b.second - a.second); };
    const std::int64_t lo = std::max<std::int64_t>(0, std::min(along(c), along(d)));
    const std::int64_t hi = std::min(along(b), std::max(along(c), along(d)));
    return hi > lo;
}

// The closed polylines that cross themselves or another, every pair of
// segments checked.
int CrossingRings(const std::vector<Polyline>& polys) {
    std::vector<bool> crossing(polys.size(), false);
    for (std::size_t i = 0; i < polys.size(); ++i)
        for (std::size_t s = 0; s + 1 < polys[i].size(); ++s)
            for (std::size_t j = i; j < polys.size(); ++j)
                for (std::size_t t = j == i ? s + 1 : 0; t + 1 < polys[j].size(); ++t)
                    if (SegmentsCross(polys[i][s], polys[i][s + 1], polys[j][t], polys[j][t + 1]))
                        crossing[i] = crossing[j] = true;
    int rings = 0;
    for (std::size_t i = 0; i < polys.size(); ++i)
        rings += crossing[i] && polys[i].size() >= 2 && polys[i].front() == polys[i].back();
    return rings;
}

// The closed polylines that pass through themselves or another at a vertex
// they share: around it, the four ways out (back to the vertex before and on
// to the one after, for either passage) alternate between the passages. Ways
// in one direction are an overlap, which SegmentsCross finds.
int RingsThroughAVertex(const std::vector<Polyline>& polys) {
    struct Passage {
        Point at;
        std::size_t poly;
        double in, out; // the ways' angles
    };
    std::vector<Passage> passages;
    for (std::size_t i = 0; i < polys.size(); ++i) {
        const Polyline& p = polys[i];
        if (p.size() < 4 || p.front() != p.back()) continue;
        const std::size_t m = p.size() - 1;
        auto angle = [&](std::size_t from, std::size_t to) {
            return std::atan2(p[to].second - p[from].second, p[to].first - p[from].first);
        };
        for (std::size_t k = 0; k < m; ++k) passages.push_back({p[k], i, angle(k, (k + m - 1) % m), angle(k, k + 1)});
    }
    std::vector<bool> through(polys.size(), false);
    for (const Passage& a : passages)
        for (const Passage& b : passages) {
            if (&a == &b || a.at != b.at) continue;
            std::array<std::pair<double, int>, 4> ways{{{a.in, 0}, {a.out, 0}, {b.in, 1}, {b.out, 1}}};
            std::sort(ways.begin(), ways.end());
            bool apart = true;
            for (int k = 0; k < 3; ++k) apart = apart && ways[k].first != ways[k + 1].first;
            if (apart && ways[0].second != ways[1].second && ways[1].second != ways[2].second &&
                ways[2].second != ways[3].second)
                through[a.poly] = through[b.poly] = true;
        }
    return static_cast<int>(std::count(through.begin(), through.end(), true));
}

struct Runs {
    LineStore plain, kept;
};

void RunBoth(const dib& picture, double tol, Runs& runs) {
    QuietRecognitionHost host;
    dib a = copydib(picture), b = copydib(picture);
    ASSERT_EQ(RunRecognition(a, runs.plain, false, tol, host), StageResult::Done);
    ASSERT_EQ(RunRecognition(b, runs.kept, false, 0.0, host), StageResult::Done);
    SimplifyKeepingShapes(runs.kept, tol);
    freedib(&a);
    freedib(&b);
}

TEST(ShapeKeepingTest, AOnePixelWideLetterKeepsItsArea) {
    // An I and an L one pixel wide, and a small o: slivers at tolerance 1.
    dib picture = AsciiPicture({
        "..............................",
        "..#.....#...........###.......",
        "..#.....#..........#...#......",
        "..#.....#..........#...#......",
        "..#.....#..........#...#......",
        "..#.....#...........###.......",
        "..#.....#.....................",
        "..#.....#######...............",
        "..............................",
    });
    Runs runs;
    RunBoth(picture, 1.0, runs);
    const ShapeDefects plain = CountShapeDefects(runs.plain);
    const ShapeDefects kept = CountShapeDefects(runs.kept);
    EXPECT_GT(plain.noArea, 0u); // the fault this option mends
    EXPECT_EQ(kept.closed, plain.closed);
    EXPECT_EQ(kept.noArea, 0u);
    EXPECT_EQ(kept.crossing, 0u);
    freedib(&picture);
}

// A crop of a scanned diagram (an "N" with a one-pixel diagonal beside a
// bar): at tolerance 1 the simplification laid both sides of a one-pixel
// stroke onto one line, so that the outline ran back along itself, a spike
// that CAD programs see as a ring overlapping itself.
TEST(ShapeKeepingTest, AnOutlineNeverRunsBackAlongItself) {
    dib picture = AsciiPicture({
        ".....................",
        ".....................",
        "#...####.####..###...",
        "#..##..##.##...##....",
        "..##....####...#.....",
        "..########.##..#.....",
        "..##.......##.##.....",
        "..##........#.#......",
        "..###....#..###......",
        "...###.##....#.......",
        "....####.....#.......",
        ".....................",
        ".....................",
        ".....................",
    });
    for (double tol : {1.0, 1.5, 2.0}) {
        Runs runs;
        RunBoth(picture, tol, runs);
        const std::vector<Polyline> kept = PolylinesOf(runs.kept);
        EXPECT_EQ(CrossingRings(kept), 0) << tol;
        EXPECT_EQ(CountShapeDefects(runs.kept).crossing, 0u) << tol;
    }
    freedib(&picture);
}

// One-pixel strokes at every whole angle from 0 to 90 degrees, each the
// pixels a line of that slope passes nearest: the two sides of such a
// stroke lie a pixel apart and are easily laid onto one line.
TEST(ShapeKeepingTest, OnePixelStrokesAtEveryAngleKeepRingsThatDoNotCross) {
    // Thirteen strokes 40 pixels long a row, each in a cell of 46 pixels.
    dib picture = BlankPicture(13 * 46, 7 * 46);
    for (int degrees = 0; degrees <= 90; ++degrees) {
        const double a = degrees * 3.14159265358979323846 / 180;
        const int x0 = (degrees % 13) * 46 + 3, y0 = (degrees / 13) * 46 + 43;
        const double dx = 40 * std::cos(a), dy = -40 * std::sin(a);
        const int steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
        for (int k = 0; k <= steps; ++k)
            SetInk(picture, x0 + static_cast<int>(std::lround(dx * k / steps)),
                   y0 + static_cast<int>(std::lround(dy * k / steps)));
    }
    for (double tol : {1.0, 2.0, 3.0}) {
        Runs runs;
        RunBoth(picture, tol, runs);
        EXPECT_EQ(CrossingRings(PolylinesOf(runs.kept)), 0) << tol;
        EXPECT_EQ(CountShapeDefects(runs.kept).noArea, 0u) << tol;
    }
    freedib(&picture);
}

// Every pixel edge the polylines go along, from (x, y) by one step (dx, dy),
// in the direction they go.
std::vector<std::array<int, 4>> DirectedEdges(const std::vector<Polyline>& polys) {
    std::vector<std::array<int, 4>> edges;
    for (const Polyline& p : polys)
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
            const int dx = (p[k + 1].first > p[k].first) - (p[k + 1].first < p[k].first);
            const int dy = (p[k + 1].second > p[k].second) - (p[k + 1].second < p[k].second);
            for (int x = p[k].first, y = p[k].second; x != p[k + 1].first || y != p[k + 1].second; x += dx, y += dy)
                edges.push_back({x, y, dx, dy});
        }
    std::sort(edges.begin(), edges.end());
    return edges;
}

// Pictures whose tracing goes straight on through a corner between diagonal
// ink in both directions, so that the outlines cross there already at
// tolerance 0: the first a diagonal pattern where a small ring crossed itself
// whatever the tolerance, the others found by the random pictures of
// tests/engine/KeptShapesCrossingTest.cpp.
const struct {
    const char* name;
    std::vector<std::string> art;
} kCrossingAtCorners[] = {
    {"diagonal pattern",
     {
         "#####.##.#######",
         "####...##.######",
         "#####.#.##.#####",
         "##.#.#.#.#######",
         "#.#.##.##.##...#",
         ".#.##.######...#",
         "#.#..#.#.##....#",
         ".#.#######.....#",
         ".#.##..........#",
         "#.##...........#",
         "#.##...........#",
         "####.........###",
         "####.......#####",
         "####.......#####",
         "####......######",
         "################",
     }},
    {"ring over diagonal strokes",
     {
         ".........",
         "........#",
         ".........",
         ".........",
         ".........",
         ".........",
         ".####....",
         ".#...##..",
         "#.....##.",
         "...#...#.",
         "..#...#..",
         ".#...#..#",
         "#...#...#",
         "...#.....",
         "..#...##.",
         ".##..##..",
         "##..##...",
         "..##.....",
         "#........",
     }},
};

TEST(ShapeKeepingTest, OutlinesThatCrossAtACornerAreTurnedThereAndKeepTheirEdges) {
    for (const auto& c : kCrossingAtCorners) {
        dib picture = AsciiPicture(c.art);
        LineStore store;
        QuietRecognitionHost host;
        dib copy = copydib(picture);
        ASSERT_EQ(RunRecognition(copy, store, false, 0.0, host), StageResult::Done);
        freedib(&copy);
        const std::vector<Polyline> traced = PolylinesOf(store);
        EXPECT_GT(CrossingRings(traced), 0) << c.name << ": the fault the turning mends";
        EXPECT_GT(UncrossStraightPassages(store), 0u) << c.name;
        const std::vector<Polyline> turned = PolylinesOf(store);
        EXPECT_EQ(CrossingRings(turned), 0) << c.name;
        // The same pixel edges in the same directions: the same fill.
        EXPECT_EQ(DirectedEdges(turned), DirectedEdges(traced)) << c.name;
        // Nothing more to turn; kept shapes at any tolerance cross nowhere.
        EXPECT_EQ(UncrossStraightPassages(store), 0u) << c.name;
        for (double tol : {0.9, 1.0, 2.0}) {
            Runs runs;
            RunBoth(picture, tol, runs);
            EXPECT_EQ(CrossingRings(PolylinesOf(runs.kept)), 0) << c.name << " " << tol;
            EXPECT_EQ(CountShapeDefects(runs.kept).crossing, 0u) << c.name << " " << tol;
            EXPECT_EQ(CountShapeDefects(runs.kept).noArea, 0u) << c.name << " " << tol;
        }
        freedib(&picture);
    }
}

// Outlines joined at the corners between diagonal ink and simplified keeping
// those corners (the fitted arcs' outlines) used to come out passing through
// themselves at a vertex they share: the stretches on either side of it
// simplified so that the ways of one passage lay on either side of the
// other's. Part of a picture the random pictures' test of kept shapes found.
TEST(ShapeKeepingTest, OutlinesDoNotPassThroughEachOtherAtASharedVertex) {
    dib picture = AsciiPicture({
        "...............",
        "..#............",
        "....######.....",
        "...######.##..#",
        "..###.#..####..",
        ".####..#..#.#..",
        ".##..#..#..###.",
        ".###..#..#..##.",
        "##..#..#..#.##.",
        ".##..#..#..###.",
        ".#.#..#..#..##.",
        ".##.#..#..###..",
        "..##.#..#.###..",
        "...#########...",
        "....#######....",
        "....#..........",
    });
    LineStore store;
    QuietRecognitionHost host;
    dib copy = copydib(picture);
    ASSERT_EQ(RunRecognition(copy, store, false, 0.0, host), StageResult::Done);
    freedib(&copy);
    EXPECT_EQ(RingsThroughAVertex(PolylinesOf(store)), 0) << "the traced outlines only touch";
    JoinCornersAndSimplify(store, picture, 0.9);
    const std::vector<Polyline> kept = PolylinesOf(store);
    EXPECT_EQ(RingsThroughAVertex(kept), 0);
    EXPECT_EQ(CrossingRings(kept), 0);
    EXPECT_EQ(CountShapeDefects(store).crossing, 0u);
    freedib(&picture);
}

// count blocks of 1 to largest pixels a side at random places, kept two
// pixels off the picture's edges.
void RandomBlocks(dib& picture, std::mt19937& random, int count, int largest) {
    const int width = dibwidth(picture), height = dibheight(picture);
    for (int k = 0; k < count; ++k) {
        const int x = 2 + static_cast<int>(random() % static_cast<unsigned>(width - 10));
        const int y = 2 + static_cast<int>(random() % static_cast<unsigned>(height - 10));
        const int w = 1 + static_cast<int>(random() % static_cast<unsigned>(largest));
        const int h = 1 + static_cast<int>(random() % static_cast<unsigned>(largest));
        for (int yy = y; yy < y + h && yy < height - 2; ++yy)
            for (int xx = x; xx < x + w && xx < width - 2; ++xx) SetInk(picture, xx, yy);
    }
}

TEST(ShapeKeepingTest, ValidShapesStayExactlyAsTheSimplificationGivesThem) {
    std::mt19937 random(3);
    for (int round = 0; round < 10; ++round) {
        dib picture = BlankPicture(90, 70);
        RandomBlocks(picture, random, 30, 8);
        for (double tol : {1.0, 2.5}) {
            Runs runs;
            RunBoth(picture, tol, runs);
            const std::vector<Polyline> plain = PolylinesOf(runs.plain), kept = PolylinesOf(runs.kept);
            ASSERT_EQ(plain.size(), kept.size());
            const ShapeDefects defects = CountShapeDefects(runs.kept);
            EXPECT_EQ(defects.noArea, 0u) << round;
            EXPECT_EQ(defects.crossing, 0u) << round;
            // A polyline the keeping left alone is the plain one; a refined one keeps more vertices.
            for (std::size_t i = 0; i < plain.size(); ++i)
                if (plain[i] != kept[i]) {
                    EXPECT_GE(kept[i].size(), plain[i].size()) << round << " " << i;
                }
            if (CountShapeDefects(runs.plain).noArea == 0 && CountShapeDefects(runs.plain).crossing == 0) {
                EXPECT_EQ(plain, kept) << round;
            }
        }
        freedib(&picture);
    }
}

// The rule written out plainly, as an oracle: every round checks every pair
// of segments of the drawing.
struct PlainKeeping {
    std::vector<Polyline> polys;
    std::uint32_t refined = 0;
    int crossingRefinements = 0, rounds = 0;
};

PlainKeeping KeepShapesPlainly(const std::vector<std::vector<TPixVertex>>& original, double tol) {
    using Poly = std::vector<TPixVertex>;
    auto orientation = [](TPixVertex a, TPixVertex b, TPixVertex c) {
        const std::int64_t v = std::int64_t{b.x - a.x} * (c.y - a.y) - std::int64_t{b.y - a.y} * (c.x - a.x);
        return (v > 0) - (v < 0);
    };
    auto crossesOther = [&](TPixVertex a, TPixVertex b, TPixVertex c, TPixVertex d) {
        return SegmentsCross({a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {d.x, d.y});
    };
    auto closed = [](const Poly& p) { return p.size() >= 2 && p.front().x == p.back().x && p.front().y == p.back().y; };
    auto enclosesArea = [](const Poly& p) {
        std::vector<std::pair<int, int>> distinct;
        std::int64_t area = 0;
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            if (std::find(distinct.begin(), distinct.end(), std::make_pair(p[i].x, p[i].y)) == distinct.end())
                distinct.emplace_back(p[i].x, p[i].y);
            area += std::int64_t{p[i].x} * p[i + 1].y - std::int64_t{p[i + 1].x} * p[i].y;
        }
        return distinct.size() >= 3 && area != 0;
    };
    std::vector<Poly> polys(original.size());
    std::vector<double> tolerance(original.size(), tol);
    auto simplify = [&](std::size_t i) {
        polys[i] = original[i];
        polys[i].resize(SimplifyPolyline(polys[i].data(), polys[i].size(), tolerance[i]));
    };
    for (std::size_t i = 0; i < polys.size(); ++i) simplify(i);
    PlainKeeping out;
    for (bool changed = true; changed; ++out.rounds) {
        std::vector<bool> crossing(polys.size(), false);
        for (std::size_t i = 0; i < polys.size(); ++i)
            for (std::size_t s = 0; s + 1 < polys[i].size(); ++s)
                for (std::size_t j = i; j < polys.size(); ++j)
                    for (std::size_t t = j == i ? s + 1 : 0; t + 1 < polys[j].size(); ++t)
                        if (crossesOther(polys[i][s], polys[i][s + 1], polys[j][t], polys[j][t + 1]))
                            crossing[i] = crossing[j] = true;
        changed = false;
        for (std::size_t i = 0; i < polys.size(); ++i) {
            if (!closed(original[i]) || tolerance[i] == 0) continue;
            if (!crossing[i] && enclosesArea(polys[i])) continue;
            out.crossingRefinements += crossing[i];
            if (tolerance[i] == tol) ++out.refined;
            tolerance[i] = tolerance[i] / 2 < tol / 32 ? 0 : tolerance[i] / 2;
            simplify(i);
            changed = true;
        }
    }
    for (const Poly& p : polys) {
        Polyline q;
        for (const TPixVertex& v : p) q.emplace_back(v.x, v.y);
        out.polys.push_back(q);
    }
    return out;
}

// The keeping checks only what changed after its first round; on crowded
// pictures of specks, thin strokes and slanted lines, at tolerances that make
// outlines cross, it must give what checking everything each round gives.
TEST(ShapeKeepingTest, LaterRoundsGiveWhatAFullCheckOfEveryPairGives) {
    int crossingRefinements = 0, mostRounds = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        dib picture = BlankPicture(120, 90);
        RandomBlocks(picture, random, 40, 6);
        for (int k = 0; k < 8; ++k) { // one-pixel lines at random slopes
            const int x0 = static_cast<int>(random() % 120), y0 = static_cast<int>(random() % 90);
            const int x1 = static_cast<int>(random() % 120), y1 = static_cast<int>(random() % 90);
            const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
            for (int i = 0; i <= steps; ++i)
                SetInk(picture, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        }
        for (double tol : {1.0, 2.5, 4.0}) {
            LineStore store;
            QuietRecognitionHost host;
            dib copy = copydib(picture);
            ASSERT_EQ(RunRecognition(copy, store, false, 0.0, host), StageResult::Done);
            freedib(&copy);
            const PlainKeeping expected = KeepShapesPlainly(CopyPolylines(store), tol);
            const ShapeKeepingCount count = SimplifyKeepingShapes(store, tol);
            EXPECT_EQ(PolylinesOf(store), expected.polys) << seed << " " << tol;
            EXPECT_EQ(count.refined, expected.refined) << seed << " " << tol;
            crossingRefinements += expected.crossingRefinements;
            mostRounds = std::max(mostRounds, expected.rounds);
        }
        freedib(&picture);
    }
    // The pictures make outlines cross, and over several rounds.
    EXPECT_GT(crossingRefinements, 0);
    EXPECT_GE(mostRounds, 3);
}

} // namespace
