#include "dxf/ArcRecognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "recognize/StopQuestion.h"
#include "tests/dxf/ArcShapes.h"
#include "tests/dxf/PlainArcMarking.h"

namespace {

constexpr double kPi = std::numbers::pi;
using arcshapes::Points;

Points OnCircle(double cx, double cy, double r, std::vector<double> degrees) {
    Points pts;
    for (double deg : degrees)
        pts.emplace_back(cx + r * std::cos(deg * kPi / 180), cy + r * std::sin(deg * kPi / 180));
    return pts;
}

std::vector<double> Degrees(double from, double to, int count) {
    std::vector<double> d;
    for (int k = 0; k < count; ++k)
        d.push_back(from + (to - from) * k / (count - 1));
    return d;
}

// ---------------------------------------------------------------- the fit

struct FitCase {
    const char *name;
    double x1, y1, x2, y2, x3, y3;
    bool result;
    double mx, my, radius, winkel1, winkel2, bulge;
};

TEST(ArcThrough3Points, Table) {
    const double c45 = std::sqrt(0.5);
    const double s170 = std::sin(170 * kPi / 180), c170 = std::cos(170 * kPi / 180);
    const FitCase cases[] = {
        {"quarter counter-clockwise", 1, 0, c45, c45, 0, 1, true, 0, 0, 1, 0, kPi / 2, std::tan(kPi / 8)},
        {"quarter clockwise", 0, 1, c45, c45, 1, 0, true, 0, 0, 1, 0, kPi / 2, -std::tan(kPi / 8)},
        {"half circle", 1, 0, 0, 1, -1, 0, true, 0, 0, 1, 0, kPi, 1},
        // Three quarters: the chord alone would give tan(pi / 8).
        {"three quarters counter-clockwise", 1, 0, -c45, c45, 0, -1, true, 0, 0, 1, 0, -kPi / 2,
         std::tan(3 * kPi / 8)},
        {"three quarters clockwise", 0, -1, -c45, c45, 1, 0, true, 0, 0, 1, 0, -kPi / 2,
         -std::tan(3 * kPi / 8)},
        {"straddling pi, moved centre", 2 + c170, 3 + s170, 1, 3, 2 + c170, 3 - s170, true, 2, 3, 1,
         170 * kPi / 180, -170 * kPi / 180, std::tan(20 * kPi / 180 / 4)},
        {"collinear", 0, 0, 1, 1, 2, 2, false, 0, 0, 0, 0, 0, 0},
        {"collinear within 1e-8", 0, 0, 1, 1e-9, 2, 0, false, 0, 0, 0, 0, 0, 0},
        {"first and last coincide", 1, 0, -1, 0, 1, 0, false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ArcFit fit{9, 9, 9, 9, 9, 9};
        EXPECT_EQ(ArcThrough3Points(fit, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.result);
        EXPECT_NEAR(fit.arcradius, c.radius, 1e-12);
        EXPECT_NEAR(fit.arcwinkel1, c.winkel1, 1e-12);
        EXPECT_NEAR(fit.arcwinkel2, c.winkel2, 1e-12);
        EXPECT_NEAR(fit.bulge, c.bulge, 1e-12);
        if (c.result) {
            EXPECT_NEAR(fit.arcmx, c.mx, 1e-12);
            EXPECT_NEAR(fit.arcmy, c.my, 1e-12);
        }
    }
}

TEST(ArcThrough3Points, ChordLongerThanDiameterByRoundingFailsButKeepsTheCircle) {
    // Two ends of a diameter for which the rounded chord exceeds twice the
    // rounded radius.
    const double x1 = 0.875, y1 = 1.75, x2 = -1.2858771896119703, y2 = -2.8050848270733919, x3 = -0.875,
                 y3 = -3;
    ArcFit fit{9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(ArcThrough3Points(fit, x1, y1, x2, y2, x3, y3));
    EXPECT_EQ(fit.bulge, 0.0);
    EXPECT_NEAR(fit.arcradius, std::hypot(x3 - x1, y3 - y1) / 2, 1e-12);
    EXPECT_NEAR(fit.arcmx, (x1 + x3) / 2, 1e-12);
    EXPECT_NEAR(fit.arcmy, (y1 + y3) / 2, 1e-12);
    EXPECT_NEAR(fit.arcwinkel1, std::atan2(y1 - fit.arcmy, x1 - fit.arcmx), 1e-12);
    EXPECT_NEAR(fit.arcwinkel2, std::atan2(y3 - fit.arcmy, x3 - fit.arcmx), 1e-12);
}

TEST(AngleAtCentre, MeasuresFromTheCentreOfTheFit) {
    ArcFit fit;
    fit.arcmx = 2;
    fit.arcmy = -1;
    EXPECT_DOUBLE_EQ(AngleAtCentre(fit, 3, -1), 0);
    EXPECT_DOUBLE_EQ(AngleAtCentre(fit, 2, 0), kPi / 2);
    EXPECT_DOUBLE_EQ(AngleAtCentre(fit, 1, -1), kPi);
    EXPECT_DOUBLE_EQ(AngleAtCentre(fit, 2, -3), -kPi / 2);
}

// ---------------------------------------------------------------- marking

struct Mark {
    int vertex;
    double bulge;
};

struct MarkCase {
    const char *name;
    Points pts;
    double tolerance;
    std::vector<Mark> arcs;   // vertices with writebulge, and their bulge
    std::vector<int> dropped; // vertices with delit
    int arcSamples = 100, lineSamples = 100;
};

TEST(MarkArcs, Table) {
    const double q = std::tan(kPi / 8);
    const Points quarter = OnCircle(0, 0, 1, {0, 30, 60, 90});
    Points sCurve = OnCircle(0, 0, 1, {-90, -60, -30, 0});
    for (const auto &pt : OnCircle(2, 0, 1, {150, 120, 90}))
        sCurve.push_back(pt);
    Points uTurn = OnCircle(0, -1, 1, {90, 93, 87});
    uTurn.insert(uTurn.begin() + 2, {0, -0.03});
    const MarkCase cases[] = {
        {"quarter counter-clockwise", quarter, 0.05, {{0, q}}, {1, 2}},
        {"quarter clockwise", Points(quarter.rbegin(), quarter.rend()), 0.05, {{0, -q}}, {1, 2}},
        {"quarter at tolerance 0", quarter, 0, {}, {}},
        {"quarter too coarse for the tolerance", quarter, 0.01, {}, {}},
        {"three vertices", OnCircle(0, 0, 1, {0, 45, 90}), 0.05, {}, {}},
        {"four collinear vertices", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0.5, {}, {}},
        {"two arcs sharing a vertex", sCurve, 0.05, {{0, q}, {3, -q}}, {1, 2, 4, 5}},
        {"straddling pi", OnCircle(5, -2, 1, {135, 165, 195, 225}), 0.05, {{0, q}}, {1, 2}},
        {"three quarters in 15 degree steps",
         OnCircle(0, 0, 1, Degrees(0, 270, 19)),
         0.05,
         {{0, std::tan(3 * kPi / 8)}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        // With one step each, the arc samples are its two ends and the line
        // samples the vertices: 20 degrees from the nearest end is a chord of 0.347.
        {"TestEd 1 samples the arc ends only",
         OnCircle(0, 0, 1, {0, 20, 70, 90}),
         0.35,
         {{0, q}},
         {1, 2},
         1,
         1},
        {"TestEd 1, an end just out of reach", OnCircle(0, 0, 1, {0, 20, 70, 90}), 0.345, {}, {}, 1, 1},
        // A vertex beyond the end of the arc is covered by the end sample alone
        // (chord 0.339 for 19.5 degrees, 0.382 for 22).
        {"vertex past the end within reach",
         OnCircle(0, 0, 1, {0, 45, 109.5, 90}),
         0.35,
         {{0, q}},
         {1, 2},
         100,
         1},
        {"vertex past the end out of reach", OnCircle(0, 0, 1, {0, 45, 112, 90}), 0.35, {}, {}, 100, 1},
        {"quarter then a corner",
         {{1, 0}, {0.866, 0.5}, {0.5, 0.866}, {0, 1}, {-3, 1}},
         0.05,
         {{0, 0}},
         {1, 2}},
        // Every vertex lies within the tolerance of the first, so each is
        // close to the arc; but the circle through the first, second and
        // last vertex (centre (0, -1), radius 1) takes the arc from 90 degrees
        // past 93 all the way round to 87: it would draw a loop 2 units across.
        {"tight turn whose fitted arc runs the long way round", uTurn, 0.1, {}, {}},
        {"the same turn, tolerance wide enough for the loop",
         uTurn,
         2.1,
         {{0, std::tan(357 * kPi / 720)}},
         {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(form == 0 ? "fast" : "plain");
            PolygonList list = arcshapes::MakeList({c.pts});
            ArcFit fit;
            const ArcParameters params{c.tolerance, c.arcSamples, c.lineSamples};
            if (form == 0)
                MarkArcs(list, params, fit);
            else
                plain::MarkArcs(list, params, fit);
            const auto &ps = list.polys[0].ps;
            std::vector<int> dropped, arcs;
            for (int v = 0; v < static_cast<int>(ps.size()); ++v) {
                if (ps[v].delit)
                    dropped.push_back(v);
                if (ps[v].writebulge)
                    arcs.push_back(v);
            }
            EXPECT_EQ(dropped, c.dropped);
            ASSERT_EQ(arcs.size(), c.arcs.size());
            for (std::size_t k = 0; k < arcs.size(); ++k) {
                EXPECT_EQ(arcs[k], c.arcs[k].vertex);
                if (c.arcs[k].bulge != 0)
                    EXPECT_NEAR(ps[arcs[k]].bulge, c.arcs[k].bulge,
                                1e-12 * std::max(1.0, std::fabs(c.arcs[k].bulge)));
                else // an arc whose bulge the geometry does not pin exactly: only its direction
                    EXPECT_GT(ps[arcs[k]].bulge, 0);
            }
        }
    }
}

TEST(MarkArcs, LeavesOtherFieldsAndClearsStaleDelit) {
    PolygonList list =
        arcshapes::MakeList({OnCircle(0, 0, 1, {0, 30, 60, 90}), {{0, 0}, {1, 0}, {2, 5}, {3, 0}}});
    for (auto &poly : list.polys)
        for (auto &v : poly.ps) {
            v.delit = true;
            v.code = {"0", "VERTEX"};
        }
    list.polys[1].ps[2].writebulge = true;
    list.polys[1].ps[2].bulge = 0.5;
    ArcFit fit;
    MarkArcs(list, ArcParameters{0.05, 100, 100}, fit);
    EXPECT_FALSE(list.polys[0].ps[0].delit);
    EXPECT_TRUE(list.polys[0].ps[1].delit);
    EXPECT_FALSE(list.polys[0].ps[3].delit);
    for (const auto &v : list.polys[1].ps)
        EXPECT_FALSE(v.delit);
    // A bulge that came with the file stays.
    EXPECT_TRUE(list.polys[1].ps[2].writebulge);
    EXPECT_EQ(list.polys[1].ps[2].bulge, 0.5);
    EXPECT_EQ(list.polys[0].ps[2].code, (std::vector<std::string>{"0", "VERTEX"}));
}

TEST(MarkArcs, OnlyTheRecordsInUseAreMarked) {
    PolygonList list =
        arcshapes::MakeList({OnCircle(0, 0, 1, Degrees(0, 90, 7)), OnCircle(0, 0, 1, {0, 30, 60, 90})});
    list.anzpoly = 1;
    list.polys[0].anzp = 4; // the first 45 degrees
    ArcFit fit;
    MarkArcs(list, ArcParameters{0.05, 100, 100}, fit);
    EXPECT_TRUE(list.polys[0].ps[0].writebulge);
    EXPECT_NEAR(list.polys[0].ps[0].bulge, std::tan(kPi / 16), 1e-12);
    EXPECT_FALSE(list.polys[0].ps[3].delit);
    EXPECT_FALSE(list.polys[0].ps[4].delit);
    EXPECT_FALSE(list.polys[1].ps[0].writebulge);
}

TEST(MarkArcs, SampleCountsBelowOneFindNothing) {
    for (const auto &counts :
         {std::pair{0, 100}, std::pair{100, 0}, std::pair{-1, 100}, std::pair{100, -5}}) {
        PolygonList list = arcshapes::MakeList({OnCircle(0, 0, 1, {0, 30, 60, 90})});
        ArcFit fit;
        MarkArcs(list, ArcParameters{0.05, counts.first, counts.second}, fit);
        EXPECT_FALSE(list.polys[0].ps[0].writebulge) << counts.first << " " << counts.second;
    }
}

// ---------------------------------------------------------------- fast == plain

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs both forms on copies of list and reports the first difference.
::testing::AssertionResult SameMarks(const PolygonList &list, const ArcParameters &params) {
    PolygonList fast = list, slow = list;
    ArcFit fastFit{1, 2, 3, 4, 5, 6}, slowFit = fastFit;
    MarkArcs(fast, params, fastFit);
    plain::MarkArcs(slow, params, slowFit);
    for (std::size_t k = 0; k < list.polys.size(); ++k)
        for (std::size_t v = 0; v < list.polys[k].ps.size(); ++v) {
            const Tmypoi &a = fast.polys[k].ps[v], &b = slow.polys[k].ps[v];
            if (a.delit != b.delit || a.writebulge != b.writebulge || !SameBits(a.bulge, b.bulge))
                return ::testing::AssertionFailure()
                       << "polyline " << k << " vertex " << v << ": fast " << a.delit << a.writebulge << " "
                       << a.bulge << ", plain " << b.delit << b.writebulge << " " << b.bulge;
        }
    const double f[] = {fastFit.arcmx,      fastFit.arcmy,      fastFit.arcradius,
                        fastFit.arcwinkel1, fastFit.arcwinkel2, fastFit.bulge};
    const double s[] = {slowFit.arcmx,      slowFit.arcmy,      slowFit.arcradius,
                        slowFit.arcwinkel1, slowFit.arcwinkel2, slowFit.bulge};
    for (int k = 0; k < 6; ++k)
        if (!SameBits(f[k], s[k]))
            return ::testing::AssertionFailure() << "last fit field " << k << " differs";
    return ::testing::AssertionSuccess();
}

int CountArcs(const PolygonList &list, const ArcParameters &params) {
    PolygonList copy = list;
    ArcFit fit;
    MarkArcs(copy, params, fit);
    int arcs = 0;
    for (const auto &poly : copy.polys)
        for (const auto &v : poly.ps)
            arcs += v.writebulge;
    return arcs;
}

// Arcs of many radii, sweeps and both directions, straddling pi or not, with
// and without noise; full circles closed by repeating the first vertex; lines
// and zigzags.
PolygonList SampledShapes(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    std::vector<Points> shapes;
    for (int k = 0; k < count; ++k) {
        const double r = std::exp(uni(std::log(0.02), std::log(4.0)));
        const double cx = uni(0, 10), cy = uni(0, 14);
        const int n = static_cast<int>(uni(4, 30));
        const double noise = k % 3 == 0 ? 0.0 : r * uni(0, 0.05);
        switch (k % 5) {
        case 0: // arc, any direction, any start (often across pi)
            shapes.push_back(
                arcshapes::ArcPoints(cx, cy, r, uni(-kPi, kPi), uni(-1.9 * kPi, 1.9 * kPi), n, noise, rng));
            break;
        case 1: { // full circle, closed by its first vertex
            Points pts =
                arcshapes::ArcPoints(cx, cy, r, uni(-kPi, kPi), k % 2 ? 2 * kPi : -2 * kPi, n, 0, rng);
            pts.back() = pts.front();
            shapes.push_back(pts);
            break;
        }
        case 2: { // arc, then a straight continuation, then another arc
            Points pts = arcshapes::ArcPoints(cx, cy, r, 0, uni(0.5, 3), n, noise, rng);
            pts.emplace_back(pts.back().first + uni(-1, 1), pts.back().second + uni(-1, 1));
            for (const auto &pt :
                 arcshapes::ArcPoints(cx, cy, r * uni(0.5, 2), uni(-kPi, kPi), -uni(0.5, 3), n, noise, rng))
                pts.push_back(pt);
            shapes.push_back(pts);
            break;
        }
        case 3: { // a slightly wobbling straight line
            Points pts;
            const double a = uni(-kPi, kPi), len = uni(0.1, 8);
            for (int v = 0; v < n; ++v)
                pts.emplace_back(cx + std::cos(a) * len * v / n + uni(-noise, noise) * 0.1,
                                 cy + std::sin(a) * len * v / n + uni(-noise, noise) * 0.1);
            shapes.push_back(pts);
            break;
        }
        default:
            shapes.push_back(arcshapes::ZigzagPoints(cx, cy, uni(0.005, 0.5), uni(0.001, 0.2), n));
            break;
        }
    }
    return arcshapes::MakeList(shapes);
}

// Staircase outlines of rings, arcs, strokes and letters traced along pixel
// corners; scaleWidth pixels make 10 drawing units.
PolygonList StaircaseShapes(int size, double scaleWidth) {
    arcshapes::InkPicture pic(size, size);
    const double s = size / 200.0;
    pic.Ring(50 * s, 50 * s, 35 * s, 3 * s);
    pic.Ring(140 * s, 45 * s, 12 * s, 2 * s);
    pic.Ring(150 * s, 150 * s, 40 * s, 4 * s, 2.5, 4.0);
    pic.Ring(40 * s, 150 * s, 6 * s, 2 * s);
    pic.Ring(90 * s, 110 * s, 20 * s, 2, 0.3, 2.5);
    pic.Stroke(10 * s, 100 * s, 190 * s, 95 * s, 3 * s);
    pic.Stroke(100 * s, 10 * s, 110 * s, 190 * s, 2 * s);
    pic.Box(70 * s, 60 * s, 90 * s, 80 * s);
    std::vector<Points> outlines = arcshapes::TraceOutlines(pic);
    for (auto &pts : outlines)
        for (auto &[x, y] : pts) {
            x *= size / scaleWidth;
            y *= size / scaleWidth;
        }
    return arcshapes::MakeList(outlines);
}

struct Setting {
    double tolerance;
    int arcSamples, lineSamples;
};

std::vector<Setting> AllSettings() {
    std::vector<Setting> settings;
    for (double tol : {0.0, 0.01, 0.1, 1.0})
        for (int nArc : {1, 10, 100})
            for (int nLine : {1, 10, 100})
                settings.push_back({tol, nArc, nLine});
    return settings;
}

TEST(MarkArcsEqualsPlainSearch, SampledShapes) {
    const PolygonList list = SampledShapes(7, 60);
    for (const auto &s : AllSettings())
        EXPECT_TRUE(SameMarks(list, {s.tolerance, s.arcSamples, s.lineSamples}))
            << "tolerance " << s.tolerance << ", samples " << s.arcSamples << "/" << s.lineSamples;
    // The shapes must exercise the arc path, not only the rejections.
    EXPECT_GT(CountArcs(list, {0.1, 100, 100}), 20);
}

TEST(MarkArcsEqualsPlainSearch, StaircaseOutlines) {
    for (const auto &[size, scaleWidth] :
         {std::pair{200, 200.0}, std::pair{200, 2480.0}, std::pair{400, 400.0}}) {
        const PolygonList list = StaircaseShapes(size, scaleWidth);
        ASSERT_GT(list.anzpoly, 5);
        for (const auto &s : AllSettings())
            EXPECT_TRUE(SameMarks(list, {s.tolerance, s.arcSamples, s.lineSamples}))
                << size << " px at 10/" << scaleWidth << ", tolerance " << s.tolerance << ", samples "
                << s.arcSamples << "/" << s.lineSamples;
        EXPECT_GT(CountArcs(list, {0.1, 100, 100}), 3);
    }
}

// Tolerances within rounding of the distance that decides: for the quarter
// the distance of a segment point from its nearest arc sample, for the turn
// (whose fitted arc loops 2 units away) the distance of the loop's farthest
// arc sample from the run.
TEST(MarkArcsEqualsPlainSearch, ToleranceAtTheRoundingEdge) {
    Points uTurn = OnCircle(0, -1, 1, {90, 93, 87});
    uTurn.insert(uTurn.begin() + 2, {0, -0.03});
    const struct {
        const char *name;
        Points pts;
        double hi;    // a tolerance that makes the arc
        double below; // the deciding distance is larger
    } cases[] = {
        {"quarter", OnCircle(0.3, -0.7, 1.7, Degrees(10, 100, 6)), 1, 0},
        // The loop decides, not the closeness of the vertices (0.06).
        {"turn", uTurn, 3, 1.9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PolygonList list = arcshapes::MakeList({c.pts});
        auto firstIsArc = [&](bool fast, double tol) {
            PolygonList copy = list;
            ArcFit fit;
            if (fast)
                MarkArcs(copy, {tol, 100, 100}, fit);
            else
                plain::MarkArcs(copy, {tol, 100, 100}, fit);
            return copy.polys[0].ps[0].writebulge;
        };
        // The smallest tolerance that makes an arc start at the first vertex,
        // found by bisection on the plain form down to neighbouring doubles:
        // at lo some computed distance is exactly lo.
        double lo = 0, hi = c.hi;
        ASSERT_TRUE(firstIsArc(false, hi));
        while (true) {
            const double mid = lo + (hi - lo) / 2;
            if (mid == lo || mid == hi)
                break;
            (firstIsArc(false, mid) ? hi : lo) = mid;
        }
        EXPECT_TRUE(firstIsArc(true, hi));
        EXPECT_FALSE(firstIsArc(true, lo));
        for (double tol : {lo, hi, std::nextafter(lo, 0.0), std::nextafter(hi, c.hi)})
            EXPECT_TRUE(SameMarks(list, {tol, 100, 100})) << tol;
        EXPECT_GT(lo, c.below);
    }
}

// The marking asks the thread's stop question (StopQuestion.h) as it grows
// a long run, and returns as soon as it says stop: a question that says
// stop from its third call on is asked three times, where one that never
// does is asked many more.
TEST(ArcRecognitionTest, TheMarkingAsksTheStopQuestionAsItGoesAndStopsAtOnce) {
    std::mt19937 rng(11);
    const std::vector<Points> shapes = {arcshapes::ArcPoints(0, 0, 100, 0, 6, 1500, 0.0, rng),
                                        arcshapes::ZigzagPoints(0, 300, 1, 1, 1500),
                                        arcshapes::ArcPoints(400, 0, 50, 0, 5, 1500, 0.02, rng)};
    ArcParameters params;
    params.tolerance = 1.0;
    for (const int stopAt : {0, 3}) {
        SCOPED_TRACE(stopAt == 0 ? "never stopped" : "stopped at the third call");
        PolygonList list = arcshapes::MakeList(shapes);
        int asked = 0;
        const StopQuestion question([&] { return ++asked >= stopAt && stopAt > 0; });
        ArcFit fit;
        MarkArcs(list, params, fit);
        if (stopAt == 0)
            EXPECT_GT(asked, 10);
        else
            EXPECT_EQ(asked, stopAt);
    }
}

} // namespace
