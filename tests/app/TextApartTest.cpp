// Text apart from the geometry on a drawing painted with a real font: the
// words' ink is found as text, the geometry's (dashes, dots, hatching,
// small circles, arrowheads) is not, and the words come out as lines of
// text of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <set>

#include "AppTestSupport.h"
#include "CadTextScene.h"
#include "recognize/TextInk.h"

namespace {

struct Shares {
    double textFound = 0;     // of the words' ink
    double geometryTaken = 0; // of the geometry's ink
};

// How much of each kind of ink the text found holds.
Shares SharesOf(const TextInk &text, const QImage &words, const QImage &geometry) {
    std::vector<char> marked(static_cast<std::size_t>(cadscene::kWidth) * cadscene::kHeight, 0);
    for (const TextRun &r : text.runs)
        for (int x = r.x0; x <= r.x1; ++x)
            marked[static_cast<std::size_t>(r.y) * cadscene::kWidth + x] = 1;
    double wordInk = 0, wordFound = 0, geometryInk = 0, geometryFound = 0;
    for (int y = 0; y < cadscene::kHeight; ++y)
        for (int x = 0; x < cadscene::kWidth; ++x) {
            const bool isWord = qGray(words.pixel(x, y)) < 128,
                       isGeometry = qGray(geometry.pixel(x, y)) < 128;
            const bool found = marked[static_cast<std::size_t>(y) * cadscene::kWidth + x];
            if (isWord && !isGeometry)
                wordInk += 1, wordFound += found;
            if (isGeometry && !isWord)
                geometryInk += 1, geometryFound += found;
        }
    return Shares{wordFound / wordInk, geometryFound / geometryInk};
}

TEST(TextApartTest, WordsAreTextAndGeometryIsNot) {
    apptest::App();
    const QImage both = cadscene::Render(cadscene::Content::Both);
    dib picture = cadscene::TwoColour(both);
    const TextInk text = FindTextInk(picture);
    const Shares shares = SharesOf(text, cadscene::Render(cadscene::Content::Text),
                                   cadscene::Render(cadscene::Content::Geometry));
    std::printf("text ink found as text: %.1f %%, geometry ink taken as text: %.2f %%, %u lines\n",
                100 * shares.textFound, 100 * shares.geometryTaken, text.lines);
    EXPECT_GE(shares.textFound, 0.90);
    EXPECT_LE(shares.geometryTaken, 0.02);
    freedib(&picture);
}

TEST(TextApartTest, EachWordIsALineOfItsOwn) {
    apptest::App();
    dib picture = cadscene::TwoColour(cadscene::Render(cadscene::Content::Text));
    const TextInk text = FindTextInk(picture);
    // The lines that the blobs of each word's box belong to.
    for (const cadscene::Word &w : cadscene::Words()) {
        SCOPED_TRACE(w.text);
        const QRectF box = cadscene::WordBox(w);
        std::set<std::uint32_t> lines;
        for (const TextBlob &b : text.blobs)
            if (box.contains(QPointF((b.left + b.right) / 2.0, (b.top + b.bottom) / 2.0)))
                lines.insert(b.line);
        EXPECT_EQ(lines.size(), 1u);
    }
    EXPECT_EQ(text.lines, cadscene::Words().size());
    freedib(&picture);
}

} // namespace
