// The arcs we write, as a real DXF reader sees them: polylines whose vertices
// lie on known circles go through the arc path (LoadDxf, MarkArcs, savedxf),
// and ezdxf (Debian python3-ezdxf) turns each bulge back into an arc
// (ezdxf.math.bulge_to_arc). That arc must lie on the circle the vertices came
// from and pass within the tolerance of every vertex it replaced, so a bulge
// of the wrong sign or size shows here even when our own reader agrees with
// our writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "dxf/ArcFitting.h"
#include "dxf/ArcRecognition.h"
#include "dxf/BulgeWriter.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "libs/pixbank3/DibOwner.h"
#include "tests/pixbank3/TwoColourPicture.h"
#include "recognize/Recognition.h"
#include "tests/dxf/ArcShapes.h"
#include "tests/dxf/DxfTestFiles.h"
#include "tests/dxf/EzdxfReport.h"
#include "tests/dxf/SampleConversion.h"

using ezdxftest::Circle;

namespace {

constexpr double kPi = std::numbers::pi;

struct Shape {
    arcshapes::Points pts;
    bool closed = false;
};

// count vertices on the circle from angle `from` to `to` (degrees; to < from: clockwise).
arcshapes::Points OnCircle(const Circle &c, double from, double to, int count) {
    arcshapes::Points pts;
    for (int k = 0; k < count; ++k) {
        const double a = (from + (to - from) * k / (count - 1)) * kPi / 180;
        pts.emplace_back(c.cx + c.r * std::cos(a), c.cy + c.r * std::sin(a));
    }
    return pts;
}

arcshapes::Points Joined(arcshapes::Points a, const arcshapes::Points &b) {
    a.insert(a.end(), b.begin() + 1, b.end()); // b starts where a ends
    return a;
}

// Writes the input DXF file and gives the circles its vertices were taken from.
using DrawingWriter = std::function<std::vector<Circle>(const std::string &path)>;

// Polylines written by hand in the form of the DXF writer (DxfWriter.h).
DrawingWriter ByHand(std::vector<Shape> shapes, std::vector<Circle> circles) {
    return [shapes, circles](const std::string &path) {
        std::vector<std::string> lines = dxftest::HeaderLines();
        for (const Shape &s : shapes) {
            lines.insert(lines.end(), {"0", "POLYLINE", "8", "0", "66", "1"});
            if (s.closed)
                lines.insert(lines.end(), {"70", "1"});
            for (const auto &[x, y] : s.pts)
                lines.insert(lines.end(),
                             {"0", "VERTEX", "8", "0", "10", FormatGeneral(x), "20", FormatGeneral(y)});
            lines.insert(lines.end(), {"0", "SEQEND"});
        }
        lines.insert(lines.end(), dxftest::TrailerLines().begin(), dxftest::TrailerLines().end());
        dxftest::WriteFile(path, dxftest::JoinLines(lines));
        return circles;
    };
}

struct Ring {
    double cx, cy, r, width; // pixels, y downward
    double from = 0, sweep = 2 * kPi;
};

// Rings drawn into a picture of w x h pixels, traced by the outline
// recognition at 1 pixel and written by the DXF writer at 100 % (10 units
// across): the staircase outlines the program itself writes. Each ring gives
// the two circles of its edges.
DrawingWriter Staircase(int w, int h, std::vector<Ring> rings) {
    return [w, h, rings](const std::string &path) {
        arcshapes::InkPicture pic(w, h);
        for (const Ring &r : rings)
            pic.Ring(r.cx, r.cy, r.r, r.width, r.from, r.sweep);
        DibOwner picture = TwoColourPicture(w, h, [&](int x, int y) { return pic.Ink(x, y); });
        LineStore store;
        QuietRecognitionHost host;
        EXPECT_EQ(RunRecognition(picture.get(), store, false, 1.0, host), StageResult::Done);
        const double f = DxfOutputFactor(false, 0, 100, w);
        EXPECT_TRUE(SaveDxfFile(path, store, false, h, f).ok);
        std::vector<Circle> circles;
        for (const Ring &r : rings)
            for (double edge : {r.r - r.width / 2, r.r + r.width / 2})
                circles.push_back({r.cx * f, (h - r.cy) * f, edge * f});
        return circles;
    };
}

struct ArcCase {
    const char *name;
    DrawingWriter drawing;
    double tolerance;     // of MarkArcs, drawing units
    int minArcs, maxArcs; // arcs expected in the whole file (staircases: at least one per ring edge)
    // How far the vertices may lie off the circle they came from, beyond the
    // tolerance: none for vertices on the circle, whose arcs must lie on it
    // to rounding; staircase vertices lie up to some pixels off theirs, and
    // the arc within the tolerance of them.
    double offCircle = 0;
};

class ArcEzdxfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        python_ = ezdxftest::PythonWithEzdxf();
        ASSERT_FALSE(python_.empty()) << ezdxftest::kNoEzdxf;
    }
    std::string python_;
    dxftest::ScratchFolder dir_;
};

TEST_F(ArcEzdxfTest, BulgesComeBackAsArcsOnTheCircles) {
    const Circle unit{0, 0, 1}, a{3, 4, 2}, b{-2, 1, 1.5}, left{5, -2, 1}, full{1, 1, 2};
    const Circle s1{0, 0, 2}, s2{2, -2, 2};
    // Counter-clockwise up the right of s1 to (2, 0), then turning right
    // through a corner and clockwise down s2: two arcs sharing (2, 0).
    const arcshapes::Points twoArcs = Joined(OnCircle(s1, -90, 0, 7), OnCircle(s2, 90, -30, 9));
    const arcshapes::Points fullCircle = OnCircle(full, 0, 345, 24);
    const Circle turn{0, -1, 1};
    arcshapes::Points uTurn = OnCircle(turn, 90, 93, 2); // then back past the start to 87 degrees
    uTurn.emplace_back(0, -0.03);
    uTurn.emplace_back(std::cos(87 * kPi / 180), std::sin(87 * kPi / 180) - 1);
    const double px = 10.0 / 400; // one pixel of a 400 pixel wide picture, in drawing units

    const ArcCase cases[] = {
        {"quarter counter-clockwise", ByHand({{OnCircle(a, 0, 90, 10)}}, {a}), 0.1, 1, 1},
        {"half clockwise", ByHand({{OnCircle(b, 180, 0, 13)}}, {b}), 0.1, 1, 1},
        {"three quarters counter-clockwise", ByHand({{OnCircle(unit, 0, 270, 19)}}, {unit}), 0.1, 1, 1},
        {"three quarters clockwise", ByHand({{OnCircle(unit, 270, 0, 19)}}, {unit}), 0.1, 1, 1},
        {"across the leftmost point", ByHand({{OnCircle(left, 135, 225, 7)}}, {left}), 0.1, 1, 1},
        {"across the leftmost point clockwise", ByHand({{OnCircle(left, 225, 135, 7)}}, {left}), 0.1, 1, 1},
        {"full circle, closed polyline", ByHand({{fullCircle, true}}, {full}), 0.1, 1, 1},
        {"two arcs sharing a vertex", ByHand({{twoArcs}}, {s1, s2}), 0.1, 2, 2},
        // The 101 samples of an arc of radius 1 lie within 2 x 0.005 of each other
        // only up to a sweep of 1 radian: 4 runs of 55 degrees and one of 50.
        {"three quarters at tolerance 0.005", ByHand({{OnCircle(unit, 0, 270, 55)}}, {unit}), 0.005, 5, 5},
        // The sagitta of 10 degrees on radius 2 is 0.0076.
        {"quarter too coarse for tolerance 0.005", ByHand({{OnCircle(a, 0, 90, 10)}}, {a}), 0.005, 0, 0},
        // All within 0.1 of the first vertex; the circle through the first,
        // second and last vertex takes its arc the long way round (357
        // degrees, 2 units across): no arc at 0.1, the loop at 2.1.
        {"tight turn", ByHand({{uTurn}}, {turn}), 0.1, 0, 0},
        {"tight turn, tolerance wide enough for the loop", ByHand({{uTurn}}, {turn}), 2.1, 1, 1},
        {"staircase rings and an arc",
         Staircase(400, 300, {{100, 120, 60, 6}, {290, 90, 35, 4}, {260, 220, 55, 5, 0.3, 3.5}}), 0.1, 4,
         1000, 3 * px},
        {"staircase at tolerance 0.05", Staircase(400, 300, {{100, 120, 60, 6}, {290, 90, 35, 4}}), 0.05, 4,
         1000, 3 * px},
    };
    const std::size_t count = std::size(cases);
    std::vector<std::string> files; // input and output of each case
    std::vector<std::vector<Circle>> circles;
    for (std::size_t n = 0; n < count; ++n) {
        SCOPED_TRACE(cases[n].name);
        const std::string in = dir_ / ("in" + std::to_string(n) + ".dxf");
        const std::string out = dir_ / ("out" + std::to_string(n) + ".dxf");
        circles.push_back(cases[n].drawing(in));
        PolygonList polys;
        ASSERT_TRUE(LoadDxf(in, polys));
        ArcFit fit;
        MarkArcs(polys, ArcParameters{cases[n].tolerance, 100, 100}, fit);
        ASSERT_TRUE(savedxf(in, out, polys).ok());
        files.insert(files.end(), {in, out});
    }
    const std::vector<ezdxftest::Report> reports = ezdxftest::ReadWithEzdxf(python_, dir_ / "arcs.py", files);
    ASSERT_EQ(reports.size(), 2 * count);
    for (std::size_t n = 0; n < count; ++n) {
        const ArcCase &c = cases[n];
        SCOPED_TRACE(c.name);
        const ezdxftest::Report &before = reports[2 * n], &after = reports[2 * n + 1];
        EXPECT_EQ(before.errors, 0);
        EXPECT_EQ(after.errors, 0);
        ASSERT_EQ(after.polylines.size(), before.polylines.size());
        ASSERT_GT(after.polylines.size(), 0u);
        EXPECT_EQ(before.Arcs(), 0);
        EXPECT_GE(after.Arcs(), c.minArcs);
        EXPECT_LE(after.Arcs(), c.maxArcs);
        for (std::size_t k = 0; k < after.polylines.size(); ++k) {
            SCOPED_TRACE("polyline " + std::to_string(k));
            // The marking tests the vertices against the arc's samples with
            // "closer than the tolerance"; the file rounds to 15 digits.
            EXPECT_TRUE(ezdxftest::ArcsFollowTheirRuns(before.polylines[k], after.polylines[k],
                                                       c.tolerance * (1 + 1e-9)));
            for (const ezdxftest::Vertex &v : after.polylines[k].vertices) {
                if (!v.arc)
                    continue;
                const Circle &circle = ezdxftest::NearestCircle(circles[n], *v.arc);
                if (c.offCircle > 0) {
                    EXPECT_TRUE(ezdxftest::ArcOnCircle(*v.arc, circle, c.tolerance + c.offCircle));
                } else { // the fit passes through three of the vertices: the circle itself
                    EXPECT_TRUE(ezdxftest::ArcOnCircle(*v.arc, circle, 1e-9, 1e-9));
                }
            }
        }
    }
}

// The sample drawing (examples/drawing.png, 1200 pixels across: the default
// tolerance of 0.1 units is 12 pixels) in both modes through the arc path:
// holes, flanges and rounded ends become arcs, and every arc, on letters as
// well, stays within the tolerance of the outline or midline it replaces.
TEST_F(ArcEzdxfTest, ArcsOfTheSampleDrawingFollowItsLines) {
    std::vector<std::string> files;
    for (bool midlines : {false, true}) {
        SCOPED_TRACE(midlines ? "midline" : "outline");
        const std::string in = dir_ / (midlines ? "mid.dxf" : "out.dxf");
        const std::string out = dir_ / (midlines ? "mid-arcs.dxf" : "out-arcs.dxf");
        dxftest::SampleConversion c;
        dxftest::ConvertSample("drawing.png", midlines, in, c);
        if (HasFatalFailure())
            return;
        PolygonList polys;
        ArcFit fit;
        ASSERT_TRUE(KreisBogen(in, out, ArcParameters{}, fit, polys).ok());
        files.insert(files.end(), {in, out});
    }
    const std::vector<ezdxftest::Report> reports = ezdxftest::ReadWithEzdxf(python_, dir_ / "arcs.py", files);
    ASSERT_EQ(reports.size(), 4u);
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "outline" : "midline");
        const ezdxftest::Report &before = reports[2 * mode], &after = reports[2 * mode + 1];
        EXPECT_EQ(after.errors, 0);
        ASSERT_EQ(after.polylines.size(), before.polylines.size());
        // The drawing has a dozen circles and arcs, most of them with two edges.
        EXPECT_GT(after.Arcs(), 20);
        for (std::size_t k = 0; k < after.polylines.size(); ++k)
            EXPECT_TRUE(
                ezdxftest::ArcsFollowTheirRuns(before.polylines[k], after.polylines[k], 0.1 * (1 + 1e-9)))
                << "polyline " << k;
    }
}

// The fitted arc mode (ArcFitting.h) as ezdxf reads it: circles of the
// staircase outlines come out as at most four arcs per edge, each on its
// circle within the tolerance plus the staircase's own distance from it, and
// every arc follows the run it replaces within the tolerance both ways (the
// arc is held to every point of the run, so ezdxf's samples need no slack).
TEST_F(ArcEzdxfTest, FittedArcsLieOnTheirCircles) {
    const double px = 10.0 / 400;
    const Circle full{1, 1, 2}, a{3, 4, 2};
    struct FittedCase {
        const char *name;
        DrawingWriter drawing;
        double tolerance; // drawing units
        int minArcs, maxArcs;
        double offCircle;
    } cases[] = {
        {"full circle, closed polyline", ByHand({{OnCircle(full, 0, 345, 24), true}}, {full}), 0.1, 2, 2, 1e-9},
        {"quarter counter-clockwise", ByHand({{OnCircle(a, 0, 90, 10)}}, {a}), 0.1, 1, 1, 1e-9},
        {"quarter clockwise", ByHand({{OnCircle(a, 90, 0, 10)}}, {a}), 0.1, 1, 1, 1e-9},
        {"staircase rings", Staircase(400, 300, {{100, 120, 60, 6}, {290, 90, 35, 4}, {300, 230, 12, 3}}), px, 6,
         24, px},
        {"staircase arc", Staircase(400, 300, {{200, 150, 90, 5, 0.3, 3.5}}), px, 2, 12, px},
    };
    const std::size_t count = std::size(cases);
    std::vector<std::string> files;
    std::vector<std::vector<Circle>> circles;
    for (std::size_t n = 0; n < count; ++n) {
        SCOPED_TRACE(cases[n].name);
        const std::string in = dir_ / ("fin" + std::to_string(n) + ".dxf");
        const std::string out = dir_ / ("fout" + std::to_string(n) + ".dxf");
        circles.push_back(cases[n].drawing(in));
        PolygonList polys;
        FittedArcParameters p;
        p.tolerance = cases[n].tolerance;
        ASSERT_TRUE(FitArcsInDxf(in, out, p, polys).ok());
        files.insert(files.end(), {in, out});
    }
    const std::vector<ezdxftest::Report> reports = ezdxftest::ReadWithEzdxf(python_, dir_ / "arcs.py", files);
    ASSERT_EQ(reports.size(), 2 * count);
    for (std::size_t n = 0; n < count; ++n) {
        const FittedCase &c = cases[n];
        SCOPED_TRACE(c.name);
        const ezdxftest::Report &before = reports[2 * n], &after = reports[2 * n + 1];
        EXPECT_EQ(after.errors, 0);
        ASSERT_EQ(after.polylines.size(), before.polylines.size());
        EXPECT_GE(after.Arcs(), c.minArcs);
        EXPECT_LE(after.Arcs(), c.maxArcs);
        for (std::size_t k = 0; k < after.polylines.size(); ++k) {
            SCOPED_TRACE("polyline " + std::to_string(k));
            const ezdxftest::Polyline from = ezdxftest::StartedLikeTheCopy(before.polylines[k], after.polylines[k]);
            EXPECT_TRUE(ezdxftest::ArcsFollowTheirRuns(from, after.polylines[k], c.tolerance * (1 + 1e-9), 1000000));
            for (const ezdxftest::Vertex &v : after.polylines[k].vertices) {
                if (!v.arc)
                    continue;
                const Circle &circle = ezdxftest::NearestCircle(circles[n], *v.arc);
                EXPECT_TRUE(ezdxftest::ArcOnCircle(*v.arc, circle, c.tolerance + c.offCircle));
            }
        }
    }
}

} // namespace
