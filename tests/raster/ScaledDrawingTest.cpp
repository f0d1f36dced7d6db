// Scaled drawing: which way a picture is drawn, the clipping of rectangles
// that reach past the picture, the column map, and the pixels that come out,
// checked against a per-pixel form on pictures of every depth. The view's
// line raster is checked the same way: any region shows exactly the pixels
// of the whole segment.
#include "raster/ScaledDrawing.h"
#include "raster/ViewRaster.h"

#include "libs/pixbank3/DibOwner.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Records the device calls, and for a row copy the colours of the row.
class RecordingDevice : public DrawDevice {
public:
    explicit RecordingDevice(bool printer = false) : printer_(printer) {}
    struct Call {
        std::string kind; // "stretch" or "rows"
        int dx, dy, dw, dh, sx, sy, sw, sh;
        std::vector<std::uint32_t> row; // rows: the row bitmap's colours
        bool operator==(const Call&) const = default;
    };
    bool IsRasterPrinter() const override { return printer_; }
    void SetStretchMode(StretchMode m) override { mode = m; }
    void StretchDIBits(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, const dib&,
                       std::uint32_t rop) override {
        EXPECT_EQ(rop, SRCCOPY);
        calls.push_back({"stretch", dx, dy, dw, dh, sx, sy, sw, sh, {}});
    }
    void SetDIBitsToDevice(int dx, int dy, int w, int h, int xSrc, int ySrc, int startScan, int lines,
                           const dib& d) override {
        EXPECT_EQ(h, 1);
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(startScan, 0);
        Call c{"rows", dx, dy, w, h, xSrc, ySrc, 0, 0, {}};
        for (int i = 0; i < w; ++i) c.row.push_back(DibPixelArgb(d, i, 0));
        calls.push_back(c);
    }
    StretchMode mode = StretchMode::BlackOnWhite;
    std::vector<Call> calls;
    friend void PrintTo(const Call& c, std::ostream* os) {
        *os << c.kind << " to " << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh << " from " << c.sx << "," << c.sy
            << " " << c.sw << "x" << c.sh;
    }

private:
    bool printer_;
};

// A picture of the given depth whose pixel (x, y) shows a colour that tells
// x and y apart: 24 bits code both, indexed depths run through their table.
DibOwner MakePicture(int w, int h, int bits) {
    dib d{};
    newdib(&d, w, h, bits, nullptr, 0);
    EXPECT_NE(d.poi, nullptr);
    const int colours = bits == 24 ? 0 : 1 << bits;
    for (int k = 0; k < colours; ++k) {
        d.pmi->bmiColors[k].rgbRed = static_cast<std::uint8_t>(k * 37);
        d.pmi->bmiColors[k].rgbGreen = static_cast<std::uint8_t>(255 - k);
        d.pmi->bmiColors[k].rgbBlue = static_cast<std::uint8_t>(k * 11 + 3);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setpixel(d, x, y, bits == 24 ? (x * 7 + 1) | (y * 5 + 2) << 8 | ((x ^ y) & 0xFF) << 16 : (x * 3 + y) % colours);
    return DibOwner(d);
}

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kUnset = 0x12345678u;

TEST(DrawDib, TheWayFollowsDepthAndDevice) {
    struct Row {
        int bits;
        bool printer;
        const char* kind;
    };
    const Row rows[] = {
        {1, false, "stretch"}, {1, true, "stretch"}, {4, false, "stretch"}, {4, true, "stretch"},
        {8, false, "rows"},    {8, true, "stretch"}, {24, false, "rows"},   {24, true, "stretch"},
    };
    for (const Row& row : rows) {
        DibOwner d = MakePicture(6, 4, row.bits);
        RecordingDevice dc(row.printer);
        drawdib(dc, 0, 0, 12, 8, d.get(), 0, 0, 6, 4, SRCCOPY);
        SCOPED_TRACE(std::to_string(row.bits) + (row.printer ? " bits, printer" : " bits, screen"));
        EXPECT_EQ(dc.mode, StretchMode::ColorOnColor);
        ASSERT_FALSE(dc.calls.empty());
        for (const auto& call : dc.calls) EXPECT_EQ(call.kind, row.kind);
        // Row by row: one row copy per destination row; else one stretch.
        EXPECT_EQ(dc.calls.size(), std::string(row.kind) == "rows" ? 8u : 1u);
    }
}

TEST(DrawDib, ColumnMapOfAnEnlargement) {
    // A picture 4 columns wide drawn 10 wide: columns 0,0,0,1,1,2,2,2,3,3.
    const int expected[] = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(StretchSourceColumn(0, 4, 10, i), expected[i]) << i;

    for (int bits : {8, 24}) {
        DibOwner d = MakePicture(4, 1, bits);
        RecordingDevice dc;
        drawdib(dc, 0, 0, 10, 1, d.get(), 0, 0, 4, 1, SRCCOPY);
        ASSERT_EQ(dc.calls.size(), 1u);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(dc.calls[0].row[i], DibPixelArgb(d.get(), expected[i], 0)) << bits << " " << i;
    }
}

TEST(DrawDib, RectanglesReachingPastThePictureAreClipped) {
    // Picture 20 x 10; the stretch call shows the clipped rectangles.
    struct Row {
        const char* name;
        int dx, dy, dw, dh, sx, sy, sw, sh;
        RecordingDevice::Call expected;
    };
    const Row rows[] = {
        {"whole picture", 5, 6, 40, 20, 0, 0, 20, 10, {"stretch", 5, 6, 40, 20, 0, 0, 20, 10, {}}},
        // 10 columns past the right edge: width in proportion, x kept.
        {"past the right", 0, 0, 60, 10, 0, 0, 30, 10, {"stretch", 0, 0, 40, 10, 0, 0, 20, 10, {}}},
        // Negative source x: the destination moves right by the part cut away.
        {"left of the picture", 0, 0, 30, 10, -5, 0, 15, 10, {"stretch", 10, 0, 20, 10, 0, 0, 10, 10, {}}},
        // Above the top row: destination y moves down by the part cut away.
        {"above the top", 0, 0, 20, 30, 0, 5, 20, 15, {"stretch", 0, 20, 20, 10, 0, 5, 20, 5, {}}},
        // Negative source y (below the bottom row): shorter at the bottom, y kept.
        {"below the bottom", 0, 3, 20, 30, 0, -5, 20, 15, {"stretch", 0, 3, 20, 20, 0, 0, 20, 10, {}}},
        // Proportions round half to even: 25 * 5 / 10 = 12.5 -> 12.
        {"rounding", 0, 0, 25, 10, 15, 0, 10, 10, {"stretch", 0, 0, 12, 10, 15, 0, 5, 10, {}}},
    };
    for (const Row& row : rows) {
        DibOwner d = MakePicture(20, 10, 1);
        RecordingDevice dc;
        drawdib(dc, row.dx, row.dy, row.dw, row.dh, d.get(), row.sx, row.sy, row.sw, row.sh, SRCCOPY);
        ASSERT_EQ(dc.calls.size(), 1u) << row.name;
        EXPECT_EQ(dc.calls[0], row.expected) << row.name;
    }

    // Nothing to draw: empty rectangles and a rectangle wholly outside.
    for (auto r : {std::array<int, 4>{0, 0, 0, 10}, std::array<int, 4>{0, 0, 20, 0}, std::array<int, 4>{-30, 0, 20, 10},
                   std::array<int, 4>{0, 12, 20, 10}}) {
        DibOwner d = MakePicture(20, 10, 24);
        RecordingDevice dc;
        drawdib(dc, 0, 0, 40, 20, d.get(), r[0], r[1], r[2], r[3], SRCCOPY);
        EXPECT_TRUE(dc.calls.empty()) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    }
}

TEST(DrawRows, RowsOutsideThePictureAreZeroAndColumnsOutsideKeepTheRow) {
    for (int bits : {8, 24}) {
        DibOwner d = MakePicture(3, 2, bits);
        RecordingDevice dc;
        // Top row -1 .. 2: the first and the last destination rows lie outside.
        if (bits == 24) drawrows24(dc, 0, 0, 5, 4, d.get(), -1, -1, 5, 4);
        else drawrows8(dc, 0, 0, 5, 4, d.get(), -1, -1, 5, 4);
        ASSERT_EQ(dc.calls.size(), 4u);
        // Zero bytes: black in 24 bits, colour-table entry 0 in 8 bits.
        const RgbQuad& q = d.get().pmi->bmiColors[0];
        const std::uint32_t zero =
            bits == 24 ? kBlack : 0xFF000000u | q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue;
        for (int j : {0, 3})
            for (std::uint32_t c : dc.calls[j].row) EXPECT_EQ(c, zero) << bits << " row " << j;
        for (int j : {1, 2}) {
            const int r = j - 1;
            // Columns -1 and 3 lie outside: never written, they keep the row's zero bytes.
            EXPECT_EQ(dc.calls[j].row[0], zero);
            EXPECT_EQ(dc.calls[j].row[4], zero);
            for (int i = 1; i <= 3; ++i) EXPECT_EQ(dc.calls[j].row[i], DibPixelArgb(d.get(), i - 1, r)) << bits;
            EXPECT_EQ(dc.calls[j].dy, j);
        }
    }
}

// The per-pixel form: destination (i, j) of the whole picture drawn at
// dw x dh shows source column pw * i div dw and row ph * j div dh.
std::uint32_t PlainScaledPixel(const dib& d, int dw, int dh, int i, int j) {
    const int pw = dibwidth(d), ph = dibheight(d);
    return DibPixelArgb(d, static_cast<int>(static_cast<long long>(pw) * i / dw),
                        static_cast<int>(static_cast<long long>(ph) * j / dh));
}

TEST(DrawDib, PixelsOfEveryDepthAtEveryScale) {
    struct Size {
        int dw, dh;
    };
    const Size sizes[] = {{13, 7}, {26, 14}, {40, 9}, {5, 3}, {1, 1}, {97, 61}};
    for (int bits : {1, 4, 8, 24})
        for (bool printer : {false, true})
            for (const Size& s : sizes) {
                DibOwner d = MakePicture(13, 7, bits);
                PixelCanvas canvas(s.dw + 4, s.dh + 4, kUnset, printer);
                drawdib(canvas, 2, 3, s.dw, s.dh, d.get(), 0, 0, 13, 7, SRCCOPY);
                for (int y = 0; y < canvas.height(); ++y)
                    for (int x = 0; x < canvas.width(); ++x) {
                        const bool inside = x >= 2 && y >= 3 && x < 2 + s.dw && y < 3 + s.dh;
                        const std::uint32_t expected = inside ? PlainScaledPixel(d.get(), s.dw, s.dh, x - 2, y - 3) : kUnset;
                        ASSERT_EQ(canvas.pixel(x, y), expected)
                            << bits << " bits " << s.dw << "x" << s.dh << (printer ? " printer" : "") << " at " << x
                            << "," << y;
                    }
            }
}

TEST(DrawDib, AnyRegionOfTheStretchIsTheSameRegionOfTheWhole) {
    std::mt19937 random(7);
    for (int bits : {1, 4, 8, 24}) {
        DibOwner d = MakePicture(31, 17, bits);
        for (int dw : {9, 31, 70, 311}) {
            const int dh = dw * 17 / 31 + 1;
            PixelCanvas whole(dw, dh, kUnset);
            drawdib(whole, 0, 0, dw, dh, d.get(), 0, 0, 31, 17, SRCCOPY);
            for (int trial = 0; trial < 20; ++trial) {
                const int left = static_cast<int>(random() % dw), top = static_cast<int>(random() % dh);
                const int right = left + 1 + static_cast<int>(random() % (dw - left));
                const int bottom = top + 1 + static_cast<int>(random() % (dh - top));
                const int w = right - left;
                std::vector<std::uint32_t> block(static_cast<std::size_t>(w * (bottom - top)), kUnset);
                StretchToArgb(d.get(), 0, 0, 31, 17, dw, dh, {left, top, right, bottom}, block.data(), w);
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x)
                        ASSERT_EQ(block[static_cast<std::size_t>((y - top) * w + x - left)], whole.pixel(x, y))
                            << bits << " bits at " << dw << ": " << x << "," << y;
            }
        }
    }
}

// ---------------------------------------------------------------- lines

using Art = std::vector<std::string>;

Art DrawSegmentArt(int w, int h, int x1, int y1, int x2, int y2) {
    std::vector<std::uint32_t> block(static_cast<std::size_t>(w * h), 0);
    DrawSegmentArgb(block.data(), w, {0, 0, w, h}, x1, y1, x2, y2, 1);
    Art art(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (block[static_cast<std::size_t>(y * w + x)] != 0) art[y][x] = '#';
    return art;
}

TEST(ViewLines, SegmentsAsPixels) {
    struct Row {
        const char* name;
        int x1, y1, x2, y2;
        Art expected;
    };
    const Row rows[] = {
        {"point", 2, 1, 2, 1, {".....", "..#..", "....."}},
        {"horizontal", 4, 1, 1, 1, {".....", ".####", "....."}},
        {"gentle slope, halves away from the start", 0, 0, 4, 1, {"##...", "..###", "....."}},
        {"the same backwards", 4, 1, 0, 0, {"###..", "...##", "....."}},
        {"steep", 1, 0, 2, 2, {".#...", "..#..", "..#.."}},
        {"diagonal", 0, 2, 2, 0, {"..#..", ".#...", "#...."}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DrawSegmentArt(5, 3, row.x1, row.y1, row.x2, row.y2), row.expected) << row.name;
}

TEST(ViewLines, AnyRegionShowsThePixelsOfTheWholeSegment) {
    std::mt19937 random(11);
    const int w = 60, h = 45;
    auto coordinate = [&](int size) { return static_cast<int>(random() % (3 * size)) - size; };
    for (int trial = 0; trial < 3000; ++trial) {
        const int x1 = coordinate(w), y1 = coordinate(h), x2 = coordinate(w), y2 = coordinate(h);
        // The whole: a block that holds the segment entirely.
        const PixelRect all{-w, -h, 2 * w, 2 * h};
        const int allW = 3 * w;
        std::vector<std::uint32_t> whole(static_cast<std::size_t>(allW * 3 * h), 0);
        DrawSegmentArgb(whole.data(), allW, all, x1, y1, x2, y2, 1);
        const int left = static_cast<int>(random() % w), top = static_cast<int>(random() % h);
        const PixelRect region{left, top, left + 1 + static_cast<int>(random() % (w - left)),
                               top + 1 + static_cast<int>(random() % (h - top))};
        const int rw = region.right - region.left;
        std::vector<std::uint32_t> part(static_cast<std::size_t>(rw * (region.bottom - region.top)), 0);
        DrawSegmentArgb(part.data(), rw, region, x1, y1, x2, y2, 1);
        for (int y = region.top; y < region.bottom; ++y)
            for (int x = region.left; x < region.right; ++x)
                ASSERT_EQ(part[static_cast<std::size_t>((y - region.top) * rw + x - region.left)],
                          whole[static_cast<std::size_t>((y + h) * allW + x + w)])
                    << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") at " << x << "," << y;
    }
}

} // namespace
