// Reading picture files: every format and depth, written by the real codec
// libraries, must come back with the right size, depth, orientation and ink.
#include "PictureWriters.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"
#include "raster/Threshold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace testpics;

namespace {

// The DibOwner holds the result and frees it; on failure poi stays null, which the tests check.
DibOwner decode(const Bytes& bytes) {
    DibOwner owner;
    OpenDibFromMemory(owner.fill(), bytes.data(), bytes.size());
    return owner;
}

// Colour of a pixel as red + 256 green + 65536 blue, through the palette for indexed pictures.
int32_t colourAt(const dib& d, int x, int y) {
    // For 24 bits getpixel's value is returned as it is, so it must already be packed in this
    // order; at other depths it is a palette index.
    const int32_t v = getpixel(d, x, y);
    if (dibbitcount(d) == 24)
        return v;
    const PaletteEntry& e = d.pal.rgb0[v];
    return e.peRed | (e.peGreen << 8) | (e.peBlue << 16);
}

// Ink when the grey value is below 127: the darkness test the threshold applies.
bool inkAt(const dib& d, int x, int y) {
    // The grey value is a plain mean for 24 bits and the weighted 30/59/11 sum for palettes: mid
    // grey 0x80 gives 128, which is paper, while 126 is ink.
    const int32_t c = colourAt(d, x, y);
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    const int grey = dibbitcount(d) == 24 ? (r + g + b) / 3 : (30 * r + 59 * g + 11 * b) / 100;
    return grey < 127;
}

// One string per row, top to bottom: '#' for ink and '.' for paper, the same form as the drawings
// given to asciiImage.
std::vector<std::string> inkMap(const dib& d) {
    std::vector<std::string> rows;
    for (int y = 0; y < dibheight(d); ++y) {
        std::string row;
        for (int x = 0; x < dibwidth(d); ++x)
            row += inkAt(d, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Ends each row with a newline, so a failed comparison prints as a picture.
std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows)
        s += r + "\n";
    return s;
}

// Letter-like marks, asymmetric in both directions; the top-left pixel is paper.
const std::vector<std::string> kLetters = {
    ".......................",
    ".##....####...#...#....",
    ".#.....#...#..##..#..#.",
    ".#.....####...#.#.#....",
    ".#.....#..#...#..##..#.",
    ".####..#...#..#...#..#.",
    "......................#",
    "..#.#.#.#.#.#..........",
    "...........##########..",
    "#......................",
    "##.....................",
};

// The same with ink in the top-left pixel: the writers' palettes then start with black.
std::vector<std::string> lettersInkFirst() {
    // Copied, so kLetters itself stays paper-first.
    std::vector<std::string> rows = kLetters;
    rows[0][0] = '#';
    return rows;
}

// depth is the bit count the reader must give, which is not always the file's own.
struct LosslessCase {
    const char* name;
    std::function<Bytes(const Image&)> write;
    int depth;
};

// The table's depths: 2-bit grey, 16-bit grey and grey with alpha come back as 8 bits; 2-bit
// palettes as 4; 16- and 32-bit BMPs, 16-bit colour and RGBA as 24; 1-bit stays 1.
std::vector<LosslessCase> losslessCases() {
    return {
        {"png grey 1", [](const Image& i) { return writePng(i, PngKind::Grey1); }, 1},
        {"png grey 2", [](const Image& i) { return writePng(i, PngKind::Grey2); }, 8},
        {"png grey 4", [](const Image& i) { return writePng(i, PngKind::Grey4); }, 8},
        {"png grey 8", [](const Image& i) { return writePng(i, PngKind::Grey8); }, 8},
        {"png grey 16", [](const Image& i) { return writePng(i, PngKind::Grey16); }, 8},
        {"png grey+alpha", [](const Image& i) { return writePng(i, PngKind::GreyAlpha8); }, 8},
        {"png rgb 8", [](const Image& i) { return writePng(i, PngKind::Rgb8); }, 24},
        {"png rgb 16", [](const Image& i) { return writePng(i, PngKind::Rgb16); }, 24},
        {"png rgba", [](const Image& i) { return writePng(i, PngKind::Rgba8); }, 24},
        {"png palette 1", [](const Image& i) { return writePng(i, PngKind::Palette1); }, 1},
        {"png palette 2", [](const Image& i) { return writePng(i, PngKind::Palette2); }, 4},
        {"png palette 4", [](const Image& i) { return writePng(i, PngKind::Palette4); }, 4},
        {"png palette 8", [](const Image& i) { return writePng(i, PngKind::Palette8); }, 8},
        {"png interlaced grey 1", [](const Image& i) { return writePng(i, PngKind::Grey1, true); }, 1},
        {"png interlaced palette 2", [](const Image& i) { return writePng(i, PngKind::Palette2, true); }, 4},
        {"png interlaced rgb", [](const Image& i) { return writePng(i, PngKind::Rgb8, true); }, 24},
        {"tiff g4", [](const Image& i) { return writeTiff(i, TiffKind::G4); }, 1},
        {"tiff g3", [](const Image& i) { return writeTiff(i, TiffKind::G3); }, 1},
        {"tiff lzw 1", [](const Image& i) { return writeTiff(i, TiffKind::Lzw1); }, 1},
        {"tiff packbits 1", [](const Image& i) { return writeTiff(i, TiffKind::PackBits1); }, 1},
        {"tiff raw 1", [](const Image& i) { return writeTiff(i, TiffKind::Raw1); }, 1},
        {"tiff deflate grey 8", [](const Image& i) { return writeTiff(i, TiffKind::DeflateGrey8); }, 8},
        {"tiff lzw grey 16", [](const Image& i) { return writeTiff(i, TiffKind::LzwGrey16); }, 8},
        {"tiff palette 4", [](const Image& i) { return writeTiff(i, TiffKind::Palette4); }, 4},
        {"tiff palette 8", [](const Image& i) { return writeTiff(i, TiffKind::Palette8); }, 8},
        {"tiff lzw rgb", [](const Image& i) { return writeTiff(i, TiffKind::LzwRgb); }, 24},
        {"tiff rgba", [](const Image& i) { return writeTiff(i, TiffKind::Rgba); }, 24},
        {"tiff tiled rgb", [](const Image& i) { return writeTiff(i, TiffKind::TiledRgb); }, 24},
        {"tiff tiled g4", [](const Image& i) { return writeTiff(i, TiffKind::TiledG4); }, 1},
        {"tiff tiled raw 1", [](const Image& i) { return writeTiff(i, TiffKind::TiledRaw1); }, 1},
        {"gif 2 colours", [](const Image& i) { return writeGif(i, 1); }, 1},
        {"gif 16 colours", [](const Image& i) { return writeGif(i, 4); }, 4},
        {"gif 256 colours interlaced", [](const Image& i) { return writeGif(i, 8, true); }, 8},
        {"bmp 1", [](const Image& i) { return writeBmp(i, BmpKind::Bits1); }, 1},
        {"bmp 1 top-down", [](const Image& i) { return writeBmp(i, BmpKind::Bits1, true); }, 1},
        {"bmp 2", [](const Image& i) { return writeBmp(i, BmpKind::Bits2); }, 4},
        {"bmp 4", [](const Image& i) { return writeBmp(i, BmpKind::Bits4); }, 4},
        {"bmp 8", [](const Image& i) { return writeBmp(i, BmpKind::Bits8); }, 8},
        {"bmp 8 top-down", [](const Image& i) { return writeBmp(i, BmpKind::Bits8, true); }, 8},
        {"bmp rle4", [](const Image& i) { return writeBmp(i, BmpKind::Rle4); }, 4},
        {"bmp rle8", [](const Image& i) { return writeBmp(i, BmpKind::Rle8); }, 8},
        {"bmp 16", [](const Image& i) { return writeBmp(i, BmpKind::Bits16); }, 24},
        {"bmp 16 bit fields", [](const Image& i) { return writeBmp(i, BmpKind::Bits16Fields565); }, 24},
        {"bmp 24", [](const Image& i) { return writeBmp(i, BmpKind::Bits24); }, 24},
        {"bmp 24 top-down", [](const Image& i) { return writeBmp(i, BmpKind::Bits24, true); }, 24},
        {"bmp 32", [](const Image& i) { return writeBmp(i, BmpKind::Bits32); }, 24},
        {"bmp 32 bit fields", [](const Image& i) { return writeBmp(i, BmpKind::Bits32Fields); }, 24},
        {"bmp os/2 8", [](const Image& i) { return writeBmp(i, BmpKind::Core8); }, 8},
        {"bmp os/2 24", [](const Image& i) { return writeBmp(i, BmpKind::Core24); }, 24},
        {"pbm plain", [](const Image& i) { return writePnm(i, 1); }, 1},
        {"pbm raw", [](const Image& i) { return writePnm(i, 4); }, 1},
        {"pgm plain", [](const Image& i) { return writePnm(i, 2, 255); }, 8},
        {"pgm raw", [](const Image& i) { return writePnm(i, 5, 255); }, 8},
        {"pgm raw 16", [](const Image& i) { return writePnm(i, 5, 65535); }, 8},
        {"ppm plain", [](const Image& i) { return writePnm(i, 3, 7); }, 24},
        {"ppm raw", [](const Image& i) { return writePnm(i, 6, 255); }, 24},
        {"ppm raw 16", [](const Image& i) { return writePnm(i, 6, 1000); }, 24},
    };
}

// Both drawings go through every lossless case, with ink either first or second in the writers'
// palettes; each result is checked for size, depth and ink, then against the threshold.
TEST(OpenDib, BlackAndWhiteInEveryLosslessFormatGivesTheSameInk) {
    for (const auto& art : {kLetters, lettersInkFirst()}) {
        const Image img = asciiImage(art);
        for (const LosslessCase& c : losslessCases()) {
            SCOPED_TRACE(std::string(c.name) + (art[0][0] == '#' ? ", ink first" : ", paper first"));
            const Bytes bytes = c.write(img);
            DibOwner d = decode(bytes);
            ASSERT_NE(d->poi, nullptr);
            EXPECT_EQ(dibwidth(d.get()), img.width);
            EXPECT_EQ(dibheight(d.get()), img.height);
            EXPECT_EQ(dibbitcount(d.get()), c.depth);
            EXPECT_EQ(joined(inkMap(d.get())), joined(art));
            // The program's own threshold at 50 % must find the same ink (0) pixels.
            DibOwner two(copydib(d.get()));
            if (c.depth != 1) {
                ASSERT_TRUE(DepthDownTo(two.get(), 50));
            }
            // Marks each pixel whose index is 0; the marks must match the drawing's ink exactly.
            std::vector<std::string> zeros(art.size(), std::string(art[0].size(), '.'));
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    if (getpixel(two.get(), x, y) == 0)
                        zeros[y][x] = '#';
            EXPECT_EQ(joined(zeros), joined(art));
            // Whichever colour the writer's palette puts first, a 1-bit picture comes back with
            // index 0 black: (1,1) and (2,1) are ink in row 1 of kLetters, and (1,0) is paper.
            if (c.depth == 1) {
                // The program treats index 0 as ink.
                EXPECT_EQ(getpixel(d.get(), 1, 1), 0);
                EXPECT_EQ(getpixel(d.get(), 2, 1), 0);
                EXPECT_EQ(getpixel(d.get(), 1, 0), 1);
                EXPECT_EQ(colourAt(d.get(), 1, 1), 0x000000);
                EXPECT_EQ(colourAt(d.get(), 1, 0), 0xFFFFFF);
            }
        }
    }
}

// Exact colours survive where the format keeps them.
TEST(OpenDib, ColoursAndTheirPlaces) {
    // The marks sit at three corners and the centre, so any flip of rows or columns moves one of
    // them.
    Image img = blankImage(9, 5);
    img.set(0, 0, 0xFFFF0000); // red top left
    img.set(8, 0, 0xFF00FF00); // green top right
    img.set(0, 4, 0xFF0000FF); // blue bottom left
    img.set(4, 2, 0xFF808080); // grey in the middle
    struct Case {
        const char* name;
        Bytes bytes;
        int depth;
    };
    // The GIF is written with 3 bits and comes back at 4.
    const Case cases[] = {
        {"png rgb", writePng(img, PngKind::Rgb8), 24},
        {"png rgb 16", writePng(img, PngKind::Rgb16), 24},
        {"png palette 8", writePng(img, PngKind::Palette8), 8},
        {"png palette 4 interlaced", writePng(img, PngKind::Palette4, true), 4},
        {"tiff rgb", writeTiff(img, TiffKind::LzwRgb), 24},
        {"tiff tiled", writeTiff(img, TiffKind::TiledRgb), 24},
        {"tiff palette 8", writeTiff(img, TiffKind::Palette8), 8},
        {"gif", writeGif(img, 3), 4},
        {"bmp 8", writeBmp(img, BmpKind::Bits8), 8},
        {"bmp rle4", writeBmp(img, BmpKind::Rle4), 4},
        {"bmp 24", writeBmp(img, BmpKind::Bits24), 24},
        {"bmp 32 bit fields", writeBmp(img, BmpKind::Bits32Fields), 24},
        {"ppm raw", writePnm(img, 6), 24},
        {"ppm plain 16", writePnm(img, 3, 65535), 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibOwner d = decode(c.bytes);
        ASSERT_NE(d->poi, nullptr);
        EXPECT_EQ(dibbitcount(d.get()), c.depth);
        // Red 0xFFFF0000 in ARGB becomes 0x0000FF in the red-low packing of colourAt; (8,4) is the
        // white paper.
        EXPECT_EQ(colourAt(d.get(), 0, 0), 0x0000FF);
        EXPECT_EQ(colourAt(d.get(), 8, 0), 0x00FF00);
        EXPECT_EQ(colourAt(d.get(), 0, 4), 0xFF0000);
        EXPECT_EQ(colourAt(d.get(), 4, 2), 0x808080);
        EXPECT_EQ(colourAt(d.get(), 8, 4), 0xFFFFFF);
    }
}

// A bilevel picture in tiles is the same picture as in strips: two-colour,
// the same pixels and colour table (as grey it would get the light border of
// grey pictures, and its drawing would be a pixel wider and shifted). Tiles
// are 32 x 16 pixels: widths below, at and across a tile, and widths that
// are no multiple of 8.
TEST(OpenDib, BilevelTilesGiveTheBitmapOfStrips) {
    const int sizes[][2] = {{1, 1}, {7, 3}, {8, 16}, {23, 17}, {31, 40}, {32, 16}, {33, 33}, {45, 50}, {64, 9}, {100, 37}};
    // A fixed seed: about one pixel in three is black.
    std::mt19937 rng(9);
    for (const auto& size : sizes) {
        Image img = blankImage(size[0], size[1]);
        for (uint32_t& p : img.argb)
            p = rng() % 3 == 0 ? kBlack : kWhite;
        const std::pair<TiffKind, TiffKind> kinds[] = {{TiffKind::TiledG4, TiffKind::G4},
                                                       {TiffKind::TiledRaw1, TiffKind::Raw1}};
        for (const auto& [tiled, strips] : kinds) {
            SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) +
                         (tiled == TiffKind::TiledG4 ? ", G4" : ", raw"));
            DibOwner fromTiles = decode(writeTiff(img, tiled));
            DibOwner fromStrips = decode(writeTiff(img, strips));
            ASSERT_NE(fromTiles->poi, nullptr);
            ASSERT_NE(fromStrips->poi, nullptr);
            EXPECT_EQ(dibbitcount(fromTiles.get()), 1);
            // ASSERT, so the pixel loop below runs only on dibs of matching size.
            ASSERT_EQ(dibbitcount(fromTiles.get()), dibbitcount(fromStrips.get()));
            ASSERT_EQ(dibwidth(fromTiles.get()), size[0]);
            ASSERT_EQ(dibheight(fromTiles.get()), size[1]);
            EXPECT_EQ(joined(inkMap(fromTiles.get())), joined(inkMap(fromStrips.get())));
            // Every pixel's index (the bits after the last pixel of a row are
            // the codec's: G4 in strips does not decode them).
            int differing = 0;
            // Indices are compared as well as ink, and palette entries 0 and 1 after them, so both
            // readings use the same two colours in the same order.
            for (int y = 0; y < size[1]; ++y)
                for (int x = 0; x < size[0]; ++x)
                    differing += getpixel(fromTiles.get(), x, y) != getpixel(fromStrips.get(), x, y);
            EXPECT_EQ(0, differing);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(fromTiles->pal.rgb0[i].peRed, fromStrips->pal.rgb0[i].peRed);
                EXPECT_EQ(fromTiles->pal.rgb0[i].peGreen, fromStrips->pal.rgb0[i].peGreen);
                EXPECT_EQ(fromTiles->pal.rgb0[i].peBlue, fromStrips->pal.rgb0[i].peBlue);
            }
        }
    }
}

// Alpha is laid over white: fully transparent black becomes white and opaque black stays black.
TEST(OpenDib, AlphaIsLaidOverWhitePaper) {
    Image img = blankImage(3, 1);
    img.set(0, 0, 0x00000000); // black, fully transparent
    img.set(1, 0, 0xFF000000); // black, opaque
    img.set(2, 0, 0x80000000); // black, half transparent
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"png rgba", writePng(img, PngKind::Rgba8)},
        {"png grey+alpha", writePng(img, PngKind::GreyAlpha8)},
        {"png palette with tRNS", writePng(img, PngKind::Palette2)},
        {"tiff rgba", writeTiff(img, TiffKind::Rgba)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibOwner d = decode(c.bytes);
        ASSERT_NE(d->poi, nullptr);
        EXPECT_EQ(colourAt(d.get(), 0, 0), 0xFFFFFF);
        EXPECT_EQ(colourAt(d.get(), 1, 0), 0x000000);
        // Alpha 0x80 leaves 255 x (1 - 128/255) = 127 of the white; the 125 to 129 range allows
        // for rounding.
        const int half = colourAt(d.get(), 2, 0) & 0xFF;
        EXPECT_GE(half, 125);
        EXPECT_LE(half, 129);
    }
}

TEST(OpenDib, GifTransparentColourIsPaper) {
    // Black marks on a red field; red is the transparent colour.
    const Image img = asciiImage({"#..", "..#"}, kBlack, 0xFFFF0000);
    // The last argument names red as the transparent colour; it must read as white paper, so only
    // the two black marks are ink.
    DibOwner d = decode(writeGif(img, 1, false, 0xFFFF0000));
    ASSERT_NE(d->poi, nullptr);
    EXPECT_EQ(joined(inkMap(d.get())), joined({"#..", "..#"}));
    EXPECT_EQ(colourAt(d.get(), 1, 0), 0xFFFFFF);
}

// JPEG is lossy: large blocks, judged at their centres.
TEST(OpenDib, JpegGreyColourAndCmyk) {
    // Blocks of 16 x 16 in a 3 x 3 grid, with the top right block painted red.
    const std::vector<std::string> blocks = {"#..", "..#", ".#."};
    Image img = blankImage(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (blocks[y / 16][x / 16] == '#')
                img.set(x, y, kBlack);
    for (int y = 0; y < 16; ++y)
        for (int x = 32; x < 48; ++x)
            img.set(x, y, 0xFFFF0000); // a red block top right
    struct Case {
        const char* name;
        Bytes bytes;
        int depth;
        bool colour;
    };
    const Case cases[] = {
        {"grey", writeJpeg(img, true), 8, false},
        {"colour", writeJpeg(img, false), 24, true},
        {"cmyk", writeJpegCmyk(img), 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibOwner d = decode(c.bytes);
        ASSERT_NE(d->poi, nullptr);
        EXPECT_EQ(dibwidth(d.get()), 48);
        EXPECT_EQ(dibheight(d.get()), 48);
        EXPECT_EQ(dibbitcount(d.get()), c.depth);
        // Only the first two columns are judged: the third column's top block is red, and its mean
        // of 255 / 3 = 85 counts as ink.
        for (int by = 0; by < 3; ++by)
            for (int bx = 0; bx < 2; ++bx)
                EXPECT_EQ(inkAt(d.get(), bx * 16 + 8, by * 16 + 8), blocks[by][bx] == '#') << bx << "," << by;
        if (c.colour) {
            // The centre of the red block; the loose bounds allow for JPEG's loss.
            const int32_t red = colourAt(d.get(), 40, 8);
            EXPECT_GT(red & 0xFF, 230);
            EXPECT_LT((red >> 8) & 0xFF, 25);
            EXPECT_LT((red >> 16) & 0xFF, 25);
        }
    }
}

// The file is removed right after it is read, and the checks then run on the dib in memory.
TEST(OpenDib, ReadsFilesAndRefusesMissingOnes) {
    const std::string path = ::testing::TempDir() + "pixbank-open-test.png";
    const Bytes png = writePng(asciiImage(kLetters), PngKind::Palette1);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), f), png.size());
    std::fclose(f);
    DibOwner d;
    OpenDib(d.fill(), path.c_str(), 0, nullptr);
    std::remove(path.c_str());
    ASSERT_NE(d->poi, nullptr);
    EXPECT_EQ(joined(inkMap(d.get())), joined(kLetters));

    // The same owner is filled again; a missing path and a folder must both leave no pixels.
    OpenDib(d.fill(), (path + ".missing").c_str(), 0, nullptr);
    EXPECT_EQ(d->poi, nullptr);
    OpenDib(d.fill(), ::testing::TempDir().c_str(), 0, nullptr); // a folder
    EXPECT_EQ(d->poi, nullptr);
}

// Keeps the first half of the bytes.
Bytes truncated(Bytes b) {
    b.resize(b.size() / 2);
    return b;
}

// The bytes [from, from + count) overwritten with 0xFF.
Bytes damaged(Bytes b, size_t from, size_t count) {
    // from + count must lie within b: the range is not checked.
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count), 0xFF);
    return b;
}

// The string's bytes, with no terminating zero.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A BMP header for a picture whose pixels are not in the file.
Bytes hugeBmp(int32_t width, int32_t height, uint16_t bits) {
    // A valid 2 x 2 BMP whose header is rewritten: width at byte 18, height at 22 (both
    // little-endian) and the bit count at 28, so the header claims far more pixels than the file
    // holds.
    Bytes b = writeBmp(blankImage(2, 2), BmpKind::Bits24);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[28] = static_cast<uint8_t>(bits);
    return b;
}

// Every kind of bad input gives an empty record, says nothing and (under
// AddressSanitizer) leaks nothing.
TEST(OpenDib, BadInputGivesAnEmptyRecord) {
    // A pattern of colours on about 4 pixels in 11, so the compressed data is not trivial.
    Image big = blankImage(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x * 7 + y * 3) % 11 < 4)
                big.set(x, y, 0xFF000000u | static_cast<uint32_t>((x / 8) * 32 << 16) | static_cast<uint32_t>((y / 8) * 32));
    const Bytes png = writePng(big, PngKind::Rgb8);
    const Bytes pngInterlaced = writePng(big, PngKind::Rgba8, true);
    const Bytes jpeg = writeJpeg(big, false);
    const Bytes tiff = writeTiff(big, TiffKind::LzwRgb);
    const Bytes g4 = writeTiff(asciiImage(kLetters), TiffKind::G4);
    const Bytes gif = writeGif(big, 8);
    const Bytes bmp = writeBmp(big, BmpKind::Bits24);
    const Bytes rle = writeBmp(asciiImage(kLetters), BmpKind::Rle8);
    const Bytes ppm = writePnm(big, 6);
    const Bytes plainPgm = writePnm(big, 2);

    struct Case {
        const char* name;
        Bytes bytes;
        size_t blockLimit; // 0: the normal limit
    };
    // The block limits are below what each picture needs: a 64 x 64 picture at 24 bits is 12288
    // bytes, over 4096, while the 8-bit GIF is exactly 4096, so it gets 2048.
    const Case cases[] = {
        {"empty", {}, 0},
        {"one byte", {0x89}, 0},
        {"png signature only", Bytes(png.begin(), png.begin() + 8), 0},
        {"truncated png", truncated(png), 0},
        {"truncated interlaced png", truncated(pngInterlaced), 0},
        {"truncated jpeg", truncated(jpeg), 0},
        {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 200), 0},
        {"truncated tiff", truncated(tiff), 0},
        {"tiff cut inside its directory", Bytes(tiff.begin(), tiff.end() - 8), 0},
        {"tiff with damaged lzw strips", damaged(tiff, 8, 64), 0},
        {"truncated g4 tiff", truncated(g4), 0},
        {"truncated gif", truncated(gif), 0},
        {"gif without a picture", text("GIF89a\x02\x00\x02\x00\x00\x00\x00;"), 0},
        {"truncated bmp", truncated(bmp), 0},
        {"rle bmp without its end", Bytes(rle.begin(), rle.end() - 40), 0},
        {"truncated ppm", truncated(ppm), 0},
        {"truncated plain pgm", truncated(plainPgm), 0},
        {"text named like a picture", text("This is not a picture, only a text file.\n"), 0},
        {"text starting like a pnm", text("P3 text about something else\n"), 0},
        {"huge 24-bit bmp header", hugeBmp(100000, 100000, 24), 0},
        {"huge 1-bit bmp header", hugeBmp(100000, 100000, 1), 0},
        {"huge top-down bmp header", hugeBmp(100000, -100000, 8), 0},
        {"huge raw pgm header", text("P5\n100000 100000\n255\n\x01\x02\x03"), 0},
        {"huge raw pbm header", text("P4\n100000 100000\n\x01\x02\x03"), 0},
        {"huge plain ppm header", text("P3\n100000 100000\n255\n1 2 3\n"), 0},
        {"pnm size beyond 32 bits", text("P5\n99999999999 2\n255\n\x01\x02"), 0},
        {"pnm maxval beyond 16 bits", text("P5\n1 1\n65536\n\x01\x02"), 0},
        {"png above the block limit", png, 4096},
        {"interlaced png above the block limit", pngInterlaced, 4096},
        {"jpeg above the block limit", jpeg, 4096},
        {"tiff above the block limit", tiff, 4096},
        {"gif above the block limit", gif, 2048},
        {"bmp above the block limit", bmp, 4096},
        {"pnm above the block limit", ppm, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is set just for this open and reset to 0 before any check, so a failed
        // expectation cannot leave it in force.
        PixBankSetMaxBlock(c.blockLimit);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        dib d;
        // Filled with 0x5A, so any field the failed open leaves unset shows up as nonzero instead
        // of being zero by chance.
        std::memset(&d, 0x5A, sizeof d);
        // An empty case passes a null pointer with size 0.
        OpenDibFromMemory(&d, c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
        PixBankSetMaxBlock(0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.poi, nullptr);
        EXPECT_EQ(d.poih, 0u);
        EXPECT_EQ(d.pmih, 0u);
        EXPECT_EQ(d.pmi, nullptr);
        // Nothing may be printed, not even the codec libraries' warnings.
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        // freedib is given the empty record.
        freedib(&d);
    }
    // The untouched files do decode: the failures above come from the damage alone.
    for (const Bytes* b : {&png, &pngInterlaced, &jpeg, &tiff, &g4, &gif, &bmp, &rle, &ppm, &plainPgm})
        EXPECT_NE(decode(*b)->poi, nullptr);
}

// A zero-byte file on disk gives an empty record.
TEST(OpenDib, EmptyFileOnDisk) {
    const std::string path = ::testing::TempDir() + "pixbank-empty.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    DibOwner d;
    OpenDib(d.fill(), path.c_str(), 0, nullptr);
    std::remove(path.c_str());
    EXPECT_EQ(d->poi, nullptr);
}

// The filter is split at '|' into pairs of a name and a pattern: there must be an even number of
// parts and none may be empty. Part 1 is the first pair's pattern and must name every extension,
// and each extension must appear in exactly one later pattern (parts 3, 5 and so on).
TEST(GetDIBOpenFilter, PairsCoverEveryFormat) {
    const std::string filter = GetDIBOpenFilter();
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar; (bar = filter.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(filter.substr(start, bar - start));
    parts.push_back(filter.substr(start));
    ASSERT_EQ(parts.size() % 2, 0u) << filter;
    for (const std::string& p : parts)
        EXPECT_FALSE(p.empty()) << filter;
    const std::string& all = parts[1];
    for (const char* ext : {"*.png", "*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.gif", "*.bmp", "*.pbm", "*.pgm",
                            "*.ppm", "*.pnm"}) {
        EXPECT_NE(all.find(ext), std::string::npos) << ext;
        int pairsNaming = 0;
        for (size_t i = 3; i < parts.size(); i += 2)
            pairsNaming += parts[i].find(ext) != std::string::npos;
        EXPECT_EQ(pairsNaming, 1) << ext;
    }
}

} // namespace

namespace {

// The sample drawings shipped in examples/: the PNG and the Group 4 TIFF hold
// the same picture, the JPEG a scanned-looking grey version of it.
TEST(OpenDib, SampleDrawings) {
    // The PNG and the TIFF must give the same ink map; the JPEG must give the same size at 8 bits.
    const std::string dir = std::string(LINOGRAPH_SOURCE_DIR) + "/examples/";
    DibOwner png, tif, jpg;
    OpenDib(png.fill(), (dir + "drawing.png").c_str(), 0, nullptr);
    OpenDib(tif.fill(), (dir + "drawing-g4.tif").c_str(), 0, nullptr);
    OpenDib(jpg.fill(), (dir + "scan.jpg").c_str(), 0, nullptr);
    ASSERT_NE(png->poi, nullptr);
    ASSERT_NE(tif->poi, nullptr);
    ASSERT_NE(jpg->poi, nullptr);
    EXPECT_EQ(dibbitcount(png.get()), 1);
    EXPECT_EQ(dibbitcount(tif.get()), 1);
    EXPECT_EQ(dibbitcount(jpg.get()), 8);
    EXPECT_EQ(inkMap(png.get()), inkMap(tif.get()));
    EXPECT_EQ(dibwidth(jpg.get()), dibwidth(png.get()));
    EXPECT_EQ(dibheight(jpg.get()), dibheight(png.get()));
    // The frame's heavy outer line is ink in all three, the paper inside it is not.
    for (const DibOwner* d : {&png, &tif, &jpg}) {
        EXPECT_TRUE(inkAt(d->get(), 20, 450));
        EXPECT_TRUE(inkAt(d->get(), 600, 20));
        EXPECT_FALSE(inkAt(d->get(), 60, 60));
    }
}

} // namespace

namespace {

// Found by the fuzzer: a colour count in the header of a true-colour BMP was
// taken as the length of a colour table and read far past the file.
TEST(OpenDib, TrueColourBmpIgnoresItsColourCount) {
    // Bytes 46 to 49 hold biClrUsed (14 file-header bytes plus 32 into the info header); set to
    // 0xFFFFFFFF, it must be ignored for 16, 24 and 32 bits, and the drawing must still come back.
    const std::vector<std::string> art = {"#..", "..#"};
    for (BmpKind kind : {BmpKind::Bits16Fields565, BmpKind::Bits24, BmpKind::Bits32}) {
        Bytes b = writeBmp(asciiImage(art), kind);
        for (int i = 0; i < 4; ++i)
            b[46 + i] = 0xFF; // biClrUsed
        DibOwner d = decode(b);
        ASSERT_NE(d->poi, nullptr);
        EXPECT_EQ(joined(inkMap(d.get())), joined(art));
    }
}

} // namespace
