// The CAD drawing's dashed lines and text on a drawn picture: the dashes
// fitted one line each become one piece on layer Dashed that reaches the
// ink's ends, the stubs at their ends go, dots in the gaps make it
// dash-dot; the text's ink is off the picture while the stages run, its
// midlines come on layer Text, and the picture is whole again afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognize/CadDashesAndText.h"
#include "tests/recognize/MidlineTestSupport.h"

namespace {

CadPiece LinePiece(double x0, double y0, double x1, double y1) {
    CadPiece p;
    p.kind = CadKind::Line;
    p.a = CadPoint{x0, y0};
    p.b = CadPoint{x1, y1};
    return p;
}

// A horizontal dashed line at row 10 (three rows of ink, 9 to 11): dashes
// of 20 pixels from x = 5 with gaps of 8, and a dot of 2 x 3 in each gap
// when dots. The drawing holds the dashes' midlines as the fitting gives
// them: a pixel in from the ink's ends, and a stub at the first dash's end.
struct DashedScene {
    dib picture;
    CadDrawing drawing;
};

DashedScene DrawDashes(bool dots) {
    DashedScene s{BlankPicture(200, 24), {}};
    for (int k = 0; k < 6; ++k) {
        const int x0 = 5 + 28 * k;
        for (int x = x0; x < x0 + 20; ++x)
            for (int y = 9; y <= 11; ++y)
                SetInk(s.picture, x, y);
        if (dots && k < 5)
            for (int x = x0 + 23; x < x0 + 25; ++x)
                for (int y = 9; y <= 11; ++y)
                    SetInk(s.picture, x, y);
        s.drawing.pieces.push_back(LinePiece(x0 + 1, 10, x0 + 18, 10));
    }
    s.drawing.pieces.push_back(LinePiece(23, 10, 24, 11)); // a stub
    CadPiece other = LinePiece(5, 20, 190, 20);            // a line of its own
    s.drawing.pieces.push_back(other);
    for (int x = 5; x <= 190; ++x)
        SetInk(s.picture, x, 20);
    return s;
}

TEST(CadDashesAndTextTest, DashesBecomeOnePieceReachingTheInksEnds) {
    for (const bool dots : {false, true}) {
        SCOPED_TRACE(dots ? "dash-dot" : "dashed");
        DashedScene s = DrawDashes(dots);
        JoinDashedLines(s.drawing, s.picture);
        ASSERT_EQ(s.drawing.pieces.size(), 2u);
        const CadPiece &dashed = s.drawing.pieces[0];
        EXPECT_EQ(dashed.kind, CadKind::Line);
        EXPECT_EQ(dashed.layer, CadLayer::Dashed);
        EXPECT_EQ(dashed.linetype, dots ? CadLinetype::DashDot : CadLinetype::Dashed);
        const double left = std::min(dashed.a.x, dashed.b.x), right = std::max(dashed.a.x, dashed.b.x);
        // The ink runs from pixel 5 to pixel 164.
        EXPECT_NEAR(left, 5, 0.5);
        EXPECT_NEAR(right, 164, 0.5);
        EXPECT_NEAR(dashed.a.y, 10, 1e-9);
        EXPECT_NEAR(dashed.b.y, 10, 1e-9);
        EXPECT_EQ(s.drawing.pieces[1].layer, CadLayer::Lines);
        EXPECT_GT(s.drawing.dashLength, 15);
        freedib(&s.picture);
    }
}

TEST(CadDashesAndTextTest, TextIsOffThePictureWhileTheStagesRunAndOnItsLayer) {
    const std::vector<std::string> art = {
        "..............................", "..###..####.....#.............", ".#...#.#...#...##.............",
        ".#...#.#...#..#.#.............", ".#####.####..#..#.............", ".#...#.#...#.#####............",
        ".#...#.#...#....#.............", ".#...#.####.....#.............", "..............................",
        "..............................", ".############################.", "..............................",
    };
    dib picture = AsciiPicture(art);
    CadDrawing drawing;
    {
        const TextApart text(picture);
        EXPECT_EQ(text.Ink().blobs.size(), 3u);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 30; ++x)
                EXPECT_EQ(IsInk(picture, x, y), art[y][x] == '#' && y == 10) << x << ", " << y;
        QuietRecognitionHost host;
        EXPECT_EQ(text.AddText(drawing, 0.6, host), StageResult::Done);
    }
    ASSERT_FALSE(drawing.pieces.empty());
    for (const CadPiece &p : drawing.pieces) {
        EXPECT_EQ(p.layer, CadLayer::Text);
        for (const CadPoint &q : p.points) {
            EXPECT_GE(q.x, 1);
            EXPECT_LE(q.x, 18);
            EXPECT_GE(q.y, 1);
            EXPECT_LE(q.y, 7);
        }
    }
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(IsInk(picture, x, y), art[y][x] == '#') << x << ", " << y;
    freedib(&picture);
}

} // namespace
