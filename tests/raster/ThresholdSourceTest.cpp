// The picture kept for choosing the threshold again thresholds, at every
// percentage, and counts its grey values exactly as the picture it was made
// from, in at most a byte per pixel.
#include "libs/pixbank3/DibOwner.h"
#include "raster/AutoThreshold.h"
#include "raster/Threshold.h"
#include "raster/ThresholdSource.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Each pixel gives one character, row by row, with no row breaks; this is enough because the
// compared pictures always share a size.
std::string Pixels(const dib& d) {
    std::string s;
    for (int y = 0; y < dibheight(d); ++y)
        for (int x = 0; x < dibwidth(d); ++x) s += getpixel(d, x, y) == 0 ? '#' : '.';
    return s;
}

// A w x h picture of random pixels at depth bits; palettes of random colours.
DibOwner RandomPicture(int w, int h, int bits, unsigned seed) {
    std::mt19937 random(seed);
    DibInfo colours{};
    for (RgbQuad& q : colours.bmiColors) {
        q.rgbRed = static_cast<std::uint8_t>(random());
        q.rgbGreen = static_cast<std::uint8_t>(random());
        q.rgbBlue = static_cast<std::uint8_t>(random());
    }
    DibOwner d;
    // Indexed depths get a table of 2^bits random colours, and 24 bits gets none.
    newdib(d.fill(), w, h, bits, &colours, bits <= 8 ? 1 << bits : 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setpixel(d.get(), x, y, static_cast<std::int32_t>(random() & (bits == 24 ? 0xFFFFFF : (1u << bits) - 1)));
    return d;
}

TEST(ThresholdSourceTest, ThresholdsAndCountsAsThePictureItComesFrom) {
    for (const int bits : {24, 8, 4, 1}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const DibOwner picture = RandomPicture(37, 23, bits, 7u + static_cast<unsigned>(bits));
        // A snapshot of the pixels and the depth, taken before ThresholdSource runs, shows whether
        // the picture is left as it was.
        const std::string before = Pixels(picture.get()) + std::to_string(dibbitcount(picture.get()));
        const DibOwner source(ThresholdSource(picture.get()));
        ASSERT_NE(source.get().poi, nullptr);
        EXPECT_EQ(Pixels(picture.get()) + std::to_string(dibbitcount(picture.get())), before) << "left as it was";
        EXPECT_LE(dibbitcount(source.get()), 8);
        EXPECT_EQ(GreyHistogram(source.get()), GreyHistogram(picture.get()));
        // Every percentage from 1 to 99 is checked, both with and without a border. Fresh copies
        // each time make every conversion start from the unchanged pictures.
        for (int percent = 1; percent <= 99; ++percent) {
            DibOwner a(copydib(picture.get())), b(copydib(source.get()));
            DepthDownToAddBorder(a.get(), percent);
            DepthDownToAddBorder(b.get(), percent);
            ASSERT_EQ(Pixels(b.get()), Pixels(a.get())) << percent << " %";
            DibOwner c(copydib(picture.get())), e(copydib(source.get()));
            DepthDownTo(c.get(), percent);
            DepthDownTo(e.get(), percent);
            ASSERT_EQ(Pixels(e.get()), Pixels(c.get())) << percent << " %";
        }
    }
}

TEST(ThresholdSourceTest, NoPictureGivesNone) {
    // An empty dib must give a source with no pixels.
    const DibOwner none(ThresholdSource(dib{}));
    EXPECT_EQ(none.get().poi, nullptr);
}

} // namespace
