// How close kept-shape outlines lie to the ink: the real program converts a
// crop of a diagram with thin straight and slanted strokes and small text,
// and the area its rings enclose (even-odd, sampled at pixel centres) is
// compared with the thresholded picture, beside potrace on the same bitmap.
#include <QDoubleSpinBox>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <sstream>

#include "AppTestSupport.h"
#include "app/CommandLine.h"

using namespace apptest;

namespace {

// libxslt's node.gif (bench/real/pictures), 200 x 200 pixels from (20, 200), as grey.
const std::string kCrop = std::string(LINOGRAPH_SOURCE_DIR) + "/tests/data/real/xslt-node-crop.png";

struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> ink; // rows from the top
    bool at(int x, int y) const { return ink[static_cast<std::size_t>(y * width + x)] != 0; }
};

// The picture as the program thresholds a grey picture at 50 %: ink below grey 127.
Bitmap Thresholded(const std::string& path) {
    const QImage image = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_Grayscale8);
    Bitmap b;
    b.width = image.width();
    b.height = image.height();
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) b.ink.push_back(image.constScanLine(y)[x] < 127 ? 1 : 0);
    return b;
}

struct Point {
    double x, y;
};
using Ring = std::vector<Point>;

// The closed POLYLINEs of an ASCII DXF file as rings of points, each arc
// (group 42, bulge) replaced by chords within 0.01 of it.
std::vector<Ring> ReadRings(const std::string& path) {
    std::istringstream in(ReadFile(path));
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string code, value;
    auto trimmed = [](std::string s) {
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
        return s.substr(std::min(s.find_first_not_of(' '), s.size()));
    };
    while (std::getline(in, code) && std::getline(in, value)) pairs.emplace_back(trimmed(code), trimmed(value));

    std::vector<Ring> rings;
    std::vector<Point> points;
    std::vector<double> bulges;
    bool inPolyline = false, closed = false;
    for (const auto& [c, v] : pairs) {
        if (c == "0") {
            if (v == "POLYLINE") {
                inPolyline = true;
                closed = false;
                points.clear();
                bulges.clear();
            } else if (v == "VERTEX" && inPolyline) {
                points.push_back({0, 0});
                bulges.push_back(0);
            } else if (v == "SEQEND" && inPolyline) {
                inPolyline = false;
                const bool ring = closed || (points.size() >= 3 && points.front().x == points.back().x &&
                                             points.front().y == points.back().y);
                if (!ring) continue;
                Ring r;
                for (std::size_t k = 0; k < points.size(); ++k) {
                    const Point a = points[k], b = points[(k + 1) % points.size()];
                    r.push_back(a);
                    const double chord = std::hypot(b.x - a.x, b.y - a.y);
                    if (bulges[k] == 0 || chord == 0) continue;
                    const double theta = 4 * std::atan(bulges[k]);
                    const double radius = chord / (2 * std::fabs(std::sin(theta / 2)));
                    const int steps = std::max(
                        2, static_cast<int>(std::ceil(std::fabs(theta) / (2 * std::acos(std::max(-1.0, 1 - 0.01 / radius))))));
                    // The centre lies left of a -> b for a positive bulge below a half circle.
                    const double d = radius * std::cos(theta / 2) * (theta > 0 ? 1 : -1);
                    const double side = std::fabs(theta) <= std::numbers::pi ? 1 : -1;
                    const double cx = (a.x + b.x) / 2 - (b.y - a.y) / chord * d * side;
                    const double cy = (a.y + b.y) / 2 + (b.x - a.x) / chord * d * side;
                    const double a0 = std::atan2(a.y - cy, a.x - cx);
                    for (int s = 1; s < steps; ++s) {
                        const double t = a0 + theta * s / steps;
                        r.push_back({cx + radius * std::cos(t), cy + radius * std::sin(t)});
                    }
                }
                r.push_back(r.front());
                rings.push_back(std::move(r));
            }
            continue;
        }
        if (!inPolyline) continue;
        const double number = std::atof(v.c_str());
        if (c == "70" && points.empty()) closed = (static_cast<int>(number) & 1) != 0;
        else if (c == "10" && !points.empty()) points.back().x = number;
        else if (c == "20" && !points.empty()) points.back().y = number;
        else if (c == "42" && !bulges.empty()) bulges.back() = number;
    }
    return rings;
}

// Intersection over union of the rings' even-odd fill (one unit per pixel,
// y upward from the picture's foot, sampled at pixel centres) with the ink.
double Overlap(const std::vector<Ring>& rings, const Bitmap& ink) {
    std::vector<int> toggles(static_cast<std::size_t>(ink.height * (ink.width + 1)), 0);
    for (const Ring& r : rings)
        for (std::size_t k = 0; k + 1 < r.size(); ++k) {
            // Rows from the top: a pixel centre at y + 0.5.
            const double y0 = ink.height - r[k].y, y1 = ink.height - r[k + 1].y;
            if (y0 == y1) continue;
            const double lo = std::min(y0, y1), hi = std::max(y0, y1);
            for (int row = std::max(0, static_cast<int>(std::ceil(lo - 0.5)));
                 row < std::min(ink.height, static_cast<int>(std::ceil(hi - 0.5))); ++row) {
                const double yc = row + 0.5;
                const double xc = r[k].x + (yc - y0) * (r[k + 1].x - r[k].x) / (y1 - y0);
                const int col = std::clamp(static_cast<int>(std::floor(xc + 0.5)), 0, ink.width);
                ++toggles[static_cast<std::size_t>(row * (ink.width + 1) + col)];
            }
        }
    long both = 0, either = 0;
    for (int y = 0; y < ink.height; ++y) {
        int inside = 0;
        for (int x = 0; x < ink.width; ++x) {
            inside ^= toggles[static_cast<std::size_t>(y * (ink.width + 1) + x)] & 1;
            both += inside && ink.at(x, y);
            either += inside || ink.at(x, y);
        }
    }
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

class KeepShapesOverlapTest : public AppTest {
protected:
    // The crop converted in outline mode at one drawing unit per pixel.
    std::string Convert(const QStringList& options, const std::string& name) {
        const std::string dxf = Work(name);
        const RunResult r = RunProgram(QStringList{"--outline", "--units", "mm", "--dpi", "25.4"} + options +
                                       QStringList{QString::fromStdString(kCrop), QString::fromStdString(dxf)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return dxf;
    }

    // potrace (default options) on the same bitmap, written as PBM.
    double PotraceOverlap(const Bitmap& ink) {
        const std::string pbm = Work("crop.pbm"), dxf = Work("potrace.dxf");
        Art art;
        for (int y = 0; y < ink.height; ++y) {
            std::string row;
            for (int x = 0; x < ink.width; ++x) row += ink.at(x, y) ? '#' : '.';
            art.push_back(row);
        }
        WritePbm(pbm, art);
        const std::string command = "potrace -b dxf '" + pbm + "' -o '" + dxf + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Overlap(ReadRings(dxf), ink);
    }
};

TEST_F(KeepShapesOverlapTest, KeptShapesLieAtLeastAsCloseToTheInkAsPotrace) {
    const Bitmap ink = Thresholded(kCrop);
    ASSERT_EQ(ink.width, 200);
    const double potrace = PotraceOverlap(ink);
    // Measured on this crop: potrace 0.901; --keep-shapes 0.921, with --arc-fit
    // 0.925 (at tolerance 1: 0.749 and 0.754).
    EXPECT_GT(potrace, 0.85);
    const QStringList sets[] = {{"--keep-shapes"}, {"--keep-shapes", "--arc-fit"}};
    for (const QStringList& options : sets) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const std::vector<Ring> rings = ReadRings(Convert(options, "kept.dxf"));
        ASSERT_FALSE(rings.empty());
        EXPECT_GE(Overlap(rings, ink), potrace);
    }
}

TEST_F(KeepShapesOverlapTest, AGivenToleranceStillHolds) {
    const Bitmap ink = Thresholded(kCrop);
    struct Row {
        QStringList options;
        double atMost; // the overlap with the ink
    };
    // At tolerance 1 the staircases of the slanted strokes become chords
    // through their corners, and the strokes lose a good part of their ink.
    const Row rows[] = {
        {{"--keep-shapes", "--tolerance", "1"}, 0.8},
        {{"--keep-shapes", "--arc-fit", "--tolerance", "1"}, 0.8},
        {{"--tolerance=1", "--keep-shapes"}, 0.8},
    };
    const std::string plain = ReadFile(Convert({"--keep-shapes"}, "default.dxf"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options.join(' ').toStdString());
        const std::string dxf = Convert(row.options, "given.dxf");
        EXPECT_LE(Overlap(ReadRings(dxf), ink), row.atMost);
        EXPECT_TRUE(ReadFile(dxf) != plain) << "the same file as without --tolerance";
    }
    // Tolerance 0 keeps every pixel corner: the fill is the picture itself.
    EXPECT_DOUBLE_EQ(Overlap(ReadRings(Convert({"--keep-shapes", "--tolerance", "0"}, "exact.dxf")), ink), 1.0);
}

TEST_F(KeepShapesOverlapTest, OnlyAConversionOfOutlinesTakesTheCloserTolerance) {
    // In midline mode --keep-shapes does nothing, and the file stays what it was.
    auto midlines = [&](const QStringList& options, const std::string& name) {
        const std::string dxf = Work(name);
        const RunResult r = RunProgram(QStringList{"--midline"} + options +
                                       QStringList{QString::fromStdString(kCrop), QString::fromStdString(dxf)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadFile(dxf);
    };
    EXPECT_EQ(midlines({"--keep-shapes"}, "a.dxf"), midlines({}, "b.dxf"));

    // Many pictures into a folder convert as one picture does.
    const std::string folder = Work("many");
    std::filesystem::create_directories(folder);
    const RunResult r = RunProgram({"--outline", "--units", "mm", "--dpi", "25.4", "--keep-shapes", "-O",
                                    QString::fromStdString(folder), QString::fromStdString(kCrop)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(folder + "/xslt-node-crop.dxf"), ReadFile(Convert({"--keep-shapes"}, "one.dxf")));

    // The window's tolerance edit stays the user's.
    const CommandLineParse window = ParseCommandLine({"--outline", "--keep-shapes", kCrop});
    ASSERT_EQ(window.error, "");
    TMainForm form(window.options);
    EXPECT_DOUBLE_EQ(form.AbwEd->value(), 1.0);
}

} // namespace
