// The arc path end to end: the real program converts a picture of thick
// circles and an arc with --arcs --outline, and ezdxf (Debian python3-ezdxf)
// reads the file back. The arcs it reconstructs from the bulges must lie on
// the drawn circles and replace only vertices that lie on them.
#include <QProcess>
#include <QProcessEnvironment>
#include <numbers>

#include "AppTestSupport.h"
#include "tests/dxf/ArcShapes.h"
#include "tests/dxf/EzdxfReport.h"

using namespace apptest;
using ezdxftest::Circle;

namespace {

class ArcProgramTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
        python = ezdxftest::PythonWithEzdxf();
        ASSERT_FALSE(python.empty()) << ezdxftest::kNoEzdxf;
    }

    // Runs the program without any display; true when it ended with status 0.
    bool Convert(const QStringList &args) {
        const RunResult r = RunProgram(args);
        EXPECT_EQ(r.err, "");
        return r.exitCode == 0;
    }

    std::string python;
};

struct Ring {
    double cx, cy, r, width; // pixels, y downward
    double from = 0, sweep = 2 * std::numbers::pi;
};

// A strip of thick rings, part of a ring, and a line of letters 36 pixels
// high, 2000 pixels wide: the tolerance of 0.1 units is 20 pixels, as coarse
// against the strokes as on an A4 sheet at 300 dpi, where whole letters lie
// within the tolerance of a single vertex.
TEST_F(ArcProgramTest, ArcsOfTheConvertedPictureLieOnTheDrawnCirclesAndFollowTheOutlines) {
    const int w = 2000, h = 700;
    const std::vector<Ring> rings = {
        {300, 300, 200, 8}, {800, 350, 120, 6}, {1200, 300, 60, 10}, {1600, 330, 180, 8, 0.3, 3.5}};
    arcshapes::InkPicture pic(w, h);
    for (const Ring &r : rings)
        pic.Ring(r.cx, r.cy, r.r, r.width, r.from, r.sweep);
    for (int k = 0; k < 56; ++k) {
        const double x = 100 + 32 * k, y = 610;
        switch (k % 5) {
        case 0: // O
            pic.Ring(x + 12, y + 18, 11, 3);
            break;
        case 1: // C
            pic.Ring(x + 13, y + 18, 11, 3, 0.6, 2 * std::numbers::pi - 1.2);
            break;
        case 2: // L
            pic.Stroke(x + 4, y, x + 4, y + 36, 3);
            pic.Stroke(x + 4, y + 36, x + 22, y + 36, 3);
            break;
        case 3: // A
            pic.Stroke(x + 2, y + 36, x + 12, y, 3);
            pic.Stroke(x + 12, y, x + 22, y + 36, 3);
            pic.Stroke(x + 6, y + 22, x + 18, y + 22, 3);
            break;
        default: // Z
            pic.Stroke(x + 2, y, x + 22, y, 3);
            pic.Stroke(x + 22, y, x + 2, y + 36, 3);
            pic.Stroke(x + 2, y + 36, x + 22, y + 36, 3);
            break;
        }
    }
    const Art art = ArtOf(w, h, [&](int x, int y) { return pic.Ink(x, y); });
    const std::string picture = Work("rings.pbm"), plain = Work("plain.dxf"), arcs = Work("arcs.dxf");
    WritePbm(picture, art);

    // Without --arcs the program writes the outlines that the arc path starts from.
    ASSERT_TRUE(Convert({"--outline", QString::fromStdString(picture), QString::fromStdString(plain)}));
    ASSERT_TRUE(
        Convert({"--arcs", "--outline", QString::fromStdString(picture), QString::fromStdString(arcs)}));
    const std::vector<ezdxftest::Report> reports =
        ezdxftest::ReadWithEzdxf(python, Work("arcs.py"), std::vector<std::string>{plain, arcs});
    ASSERT_EQ(reports.size(), 2u);
    const ezdxftest::Report &before = reports[0], &after = reports[1];
    EXPECT_EQ(before.errors, 0);
    EXPECT_EQ(after.errors, 0);
    ASSERT_EQ(after.polylines.size(), before.polylines.size());

    // Drawing units: 10 across the picture at 100 %, y upward.
    const double f = 10.0 / w, tolerance = 0.1;
    std::vector<Circle> edges;
    for (const Ring &r : rings)
        for (double edge : {r.r - r.width / 2, r.r + r.width / 2})
            edges.push_back({r.cx * f, (h - r.cy) * f, edge * f});
    // An outline of a ring has all its vertices on the ring's band.
    auto ofRing = [&](const ezdxftest::Polyline &p) {
        for (const Ring &r : rings) {
            bool on = true;
            for (const ezdxftest::Vertex &v : p.vertices)
                on = on && std::fabs(std::hypot(v.x - r.cx * f, v.y - (h - r.cy) * f) - r.r * f) <=
                               (r.width / 2 + 2) * f;
            if (on)
                return true;
        }
        return false;
    };
    std::vector<double> longestOn(edges.size(), 0); // the longest sweep of an arc on each edge
    int ringOutlines = 0, letterArcs = 0;
    for (std::size_t k = 0; k < after.polylines.size(); ++k) {
        SCOPED_TRACE("polyline " + std::to_string(k));
        EXPECT_TRUE(
            ezdxftest::ArcsFollowTheirRuns(before.polylines[k], after.polylines[k], tolerance * (1 + 1e-9)));
        const bool ring = ofRing(before.polylines[k]);
        ringOutlines += ring;
        for (const ezdxftest::Vertex &v : after.polylines[k].vertices) {
            if (!v.arc)
                continue;
            if (!ring) {
                ++letterArcs;
                continue;
            }
            const Circle &edge = ezdxftest::NearestCircle(edges, *v.arc);
            // The traced and simplified outline lies up to some pixels off the
            // drawn edge, and the arc within the tolerance of the outline.
            EXPECT_TRUE(ezdxftest::ArcOnCircle(*v.arc, edge, tolerance + 3 * f));
            double sweep = v.arc->endAngle - v.arc->startAngle;
            if (sweep <= 0)
                sweep += 2 * std::numbers::pi;
            double &longest = longestOn[static_cast<std::size_t>(&edge - edges.data())];
            longest = std::max(longest, sweep);
        }
    }
    // Two outlines per whole ring, one for the part.
    EXPECT_EQ(ringOutlines, 7);
    // The letters get arcs too (they are well within the tolerance of many).
    EXPECT_GT(letterArcs, 0);
    // Each edge of a whole ring is one long arc at the default settings.
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (rings[e / 2].sweep < 2 * std::numbers::pi)
            continue;
        EXPECT_GT(longestOn[e], std::numbers::pi)
            << "edge of radius " << edges[e].r << " about (" << edges[e].cx << ", " << edges[e].cy << ")";
    }
}

} // namespace
