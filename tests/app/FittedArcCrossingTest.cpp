// Fitted arcs never make outlines cross: the real program converts small
// pictures where the arc mode used to write rings that cross (the two sides
// of one-pixel diagonals laid onto one line), with --arc-fit and with
// --keep-shapes --arc-fit, and every pair of segments and arcs of the file is
// tested exactly (tests/dxf/ExactCrossings.h). A touch at a single point is
// no crossing; an overlap along a length is one.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include "AppTestSupport.h"
#include "tests/dxf/ArcShapes.h"
#include "tests/dxf/ExactCrossings.h"

using namespace apptest;

namespace {

using exactcrossings::CrossingRings;
using exactcrossings::Ring;

std::vector<Ring> Rings(const std::string &text) {
    bool readable = false;
    std::vector<Ring> rings = exactcrossings::ReadRings(text, &readable);
    EXPECT_TRUE(readable);
    return rings;
}

TEST(FittedArcCrossingCheck, FindsCrossingsAndOverlapsButNotTouches) {
    using Points = std::vector<std::array<int, 2>>;
    auto ring = [](const Points &points) {
        Ring r;
        for (const auto &[x, y] : points) r.push_back({{x, y}, 0});
        return r;
    };
    auto square = [&](int x, int y, int s) { return ring({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}}); };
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
        {"a corner on the other's side", {square(0, 0, 4), ring({{4, 2}, {8, 0}, {8, 4}, {4, 2}})}, 0},
        {"running back along itself", {ring({{0, 0}, {4, 4}, {2, 2}, {0, 4}, {0, 0}})}, 1},
        {"a bow tie", {ring({{0, 0}, {4, 4}, {4, 0}, {0, 4}, {0, 0}})}, 1},
        // The two sides of a one-pixel diagonal laid onto one line.
        {"two sides on one line", {ring({{0, 0}, {3, 3}, {4, 3}, {3, 3}, {0, 0}})}, 1},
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
        // A diagonal pattern whose tracing goes straight on through corners
        // between diagonal ink both ways: a small ring on the left crossed
        // itself at any tolerance.
        {"diagonal pattern",
         [&] {
             const std::string path = Work("diagonal.pbm");
             WritePbm(path, {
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
                            });
             return path;
         }},
    };
    const QStringList optionSets[] = {{"--arc-fit"}, {"--keep-shapes", "--arc-fit"}, {"--keep-shapes"}};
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
