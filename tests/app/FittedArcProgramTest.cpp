// The fitted arc mode end to end: the real program converts a picture of
// thick circles, an arc and a row of letters with --arc-fit in both modes, and
// ezdxf (Debian python3-ezdxf) reads the files back. Circles come out as a few
// arcs on the drawn edges, straight letters stay polylines, and the tolerance
// is in pixels whatever the output scale.
#include <QProcess>
#include <algorithm>
#include <numbers>

#include "AppTestSupport.h"
#include "dxf/DxfWriter.h"
#include "libs/pixbank3/DibOwner.h"
#include "recognize/Recognition.h"
#include "tests/dxf/ArcShapes.h"
#include "tests/dxf/EzdxfReport.h"

using namespace apptest;
using ezdxftest::Circle;

namespace {

constexpr double kPi = std::numbers::pi;

struct Ring {
    double cx, cy, r, width; // pixels, y downward
    double from = 0, sweep = 2 * kPi;
};

constexpr int kW = 1600, kH = 640;
constexpr double kLetterTop = 560;

const std::vector<Ring> &Rings() {
    static const std::vector<Ring> rings = {{250, 260, 200, 8},  {650, 250, 120, 1.5}, {950, 250, 60, 5},
                                            {1150, 250, 16, 3},  {1250, 250, 9, 2},    {1420, 260, 150, 6, 0.3, 3.5}};
    return rings;
}

// Letters 36 pixels high: k % 4 gives O, L, A, Z.
void DrawLetters(arcshapes::InkPicture &pic) {
    for (int k = 0; k < 40; ++k) {
        const double x = 100 + 34 * k, y = kLetterTop;
        switch (k % 4) {
        case 0:
            pic.Ring(x + 12, y + 18, 11, 3);
            break;
        case 1:
            pic.Stroke(x + 4, y, x + 4, y + 36, 3);
            pic.Stroke(x + 4, y + 36, x + 22, y + 36, 3);
            break;
        case 2:
            pic.Stroke(x + 2, y + 36, x + 12, y, 3);
            pic.Stroke(x + 12, y, x + 22, y + 36, 3);
            pic.Stroke(x + 6, y + 22, x + 18, y + 22, 3);
            break;
        default:
            pic.Stroke(x + 2, y, x + 22, y, 3);
            pic.Stroke(x + 22, y, x + 2, y + 36, 3);
            pic.Stroke(x + 2, y + 36, x + 22, y + 36, 3);
            break;
        }
    }
}

class FittedArcProgramTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
        python = ezdxftest::PythonWithEzdxf();
        ASSERT_FALSE(python.empty()) << ezdxftest::kNoEzdxf;
        arcshapes::InkPicture pic(kW, kH);
        for (const Ring &r : Rings())
            pic.Ring(r.cx, r.cy, r.r, r.width, r.from, r.sweep);
        DrawLetters(pic);
        const Art art = ArtOf(kW, kH, [&](int x, int y) { return pic.Ink(x, y); });
        picture = Work("rings.pbm");
        WritePbm(picture, art);
    }

    bool Convert(const QStringList &args, const std::string &dxf) {
        QStringList all = args;
        all << QString::fromStdString(picture) << QString::fromStdString(dxf);
        const RunResult r = RunProgram(all);
        EXPECT_EQ(r.err, "");
        return r.exitCode == 0;
    }

    // The midlines of the picture as the fitted arc mode recognises them
    // (without the spurs of rough edges, connected), written without arcs.
    bool PrunedMidlines(const std::string &dxf) {
        DibOwner pic;
        OpenDib(pic.fill(), picture.c_str(), 0, nullptr);
        if (!pic)
            return false;
        LineStore store;
        QuietRecognitionHost host;
        if (RecognizeForFittedArcs(pic.get(), store, true, 1.0, host) != StageResult::Done)
            return false;
        DxfExtras closed;
        closed.closed = true;
        const int w = dibwidth(pic.get()), h = dibheight(pic.get());
        return SaveDxfFile(dxf, store, true, h, DxfOutputFactor(false, 0, 100, w), closed).ok;
    }

    std::string python, picture;
};

TEST_F(FittedArcProgramTest, CirclesBecomeFewArcsOnTheirEdgesAndLettersStayStraight) {
    for (bool midline : {false, true}) {
        SCOPED_TRACE(midline ? "midline" : "outline");
        const QString mode = midline ? "--midline" : "--outline";
        const std::string plain = Work("plain.dxf"), fitted = Work("fitted.dxf"), both = Work("both.dxf"),
                          scaled = Work("scaled.dxf");
        // The arcs replace runs of the lines the mode recognises: midlines
        // lose their spurs first.
        if (midline)
            ASSERT_TRUE(PrunedMidlines(plain));
        else
            ASSERT_TRUE(Convert({mode}, plain));
        ASSERT_TRUE(Convert({mode, "--arc-fit"}, fitted));
        // --arc-fit takes the place of --arcs.
        ASSERT_TRUE(Convert({mode, "--arcs", "--arc-fit"}, both));
        EXPECT_EQ(ReadFile(both), ReadFile(fitted));
        // At 300 % output the tolerance is still one pixel: the same arcs, three times as large.
        ASSERT_TRUE(Convert({mode, "--arc-fit", "--output-scale", "300"}, scaled));

        const std::vector<ezdxftest::Report> reports = ezdxftest::ReadWithEzdxf(
            python, Work("arcs.py"), std::vector<std::string>{plain, fitted, scaled});
        ASSERT_EQ(reports.size(), 3u);
        const ezdxftest::Report &before = reports[0], &after = reports[1], &large = reports[2];
        EXPECT_EQ(after.errors, 0);
        EXPECT_EQ(large.errors, 0);
        ASSERT_EQ(after.polylines.size(), before.polylines.size());
        // The runs are fitted in pixels: the same arcs at any scale.
        EXPECT_EQ(large.Arcs(), after.Arcs());

        const double f = 10.0 / kW, tolerance = 1.0 * f;
        // Outline mode: both edges of each ring; midline mode: its middle.
        std::vector<Circle> edges;
        for (const Ring &r : Rings()) {
            if (midline) {
                edges.push_back({r.cx * f, (kH - r.cy) * f, r.r * f});
            } else {
                for (double edge : {r.r - r.width / 2, r.r + r.width / 2})
                    edges.push_back({r.cx * f, (kH - r.cy) * f, edge * f});
            }
        }
        int circlePolylines = 0, circlesInFourArcs = 0, smallArcs = 0;
        for (std::size_t k = 0; k < after.polylines.size(); ++k) {
            SCOPED_TRACE("polyline " + std::to_string(k));
            const ezdxftest::Polyline &a = after.polylines[k];
            const ezdxftest::Polyline b = ezdxftest::StartedLikeTheCopy(before.polylines[k], a);
            EXPECT_TRUE(ezdxftest::ArcsFollowTheirRuns(b, a, tolerance * (1 + 1e-9), 1000000));
            double minY = INFINITY, maxY = -INFINITY, minX = INFINITY;
            for (const ezdxftest::Vertex &v : b.vertices) {
                minY = std::min(minY, v.y);
                maxY = std::max(maxY, v.y);
                minX = std::min(minX, v.x);
            }
            const bool letter = maxY <= (kH - kLetterTop + 5) * f;
            const int arcs = static_cast<int>(
                std::count_if(a.vertices.begin(), a.vertices.end(), [](const auto &v) { return v.arc.has_value(); }));
            if (letter) {
                // Only the O of each four letters is round.
                const int slot = static_cast<int>((minX / f - 100 + 4) / 34);
                if (slot % 4 != 0) {
                    EXPECT_EQ(arcs, 0) << "letter " << slot;
                }
                continue;
            }
            for (const ezdxftest::Vertex &v : a.vertices) {
                if (!v.arc)
                    continue;
                const Circle &edge = ezdxftest::NearestCircle(edges, *v.arc);
                // The square ends of the cut ring may round off within the tolerance.
                if (v.arc->r < edge.r / 2) {
                    ++smallArcs;
                    continue;
                }
                // The outline lies up to a pixel and a half off the drawn edge
                // (pixel corners, simplified within a pixel), the arc within a
                // pixel of the outline.
                EXPECT_TRUE(ezdxftest::ArcOnCircle(*v.arc, edge, tolerance + 1.5 * f));
            }
            bool whole = false; // a polyline of a whole ring
            for (const Ring &r : Rings())
                whole = whole || (r.sweep >= 2 * kPi &&
                                  std::fabs(std::hypot(b.vertices[0].x - r.cx * f, b.vertices[0].y - (kH - r.cy) * f) -
                                            r.r * f) <= (r.width / 2 + 2) * f);
            if (whole && b.closed) {
                ++circlePolylines;
                circlesInFourArcs += arcs >= 1 && arcs <= 4 && a.vertices.size() == static_cast<std::size_t>(arcs);
            }
        }
        // Outline mode: two closed outlines per whole ring; midline mode: one
        // midline, closed where its tracing began and ended.
        EXPECT_EQ(circlePolylines, midline ? 5 : 10);
        EXPECT_GE(circlesInFourArcs, midline ? 5 : 9);
        EXPECT_GT(after.Arcs(), 10);
        EXPECT_LE(smallArcs, 4);
    }
}

TEST_F(FittedArcProgramTest, ThinRingsTracedInPiecesComeOutAsTheirTwoEdges) {
    // Rings about a pixel wide: the ink of each touches itself only at
    // pixel corners in places, so the plain outlines are chains of pieces.
    // For fitted arcs they are joined there into each ring's outer and
    // inner edge, which become circles.
    const std::vector<Ring> thin = {{40, 40, 12.4, 1.0}, {130, 60, 30.3, 1.1}, {300, 110, 75.2, 1.2}, {560, 160, 140.6, 1.0}};
    constexpr int w = 720, h = 320;
    arcshapes::InkPicture pic(w, h);
    for (const Ring &r : thin)
        pic.Ring(r.cx, r.cy, r.r, r.width);
    const Art art = ArtOf(w, h, [&](int x, int y) { return pic.Ink(x, y); });
    picture = Work("thin.pbm");
    WritePbm(picture, art);
    const std::string plain = Work("thin-plain.dxf"), fitted = Work("thin-fitted.dxf");
    ASSERT_TRUE(Convert({"--outline"}, plain));
    ASSERT_TRUE(Convert({"--outline", "--arc-fit"}, fitted));
    const std::vector<ezdxftest::Report> reports =
        ezdxftest::ReadWithEzdxf(python, Work("thin.py"), std::vector<std::string>{plain, fitted});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_GT(reports[0].polylines.size(), 3 * 2 * thin.size()) << "the rings were not traced in pieces";
    EXPECT_EQ(reports[1].errors, 0);

    const double f = 10.0 / w, tolerance = 1.0 * f;
    std::vector<Circle> edges;
    for (const Ring &r : thin)
        for (double edge : {r.r - r.width / 2, r.r + r.width / 2})
            edges.push_back({r.cx * f, (h - r.cy) * f, edge * f});
    std::vector<int> found(edges.size(), 0);
    for (const ezdxftest::Polyline &p : reports[1].polylines) {
        const bool circle = p.closed && !p.vertices.empty() && p.vertices.size() <= 4 &&
                            std::all_of(p.vertices.begin(), p.vertices.end(), [](const auto &v) { return v.arc.has_value(); });
        if (!circle)
            continue;
        const Circle &edge = ezdxftest::NearestCircle(edges, *p.vertices[0].arc);
        for (const ezdxftest::Vertex &v : p.vertices)
            EXPECT_TRUE(ezdxftest::ArcOnCircle(*v.arc, edge, tolerance + 1.5 * f));
        ++found[static_cast<std::size_t>(&edge - edges.data())];
    }
    for (std::size_t k = 0; k < edges.size(); ++k)
        EXPECT_EQ(found[k], 1) << "edge of radius " << edges[k].r / f << " pixels";
}

TEST_F(FittedArcProgramTest, BadToleranceIsRefusedBeforeAnythingIsWritten) {
    const std::string dxf = Work("never.dxf");
    const RunResult r = RunProgram({"--arc-fit", "--arc-fit-tolerance", "0", QString::fromStdString(picture),
                                    QString::fromStdString(dxf)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--arc-fit-tolerance"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dxf));
}

} // namespace
