// The dib record: allocation, pixel access, release and copy.
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A record with every field zero: no header, no pixels and no handles, which the tests below use
// as "no picture".
dib emptyDib() {
    dib d;
    std::memset(&d, 0, sizeof d);
    return d;
}

// One row of the layout table: expectedBytew is the row width in bytes rounded up to a multiple of
// 4, and colors is the palette length (2^bits up to 8 bits, 0 above that).
struct DepthCase {
    int bits;
    int width;
    int expectedBytew;
    int colors;
    int32_t value; // a value that uses every bit of the depth
};

class NewDibDepths : public ::testing::TestWithParam<DepthCase> {};

TEST_P(NewDibDepths, LayoutAndPixelsRoundTrip) {
    const DepthCase c = GetParam();
    DibOwner owner;
    newdib(owner.fill(), c.width, 3, c.bits, nullptr, 0);
    dib& d = owner.get();
    ASSERT_NE(d.poi, nullptr);
    EXPECT_NE(d.poih, 0u);
    EXPECT_NE(d.pmih, 0u);
    EXPECT_EQ(d.bytew, c.expectedBytew);
    EXPECT_EQ(d.bytew % 4, 0);
    EXPECT_EQ(dibwidth(d), c.width);
    EXPECT_EQ(dibheight(d), 3);
    EXPECT_EQ(dibbitcount(d), c.bits);
    EXPECT_EQ(d.pal.num, c.colors);
    // The palette is held twice, in pal and in the header's bmiColors, and the two copies must
    // agree.
    for (int i = 0; i < c.colors; ++i) {
        EXPECT_EQ(d.pal.rgb0[i].peRed, d.pmi->bmiColors[i].rgbRed) << i;
        EXPECT_EQ(d.pal.rgb0[i].peBlue, d.pmi->bmiColors[i].rgbBlue) << i;
    }
    // Zero-filled, then one pixel at the right edge of the top row is set.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(getpixel(d, x, y), 0);
    // The last pixel of a row tests the final, possibly partial byte, which sits just before the
    // padding.
    setpixel(d, c.width - 1, 0, c.value);
    EXPECT_EQ(getpixel(d, c.width - 1, 0), c.value);
    EXPECT_EQ(getpixel(d, c.width - 2, 0), 0);
    EXPECT_EQ(getpixel(d, c.width - 1, 1), 0);
    // The top row is the last row stored.
    const uint8_t* top = d.poi + 2 * d.bytew;
    bool anySet = false;
    for (int i = 0; i < d.bytew; ++i)
        anySet = anySet || top[i] != 0;
    EXPECT_TRUE(anySet);
    EXPECT_EQ(dibrow(&d, 0), top);
}

// Worked rows: 1 bit × 33 pixels is 33 bits, so 5 bytes, padded to 8; 24 bits × 5 pixels is 15
// bytes, padded to 16; 32 bits × 2 pixels is exactly 8.
INSTANTIATE_TEST_SUITE_P(Depths, NewDibDepths,
                         ::testing::Values(DepthCase{1, 33, 8, 2, 1}, DepthCase{2, 17, 8, 4, 3},
                                           DepthCase{4, 9, 8, 16, 15}, DepthCase{8, 5, 8, 256, 255},
                                           DepthCase{16, 3, 8, 0, 0xFFFF},
                                           DepthCase{24, 5, 16, 0, 0xFF0000},
                                           DepthCase{32, 2, 8, 0, 0x123456}));

TEST(DibPixels, BitOrderAndColourLayout) {
    DibOwner one;
    newdib(one.fill(), 16, 1, 1, nullptr, 0);
    // At 1 bit, pixel 0 is the top bit of byte 0 (0x80), and pixel 9 is the second bit of byte 1
    // (0x40).
    setpixel(one.get(), 0, 0, 1);
    setpixel(one.get(), 9, 0, 1);
    EXPECT_EQ(one->poi[0], 0x80);
    EXPECT_EQ(one->poi[1], 0x40);

    DibOwner four;
    newdib(four.fill(), 2, 1, 4, nullptr, 0);
    // At 4 bits, the left pixel takes the high nibble: 0xA then 0x3 gives 0xA3.
    setpixel(four.get(), 0, 0, 0xA);
    setpixel(four.get(), 1, 0, 0x3);
    EXPECT_EQ(four->poi[0], 0xA3);

    DibOwner rgb;
    newdib(rgb.fill(), 1, 1, 24, nullptr, 0);
    setpixel(rgb.get(), 0, 0, 0x112233); // red 0x33, green 0x22, blue 0x11
    // At 24 bits, the value's low byte is stored first.
    EXPECT_EQ(rgb->poi[0], 0x11);
    EXPECT_EQ(rgb->poi[1], 0x22);
    EXPECT_EQ(rgb->poi[2], 0x33);
}

TEST(DibPixels, OutsideThePictureAndWithoutOne) {
    DibOwner owner;
    newdib(owner.fill(), 4, 4, 8, nullptr, 0);
    // Coordinates one past either edge and negative ones are out of range: getpixel returns -1 and
    // setpixel writes nothing.
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 4}};
    for (const auto& p : outside) {
        setpixel(owner.get(), p[0], p[1], 7); // must not write anywhere
        EXPECT_EQ(getpixel(owner.get(), p[0], p[1]), -1);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(getpixel(owner.get(), x, y), 0);
    // With no picture, getpixel also gives -1, and setpixel must return without touching memory.
    const dib none = emptyDib();
    EXPECT_EQ(getpixel(none, 0, 0), -1);
    setpixel(none, 0, 0, 1);
}

TEST(DibPalette, DefaultsAndSource) {
    DibOwner bw;
    newdib(bw.fill(), 1, 1, 1, nullptr, 0);
    // The default 1-bit palette is black, then white.
    EXPECT_EQ(bw->pal.rgb0[0].peRed, 0);
    EXPECT_EQ(bw->pal.rgb0[1].peGreen, 255);

    DibOwner grey;
    newdib(grey.fill(), 1, 1, 8, nullptr, 0);
    // The default 8-bit palette is a grey ramp, with entry i equal to i in each channel.
    EXPECT_EQ(grey->pmi->bmiColors[128].rgbRed, 128);
    EXPECT_EQ(grey->pmi->bmiColors[255].rgbBlue, 255);

    DibInfo src;
    std::memset(&src, 0, sizeof src);
    src.bmiColors[0] = RgbQuad{10, 20, 30, 0};
    src.bmiColors[1] = RgbQuad{40, 50, 60, 0};
    DibOwner taken;
    newdib(taken.fill(), 1, 1, 8, &src, 1); // only the first entry is taken
    EXPECT_EQ(taken->pmi->bmiColors[0].rgbBlue, 10);
    // RgbQuad runs blue, green, red, so the 30 given third becomes pal's red.
    EXPECT_EQ(taken->pal.rgb0[0].peRed, 30);
    EXPECT_EQ(taken->pmi->bmiColors[1].rgbRed, 1); // the grey ramp stays behind it
}

TEST(NewDib, RefusedSizesHoldNothing) {
    struct Bad {
        int32_t w, h, bits;
    };
    // The refused cases are zero or negative sizes, the unsupported depths 3 and 0, and sizes too
    // large to hold; 100000 × 100000 at 24 bits is 3×10^10 bytes.
    const Bad cases[] = {{0, 5, 8},         {5, 0, 8},         {-3, 5, 8},       {5, 5, 3},
                         {5, 5, 0},         {100000, 100000, 24}, {0x7FFFFFFF, 2, 24},
                         {0x7FFFFFFF, 0x7FFFFFFF, 1}};
    for (const Bad& b : cases) {
        dib d;
        // Filling the record with 0xAB first shows that newdib clears every handle even when it
        // refuses.
        std::memset(&d, 0xAB, sizeof d);
        newdib(&d, b.w, b.h, b.bits, nullptr, 0);
        EXPECT_EQ(d.poi, nullptr) << b.w << "x" << b.h << "x" << b.bits;
        EXPECT_EQ(d.poih, 0u);
        EXPECT_EQ(d.pmih, 0u);
        EXPECT_EQ(d.pmi, nullptr);
    }
}

TEST(NewDib, LoweredBlockLimit) {
    // The limit is set to 40 bytes: 10 rows of 4 bytes fit exactly, while 11 rows make 44 and are
    // refused; the call returns the previous limit.
    const size_t old = PixBankSetMaxBlock(4 * 10);
    dib fits, over;
    newdib(&fits, 4, 10, 8, nullptr, 0);
    newdib(&over, 4, 11, 8, nullptr, 0);
    PixBankSetMaxBlock(0);
    EXPECT_EQ(old, PIXBANK_MAX_BLOCK);
    EXPECT_NE(fits.poi, nullptr);
    EXPECT_EQ(over.poi, nullptr);
    // Only fits holds memory, since over was refused.
    deldib(fits);
}

TEST(FreeDib, EmptyPictureWithHeaderBlockIsLeftAlone) {
    dib d = emptyDib();
    int marker = 0;
    // With poi null, freedib must leave even the header block alone.
    d.pmih = reinterpret_cast<uintptr_t>(&marker); // would crash if freed
    d.pmi = reinterpret_cast<DibInfo*>(&marker);
    freedib(&d);
    EXPECT_EQ(d.pmih, reinterpret_cast<uintptr_t>(&marker));
    EXPECT_EQ(d.pmi, reinterpret_cast<DibInfo*>(&marker));
}

// When header and pixels share one block, pmih equals poih, and freedib must free that block only
// once.
TEST(FreeDib, SharedBlockIsFreedOnceAndFieldsCleared) {
    // Header and pixels in one block, as another library may deliver them.
    const size_t bytes = sizeof(DibInfo) + 8;
    auto* block = static_cast<uint8_t*>(std::calloc(1, bytes));
    dib d = emptyDib();
    d.pmi = reinterpret_cast<DibInfo*>(block);
    d.pmi->bmiHeader.biWidth = 2;
    d.pmi->bmiHeader.biHeight = 2;
    d.pmi->bmiHeader.biBitCount = 8;
    d.poi = block + sizeof(DibInfo);
    d.bytew = 4;
    d.pmih = d.poih = reinterpret_cast<uintptr_t>(block);
    d.zoom = 7;
    freedib(&d); // a double free shows under AddressSanitizer
    EXPECT_EQ(d.poi, nullptr);
    EXPECT_EQ(d.pmi, nullptr);
    EXPECT_EQ(d.poih, 0u);
    EXPECT_EQ(d.pmih, 0u);
    // freedib clears only the pointers and handles; other fields such as zoom keep their value.
    EXPECT_EQ(d.zoom, 7);
}

TEST(DibHelpers, NullHeader) {
    const dib d = emptyDib();
    EXPECT_EQ(dibwidth(d), 0);
    EXPECT_EQ(dibheight(d), 0);
    EXPECT_EQ(dibbitcount(d), 0);
    // With no header, width, height and depth read as 0, and the colour count as 1.
    EXPECT_EQ(dibcolorcount(d), 1);
}

TEST(CopyDib, EmptyRecordGivesEmptyRecord) {
    const dib copy = copydib(emptyDib());
    EXPECT_EQ(copy.poi, nullptr);
    EXPECT_EQ(copy.pmih, 0u);
    EXPECT_EQ(copy.poih, 0u);
}

TEST(CopyDib, IndependentCopyWithPalette) {
    struct Case {
        int bits;
        int paletteEntries; // entries expected to be carried over
    };
    for (const Case c : {Case{1, 2}, Case{4, 16}, Case{8, 256}, Case{24, 0}}) {
        DibOwner src;
        newdib(src.fill(), 7, 5, c.bits, nullptr, 0);
        for (int i = 0; i < c.paletteEntries; ++i) {
            src->pmi->bmiColors[i] = RgbQuad{static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 77, 0};
        }
        // The value uses every bit of the depth, for example 15 at 4 bits.
        const int32_t value = c.bits == 24 ? 0x00FF80 : (1 << c.bits) - 1;
        setpixel(src.get(), 6, 0, value);
        setpixel(src.get(), 0, 4, value);
        DibOwner copy(copydib(src.get()));
        ASSERT_NE(copy->poi, nullptr) << c.bits;
        EXPECT_NE(copy->poi, src->poi);
        EXPECT_EQ(dibbitcount(copy.get()), c.bits);
        EXPECT_EQ(getpixel(copy.get(), 6, 0), value);
        EXPECT_EQ(getpixel(copy.get(), 0, 4), value);
        EXPECT_EQ(getpixel(copy.get(), 3, 2), 0);
        for (int i = 0; i < c.paletteEntries; ++i) {
            EXPECT_EQ(copy->pmi->bmiColors[i].rgbBlue, 255 - i) << c.bits << " entry " << i;
            EXPECT_EQ(copy->pal.rgb0[i].peBlue, 255 - i) << c.bits << " entry " << i;
        }
        // Writing to the copy must leave the source's pixel at 0, which shows the two do not share
        // pixels.
        setpixel(copy.get(), 3, 2, value);
        EXPECT_EQ(getpixel(src.get(), 3, 2), 0);
    }
}

TEST(DibOwnerTest, ReleaseAndMove) {
    DibOwner a;
    newdib(a.fill(), 3, 3, 8, nullptr, 0);
    ASSERT_TRUE(a);
    DibOwner b(std::move(a));
    // A moved-from owner is empty; after release the caller owns the record and must free it.
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    dib raw = b.release();
    EXPECT_FALSE(b);
    ASSERT_NE(raw.poi, nullptr);
    freedib(&raw);
    EXPECT_EQ(raw.poi, nullptr);
}

} // namespace
