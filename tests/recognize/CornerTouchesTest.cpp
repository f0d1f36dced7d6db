// Joining outlines where ink touches only at a pixel corner: the pieces of a
// slanting hairline become one outline, a thin ring its two edges, and the
// pixel edges traced stay exactly the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "recognize/CornerTouches.h"
#include "recognize/Joining.h"
#include "libs/pixbank3/DibOwner.h"
#include "raster/Threshold.h"
#include "recognize/Recognition.h"
#include "recognize/ShapeKeeping.h"
#include "tests/recognize/MidlineTestSupport.h"

namespace {

using Edge = std::tuple<int, int, int, int>; // a pixel edge from (x, y) by (dx, dy), dx + dy = 1

// Every pixel edge the outlines go along, and how often.
std::map<Edge, int> UnitEdges(const LineStore &store) {
    std::map<Edge, int> edges;
    for (const PolySlot &slot : store.plines) {
        const VertexArray &a = *slot.vertices;
        for (std::uint32_t k = 0; k + 1 < a.count; ++k) {
            const TPixVertex p = a.poi[k], q = a.poi[k + 1];
            const int dx = (q.x > p.x) - (q.x < p.x), dy = (q.y > p.y) - (q.y < p.y);
            for (int x = p.x, y = p.y; x != q.x || y != q.y; x += dx, y += dy)
                ++edges[dx + dy > 0 ? Edge{x, y, dx, dy} : Edge{x + dx, y + dy, -dx, -dy}];
        }
    }
    return edges;
}

struct Case {
    const char *name;
    std::vector<std::string> art;
    std::uint32_t before, after; // outlines traced, and after joining
    std::uint32_t corners;
};

// Ink (#) on a 1 pixel wide digital circle of radius r about (c, c).
std::vector<std::string> ThinRing(int size, double c, double r) {
    std::vector<std::string> art(static_cast<std::size_t>(size), std::string(static_cast<std::size_t>(size), '.'));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::fabs(std::hypot(x - c, y - c) - r) <= 0.5)
                art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    return art;
}

TEST(CornerTouchesTest, OutlinesJoinWhereInkTouchesAtACornerAndKeepTheirEdges) {
    const std::vector<Case> cases = {
        // The tracing keeps ink apart on one diagonal and joins it on the other.
        {"two pixels on a diagonal", {"....", ".#..", "..#.", "...."}, 2, 1, 1},
        {"two pixels on the other diagonal", {"....", "..#.", ".#..", "...."}, 1, 1, 0},
        {"slanting hairline", {"#.....", ".#....", "..##..", "....#.", ".....#"}, 5, 1, 4},
        {"hairline slanting the other way", {".....#", "....#.", "..##..", ".#....", "#....."}, 1, 1, 0},
        // Paper that reaches the outside only through a corner becomes a hole.
        {"paper touching the outside at a corner", {"......", ".####.", ".#..#.", ".#..#.", "..###.", "......"}, 1, 2, 1},
        {"the same, mirrored", {"......", ".####.", ".#..#.", ".#..#.", ".###..", "......"}, 2, 2, 0},
        {"no corner touches", {"##..##", "##..##", "......", "###..."}, 3, 3, 0},
        {"thin ring", ThinRing(24, 11.3, 8.4), 0, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dib picture = AsciiPicture(c.art);
        LineStore store;
        QuietRecognitionHost host;
        ASSERT_EQ(RunRecognition(picture, store, false, 0.0, host), StageResult::Done);
        const std::map<Edge, int> traced = UnitEdges(store);
        if (c.before > 0) {
            EXPECT_EQ(store.plines.count, c.before);
        } else {
            EXPECT_GT(store.plines.count, 2u) << "the ring should be traced in pieces";
        }
        const CornerJoinCount n = JoinCornerTouches(store, picture);
        if (c.corners > 0 || c.before > 0) {
            EXPECT_EQ(n.corners, c.corners);
        }
        EXPECT_EQ(store.plines.count, c.after);
        EXPECT_EQ(UnitEdges(store), traced) << "the same pixel edges, each once";
        for (const PolySlot &slot : store.plines) {
            const VertexArray &a = *slot.vertices;
            ASSERT_GE(a.count, 5u);
            EXPECT_TRUE(a.poi[0].x == a.poi[a.count - 1].x && a.poi[0].y == a.poi[a.count - 1].y) << "closed";
            for (std::uint32_t k = 0; k + 1 < a.count; ++k)
                EXPECT_FALSE(a.poi[k].x == a.poi[k + 1].x && a.poi[k].y == a.poi[k + 1].y) << "no zero-length step";
        }
        // Joined once, nothing is left to join.
        EXPECT_EQ(JoinCornerTouches(store, picture).corners, 0u);
        // The joined outlines simplify like any others.
        SimplifyKeepingShapes(store, 1.0, true);
        EXPECT_EQ(store.plines.count, c.after);
        freedib(&picture);
    }
}

TEST(CornerTouchesTest, EveryThinRingBecomesItsTwoEdges) {
    // Rings a pixel wide of many sizes, some crossing the 100-row stripes
    // the tracing works in.
    for (double r = 6.3; r < 160; r *= 1.17) {
        for (double width : {1.0, 1.1, 1.2, 1.3}) {
            SCOPED_TRACE("radius " + std::to_string(r) + " width " + std::to_string(width));
            const int size = static_cast<int>(2 * r + 8);
            const double c = size / 2.0 + 0.27;
            std::vector<std::string> art(static_cast<std::size_t>(size), std::string(static_cast<std::size_t>(size), '.'));
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (std::fabs(std::hypot(x - c, y - c) - r) <= width / 2)
                        art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
            dib picture = AsciiPicture(art);
            LineStore store;
            QuietRecognitionHost host;
            ASSERT_EQ(RunRecognition(picture, store, false, 0.0, host), StageResult::Done);
            JoinCornerTouches(store, picture);
            ASSERT_EQ(store.plines.count, 2u);
            // One outline along the outer edge, the other along the inner
            // one (pixel corners lie up to a pixel off the ring's middle).
            double lowest[2], highest[2];
            for (std::uint32_t i = 0; i < 2; ++i) {
                const VertexArray &a = *store.plines.at(i).vertices;
                lowest[i] = INFINITY;
                highest[i] = -INFINITY;
                for (std::uint32_t k = 0; k < a.count; ++k) {
                    const double d = std::hypot(a.poi[k].x - c, a.poi[k].y - c) - r;
                    lowest[i] = std::min(lowest[i], d);
                    highest[i] = std::max(highest[i], d);
                }
            }
            const int outer = lowest[0] + highest[0] > lowest[1] + highest[1] ? 0 : 1;
            EXPECT_GE(lowest[outer], -1.0);
            EXPECT_LE(highest[1 - outer], 1.0);
            freedib(&picture);
        }
    }
}

// Outlines that cross, or where a vertex lies inside a segment (of the same
// outline or another one): the shapes a DXF writer's rounding can turn into
// crossings. Outlines joined at corners may only touch at shared vertices.
int TouchesOrCrossings(const LineStore &store) {
    struct Segment {
        TPixVertex a, b;
        std::uint32_t poly, k;
    };
    std::vector<Segment> segments;
    for (std::uint32_t i = 0; i < store.plines.count; ++i) {
        const VertexArray &v = *store.plines.at(i).vertices;
        for (std::uint32_t k = 0; k + 1 < v.count; ++k)
            segments.push_back({v.poi[k], v.poi[k + 1], i, k});
    }
    auto orient = [](TPixVertex a, TPixVertex b, TPixVertex c) {
        const long long v = static_cast<long long>(b.x - a.x) * (c.y - a.y) - static_cast<long long>(b.y - a.y) * (c.x - a.x);
        return (v > 0) - (v < 0);
    };
    auto inside = [&](TPixVertex a, TPixVertex b, TPixVertex c) {
        return orient(a, b, c) == 0 && !(c.x == a.x && c.y == a.y) && !(c.x == b.x && c.y == b.y) &&
               std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
               c.y <= std::max(a.y, b.y);
    };
    int found = 0;
    for (std::size_t i = 0; i < segments.size(); ++i)
        for (std::size_t j = i + 1; j < segments.size(); ++j) {
            const Segment &e = segments[i], &f = segments[j];
            if (e.poly == f.poly && (e.k + 1 == f.k || f.k + 1 == e.k ||
                                     (f.k + 2 == store.plines.at(f.poly).vertices->count && e.k == 0)))
                continue; // following segments share a vertex
            const bool cross = orient(e.a, e.b, f.a) * orient(e.a, e.b, f.b) < 0 &&
                               orient(f.a, f.b, e.a) * orient(f.a, f.b, e.b) < 0;
            found += cross || inside(e.a, e.b, f.a) || inside(e.a, e.b, f.b) || inside(f.a, f.b, e.a) ||
                     inside(f.a, f.b, e.b);
        }
    return found;
}

std::size_t Vertices(const LineStore &store) {
    std::size_t n = 0;
    for (const PolySlot &slot : store.plines)
        n += slot.vertices->count;
    return n;
}

TEST(CornerTouchesTest, JoinedOutlinesKeepingShapesTouchOnlyAtVertices) {
    // A scanned sketch: thin lines that touch at corners all over.
    DibOwner picture;
    OpenDib(picture.fill(), (std::string(LINOGRAPH_SOURCE_DIR) + "/examples/scan.jpg").c_str(), 0, nullptr);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(DepthDownToAddBorder(picture.get(), 50));
    QuietRecognitionHost host;
    LineStore exact, plain, halved, kept;
    for (LineStore *store : {&exact, &plain, &halved, &kept})
        ASSERT_EQ(RunRecognition(picture.get(), *store, false, 0.0, host), StageResult::Done);
    ASSERT_GT(JoinCornerTouches(exact, picture.get()).corners, 10u);
    EXPECT_EQ(TouchesOrCrossings(exact), 0) << "exact outlines touch only at shared vertices";
    // Simplified as shapes are kept for --keep-shapes, the joined outlines
    // used to leave vertices on other segments: the two sides of one-pixel
    // diagonals laid onto one line. Counted as overlaps along a length,
    // they are mended there too.
    JoinCornerTouches(plain, picture.get());
    SimplifyKeepingShapes(plain, 1.0);
    EXPECT_EQ(TouchesOrCrossings(plain), 0);
    // Counting those as crossings mends that, but only at smaller
    // tolerances for the whole outline.
    JoinCornerTouches(halved, picture.get());
    SimplifyKeepingShapes(halved, 1.0, true);
    EXPECT_EQ(TouchesOrCrossings(halved), 0);
    EXPECT_EQ(CountShapeDefects(halved).crossing, 0u);
    // As the fitted arc mode has them: the corners kept first, then halved
    // only where a stretch between them crosses. Its two sides laid onto
    // one line, a one-pixel diagonal enclosed no area there and was written
    // as an outline running back along itself.
    JoinCornersAndSimplify(kept, picture.get(), 1.0);
    EXPECT_EQ(TouchesOrCrossings(kept), 0);
    const ShapeDefects defects = CountShapeDefects(kept);
    EXPECT_EQ(defects.crossing, 0u);
    EXPECT_EQ(defects.noArea, 0u);
    EXPECT_LT(Vertices(kept), Vertices(halved));
    EXPECT_LT(Vertices(kept), Vertices(exact) * 3 / 4);
}

TEST(CornerTouchesTest, OpenMidlinesAreLeftAlone) {
    dib picture = AsciiPicture({"#.....", ".#....", "..#...", "...#..", "....#."});
    LineStore store;
    QuietRecognitionHost host;
    ASSERT_EQ(RunRecognition(picture, store, true, 0.0, host), StageResult::Done);
    const std::map<Edge, int> before = UnitEdges(store);
    const std::uint32_t count = store.plines.count;
    EXPECT_EQ(JoinCornerTouches(store, picture).corners, 0u);
    EXPECT_EQ(store.plines.count, count);
    EXPECT_EQ(UnitEdges(store), before);
    freedib(&picture);
}

} // namespace
