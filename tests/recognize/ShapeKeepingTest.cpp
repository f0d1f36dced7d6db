// Simplification that keeps shapes: thin strokes keep an area, nothing
// crosses, and every outline that was a valid shape stays as it was.
#include <gtest/gtest.h>

#include <random>

#include "recognize/Recognition.h"
#include "recognize/ShapeKeeping.h"
#include "tests/recognize/MidlineTestSupport.h"

namespace {

struct Runs {
    LineStore plain, kept;
};

void RunBoth(const dib& picture, double tol, Runs& runs) {
    QuietRecognitionHost host;
    dib a = copydib(picture), b = copydib(picture);
    ASSERT_EQ(RunRecognition(a, runs.plain, false, tol, host), StageResult::Done);
    ASSERT_EQ(RunRecognition(b, runs.kept, false, 0.0, host), StageResult::Done);
    SimplifyKeepingShapes(runs.kept, tol);
    freedib(&a);
    freedib(&b);
}

TEST(ShapeKeepingTest, AOnePixelWideLetterKeepsItsArea) {
    // An I and an L one pixel wide, and a small o: slivers at tolerance 1.
    dib picture = AsciiPicture({
        "..............................",
        "..#.....#...........###.......",
        "..#.....#..........#...#......",
        "..#.....#..........#...#......",
        "..#.....#..........#...#......",
        "..#.....#...........###.......",
        "..#.....#.....................",
        "..#.....#######...............",
        "..............................",
    });
    Runs runs;
    RunBoth(picture, 1.0, runs);
    const ShapeDefects plain = CountShapeDefects(runs.plain);
    const ShapeDefects kept = CountShapeDefects(runs.kept);
    EXPECT_GT(plain.noArea, 0u); // the fault this option mends
    EXPECT_EQ(kept.closed, plain.closed);
    EXPECT_EQ(kept.noArea, 0u);
    EXPECT_EQ(kept.crossing, 0u);
    freedib(&picture);
}

TEST(ShapeKeepingTest, ValidShapesStayExactlyAsTheSimplificationGivesThem) {
    std::mt19937 random(3);
    for (int round = 0; round < 10; ++round) {
        dib picture = BlankPicture(90, 70);
        for (int k = 0; k < 30; ++k) {
            const int x = 2 + static_cast<int>(random() % 80), y = 2 + static_cast<int>(random() % 60);
            const int w = 1 + static_cast<int>(random() % 8), h = 1 + static_cast<int>(random() % 8);
            for (int yy = y; yy < y + h && yy < 68; ++yy)
                for (int xx = x; xx < x + w && xx < 88; ++xx) SetInk(picture, xx, yy);
        }
        for (double tol : {1.0, 2.5}) {
            Runs runs;
            RunBoth(picture, tol, runs);
            const std::vector<Polyline> plain = PolylinesOf(runs.plain), kept = PolylinesOf(runs.kept);
            ASSERT_EQ(plain.size(), kept.size());
            const ShapeDefects defects = CountShapeDefects(runs.kept);
            EXPECT_EQ(defects.noArea, 0u) << round;
            EXPECT_EQ(defects.crossing, 0u) << round;
            // A polyline the keeping left alone is the plain one; a refined one keeps more vertices.
            for (std::size_t i = 0; i < plain.size(); ++i)
                if (plain[i] != kept[i]) {
                    EXPECT_GE(kept[i].size(), plain[i].size()) << round << " " << i;
                }
            if (CountShapeDefects(runs.plain).noArea == 0 && CountShapeDefects(runs.plain).crossing == 0) {
                EXPECT_EQ(plain, kept) << round;
            }
        }
        freedib(&picture);
    }
}

} // namespace
