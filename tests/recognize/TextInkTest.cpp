// Text apart from the geometry on small pictures drawn as ASCII art:
// letters side by side are text, as one line; bars in a row (a dashed
// line), dots, small circles side by side, filled spots and a letter alone
// are not. Taking the text off the picture and painting it back gives the
// picture as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "recognize/TextInk.h"
#include "tests/recognize/MidlineTestSupport.h"

namespace {

using Glyph = std::vector<std::string>;

// Each glyph is its rows of art, with '#' as ink and '.' as background. The rows need not be
// equally wide across glyphs: 'o' is 7 wide, '#' 6 and '.' 2. 'h' is a 4-column bar, so it is
// shorter than the 8-column '-' of a dashed line.
const std::map<char, Glyph> &Glyphs() {
    static const std::map<char, Glyph> glyphs = {
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
        {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
        {'o', {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}},
        {'#', {"######", "######", "######", "######", "######", "######"}},
        {'-', {"........", "........", "........", "########", "........", "........", "........"}},
        {'.', {"##", "##"}},
        {'h', {"....", "....", "....", "####", "....", "....", "...."}}, // a hyphen
    };
    return glyphs;
}

// A glyph to draw, with its art's first row and column put at (x, y) on the canvas.
struct Placed {
    char glyph;
    int x, y; // top left
};

struct Box {
    int left, top, right, bottom;
    // Boxes are ordered by left, then top, right and bottom, so both lists can be sorted and
    // compared whatever order the blobs come in.
    bool operator<(const Box &o) const {
        return std::tie(left, top, right, bottom) < std::tie(o.left, o.top, o.right, o.bottom);
    }
    bool operator==(const Box &o) const = default;
};

// The art of the glyphs placed on a canvas, and the box of each glyph's ink.
std::vector<std::string> Canvas(const std::vector<Placed> &placed, int w, int h, std::vector<Box> &boxes) {
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (const Placed &p : placed) {
        // The box starts out empty, and the first ink pixel sets all four sides. Rows of
        // background move the box off the glyph's cell: 'e' placed at (21, 2) has two blank top
        // rows, so its box top is 4, not 2.
        Box box{1 << 20, 1 << 20, -1, -1};
        const Glyph &g = Glyphs().at(p.glyph);
        for (int y = 0; y < static_cast<int>(g.size()); ++y)
            for (int x = 0; x < static_cast<int>(g[y].size()); ++x)
                if (g[y][x] == '#') {
                    // There is no bounds check, so every placement must fit inside the w by h
                    // canvas. For example, '.' at (31, 7) covers rows 7 and 8.
                    rows[p.y + y][p.x + x] = '#';
                    box = Box{std::min(box.left, p.x + x), std::min(box.top, p.y + y),
                              std::max(box.right, p.x + x), std::max(box.bottom, p.y + y)};
                }
        // The boxes are appended in placement order, so index k in Case::text names the k-th
        // placed glyph.
        boxes.push_back(box);
    }
    return rows;
}

struct Case {
    const char *name;
    std::vector<Placed> placed;
    // These are indices into placed. The gaps decide which glyphs count: in "AWord", A's ink ends
    // at column 6 and B starts at 8, while in "ALetterFarFromTheNext" B starts at 20, 13 columns
    // past A.
    std::vector<int> text; // the placed glyphs that are text
    // This is the number of text lines expected. "TwoWordsAbove" has ink in rows 2 to 8 and rows
    // 20 to 26, so it gives 2.
    std::uint32_t lines;
};

std::vector<Case> Cases() {
    return {
        {"AWord", {{'A', 2, 2}, {'B', 8, 2}, {'4', 15, 2}, {'e', 21, 2}}, {0, 1, 2, 3}, 1},
        {"AWordWithAHyphenAndAFullStop",
         {{'A', 2, 2}, {'B', 8, 2}, {'h', 14, 2}, {'4', 19, 2}, {'e', 25, 2}, {'.', 31, 7}},
         {0, 1, 2, 3, 4, 5},
         1},
        {"TwoWordsAbove", {{'A', 2, 2}, {'B', 8, 2}, {'4', 2, 20}, {'e', 8, 20}}, {0, 1, 2, 3}, 2},
        {"ADashedLine", {{'-', 2, 2}, {'-', 13, 2}, {'-', 24, 2}, {'-', 35, 2}}, {}, 0},
        {"ADottedLine", {{'.', 2, 2}, {'.', 7, 2}, {'.', 12, 2}, {'.', 17, 2}, {'.', 22, 2}}, {}, 0},
        {"SmallCirclesSideBySide", {{'o', 2, 2}, {'o', 11, 2}, {'o', 20, 2}}, {}, 0},
        {"FilledSpotsSideBySide", {{'#', 2, 2}, {'#', 10, 2}, {'#', 18, 2}}, {}, 0},
        {"ALetterAlone", {{'A', 2, 2}, {'-', 20, 2}, {'-', 31, 2}}, {}, 0},
        {"ALetterFarFromTheNext", {{'A', 2, 2}, {'B', 20, 2}}, {}, 0},
    };
}

TEST(TextInkTest, LettersSideBySideAreTextAndNothingElseIs) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        std::vector<Box> boxes;
        dib picture = AsciiPicture(Canvas(c.placed, 48, 32, boxes));
        const TextInk text = FindTextInk(picture);
        std::vector<Box> expected, found;
        for (const int k : c.text)
            expected.push_back(boxes[k]);
        for (const TextBlob &b : text.blobs)
            found.push_back(Box{b.left, b.top, b.right, b.bottom});
        // Both lists are sorted, because the order of text.blobs is not checked, only which boxes
        // are found.
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        EXPECT_EQ(text.lines, c.lines);
        // A failed EXPECT does not leave the loop, so each case's picture is still freed here.
        freedib(&picture);
    }
}

TEST(TextInkTest, TextTakenOffAndPaintedBackLeavesThePictureAsItWas) {
    std::vector<Box> boxes;
    // The text glyphs take rows 2 to 8, while the dashes (ink on row 17) and the circle (rows 12
    // to 18) lie below row 10. That is why y < 10 separates text from the rest further down.
    const std::vector<std::string> art = Canvas(
        {{'A', 2, 2}, {'B', 8, 2}, {'4', 15, 2}, {'-', 2, 14}, {'-', 13, 14}, {'o', 30, 12}}, 48, 24, boxes);
    dib picture = AsciiPicture(art);
    const TextInk text = FindTextInk(picture);
    ASSERT_EQ(text.blobs.size(), 3u);
    // With false, the checks below expect the picture to keep only the ink that is not text.
    PaintTextInk(picture, text, false);
    // This is a 48 by 24 picture which, by the checks below, holds only the text's ink.
    dib alone = PictureOfTextInk(text, 48, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool ink = art[y][x] == '#', isText = y < 10;
            EXPECT_EQ(IsInk(picture, x, y), ink && !isText) << x << ", " << y;
            EXPECT_EQ(IsInk(alone, x, y), ink && isText) << x << ", " << y;
        }
    // With true, the text's ink is expected back, so the picture matches the art pixel for pixel
    // again.
    PaintTextInk(picture, text, true);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x)
            EXPECT_EQ(IsInk(picture, x, y), art[y][x] == '#') << x << ", " << y;
    freedib(&picture);
    freedib(&alone);
}

} // namespace
