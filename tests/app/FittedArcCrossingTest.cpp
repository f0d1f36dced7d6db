// Fitted arcs never make outlines cross: the real program converts small
// pictures where the arc mode used to write rings that cross (the two sides
// of one-pixel diagonals laid onto one line), with --arc-fit and with
// --keep-shapes --arc-fit, and every pair of segments of the file is tested
// exactly. A touch at a single point is no crossing; an overlap along a
// length is one.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include "AppTestSupport.h"
#include "dxf/DxfReader.h"
#include "tests/dxf/ArcShapes.h"

using namespace apptest;

namespace {

// Coordinates in millionths of a drawing unit: a vertex at a pixel corner,
// at one unit per pixel, is a whole number of units and exact here.
struct P {
    std::int64_t x, y;
    bool operator==(const P &) const = default;
};
using Ring = std::vector<P>; // the first point again at the end

constexpr double kScale = 1e6;

int Orientation(P a, P b, P c) {
    const __int128 v = static_cast<__int128>(b.x - a.x) * (c.y - a.y) - static_cast<__int128>(b.y - a.y) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

// ab and cd cross properly, or lie on one line and share a stretch of some
// length.
bool SegmentsCross(P a, P b, P c, P d) {
    const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d), o3 = Orientation(c, d, a),
              o4 = Orientation(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0)
        return true;
    if (a == b || c == d || o1 != 0 || o2 != 0)
        return false;
    const bool upright = a.x == b.x;
    auto at = [&](P p) { return upright ? p.y : p.x; };
    const std::int64_t lo = std::max(std::min(at(a), at(b)), std::min(at(c), at(d)));
    const std::int64_t hi = std::min(std::max(at(a), at(b)), std::max(at(c), at(d)));
    return hi > lo;
}

P Exact(double x, double y) { return {std::llround(x * kScale), std::llround(y * kScale)}; }

// The points of the arc from a to b with bulge (tan of a quarter of its
// sweep, counter-clockwise positive), after a and up to b, within 0.01 of
// the arc: the one step that is not exact.
void AddArc(double ax, double ay, double bx, double by, double bulge, Ring &ring) {
    const double chord = std::hypot(bx - ax, by - ay);
    if (chord > 0 && bulge != 0) {
        const double theta = 4 * std::atan(bulge);
        const double r = chord / (2 * std::fabs(std::sin(theta / 2)));
        const double d = r * std::cos(theta / 2) * (theta > 0 ? 1 : -1);
        const double cx = (ax + bx) / 2 - (by - ay) / chord * d, cy = (ay + by) / 2 + (bx - ax) / chord * d;
        const int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(theta) / (2 * std::acos(1 - 0.01 / r)))));
        const double a0 = std::atan2(ay - cy, ax - cx);
        for (int s = 1; s < steps; ++s) {
            const double t = a0 + theta * s / steps;
            ring.push_back(Exact(cx + r * std::cos(t), cy + r * std::sin(t)));
        }
    }
    ring.push_back(Exact(bx, by));
}

// The closed polylines of a DXF file as the program writes them (POLYLINE,
// VERTEX with groups 10, 20 and 42, SEQEND), arcs as points on them.
std::vector<Ring> Rings(const std::string &text, int *arcs = nullptr) {
    struct Vertex {
        double x = 0, y = 0, bulge = 0;
    };
    std::vector<Ring> rings;
    std::vector<Vertex> poly;
    bool inPoly = false, closed = false, inVertex = false;
    auto finish = [&] {
        if (poly.size() < 2)
            return;
        const bool ring = closed || (poly.front().x == poly.back().x && poly.front().y == poly.back().y);
        if (!ring)
            return;
        Ring out{Exact(poly[0].x, poly[0].y)};
        const std::size_t n = poly.size();
        for (std::size_t k = 0; k + 1 < n || (closed && k < n); ++k) {
            const Vertex &a = poly[k], &b = poly[(k + 1) % n];
            if (a.bulge != 0 && arcs != nullptr)
                ++*arcs;
            AddArc(a.x, a.y, b.x, b.y, a.bulge, out);
        }
        if (!(out.front() == out.back()))
            out.push_back(out.front());
        rings.push_back(std::move(out));
    };
    DxfPairReader reader(text);
    while (!reader.AtEnd()) {
        const DxfPair p = reader.Read();
        const std::string value(p.value);
        if (p.code == "0") {
            inVertex = inPoly && value == "VERTEX";
            if (inVertex)
                poly.emplace_back();
            if (value == "POLYLINE") {
                inPoly = true;
                closed = false;
                poly.clear();
            } else if (value == "SEQEND" && inPoly) {
                finish();
                inPoly = false;
            }
        } else if (inPoly && !inVertex && p.code == "70") {
            closed = (std::stoi(value) & 1) != 0;
        } else if (inVertex && p.code == "10") {
            poly.back().x = std::stod(value);
        } else if (inVertex && p.code == "20") {
            poly.back().y = std::stod(value);
        } else if (inVertex && p.code == "42") {
            poly.back().bulge = std::stod(value);
        }
    }
    return rings;
}

// The rings that cross themselves or another ring: every pair of segments
// whose boxes meet.
int CrossingRings(const std::vector<Ring> &rings) {
    struct Segment {
        P a, b;
        std::int64_t x0, x1, y0, y1;
        std::size_t ring;
    };
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < rings.size(); ++i)
        for (std::size_t k = 0; k + 1 < rings[i].size(); ++k) {
            const P a = rings[i][k], b = rings[i][k + 1];
            segments.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), i});
        }
    std::sort(segments.begin(), segments.end(), [](const Segment &s, const Segment &t) { return s.x0 < t.x0; });
    std::vector<bool> crossing(rings.size(), false);
    for (std::size_t i = 0; i < segments.size(); ++i)
        for (std::size_t j = i + 1; j < segments.size() && segments[j].x0 <= segments[i].x1; ++j) {
            const Segment &s = segments[i], &t = segments[j];
            if (t.y0 > s.y1 || s.y0 > t.y1)
                continue;
            if (SegmentsCross(s.a, s.b, t.a, t.b))
                crossing[s.ring] = crossing[t.ring] = true;
        }
    return static_cast<int>(std::count(crossing.begin(), crossing.end(), true));
}

TEST(FittedArcCrossingCheck, FindsCrossingsAndOverlapsButNotTouches) {
    auto square = [](std::int64_t x, std::int64_t y, std::int64_t s) {
        return Ring{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
    };
    struct Row {
        const char *name;
        std::vector<Ring> rings;
        int crossing;
    };
    const Row rows[] = {
        {"apart", {square(0, 0, 4), square(10, 0, 4)}, 0},
        {"touching at a corner", {square(0, 0, 4), square(4, 4, 4)}, 0},
        {"crossing", {square(0, 0, 4), square(2, 2, 4)}, 2},
        {"sharing part of a side", {square(0, 0, 4), square(4, 2, 4)}, 2},
        {"a corner on the other's side", {square(0, 0, 4), Ring{{4, 2}, {8, 0}, {8, 4}, {4, 2}}}, 0},
        {"running back along itself", {Ring{{0, 0}, {4, 4}, {2, 2}, {0, 4}, {0, 0}}}, 1},
        {"a bow tie", {Ring{{0, 0}, {4, 4}, {4, 0}, {0, 4}, {0, 0}}}, 1},
        // The two sides of a one-pixel diagonal laid onto one line.
        {"two sides on one line", {Ring{{0, 0}, {3, 3}, {4, 3}, {3, 3}, {0, 0}}}, 1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CrossingRings(row.rings), row.crossing) << row.name;
    // Arcs are tested on the points along them: three quarters of a circle
    // and the quarter that closes it; a half circle in a box, and one that
    // a side of the box cuts.
    auto polyline = [](std::vector<std::array<double, 3>> vertices) {
        std::string text = "  0\nPOLYLINE\n 70\n1\n";
        for (const auto &[x, y, bulge] : vertices)
            text += "  0\nVERTEX\n 10\n" + std::to_string(x) + "\n 20\n" + std::to_string(y) + "\n 42\n" +
                    std::to_string(bulge) + "\n";
        return text + "  0\nSEQEND\n";
    };
    const double quarter = std::tan(std::numbers::pi / 8), threeQuarters = std::tan(3 * std::numbers::pi / 8);
    EXPECT_EQ(CrossingRings(Rings(polyline({{5, 0, threeQuarters}, {0, -5, quarter}}))), 0);
    EXPECT_EQ(CrossingRings(Rings(polyline({{0, 0, 1}, {10, 0, 0}, {10, -6, 0}, {0, -6, 0}}))), 0);
    EXPECT_EQ(CrossingRings(Rings(polyline({{0, 0, 1}, {10, 0, 0}, {10, -4, 0}, {0, -4, 0}}))), 1);
}

class FittedArcCrossingTest : public AppTest {};

TEST_F(FittedArcCrossingTest, OutlinesPreparedForArcsNeverCross) {
    struct Fixture {
        const char *name;
        std::function<std::string()> picture;
    };
    const Fixture fixtures[] = {
        // A circle drawn one pixel wide: at every diagonal step its inner and
        // outer edge meet at a pixel corner.
        {"thin circle",
         [&] {
             arcshapes::InkPicture pic(100, 100);
             pic.Ring(50, 50, 45, 1.0);
             const std::string path = Work("circle.pbm");
             WritePbm(path, ArtOf(100, 100, [&](int x, int y) { return pic.Ink(x, y); }));
             return path;
         }},
        // libxslt's processing diagram, its upper left quarter: a freehand
        // loop one pixel wide round boxes and arrows.
        {"xslt-processing crop",
         [] { return std::string(LINOGRAPH_SOURCE_DIR) + "/tests/data/real/xslt-processing-crop.png"; }},
    };
    const QStringList optionSets[] = {{"--arc-fit"}, {"--keep-shapes", "--arc-fit"}};
    for (const Fixture &f : fixtures) {
        const std::string picture = f.picture();
        for (const QStringList &options : optionSets) {
            const std::string label = std::string(f.name) + " " + options.join(' ').toStdString();
            const std::string dxf = Work("out.dxf");
            const RunResult r = RunProgram(QStringList{"--outline", "--units", "mm", "--dpi", "25.4"} + options +
                                           QStringList{QString::fromStdString(picture), QString::fromStdString(dxf)});
            ASSERT_EQ(r.exitCode, 0) << label << ": " << r.err;
            const std::vector<Ring> rings = Rings(ReadFile(dxf));
            ASSERT_GE(rings.size(), 2u) << label;
            EXPECT_EQ(CrossingRings(rings), 0) << label << ": of " << rings.size() << " rings";
        }
    }
}

} // namespace
