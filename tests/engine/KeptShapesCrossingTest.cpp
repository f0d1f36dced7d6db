// Kept shapes never cross, on any picture: small two-colour pictures drawn at
// random with fixed seeds (noise, checkerboards, diagonal stripes and
// one-pixel diagonal strokes, which is where outlines meet at pixel corners)
// are converted to outlines with --keep-shapes and with --keep-shapes
// --arc-fit, every other one at one unit per pixel and the rest at the
// program's own scale, and the rings of the DXF text are tested exactly, arcs
// included, against each other and themselves (tests/dxf/ExactCrossings.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/Linograph.h"
#include "tests/dxf/ExactCrossings.h"

namespace {

using linograph::ConversionOptions;
using linograph::Unit;

struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> ink; // rows from the top, 1: ink
    std::string Art() const {
        std::string art;
        for (int y = 0; y < height; ++y) {
            art += "\n  \"";
            for (int x = 0; x < width; ++x) art += ink[static_cast<std::size_t>(y * width + x)] ? '#' : '.';
            art += "\",";
        }
        return art;
    }
};

// The exact test on pieces whose answer is known: straight segments and
// arcs (a bulge of 1 is a half circle, of 1/2 the arc over a chord of 8 with
// a height of 2), crossing, touching at a point or running along each other.
TEST(KeptShapesCrossingTest, TheExactTestTellsCrossingsFromTouches) {
    using exactcrossings::MakePiece;
    using exactcrossings::P;
    struct Piece {
        int ax, ay, bx, by;
        double bulge; // exact in binary and in decimal
    };
    struct Row {
        const char* name;
        Piece s, t;
        bool cross;
    };
    // The lower half of the circle of radius 5 about (5, 0), counter-clockwise.
    const Piece lower{0, 0, 10, 0, 1};
    const Row rows[] = {
        {"segments crossing", {0, 0, 4, 4, 0}, {0, 4, 4, 0, 0}, true},
        {"segments sharing an end", {0, 0, 4, 4, 0}, {4, 4, 8, 0, 0}, false},
        {"an end on the other segment", {0, 0, 4, 0, 0}, {2, 0, 2, 3, 0}, false},
        {"segments along each other", {0, 0, 4, 0, 0}, {3, 0, 6, 0, 0}, true},
        {"segments meeting end to end on one line", {0, 0, 4, 0, 0}, {4, 0, 6, 0, 0}, false},
        {"a chord through the arc", lower, {0, -4, 10, -4, 0}, true},
        {"a chord whose ends lie on the arc", lower, {2, -4, 8, -4, 0}, false},
        {"a tangent", lower, {0, -5, 10, -5, 0}, false},
        {"a segment from the arc's lowest point", lower, {5, -5, 5, -10, 0}, false},
        {"a segment through the arc's lowest point", lower, {5, -3, 5, -10, 0}, true},
        {"a segment inside the circle", lower, {3, -1, 7, -1, 0}, false},
        {"a segment past the arc's end", lower, {0, 3, 0, -3, 0}, false},
        {"a segment across the circle but not the arc", lower, {-1, 3, 11, 3, 0}, false},
        {"the same arc backwards", lower, {10, 0, 0, 0, -1}, true},
        {"the other half of the circle", lower, {10, 0, 0, 0, 1}, false},
        {"part of the same arc", lower, {1, -3, 9, -3, 0.5}, true},
        {"arcs of two circles crossing", lower, {4, 0, 14, 0, 1}, true},
        {"arcs whose circles cross elsewhere", lower, {14, 0, 4, 0, 1}, false},
        {"arcs meeting at their ends", lower, {10, 0, 20, 0, 1}, false},
        {"arcs touching at one point", lower, {10, -10, 0, -10, 1}, false},
    };
    for (const Row& row : rows)
        for (const bool swapped : {false, true}) {
            const Piece& s = swapped ? row.t : row.s;
            const Piece& t = swapped ? row.s : row.t;
            auto piece = [](const Piece& p) {
                mpq_class bulge(p.bulge);
                return MakePiece(P{p.ax, p.ay}, P{p.bx, p.by}, bulge, 0);
            };
            EXPECT_EQ(exactcrossings::PiecesCross(piece(s), piece(t)), row.cross) << row.name;
        }
    // Numbers as the writer spells them.
    mpq_class q;
    ASSERT_TRUE(exactcrossings::ParseDecimal("-12.5", q));
    EXPECT_EQ(q, mpq_class(-25, 2));
    ASSERT_TRUE(exactcrossings::ParseDecimal("1.5E-5", q));
    EXPECT_EQ(q, mpq_class(3, 200000));
    ASSERT_TRUE(exactcrossings::ParseDecimal("0.4142135623730951", q));
    EXPECT_EQ(q, mpq_class(mpz_class("4142135623730951"), mpz_class("10000000000000000")));
    EXPECT_FALSE(exactcrossings::ParseDecimal("1,5", q));
}

// Passages through a shared vertex whose answer is known: each passage comes
// in along one piece to the origin and leaves along another; arcs by their
// ends and bulge (the circle of radius 1 through the origin and (0, 2) is
// two half circles). Ways that leave in one direction are told apart by how
// they bend; ways that coincide are left to the pieces' own test.
TEST(KeptShapesCrossingTest, TheExactTestTellsPassagesThroughAVertexFromTouches) {
    using exactcrossings::MakePiece;
    using exactcrossings::P;
    using exactcrossings::WayOut;
    struct Piece {
        int ax, ay, bx, by;
        double bulge;
    };
    struct Passage {
        Piece in, out; // in ends at the origin, out starts there
    };
    struct Row {
        const char* name;
        Passage a, b;
        bool cross;
    };
    const Passage circle{{0, 2, 0, 0, 1}, {0, 0, 0, 2, 1}};
    const Row rows[] = {
        {"straight passages across each other", {{-2, 0, 0, 0, 0}, {0, 0, 2, 0, 0}}, {{0, -2, 0, 0, 0}, {0, 0, 0, 2, 0}}, true},
        {"straight passages turning away", {{-2, 0, 0, 0, 0}, {0, 0, 0, 2, 0}}, {{2, 0, 0, 0, 0}, {0, 0, 0, -2, 0}}, false},
        {"one passage in the other's corner", {{-2, 0, 0, 0, 0}, {0, 0, 0, 2, 0}}, {{-2, 1, 0, 0, 0}, {0, 0, -1, 2, 0}}, false},
        {"sharing the way out", {{-2, 0, 0, 0, 0}, {0, 0, 2, 0, 0}}, {{0, -2, 0, 0, 0}, {0, 0, 2, 0, 0}}, false},
        {"a line through a point of a circle", circle, {{0, -2, 0, 0, 0}, {0, 0, 0, 2, 0}}, true},
        {"a tangent to a circle", circle, {{-2, 0, 0, 0, 0}, {0, 0, 2, 0, 0}}, false},
        {"a circle inside another touching it", circle, {{0, 4, 0, 0, 1}, {0, 0, 0, 4, 1}}, false},
        {"a circle outside another touching it", circle, {{0, -4, 0, 0, 1}, {0, 0, 0, -4, 1}}, false},
        {"in on the tangent, out bending into the circle", circle, {{-2, 0, 0, 0, 0}, {0, 0, 0, 1, 1}}, true},
        {"in on the tangent, out bending less than the circle", circle, {{-2, 0, 0, 0, 0}, {0, 0, 0, 4, 1}}, false},
    };
    auto way = [](const Piece& p, bool forward) {
        return WayOut(MakePiece(P{p.ax, p.ay}, P{p.bx, p.by}, mpq_class(p.bulge), 0), forward);
    };
    for (const Row& row : rows)
        for (const bool swapped : {false, true}) {
            const Passage& a = swapped ? row.b : row.a;
            const Passage& b = swapped ? row.a : row.b;
            EXPECT_EQ(exactcrossings::PassagesCross(way(a.in, false), way(a.out, true), way(b.in, false), way(b.out, true)),
                      row.cross)
                << row.name << (swapped ? " (swapped)" : "");
        }

    // Whole rings that meet only at vertices, where the pieces' test sees touches.
    auto ring = [](std::vector<std::pair<int, int>> points) {
        exactcrossings::Ring r;
        for (const auto& [x, y] : points) r.push_back({P{x, y}, 0});
        r.push_back(r.front());
        return r;
    };
    const exactcrossings::Ring square = ring({{0, 0}, {2, 0}, {4, 0}, {4, 4}, {2, 4}, {0, 4}});
    struct RingsRow {
        const char* name;
        std::vector<exactcrossings::Ring> rings;
        int crossing;
    };
    const RingsRow ringRows[] = {
        {"a ring through a square at two of its vertices", {square, ring({{2, -2}, {2, 0}, {2, 4}, {2, 6}, {10, 6}, {10, -2}})}, 2},
        {"a ring touching a square at a vertex", {square, ring({{2, 0}, {6, -2}, {-2, -2}})}, 0},
        {"squares touching at a corner", {square, ring({{4, 4}, {8, 4}, {8, 8}, {4, 8}})}, 0},
        {"a ring through itself at a vertex", {ring({{0, 0}, {2, 2}, {4, 4}, {4, 0}, {2, 2}, {0, 4}})}, 1},
        {"a ring touching itself at a vertex", {ring({{0, 0}, {2, 2}, {4, 0}, {4, 4}, {2, 2}, {0, 4}})}, 0},
    };
    for (const RingsRow& row : ringRows) {
        EXPECT_EQ(exactcrossings::CrossingRings(row.rings), row.crossing) << row.name;
        int byPieces = 0;
        for (const bool flag : exactcrossings::CrossingRingFlags(row.rings)) byPieces += flag;
        EXPECT_EQ(byPieces, 0) << row.name << ": the pieces alone only touch";
    }
}

// One picture of 8 to 24 pixels a side: the pattern's dense kinds are the
// ones where the tracing meets corners between diagonal ink everywhere.
Bitmap RandomPicture(std::mt19937& random) {
    Bitmap b;
    b.width = 8 + static_cast<int>(random() % 17);
    b.height = 8 + static_cast<int>(random() % 17);
    const unsigned kind = random() % 7;
    const unsigned noise = random() % 30;          // percent of pixels flipped
    const unsigned density = 20 + random() % 60;   // percent of ink (noise)
    const int period = 2 + static_cast<int>(random() % 3);
    const bool ascending = random() % 2 == 0;
    // A ring about (cx, cy), for the kinds that give fitted arcs.
    const double cx = b.width * (0.3 + 0.4 * (random() % 100) / 100.0);
    const double cy = b.height * (0.3 + 0.4 * (random() % 100) / 100.0);
    const double radius = 3 + (random() % 100) / 100.0 * (std::min(b.width, b.height) / 2.0 - 2);
    const double thickness = 0.6 + (random() % 100) / 40.0;
    b.ink.assign(static_cast<std::size_t>(b.width * b.height), 0);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const int diagonal = ascending ? x + y : x - y + 64;
            bool ink = false;
            switch (kind) {
            case 0: ink = random() % 100 < density; break;                    // noise
            case 1: ink = (x + y) % 2 == 0; break;                            // checkerboard
            case 2: ink = diagonal % period == 0; break;                      // thin diagonal stripes
            case 3: ink = diagonal % period != 0; break;                      // paper stripes in ink
            case 4: ink = (x / 2 + y / 2) % 2 == 0 || diagonal % 4 == 0; break; // blocks and strokes
            default: { // a ring, with diagonal strokes inside it or across it
                const double off = std::fabs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius);
                ink = off <= thickness / 2 || (kind == 6 && diagonal % period == 0 &&
                                                std::hypot(x + 0.5 - cx, y + 0.5 - cy) < radius);
                break;
            }
            }
            if (random() % 100 < (kind >= 5 ? noise / 6 : noise)) ink = !ink;
            b.ink[static_cast<std::size_t>(y * b.width + x)] = ink ? 1 : 0;
        }
    return b;
}

// The DXF text of the picture in outline mode with kept shapes (and fitted
// arcs): at one drawing unit per pixel, or at the program's own scale (the
// picture 10 units wide), where most coordinates are rounded as written.
std::string KeptShapes(const Bitmap& b, bool arcFit, bool ownScale) {
    ConversionOptions options;
    options.midlines = false;
    options.keepShapes = true;
    options.arcFit = arcFit;
    options.tolerance = linograph::kKeptShapesTolerance;
    if (!ownScale) {
        options.units = Unit::Millimetre;
        options.dpi = 25.4;
    }
    linograph::PictureResult read =
        linograph::PictureFromTwoColours(b.width, b.height, b.ink.data(), static_cast<std::size_t>(b.width), options);
    EXPECT_TRUE(read.ok());
    linograph::ConversionResult converted = linograph::Convert(read.picture, options);
    EXPECT_TRUE(converted.ok());
    return linograph::DxfText(converted.drawing);
}

// Under the sanitizers (a Debug build, many times slower) a tenth of the pictures.
#ifdef NDEBUG
constexpr int kPictures = 900;
#else
constexpr int kPictures = 90;
#endif

TEST(KeptShapesCrossingTest, NoRingCrossesOnRandomSmallPictures) {
    int rings = 0, arcs = 0, failed = 0, failedWithArcs = 0;
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        for (int k = 0; k < kPictures / 3; ++k) {
            const Bitmap picture = RandomPicture(random);
            for (const bool arcFit : {false, true}) {
                bool readable = false;
                const std::vector<exactcrossings::Ring> found =
                    exactcrossings::ReadRings(KeptShapes(picture, arcFit, k % 2 == 1), &readable);
                ASSERT_TRUE(readable);
                rings += static_cast<int>(found.size());
                for (const exactcrossings::Ring& ring : found)
                    for (const exactcrossings::Vertex& v : ring) arcs += v.bulge != 0;
                const int crossing = exactcrossings::CrossingRings(found);
                if (crossing == 0) continue;
                const std::vector<bool> passing = exactcrossings::PassingRingFlags(found);
                const auto throughVertices = std::count(passing.begin(), passing.end(), true);
                failedWithArcs += arcFit;
                // The first few in full, to be taken in as fixtures.
                if (++failed <= 4)
                    ADD_FAILURE() << crossing << " of " << found.size() << " rings cross (" << throughVertices
                                  << " through a shared vertex) with --keep-shapes"
                                  << (arcFit ? " --arc-fit" : "") << (k % 2 == 1 ? "" : " --units mm --dpi 25.4")
                                  << " (seed " << seed << ", picture " << k
                                  << "):" << picture.Art();
            }
        }
    }
    EXPECT_EQ(failed, 0) << "conversions with crossing rings, of " << 2 * (kPictures / 3) * 3 << " ("
                         << failedWithArcs << " with --arc-fit)";
    // The pictures give rings, and the fitting arcs among them.
    EXPECT_GT(rings, 10 * kPictures);
    EXPECT_GT(arcs, kPictures / 10);
}

} // namespace
