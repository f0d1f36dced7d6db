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
                failedWithArcs += arcFit;
                // The first few in full, to be taken in as fixtures.
                if (++failed <= 4)
                    ADD_FAILURE() << crossing << " of " << found.size() << " rings cross with --keep-shapes"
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
