// Threshold and depth conversions: exact small cases drawn as ASCII art
// ('#' ink, '.' paper), the threshold rule at its boundaries, and equality
// with a pixel-by-pixel form of each conversion on generated pictures.
#include "raster/Threshold.h"

#include "libs/pixbank3/DibOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------ oracle
//
// The conversions written the plain way: every pixel read with getpixel and
// written with setpixel, the rule spelled out as it is defined.

bool OracleThreshold(dib &d, double percent, bool border) {
    // t is the cut-off a grey is compared against, and only a grey strictly below t counts as
    // dark. ThresholdValue truncates percent × 255 / 100, so 50% gives 127.
    const int t = ThresholdValue(percent);
    const int bits = dibbitcount(d);
    const int w = dibwidth(d);
    const int h = dibheight(d);
    // Depths 24, 8 and 4 convert, and 2 converts only with the border. Any other depth returns
    // false before anything is allocated, so d is left exactly as it was.
    if (!(bits == 24 || bits == 8 || bits == 4 || (border && bits == 2)))
        return false;
    // b is the width of the light frame, 1 or 0. The new picture is (w + 2b) × (h + 2b), so the 10
    // × 5 art becomes 12 × 7.
    const int b = border ? 1 : 0;
    dib n;
    newdib(&n, w + 2 * b, h + 2 * b, 1, nullptr, 0);
    // A zero poih is taken as a failed newdib. The function then returns false with d untouched,
    // which is what the NoMemory cases expect of the real conversions.
    if (n.poih == 0)
        return false;
    for (int y = 0; y < h + 2 * b; ++y) {
        for (int x = 0; x < w + 2 * b; ++x) {
            // With b = 1, columns 0 and w + 1 and rows 0 and h + 1 are the frame, and every frame
            // pixel is paper (1).
            if (border && (x == 0 || y == 0 || x == w + 1 || y == h + 1)) {
                setpixel(n, x, y, 1);
                continue;
            }
            // Each inner pixel reads the source shifted back by the frame, so new (1, 1) reads
            // source (0, 0).
            const int v = getpixel(d, x - b, y - b);
            bool dark;
            if (bits == 24) {
                // The three packed bytes are averaged with integer division. (126, 127, 127) sums
                // to 380, and 380 / 3 = 126 < 127 gives dark. (127, 127, 127) averages to exactly
                // 127, which is not below t, so it is light.
                const int c0 = v & 0xFF, c1 = (v >> 8) & 0xFF, c2 = (v >> 16) & 0xFF;
                dark = (c0 + c1 + c2) / 3 < t;
            } else {
                const PaletteEntry &e = d.pal.rgb0[v];
                // Palette depths weigh the entry 30/59/11 per hundred and truncate. At t = 127,
                // pure red gives 7650 / 100 = 76 (dark) and pure green gives 15045 / 100 = 150
                // (light).
                dark = (30 * e.peRed + 59 * e.peGreen + 11 * e.peBlue) / 100 < t;
            }
            // In the 1-bit result, index 0 is ink and index 1 is paper. ArtOf reads them back with
            // the same meaning.
            setpixel(n, x, y, dark ? 0 : 1);
        }
    }
    // The source is freed only after the new picture is complete. The record is then overwritten
    // by value, so d owns the new buffers.
    freedib(&d);
    d = n;
    return true;
}

bool OracleDepthUpTo(dib &d) {
    const int bits = dibbitcount(d);
    const int w = dibwidth(d);
    const int h = dibheight(d);
    // A picture already at 24 bits is refused before anything is allocated.
    if (bits == 24)
        return false;
    dib n;
    newdib(&n, w, h, 24, nullptr, 0);
    if (n.poih == 0)
        return false;
    // Depths 2, 16 and 32 are refused after the allocation. The new picture is freed first, so d
    // stays as it was.
    if (bits != 1 && bits != 4 && bits != 8) {
        freedib(&n);
        return false;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int v = getpixel(d, x, y);
            if (bits == 1) {
                // A 1-bit source ignores its palette: index 0 becomes black and any other index
                // becomes white.
                setpixel(n, x, y, v == 0 ? 0 : 0xFFFFFF);
            } else {
                const PaletteEntry &e = d.pal.rgb0[v];
                // The colour is packed with red in the low byte, green in the middle and blue in
                // the high byte. This is the same packing DrawArt uses for 24-bit values.
                setpixel(n, x, y, e.peRed + 256 * e.peGreen + 65536 * e.peBlue);
            }
        }
    }
    freedib(&d);
    d = n;
    return true;
}

// ------------------------------------------------------------------ helpers

void SetColour(dib &d, int i, int r, int g, int b) {
    // Both the colour table and the pal.rgb0 copy get the colour, so they agree. The oracles read
    // pal.rgb0.
    RgbQuad &q = d.pmi->bmiColors[i];
    q.rgbRed = static_cast<std::uint8_t>(r);
    q.rgbGreen = static_cast<std::uint8_t>(g);
    q.rgbBlue = static_cast<std::uint8_t>(b);
    PaletteEntry &e = d.pal.rgb0[i];
    e.peRed = static_cast<std::uint8_t>(r);
    e.peGreen = static_cast<std::uint8_t>(g);
    e.peBlue = static_cast<std::uint8_t>(b);
}

struct Rgb {
    int r, g, b;
};

// The art in the given depth: '#' gets ink, '.' paper. In palette depths ink
// and paper are entries inkIndex and paperIndex; the other entries are mid
// grey so that a wrong index shows.
DibOwner DrawArt(const std::vector<std::string> &art, int bits, Rgb ink, Rgb paper, int inkIndex = 0,
                 int paperIndex = 1) {
    // The width is taken from the first row. art must be non-empty, and its rows must all be that
    // long.
    const int h = static_cast<int>(art.size());
    const int w = static_cast<int>(art[0].size());
    DibOwner d;
    newdib(d.fill(), w, h, bits, nullptr, 0);
    EXPECT_TRUE(d) << "newdib " << w << "x" << h << "x" << bits;
    if (bits <= 8) {
        // Each grey 128 entry has a weighted grey of 12800 / 100 = 128. That is not below 127, so
        // at 50% a pixel pointing at a wrong entry reads light.
        for (int i = 0; i < (1 << bits); ++i)
            SetColour(d.get(), i, 128, 128, 128);
        SetColour(d.get(), inkIndex, ink.r, ink.g, ink.b);
        // Paper is written after ink, so if the two indexes were equal the paper colour would win.
        SetColour(d.get(), paperIndex, paper.r, paper.g, paper.b);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool isInk = art[y][x] == '#';
            int v;
            if (bits <= 8)
                v = isInk ? inkIndex : paperIndex;
            else {
                const Rgb c = isInk ? ink : paper;
                // 24-bit pixels take the colour itself instead of an index. inkIndex and
                // paperIndex are unused here.
                v = c.r + 256 * c.g + 65536 * c.b;
            }
            setpixel(d.get(), x, y, v);
        }
    }
    return d;
}

std::vector<std::string> ArtOf(const dib &d) {
    // This helper is only meaningful on a 1-bit result. Index 0 becomes '#' and anything else
    // becomes '.'.
    EXPECT_EQ(dibbitcount(d), 1);
    std::vector<std::string> art;
    for (int y = 0; y < dibheight(d); ++y) {
        std::string row;
        for (int x = 0; x < dibwidth(d); ++x)
            row += getpixel(d, x, y) == 0 ? '#' : '.';
        art.push_back(row);
    }
    return art;
}

std::vector<std::uint8_t> PixelBytes(const dib &d) {
    if (d.poi == nullptr)
        return {};
    // Every row is copied with its padding, bytew bytes times the height. A record with no pixels
    // gives an empty vector.
    return std::vector<std::uint8_t>(d.poi, d.poi + static_cast<std::size_t>(d.bytew) * dibheight(d));
}

// A picture of random pixel bytes, padding included, with a random palette.
DibOwner RandomPicture(int bits, int w, int h, std::mt19937 &rng) {
    DibOwner d;
    newdib(d.fill(), w, h, bits, nullptr, 0);
    EXPECT_TRUE(d);
    std::uniform_int_distribution<int> byte(0, 255);
    // The whole stride is randomised, padding and spare nibbles included. This lets a conversion
    // that reads or keeps bytes beyond the pixels show up.
    for (std::size_t i = 0; i < static_cast<std::size_t>(d->bytew) * h; ++i)
        d->poi[i] = static_cast<std::uint8_t>(byte(rng));
    // Only palette depths get colours. 16- and 32-bit pictures have no palette to fill.
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            SetColour(d.get(), i, byte(rng), byte(rng), byte(rng));
    return d;
}

// -------------------------------------------------------- threshold value

struct ValueCase {
    double percent;
    int t;
};

class ThresholdValues : public testing::TestWithParam<ValueCase> {};

TEST_P(ThresholdValues, TruncatesPercentTimes255Over100) {
    EXPECT_EQ(ThresholdValue(GetParam().percent), GetParam().t);
}

// Each case is a truncation toward zero of percent × 255 / 100. For example, 50.5 gives 128.775 →
// 128, 33 gives 84.15 → 84, and −1 gives −2.55 → −2 (not −3).
INSTANTIATE_TEST_SUITE_P(Percents, ThresholdValues,
                         testing::Values(ValueCase{50, 127}, ValueCase{1, 2}, ValueCase{99, 252},
                                         ValueCase{100, 255}, ValueCase{0, 0}, ValueCase{20, 51},
                                         ValueCase{33, 84}, ValueCase{50.5, 128}, ValueCase{-1, -2}));

// ------------------------------------------------------ the darkness rule

struct PixelCase {
    Rgb colour;
    double percent;
    bool dark;
};

std::string PixelCaseName(const testing::TestParamInfo<PixelCase> &info) {
    const PixelCase &c = info.param;
    // The percent is scaled by 10 before being cast to an int, so 50 becomes "at500" and a half
    // percent keeps its own name.
    return "rgb" + std::to_string(c.colour.r) + "_" + std::to_string(c.colour.g) + "_" +
           std::to_string(c.colour.b) + "_at" + std::to_string(static_cast<int>(c.percent * 10)) +
           (c.dark ? "_dark" : "_light");
}

// Checks one pixel of colour c through both thresholds, in a 1 x 1 picture.
void ExpectPixel(int bits, const PixelCase &c, int index) {
    // Each case runs through both conversions on a fresh picture, since a conversion replaces the
    // picture it is given.
    for (bool border : {false, true}) {
        // The picture is a single ink pixel. Paper goes to the other of entries 0 and 1, so it can
        // never overwrite the ink entry, even when index is 0.
        DibOwner d = DrawArt({"#"}, bits, c.colour, Rgb{0, 0, 0}, index, index == 0 ? 1 : 0);
        dib &pic = d.get();
        const bool converted = border ? DepthDownToAddBorder(pic, c.percent) : DepthDownTo(pic, c.percent);
        // At 2 bits the plain threshold must refuse, and only the bordered one converts.
        if (bits == 2 && !border) {
            EXPECT_FALSE(converted);
            continue;
        }
        ASSERT_TRUE(converted) << "border " << border;
        const int b = border ? 1 : 0;
        // With the frame, the pixel under test has moved to (1, 1).
        EXPECT_EQ(getpixel(pic, b, b), c.dark ? 0 : 1) << bits << "-bit, border " << border;
    }
}

class Rule24 : public testing::TestWithParam<PixelCase> {};

TEST_P(Rule24, MeanOfTheComponentsAgainstT) { ExpectPixel(24, GetParam(), 0); }

// The cases sit right at t. At 1%, t = 2: (1, 2, 2) averages 5 / 3 = 1, which is dark. At 101%, t
// = 257, so even white is dark. At 0%, t = 0, so even black is light.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Rule24,
    testing::Values(PixelCase{{127, 127, 127}, 50, false}, PixelCase{{126, 127, 127}, 50, true},
                    PixelCase{{127, 127, 126}, 50, true}, PixelCase{{255, 0, 0}, 50, true},
                    PixelCase{{0, 255, 0}, 50, true}, PixelCase{{128, 127, 127}, 50, false},
                    PixelCase{{1, 2, 2}, 1, true}, PixelCase{{2, 2, 2}, 1, false},
                    PixelCase{{251, 252, 252}, 99, true}, PixelCase{{252, 252, 252}, 99, false},
                    PixelCase{{255, 255, 255}, 100, false}, PixelCase{{254, 255, 255}, 100, true},
                    PixelCase{{0, 0, 0}, 0, false}, PixelCase{{255, 255, 255}, 101, true}),
    PixelCaseName);

class RulePalette : public testing::TestWithParam<PixelCase> {};

TEST_P(RulePalette, GreyOfTheEntryAgainstT) {
    // The indexes 200, 11 and 2 lie beyond entries 0 and 1, so the lookup must use the pixel's own
    // entry.
    ExpectPixel(8, GetParam(), 200);
    ExpectPixel(4, GetParam(), 11);
    ExpectPixel(2, GetParam(), 2);
}

// (127, 127, 126) weighs to 12689 / 100 = 126, which is dark. (128, 127, 126) weighs to 12719 /
// 100 = 127, which is light at t = 127.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, RulePalette,
    testing::Values(PixelCase{{255, 0, 0}, 50, true}, PixelCase{{0, 255, 0}, 50, false},
                    PixelCase{{0, 0, 255}, 50, true}, PixelCase{{127, 127, 127}, 50, false},
                    PixelCase{{127, 127, 126}, 50, true}, PixelCase{{128, 127, 126}, 50, false},
                    PixelCase{{255, 255, 255}, 99, false}, PixelCase{{0, 0, 0}, 1, true},
                    PixelCase{{0, 0, 0}, 0, false}, PixelCase{{255, 255, 255}, 101, true}),
    PixelCaseName);

// ------------------------------------------------------- whole pictures

const std::vector<std::string> kArt = {
    "##........", ".##.......", "..####....", "......##.#", "#........#",
};

// This is kArt with one column or row of paper added on every side.
const std::vector<std::string> kArtWithBorder = {
    "............", ".##.........", "..##........", "...####.....",
    ".......##.#.", ".#........#.", "............",
};

struct ArtCase {
    const char *name;
    int bits;
    Rgb ink, paper;
    int inkIndex, paperIndex;
};

class ArtPictures : public testing::TestWithParam<ArtCase> {};

TEST_P(ArtPictures, DepthDownToKeepsTheSize) {
    const ArtCase &c = GetParam();
    DibOwner d = DrawArt(kArt, c.bits, c.ink, c.paper, c.inkIndex, c.paperIndex);
    if (c.bits == 2) {
        const std::vector<std::uint8_t> before = PixelBytes(d.get());
        // The buffer pointer is kept so the test can check that a refused conversion did not
        // reallocate.
        const std::uint8_t *poi = d->poi;
        EXPECT_FALSE(DepthDownTo(d.get(), 50));
        EXPECT_EQ(d->poi, poi);
        EXPECT_EQ(dibbitcount(d.get()), 2);
        EXPECT_EQ(PixelBytes(d.get()), before);
        return;
    }
    ASSERT_TRUE(DepthDownTo(d.get(), 50));
    // At 50% every case's ink is below 127 and its paper is not. For example, JustAcrossT24
    // averages 126 against 127.
    EXPECT_EQ(ArtOf(d.get()), kArt);
}

TEST_P(ArtPictures, DepthDownToAddBorderFramesInLight) {
    const ArtCase &c = GetParam();
    DibOwner d = DrawArt(kArt, c.bits, c.ink, c.paper, c.inkIndex, c.paperIndex);
    ASSERT_TRUE(DepthDownToAddBorder(d.get(), 50));
    EXPECT_EQ(dibwidth(d.get()), 12);
    EXPECT_EQ(dibheight(d.get()), 7);
    EXPECT_EQ(ArtOf(d.get()), kArtWithBorder);
}

// The palette cases put ink and paper at scattered indexes, including 255 and 15. This places them
// in the high bits of a byte or nibble.
INSTANTIATE_TEST_SUITE_P(Depths, ArtPictures,
                         testing::Values(ArtCase{"Black24", 24, {0, 0, 0}, {255, 255, 255}, 0, 0},
                                         ArtCase{"JustAcrossT24", 24, {126, 127, 127}, {127, 127, 127}, 0, 0},
                                         ArtCase{"RedOnGreen8", 8, {255, 0, 0}, {0, 255, 0}, 7, 200},
                                         ArtCase{"HighIndexInk8", 8, {0, 0, 0}, {255, 255, 255}, 255, 0},
                                         ArtCase{"BlueOnWhite4", 4, {0, 0, 255}, {255, 255, 255}, 3, 12},
                                         ArtCase{"InkInHighNibble4", 4, {0, 0, 0}, {255, 255, 0}, 15, 0},
                                         ArtCase{"Grey2", 2, {60, 60, 60}, {250, 250, 250}, 1, 3}),
                         [](const testing::TestParamInfo<ArtCase> &info) {
                             return std::string(info.param.name);
                         });

// Pictures the conversions leave exactly as they are.
enum class Conversion { DownTo, DownToAddBorder, UpTo };

struct LeftAloneCase {
    const char *name;
    Conversion conversion;
    int bits;
};

bool Convert(Conversion c, dib &d) {
    switch (c) {
    case Conversion::DownTo:
        return DepthDownTo(d, 50);
    case Conversion::DownToAddBorder:
        return DepthDownToAddBorder(d, 50);
    case Conversion::UpTo:
        return DepthUpTo(24, d);
    }
    // This line is reached only for a value outside the three enumerators.
    return false;
}

class LeftAlone : public testing::TestWithParam<LeftAloneCase> {};

TEST_P(LeftAlone, SamePictureSameMemory) {
    const LeftAloneCase &c = GetParam();
    std::mt19937 rng(7);
    DibOwner d = RandomPicture(c.bits, 13, 4, rng);
    // A copy of the record, keeping the pointers and stride so the test can compare them after the
    // call.
    const dib before = d.get();
    const std::vector<std::uint8_t> bytes = PixelBytes(d.get());
    EXPECT_FALSE(Convert(c.conversion, d.get()));
    EXPECT_EQ(d->poi, before.poi);
    EXPECT_EQ(d->pmi, before.pmi);
    EXPECT_EQ(d->poih, before.poih);
    EXPECT_EQ(d->bytew, before.bytew);
    EXPECT_EQ(dibwidth(d.get()), 13);
    EXPECT_EQ(dibbitcount(d.get()), c.bits);
    EXPECT_EQ(PixelBytes(d.get()), bytes);
}

// Each case is refused by its conversion. 1 bit with a border, and 2, 16 and 32 bits going up, are
// outside what the conversions accept. 24 bits is already at the target depth.
INSTANTIATE_TEST_SUITE_P(
    Depths, LeftAlone,
    testing::Values(
        LeftAloneCase{"DownTo1", Conversion::DownTo, 1}, LeftAloneCase{"DownTo2", Conversion::DownTo, 2},
        LeftAloneCase{"DownTo16", Conversion::DownTo, 16}, LeftAloneCase{"DownTo32", Conversion::DownTo, 32},
        LeftAloneCase{"AddBorder1GetsNoBorder", Conversion::DownToAddBorder, 1},
        LeftAloneCase{"AddBorder16", Conversion::DownToAddBorder, 16},
        LeftAloneCase{"AddBorder32", Conversion::DownToAddBorder, 32},
        LeftAloneCase{"UpTo24", Conversion::UpTo, 24}, LeftAloneCase{"UpTo2", Conversion::UpTo, 2},
        LeftAloneCase{"UpTo16", Conversion::UpTo, 16}, LeftAloneCase{"UpTo32", Conversion::UpTo, 32}),
    [](const testing::TestParamInfo<LeftAloneCase> &info) { return std::string(info.param.name); });

// When the new picture cannot be had, the old one stays in place.
class NoMemory : public testing::TestWithParam<LeftAloneCase> {
  protected:
    // The cap is also cleared here, so a failed assertion cannot leave it in force for later
    // tests.
    void TearDown() override { PixBankSetMaxBlock(0); }
};

TEST_P(NoMemory, KeepsThePicture) {
    const LeftAloneCase &c = GetParam();
    std::mt19937 rng(11);
    DibOwner d = RandomPicture(c.bits, 9, 3, rng);
    const dib before = d.get();
    const std::vector<std::uint8_t> bytes = PixelBytes(d.get());
    // The cap is in force only around the conversion and is cleared before the checks run.
    PixBankSetMaxBlock(1);
    const bool converted = Convert(c.conversion, d.get());
    PixBankSetMaxBlock(0);
    EXPECT_FALSE(converted);
    EXPECT_EQ(d->poi, before.poi);
    EXPECT_EQ(d->pmi, before.pmi);
    EXPECT_EQ(dibbitcount(d.get()), c.bits);
    EXPECT_EQ(PixelBytes(d.get()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Conversions, NoMemory,
                         testing::Values(LeftAloneCase{"DownTo24", Conversion::DownTo, 24},
                                         LeftAloneCase{"DownTo8", Conversion::DownTo, 8},
                                         LeftAloneCase{"AddBorder4", Conversion::DownToAddBorder, 4},
                                         LeftAloneCase{"AddBorder2", Conversion::DownToAddBorder, 2},
                                         LeftAloneCase{"UpTo1", Conversion::UpTo, 1},
                                         LeftAloneCase{"UpTo8", Conversion::UpTo, 8}),
                         [](const testing::TestParamInfo<LeftAloneCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Threshold, EmptyRecordIsLeftAlone) {
    for (Conversion c : {Conversion::DownTo, Conversion::DownToAddBorder, Conversion::UpTo}) {
        dib d;
        // An all-zero record has no pixels. Each conversion must refuse it and allocate nothing
        // into it.
        std::memset(&d, 0, sizeof d);
        EXPECT_FALSE(Convert(c, d));
        EXPECT_EQ(d.poi, nullptr);
    }
}

TEST(DepthUpTo, TwoColoursBecomeBlackAndWhiteWhateverThePalette) {
    const std::vector<std::string> art = {"#.#", "..#"};
    // Red ink on a blue palette still comes out black and white, because 1-bit pixels go by index
    // alone.
    DibOwner d = DrawArt(art, 1, Rgb{255, 0, 0}, Rgb{0, 0, 255});
    ASSERT_TRUE(DepthUpTo(24, d.get()));
    ASSERT_EQ(dibbitcount(d.get()), 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(getpixel(d.get(), x, y), art[y][x] == '#' ? 0x000000 : 0xFFFFFF) << x << "," << y;
}

TEST(DepthUpTo, PaletteIndexesBecomeTheirColours) {
    // Odd width: the last byte of a 4-bit row holds one pixel in its high nibble.
    const int indexes[2][3] = {{1, 2, 3}, {15, 0, 7}};
    for (int bits : {4, 8}) {
        DibOwner d;
        newdib(d.fill(), 3, 2, bits, nullptr, 0);
        ASSERT_TRUE(d);
        for (int i = 0; i < 16; ++i)
            SetColour(d.get(), i, 10 * i, 20 + i, 255 - i);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                setpixel(d.get(), x, y, indexes[y][x]);
        ASSERT_TRUE(DepthUpTo(24, d.get()));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const int i = indexes[y][x];
                EXPECT_EQ(getpixel(d.get(), x, y), 10 * i + 256 * (20 + i) + 65536 * (255 - i))
                    << bits << "-bit " << x << "," << y;
            }
        }
    }
}

// --------------------------------------- against the pixel-by-pixel oracle

void ExpectSameResult(const dib &fast, bool fastConverted, const dib &oracle, bool oracleConverted,
                      const std::string &what) {
    // The assertions stop at the first difference. The stride is checked before the bytes, so the
    // byte vectors being compared have the same length.
    ASSERT_EQ(fastConverted, oracleConverted) << what;
    ASSERT_EQ(dibbitcount(fast), dibbitcount(oracle)) << what;
    ASSERT_EQ(dibwidth(fast), dibwidth(oracle)) << what;
    ASSERT_EQ(dibheight(fast), dibheight(oracle)) << what;
    ASSERT_EQ(fast.bytew, oracle.bytew) << what;
    // Whole rows, padding included: a row written past its pixels shows here.
    ASSERT_EQ(PixelBytes(fast), PixelBytes(oracle)) << what;
}

// The threshold with and without the border, fast against the plain form, on
// copies of source.
void ExpectThresholdsMatch(const dib &source, double percent, const std::string &what) {
    for (bool border : {false, true}) {
        // Each side converts its own copy, so source stays untouched for the next form.
        DibOwner fast(copydib(source));
        DibOwner oracle(copydib(source));
        const bool fastConverted =
            border ? DepthDownToAddBorder(fast.get(), percent) : DepthDownTo(fast.get(), percent);
        const bool oracleConverted = OracleThreshold(oracle.get(), percent, border);
        ExpectSameResult(fast.get(), fastConverted, oracle.get(), oracleConverted,
                         what + (border ? " with border" : ""));
    }
}

TEST(ThresholdOracle, EveryDepthAndOddWidths) {
    std::mt19937 rng(20240613);
    // The seven percents are taken in turn across all cases, so every depth and width meets
    // several of them, the extremes included.
    const double percents[] = {1, 37.5, 50, 63, 99, 0, 100};
    int k = 0;
    // Depths 1, 16 and 32 and plain 2-bit are refused by both forms. For those cases the test
    // checks that the two refusals agree.
    for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
        std::vector<int> widths;
        for (int w = 1; w <= 33; ++w)
            widths.push_back(w);
        // The extra widths lie around 48 and 64, plus 130, beyond the run of every width up to 33.
        widths.insert(widths.end(), {47, 48, 49, 64, 65, 130});
        for (int w : widths) {
            for (int h : {1, 2, 5}) {
                const double percent = percents[k++ % 7];
                DibOwner source = RandomPicture(bits, w, h, rng);
                const std::string what = std::to_string(bits) + "-bit " + std::to_string(w) + "x" +
                                         std::to_string(h) + " at " + std::to_string(percent) + "%";
                ExpectThresholdsMatch(source.get(), percent, what);
                DibOwner fast(copydib(source.get()));
                DibOwner oracle(copydib(source.get()));
                // The same copy-and-compare check is made for the conversion up to 24 bits.
                const bool fastConverted = DepthUpTo(24, fast.get());
                const bool oracleConverted = OracleDepthUpTo(oracle.get());
                ExpectSameResult(fast.get(), fastConverted, oracle.get(), oracleConverted,
                                 what + " up to 24");
            }
        }
    }
}

// Sums of the three components walk 3t - 3 .. 3t + 3 across rows wide enough
// for the vector path, with the components spread over all three channels.
TEST(ThresholdOracle, ComponentSumsAroundThreeT) {
    for (double percent : {1.0, 50.0, 99.0, 100.0}) {
        const int t = ThresholdValue(percent);
        DibOwner source;
        newdib(source.fill(), 77, 3, 24, nullptr, 0);
        ASSERT_TRUE(source);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 77; ++x) {
                // k numbers every pixel, and k % 7 walks the sum over 3t − 3 … 3t + 3. At t = 127
                // that is 378 … 384, so sums below 381 are dark.
                const int k = x + 77 * y;
                // At 100%, t = 255, and 3t + 3 = 768 is clamped to 765, the most three bytes can
                // hold.
                int sum = std::clamp(3 * t - 3 + k % 7, 0, 765);
                int c[3];
                for (int& component : c) {
                    // The sum is split greedily. For example, 381 becomes 255, 126 and 0.
                    component = std::min(sum, 255);
                    sum -= component;
                }
                // Rotating by k % 3 moves the largest component through red, green and blue in
                // turn.
                const int r = c[k % 3], g = c[(k + 1) % 3], b = c[(k + 2) % 3];
                setpixel(source.get(), x, y, r + 256 * g + 65536 * b);
            }
        }
        ExpectThresholdsMatch(source.get(), percent, "t " + std::to_string(t));
    }
}

// A scanner may deliver rows wider than the library's own stride; the
// conversions must follow bytew, not recompute it.
TEST(ThresholdOracle, WideStrideSource) {
    std::mt19937 rng(5);
    for (int bits : {4, 8, 24}) {
        for (bool border : {false, true}) {
            DibOwner wide = RandomPicture(bits, 40, 3, rng);
            // The header now claims 17 pixels while each row keeps the stride of 40, so bytew is
            // wider than 17 pixels need.
            wide->pmi->bmiHeader.biWidth = 17; // rows as wide as 40 pixels, holding 17
            // copydib copies row by row into a stride of its own.
            DibOwner oracle(copydib(wide.get()));
            // This check makes sure the copy really has a narrower stride, so that the comparison
            // tests something.
            ASSERT_LT(oracle->bytew, wide->bytew);
            ASSERT_TRUE(border ? DepthDownToAddBorder(wide.get(), 50) : DepthDownTo(wide.get(), 50));
            ASSERT_TRUE(OracleThreshold(oracle.get(), 50, border));
            // Both results are new pictures. Equal bytes mean the conversion read each source row
            // at bytew.
            ExpectSameResult(wide.get(), true, oracle.get(), true,
                             std::to_string(bits) + "-bit wide rows" + (border ? " with border" : ""));
        }
    }
}

} // namespace
