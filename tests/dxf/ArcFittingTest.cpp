// The fitted arc mode on polylines built in the test: exact distances, the
// radius rules, circles as two arcs, and no arc that crosses a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dxf/ArcFitting.h"
#include "dxf/fitting/CrossingIndex.h"
#include "recognize/StopQuestion.h"
#include "tests/dxf/ArcShapes.h"

namespace {

constexpr double kPi = std::numbers::pi;

struct Centre {
    double x, y, r;
};

// The circle a bulge stands for between two points (the DXF reading of it).
Centre FromBulge(double x1, double y1, double x2, double y2, double bulge) {
    const double chord = std::hypot(x2 - x1, y2 - y1);
    const double sweep = 4 * std::atan(bulge); // signed, counter-clockwise positive
    const double r = chord / (2 * std::sin(std::fabs(sweep) / 2));
    // From the chord's middle to the centre along the chord's left normal:
    // left of a counter-clockwise arc of up to half a circle.
    const double d = (sweep > 0 ? 1 : -1) * r * std::cos(sweep / 2);
    const double nx = -(y2 - y1) / chord, ny = (x2 - x1) / chord;
    return {(x1 + x2) / 2 + d * nx, (y1 + y2) / 2 + d * ny, r};
}

struct Written {
    int kept = 0;
    int bulges = 0;
    std::vector<Centre> circles;
};

Written Summarise(const tpoly &poly) {
    Written w;
    std::vector<int> kept;
    for (int k = 0; k < poly.anzp; ++k)
        if (!poly.ps[k].delit)
            kept.push_back(k);
    w.kept = static_cast<int>(kept.size());
    for (std::size_t m = 0; m < kept.size(); ++m) {
        const Tmypoi &v = poly.ps[kept[m]];
        if (!v.writebulge)
            continue;
        ++w.bulges;
        const Tmypoi &next = poly.ps[kept[(m + 1) % kept.size()]];
        w.circles.push_back(FromBulge(v.x, v.y, next.x, next.y, v.bulge));
    }
    return w;
}

arcshapes::Points Polygon(double cx, double cy, double r, double a0, double sweep, int count) {
    std::mt19937 rng(1);
    return arcshapes::ArcPoints(cx, cy, r, a0, sweep, count, 0, rng);
}

// Points at (degrees, offset from the radius) about (cx, cy).
arcshapes::Points OnCircle(double cx, double cy, double r, const std::vector<std::pair<double, double>> &at) {
    arcshapes::Points pts;
    for (const auto &[degrees, off] : at)
        pts.emplace_back(cx + (r + off) * std::cos(degrees * kPi / 180), cy + (r + off) * std::sin(degrees * kPi / 180));
    return pts;
}

// An arc about (500, 500) of radius 240 at the (degrees, offset) given, and
// a straight line on from its last point, fitted at tolerance 1: it must be
// one arc, its ends and the line's two vertices beyond kept.
Written OneArcThenALine(const std::vector<std::pair<double, double>> &arc) {
    arcshapes::Points pts = OnCircle(500, 500, 240, arc);
    const auto [ex, ey] = pts.back();
    pts.push_back({ex - 80, ey + 10});
    pts.push_back({ex - 160, ey + 20});
    PolygonList list = arcshapes::MakeList({pts});
    const FittedArcCounts made = MarkFittedArcs(list, FittedArcParameters{1.0});
    const Written w = Summarise(list.polys[0]);
    EXPECT_EQ(made.arcs, 1);
    EXPECT_EQ(w.kept, 4);
    return w;
}

// The arc of circle c from the first to the last of the points of
// OneArcThenALine keeps within the tolerance of the circle drawn.
void ExpectOnTheCircleDrawn(const Centre &c, const std::vector<std::pair<double, double>> &arc) {
    const arcshapes::Points ends = OnCircle(500, 500, 240, {arc.front(), arc.back()});
    const double a0 = std::atan2(ends[0].second - c.y, ends[0].first - c.x);
    const double a1 = std::atan2(ends[1].second - c.y, ends[1].first - c.x);
    for (int k = 0; k <= 20; ++k) {
        const double a = a0 + (a1 - a0) * k / 20;
        EXPECT_NEAR(std::hypot(c.x + c.r * std::cos(a) - 500, c.y + c.r * std::sin(a) - 500), 240, 1.0) << k;
    }
}

TEST(FittedArcTest, DistanceIsToTheArcItselfOutsideItsSweep) {
    // A quarter from (1, 0) counter-clockwise to (0, 1) about the origin.
    FittedArc arc;
    arc.r = 1;
    arc.start = 0;
    arc.extent = kPi / 2;
    arc.ax = 1;
    arc.bx = 0;
    arc.by = 1;
    const struct {
        double x, y, expected;
    } cases[] = {
        {2, 0, 1},                                    // on the start ray, outside
        {0, 0.5, 0.5},                                // inside on the end ray
        {std::sqrt(2.0), std::sqrt(2.0), 1},          // in the sweep: radial
        {-1, 0, std::sqrt(2.0)},                      // outside the sweep: nearer end point (0, 1)
        {0, -2, std::hypot(1.0, 2.0)},                // outside: nearer end point (1, 0)
        {-3, -3, std::min(std::hypot(4.0, 3.0), 5.0)}, // opposite: both ends equally far
        {0, 0, 1},                                    // the centre
    };
    for (const auto &c : cases)
        EXPECT_NEAR(arc.Distance(c.x, c.y), c.expected, 1e-12) << c.x << ", " << c.y;
    EXPECT_NEAR(arc.Bulge(), std::tan(kPi / 8), 1e-15);
    arc.clockwise = true;
    EXPECT_NEAR(arc.Bulge(), -std::tan(kPi / 8), 1e-15);
}

// Vertices exactly on a circle of radius 20 at tolerance 1. Every 10 degrees
// the run is one arc on that circle (fitted to the vertices and the middles
// of the segments, it runs between them; held to its end vertices, its
// centre and radius move by a little more than the chords' sagitta, 0.08).
// With a gap from 60 to 120 degrees the chord across it lies
// 20 (1 - cos 30 degrees) = 2.7 inside the circle: a test of the vertices
// alone would take the circle, but the vertices either side pin any arc
// through them to it, so no arc spans the gap.
TEST(FittedArcTest, EveryPointOfEverySegmentCounts) {
    const struct {
        std::vector<double> degrees;
        bool arc;
    } cases[] = {{{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, true},
                 {{0, 10, 20, 30, 40, 50, 60, 120, 130, 140, 150, 160, 170, 180}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.degrees.size());
        arcshapes::Points pts;
        for (double d : c.degrees)
            pts.emplace_back(50 + 20 * std::cos(d * kPi / 180), 50 + 20 * std::sin(d * kPi / 180));
        PolygonList list = arcshapes::MakeList({pts});
        const FittedArcCounts made = MarkFittedArcs(list, FittedArcParameters{1.0});
        const Written w = Summarise(list.polys[0]);
        if (c.arc) {
            EXPECT_EQ(made.arcs, 1);
            EXPECT_EQ(w.kept, 2);
            ASSERT_EQ(w.circles.size(), 1u);
            EXPECT_NEAR(std::hypot(w.circles[0].x - 50, w.circles[0].y - 50), 0, 0.2);
            EXPECT_NEAR(w.circles[0].r, 20, 0.2);
            EXPECT_GT(list.polys[0].ps[0].bulge, 0); // counter-clockwise
        } else { // no arc over the gap
            EXPECT_FALSE(list.polys[0].ps[6].delit || list.polys[0].ps[7].delit);
            EXPECT_FALSE(list.polys[0].ps[6].writebulge);
        }
    }
}

// Circles and arcs with scan noise of up to 0.4 at tolerance 1, clockwise and
// counter-clockwise, and runs that must stay straight.
TEST(FittedArcTest, CirclesBecomeTwoArcsAndStraightRunsStay) {
    std::mt19937 rng(7);
    const struct {
        const char *name;
        arcshapes::Points pts;
        bool closed;
        int arcs;
        double cx, cy, r;
    } cases[] = {
        {"closed circle", arcshapes::ArcPoints(100, 80, 30, 0, 2 * kPi * 23 / 24, 24, 0.4, rng), true, 2, 100, 80,
         30},
        {"closed circle clockwise", arcshapes::ArcPoints(100, 80, 300, 0, -2 * kPi * 59 / 60, 60, 0.4, rng),
         true, 2, 100, 80, 300},
        {"open circle back to its start",
         [] {
             std::mt19937 r(3);
             auto p = arcshapes::ArcPoints(0, 0, 12, 1, 2 * kPi, 17, 0, r);
             p.back() = p.front();
             return p;
         }(),
         false, 2, 0, 0, 12},
        {"half circle", arcshapes::ArcPoints(10, 10, 40, 0.5, kPi, 16, 0.4, rng), false, 1, 10, 10, 40},
        {"three quarters clockwise", arcshapes::ArcPoints(10, 10, 25, 3, -1.5 * kPi, 20, 0.3, rng), false, 1,
         10, 10, 25},
        {"zigzag", arcshapes::ZigzagPoints(0, 0, 5, 0.4, 12), false, 0, 0, 0, 0},
        {"straight staircase", {{0, 0}, {10, 0}, {10, 1}, {20, 1}, {20, 2}, {30, 2}, {30, 3}}, false, 0, 0, 0, 0},
        {"corner", {{0, 0}, {10, 0}, {20, 0}, {20, 10}, {20, 20}}, false, 0, 0, 0, 0},
        {"square dot", {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, true, 0, 0, 0, 0},
        {"flat bow, radius over 50 chords", Polygon(0, 0, 5000, 1.5, 0.018, 6), false, 0, 0, 0, 0},
        // The midline of a small arc (radius 10.4, a 7.5 pixel wide stroke)
        // as the tracing gives it at tolerance 1: six vertices 40 to 50
        // degrees apart, within 0.4 of the circle. Five vertices that turn as
        // far stay straight: a stroke's rounded end or a letter's bend.
        {"small arc, six vertices", OnCircle(0, 0, 10.4, {{8, -0.03}, {54, -0.05}, {96, -0.32}, {138, -0.38}, {185, 0.07}, {200, -0.12}}),
         false, 1, 0, 0, 10.4},
        {"five vertices turning as far", OnCircle(0, 0, 10.4, {{8, 0}, {54, 0}, {100, 0}, {146, 0}, {192, 0}}), false, 0,
         0, 0, 0},
        // Outlines of letters drawn with round-ended strokes 3 to 5 pixels
        // wide: a rounded end turns by 120 degrees in three segments, the
        // outside of an acute joint by 43 degrees a pixel from its chord.
        {"midline of a straight stroke", {{226, 860}, {227, 865}, {230, 871}, {233, 883}, {234, 885}, {237, 891}, {240, 899}},
         false, 0, 0, 0, 0},
        {"letter A",
         {{236, 8175}, {237, 8180}, {238, 8182}, {242, 8182}, {241, 8174}, {236, 8160}, {229, 8140}, {228, 8138},
          {224, 8138}, {216, 8162}, {210, 8177}, {210, 8182}, {214, 8182}, {218, 8169}, {234, 8169}},
         true, 0, 0, 0, 0},
        {"letter Z",
         {{182, 2100}, {180, 2104}, {176, 2108}, {175, 2111}, {172, 2114}, {171, 2117}, {169, 2118}, {168, 2121},
          {165, 2124}, {164, 2127}, {162, 2128}, {161, 2131}, {158, 2134}, {157, 2137}, {156, 2138}, {182, 2139},
          {181, 2142}, {150, 2141}, {152, 2136}, {156, 2132}, {157, 2129}, {160, 2126}, {161, 2123}, {163, 2122},
          {164, 2119}, {167, 2116}, {168, 2113}, {170, 2112}, {171, 2109}, {174, 2106}, {175, 2103}, {176, 2102},
          {150, 2101}, {151, 2098}, {182, 2099}},
         true, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PolygonList list = arcshapes::MakeList({c.pts});
        list.polys[0].isclosed = c.closed;
        const FittedArcCounts made = MarkFittedArcs(list, FittedArcParameters{1.0});
        const Written w = Summarise(list.polys[0]);
        EXPECT_EQ(made.arcs, c.arcs);
        EXPECT_EQ(w.bulges, c.arcs);
        if (c.arcs == 0) {
            EXPECT_EQ(w.kept, static_cast<int>(c.pts.size()));
        }
        for (const Centre &k : w.circles) {
            // The arcs pass through vertices up to 0.4 off the circle.
            EXPECT_NEAR(k.r, c.r, 1.0);
            EXPECT_NEAR(std::hypot(k.x - c.cx, k.y - c.cy), 0, 1.0);
        }
    }
}

TEST(FittedArcTest, ARunGrowsThroughAStaircaseAcrossItsEdge) {
    // A quarter of a circle of radius 240 whose vertices lie on it, but for
    // a stretch of 20 degrees where they lie on the corners of a staircase,
    // 0.62 pixels either side of it (as an outline's vertices do where the
    // edge runs aslant to the pixels), and a straight line after it. No arc
    // can end on one of those corners, since the next one lies 1.24 pixels
    // across; one arc over the whole quarter passes within 0.62 of every
    // vertex.
    std::vector<std::pair<double, double>> arc;
    for (double d = 0; d < 30; d += 3) arc.emplace_back(d, 0);
    for (int k = 0; k < 40; ++k) arc.emplace_back(30 + 0.5 * k, k % 2 == 0 ? 0.62 : -0.62);
    for (double d = 51; d <= 90; d += 3) arc.emplace_back(d, 0);
    const Written w = OneArcThenALine(arc);
    ASSERT_EQ(w.circles.size(), 1u);
    EXPECT_NEAR(w.circles[0].r, 240, 1.0);
    EXPECT_NEAR(std::hypot(w.circles[0].x - 500, w.circles[0].y - 500), 0, 1.0);
}

TEST(FittedArcTest, AnArcEndsWhereItsEdgeEndsThoughItsLastVerticesZigzag) {
    // As above, but the staircase runs to the arc's end, where a straight
    // line leaves it at a corner: the last vertices of the arc lie on
    // staircase corners up to 0.7 pixels either side of the circle (the
    // offsets of a traced outline's vertices). The least-squares arc of every
    // run that ends there misses one of them by a little; the arc that
    // passes them all within the tolerance must still end at the corner, not
    // leave the last degrees of the arc as a zigzag of segments.
    const double offsets[] = {0.41,  -0.63, 0.34,  -0.25, 0.33,  -0.23, 0.52,  -0.47, 0.63,  -0.62, 0.40,
                              -0.42, 0.62,  -0.43, 0.52,  -0.21, 0.31,  -0.38, 0.37,  -0.42, 0.40,  -0.48,
                              0.38,  -0.28, 0.65,  -0.64, 0.51,  -0.38, 0.49,  -0.63, 0.48,  -0.35, 0.70,
                              -0.36, 0.33,  -0.20, 0.50,  -0.55, 0.41,  -0.70};
    std::vector<std::pair<double, double>> arc;
    for (double d = 0; d < 30; d += 3) arc.emplace_back(d, 0);
    for (std::size_t k = 0; k < std::size(offsets); ++k) arc.emplace_back(30 + 0.5 * static_cast<double>(k), offsets[k]);
    arc.emplace_back(50.5, -0.49);
    const Written w = OneArcThenALine(arc);
    ASSERT_EQ(w.circles.size(), 1u);
    ExpectOnTheCircleDrawn(w.circles[0], arc);
}

TEST(FittedArcTest, AnArcBeginsAndEndsWhereItsEdgeDoesThoughItsEndVerticesZigzag) {
    // Where an edge begins or ends, at a stroke's square end, or where it
    // runs nearly along the pixels, its vertices lie on staircase corners a
    // few pixels apart and up to 0.7 pixels either side of it (the offsets
    // of traced outlines' vertices): too few and too rough for a run of
    // their own, so the runs grow from the vertices after them, and a run
    // that grows up to them in long steps stops short of them. The arc must
    // still begin at the first vertex and end at the corner, not leave its
    // first or last degrees as segments.
    const std::vector<std::pair<double, double>> corners = {{0, 0.55}, {0.6, -0.33}, {1.2, 0.67}, {1.8, -0.26}, {2.4, 0.53}};
    for (const double last : {78.0, 80.0, 90.0}) {
        for (const bool atTheEnd : {false, true}) {
            SCOPED_TRACE(std::to_string(last) + (atTheEnd ? ", at the end" : ", at the start"));
            std::vector<std::pair<double, double>> arc = corners;
            for (double d = 6; d <= last; d += 1)
                arc.emplace_back(d, 0);
            if (atTheEnd)
                std::reverse(arc.begin(), arc.end());
            const Written w = OneArcThenALine(arc);
            ASSERT_EQ(w.circles.size(), 1u);
            ExpectOnTheCircleDrawn(w.circles[0], arc);
        }
    }
}

TEST(FittedArcTest, TheOuterEdgeOfATracedArcStrokeIsOneArcFromCornerToCorner) {
    // The outline of a scanned arc stroke 7.5 pixels wide (166 degrees of
    // radius 107.9 about the origin, square ends) as the tracing gives it at
    // tolerance 0 and the join simplifies it. Its outer edge ends in
    // staircase corners that a run grown in long steps passes over.
    const arcshapes::Points outline = {
        {100.41, -28.38}, {103.41, -15.38}, {104.41, 6.62}, {101.41, 25.62}, {100.41, 29.62}, {107.41, 31.62},
        {110.41, 20.62}, {111.41, -13.38}, {107.41, -32.38}, {102.41, -45.38}, {98.41, -53.38}, {94.41, -60.38},
        {91.41, -63.38}, {90.41, -66.38}, {88.41, -67.38}, {87.41, -70.38}, {82.41, -74.38}, {81.41, -77.38},
        {76.41, -82.38}, {73.41, -83.38}, {69.41, -88.38}, {66.41, -89.38}, {65.41, -91.38}, {62.41, -92.38},
        {59.41, -95.38}, {54.41, -97.38}, {48.41, -101.38}, {43.41, -102.38}, {41.41, -104.38}, {25.41, -109.38},
        {14.41, -111.38}, {-20.59, -110.38}, {-43.59, -103.38}, {-58.59, -95.38}, {-64.59, -91.38}, {-68.59, -87.38},
        {-71.59, -86.38}, {-87.59, -70.38}, {-88.59, -67.38}, {-90.59, -66.38}, {-91.59, -63.38}, {-94.59, -60.38},
        {-95.59, -57.38}, {-91.59, -54.38}, {-87.59, -55.38}, {-86.59, -58.38}, {-82.59, -62.38}, {-81.59, -65.38},
        {-78.59, -67.38}, {-77.59, -70.38}, {-69.59, -78.38}, {-66.59, -79.38}, {-64.59, -82.38}, {-61.59, -83.38},
        {-60.59, -85.38}, {-57.59, -86.38}, {-54.59, -89.38}, {-47.59, -92.38}, {-38.59, -97.38}, {-21.59, -102.38},
        {6.41, -104.38}, {25.41, -101.38}, {40.41, -96.38}, {50.41, -91.38}, {58.41, -86.38}, {61.41, -83.38},
        {64.41, -82.38}, {66.41, -79.38}, {69.41, -78.38}, {79.41, -68.38}, {80.41, -65.38}, {83.41, -63.38},
        {84.41, -60.38}, {87.41, -57.38}, {88.41, -54.38}, {93.41, -47.38}, {95.41, -40.38}, {97.41, -38.38}};
    PolygonList list = arcshapes::MakeList({outline});
    MarkFittedArcs(list, FittedArcParameters{1.0});
    const tpoly &poly = list.polys[0];
    // The outer edge (radius 111.7) keeps its two corners alone, the first
    // of them starting its arc.
    std::vector<int> kept;
    for (int k = 0; k < poly.anzp; ++k)
        if (!poly.ps[k].delit && std::fabs(std::hypot(poly.ps[k].x, poly.ps[k].y) - 111.7) <= 1.0)
            kept.push_back(k);
    EXPECT_EQ(kept, (std::vector<int>{5, 42}));
    EXPECT_TRUE(poly.ps[5].writebulge);
}

// Rings as they come from the tracing, at tolerance 1: a ring's midline is an
// open polyline that goes once round and stops a pixel or two short of its
// start (vertices of traced rings of radius 18, 20 and 32; the last one's
// first chord, 20 pixels long, runs 1.5 pixels inside the circle's arc
// between its ends, so its first arc must be a short one of a radius of its
// own); the two edges of a
// thin ring are two closed polylines (vertices on circles of radius 21 and
// 20.2 at the same 9 angles, the chords of the outer one reaching in to
// 19.73): each one's arcs touch the other's chords but not its arcs, so
// they can only be made together.
TEST(FittedArcTest, MidlineLoopsAndThinRingsBecomeCircles) {
    auto polygon = [](double r, int count) {
        arcshapes::Points pts;
        for (int k = 0; k < count; ++k)
            pts.emplace_back(100 + r * std::cos(2 * kPi * k / count), 100 + r * std::sin(2 * kPi * k / count));
        return pts;
    };
    const struct {
        const char *name;
        std::vector<arcshapes::Points> polys;
        bool closed;
    } cases[] = {
        {"midline loop, radius 18",
         {{{643, 129}, {654, 130}, {662, 136}, {665, 145}, {664, 154}, {654, 164}, {645, 165}, {637, 162},
           {631, 155}, {629, 145}, {634, 135}, {641, 130}}},
         false},
        {"midline loop, radius 20",
         {{{442, 233}, {457, 234}, {467, 244}, {468, 256}, {463, 266}, {451, 272}, {441, 271}, {433, 265},
           {428, 254}, {429, 246}, {435, 237}, {441, 234}}},
         false},
        {"thin ring, outer edge alone", {polygon(21, 9)}, true},
        {"midline loop, radius 32, starting with a long chord",
         {{{1859, 1496}, {1879, 1497}, {1890, 1505}, {1897, 1515}, {1899, 1529}, {1896, 1542}, {1887, 1552},
           {1875, 1558}, {1862, 1559}, {1850, 1554}, {1840, 1544}, {1836, 1532}, {1837, 1517}, {1845, 1504},
           {1854, 1498}, {1858, 1497}}},
         false},
        {"thin ring, inner edge alone", {polygon(20.2, 9)}, true},
        {"thin ring, both edges", {polygon(20.2, 9), polygon(21, 9)}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PolygonList list = arcshapes::MakeList(c.polys);
        for (auto &poly : list.polys)
            poly.isclosed = c.closed;
        const FittedArcCounts made = MarkFittedArcs(list, FittedArcParameters{1.0});
        EXPECT_EQ(made.refusedCrossing, 0);
        for (const tpoly &poly : list.polys) {
            const Written w = Summarise(poly);
            EXPECT_GE(w.bulges, 2);
            EXPECT_LE(w.bulges, 4);
            EXPECT_EQ(w.kept, c.closed ? w.bulges : w.bulges + 1); // nothing left straight
        }
    }
}

// The outline of a curved stroke (a quarter ring of radius 40, sides with a
// vertex every 5 degrees) ending in a large blob, so that the outline is wide
// on average: along a stroke 1.5 pixels wide the sides stay straight
// at tolerance 1 (an arc could move a side by half the stroke), along one 6
// pixels wide they become arcs.
TEST(FittedArcTest, ArcsKeepOffTheSidesOfNarrowStrokes) {
    for (const auto &[width, arcs] : {std::pair{1.5, false}, std::pair{6.0, true}}) {
        SCOPED_TRACE(width);
        arcshapes::Points pts;
        const double outer = 40 + width / 2, inner = 40 - width / 2;
        for (int d = 0; d <= 90; d += 5)
            pts.emplace_back(outer * std::cos(d * kPi / 180), outer * std::sin(d * kPi / 180));
        // The blob at the stroke's end, left of x = 0.
        pts.insert(pts.end(), {{0, outer + 30}, {-60, outer + 30}, {-60, inner - 30}, {0, inner - 30}});
        for (int d = 90; d >= 0; d -= 5)
            pts.emplace_back(inner * std::cos(d * kPi / 180), inner * std::sin(d * kPi / 180));
        PolygonList list = arcshapes::MakeList({pts});
        list.polys[0].isclosed = true;
        const FittedArcCounts made = MarkFittedArcs(list, FittedArcParameters{1.0});
        EXPECT_EQ(made.arcs > 0, arcs);
        EXPECT_EQ(made.narrowVertices > 0, !arcs);
    }
}

TEST(FittedArcTest, NothingWithoutAPositiveTolerance) {
    for (double tol : {0.0, -1.0, static_cast<double>(NAN)}) {
        PolygonList list = arcshapes::MakeList({Polygon(0, 0, 30, 0, kPi, 12)});
        list.polys[0].ps[3].delit = true; // stale marks are cleared
        EXPECT_EQ(MarkFittedArcs(list, FittedArcParameters{tol}).arcs, 0);
        EXPECT_EQ(Summarise(list.polys[0]).kept, 12);
    }
}

// A quarter circle whose chords are within the tolerance, and a short line of
// another polyline between one chord and the circle: the arc would cross it.
// A quarter circle of radius 40 as 8 vertices, and a line by it: with
// crossing, a short radial line across chord 3 to 4, whose middle lies 0.25
// inside the circle, from 0.2 inside the circle to 0.1 outside. It keeps
// clear of the chord, but the arc, which runs between the chords and the
// vertices, would cross it. Without, a line far away.
arcshapes::Points Quarter() { return Polygon(0, 0, 40, 0, kPi / 2, 8); }
arcshapes::Points LineByTheQuarter(bool crossing) {
    const double mid = (3.5 / 7) * kPi / 2;
    if (!crossing)
        return {{100, 100}, {110, 100}};
    return {{39.8 * std::cos(mid), 39.8 * std::sin(mid)}, {40.1 * std::cos(mid), 40.1 * std::sin(mid)}};
}

TEST(FittedArcTest, AnArcThatWouldCrossALineIsLeftOut) {
    for (bool crossing : {false, true}) {
        SCOPED_TRACE(crossing ? "with the line" : "without");
        PolygonList list = arcshapes::MakeList({Quarter(), LineByTheQuarter(crossing)});
        const FittedArcCounts made = MarkFittedArcs(list, FittedArcParameters{1.0});
        EXPECT_EQ(made.refusedCrossing > 0, crossing);
        const std::vector<Tmypoi> &v = list.polys[0].ps;
        if (crossing) { // shorter arcs may be made, none over the chord 3 to 4
            EXPECT_FALSE(v[3].delit || v[4].delit || v[3].writebulge);
        } else {
            EXPECT_EQ(made.arcs, 1);
            EXPECT_EQ(Summarise(list.polys[0]).kept, 2);
        }
    }
}

TEST(FittedArcTest, AfterAnArcLeftOutTheSearchGoesOnAlongThePolyline) {
    // Two quarter circles joined by a straight stretch, as one polyline, and
    // the short line across the first one's arc: the second still becomes
    // one arc, the same as without that line.
    arcshapes::Points both = Quarter();
    const arcshapes::Points second = Polygon(-100, 0, 40, kPi / 2, kPi / 2, 8);
    both.insert(both.end(), second.begin(), second.end());
    std::vector<std::vector<Tmypoi>> marks;
    for (bool crossing : {false, true}) {
        SCOPED_TRACE(crossing ? "with the line" : "without");
        PolygonList list = arcshapes::MakeList({both, LineByTheQuarter(crossing)});
        const FittedArcCounts made = MarkFittedArcs(list, FittedArcParameters{1.0});
        EXPECT_EQ(made.refusedCrossing > 0, crossing);
        const std::vector<Tmypoi> &v = list.polys[0].ps;
        // The second quarter, vertices 8 to 15: one arc from its first vertex.
        EXPECT_TRUE(v[8].writebulge && !v[8].delit);
        for (int k = 9; k < 15; ++k)
            EXPECT_TRUE(v[k].delit) << k;
        EXPECT_FALSE(v[15].delit || v[15].writebulge);
        marks.emplace_back(v.begin() + 8, v.begin() + 16);
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(marks[0][k].bulge, marks[1][k].bulge) << k;
}

// Tolerance in drawing units: the same circle at two scales finds the same
// arcs when the tolerance scales with it.
TEST(FittedArcTest, ScaleFree) {
    for (double scale : {1.0, 0.001, 1000.0}) {
        SCOPED_TRACE(scale);
        std::mt19937 rng(11);
        arcshapes::Points pts = arcshapes::ArcPoints(40, 40, 25, 0, 2 * kPi * 19 / 20, 20, 0.3, rng);
        for (auto &[x, y] : pts) {
            x *= scale;
            y *= scale;
        }
        PolygonList list = arcshapes::MakeList({pts});
        list.polys[0].isclosed = true;
        EXPECT_EQ(MarkFittedArcs(list, FittedArcParameters{scale}).arcs, 2);
    }
}

} // namespace

namespace {

// Enough polylines for the search to be prepared on several cores: circles,
// arcs of rough circles and straight strokes, closed and open, side by side.
// However many cores prepare it, every mark is the same.
TEST(FittedArcTest, TheMarksDoNotDependOnTheCores) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<arcshapes::Points> shapes;
    std::vector<bool> closed;
    for (int k = 0; k < 1500; ++k) {
        const double x = 100 * (k % 40), y = 100 * (k / 40);
        switch (k % 3) {
        case 0: // a rough circle or part of one
            shapes.push_back(arcshapes::ArcPoints(x + 50, y + 50, 10 + 35 * unit(rng), 0,
                                                  k % 2 ? 2 * kPi * 19 / 20 : kPi, 8 + k % 30, 0.4 * unit(rng), rng));
            closed.push_back(k % 2 == 1);
            break;
        case 1: // a square
            shapes.push_back({{x + 10, y + 10}, {x + 80, y + 10}, {x + 80, y + 80}, {x + 10, y + 80}});
            closed.push_back(true);
            break;
        default: // a zigzag stroke
            shapes.push_back({});
            for (int v = 0; v < 12; ++v)
                shapes.back().emplace_back(x + 7 * v, y + 40 + (v % 2 ? 0.8 : -0.8));
            closed.push_back(false);
            break;
        }
    }
    PolygonList one = arcshapes::MakeList(shapes);
    for (std::size_t k = 0; k < closed.size(); ++k)
        one.polys[k].isclosed = closed[k];
    PolygonList more = one;
    FittedArcParameters p{0.5};
    p.cores = 1;
    const FittedArcCounts alone = MarkFittedArcs(one, p);
    EXPECT_GT(alone.circles, 100);
    for (int cores : {2, 5}) {
        SCOPED_TRACE(cores);
        p.cores = cores;
        const FittedArcCounts together = MarkFittedArcs(more, p);
        EXPECT_EQ(together.arcs, alone.arcs);
        EXPECT_EQ(together.narrowVertices, alone.narrowVertices);
        EXPECT_EQ(together.refusedCrossing, alone.refusedCrossing);
        int differ = 0;
        for (int k = 0; k < one.anzpoly; ++k)
            for (int v = 0; v < one.polys[k].anzp; ++v) {
                const Tmypoi &a = one.polys[k].ps[v], &b = more.polys[k].ps[v];
                differ += a.delit != b.delit || a.writebulge != b.writebulge || a.bulge != b.bulge;
            }
        EXPECT_EQ(differ, 0);
    }
}

// The fitting asks the thread's stop question (StopQuestion.h) as it goes
// through the polylines, and returns as soon as it says stop: a question
// that says stop from its third call on is asked three times, where one
// that never does is asked many more.
TEST(ArcFittingTest, TheFittingAsksTheStopQuestionAsItGoesAndStopsAtOnce) {
    std::mt19937 rng(5);
    std::vector<arcshapes::Points> shapes;
    for (int k = 0; k < 6; ++k)
        shapes.push_back(arcshapes::ArcPoints(300 * k, 0, 40 + 10 * k, 0, 5, 600, 0.05, rng));
    for (const int stopAt : {0, 3}) {
        SCOPED_TRACE(stopAt == 0 ? "never stopped" : "stopped at the third call");
        PolygonList list = arcshapes::MakeList(shapes);
        int asked = 0;
        const StopQuestion question([&] { return ++asked >= stopAt && stopAt > 0; });
        MarkFittedArcs(list, FittedArcParameters{1.0});
        if (stopAt == 0)
            EXPECT_GT(asked, 10);
        else
            EXPECT_EQ(asked, stopAt);
    }
}

// The index of the segments a large drawing's arcs are tested against is
// made before the first polyline is fitted, in passes over every segment:
// it asks the question while it is made, and a stop there leaves nothing
// fitted. 40 polylines of 2000 vertices: 80,000 segments.
TEST(ArcFittingTest, TheCrossingIndexOfALargeDrawingAsksTheStopQuestionWhileItIsMade) {
    std::mt19937 rng(7);
    std::vector<arcshapes::Points> shapes;
    for (int k = 0; k < 40; ++k)
        shapes.push_back(arcshapes::ArcPoints(300 * (k % 8), 300 * (k / 8), 100, 0, 6, 2000, 0.05, rng));
    const PolygonList drawing = arcshapes::MakeList(shapes);
    int asked = 0;
    {
        const StopQuestion question([&] { return ++asked < 0; });
        arcfit::CrossingIndex index(drawing, drawing.anzpoly, 1.0);
        EXPECT_FALSE(index.Stopped());
    }
    EXPECT_GE(asked, 3);
    for (const int stopAt : {1, asked}) {
        SCOPED_TRACE("stopped at call " + std::to_string(stopAt) + " of " + std::to_string(asked));
        int calls = 0;
        const StopQuestion question([&] { return ++calls >= stopAt; });
        PolygonList list = drawing;
        MarkFittedArcs(list, FittedArcParameters{1.0});
        EXPECT_EQ(calls, stopAt);
        int bulges = 0;
        for (const tpoly &poly : list.polys)
            bulges += Summarise(poly).bulges;
        EXPECT_EQ(bulges, 0);
    }
}

} // namespace
