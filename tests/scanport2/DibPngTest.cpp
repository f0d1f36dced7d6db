// The PNG of the image-acquisition layer reads back as the same picture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/brovik.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/scanport2/DibPng.h"

using namespace scanport2;

namespace {

// The pixels follow a fixed pattern for each depth, so any change shows after a round trip. At 8
// bits, (1, 1) gives 20. At 1 bit, the pixels alternate in stripes 3 columns wide and 2 rows high.
// At 24 bits, v is the low byte, (x*3)%256 the middle byte and (y*5)%256 the high byte.
DibOwner Pattern(int w, int h, int bits) {
    dib d{};
    newdib(&d, w, h, bits, nullptr, 0);
    DibOwner owner(d);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = (x * 7 + y * 13) % 256;
            if (bits == 1) v = (x / 3 + y / 2) % 2;
            if (bits == 24) v = v + 256 * ((x * 3) % 256) + 65536 * ((y * 5) % 256);
            setpixel(owner.get(), x, y, v);
        }
    return owner;
}

} // namespace

TEST(DibPng, EveryScanDepthReadsBackIdentical) {
    // A width of 37 is not a multiple of 8, so a 1-bit row ends partway through a byte.
    for (int bits : {1, 8, 24}) {
        SCOPED_TRACE(bits);
        const DibOwner picture = Pattern(37, 11, bits);
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(EncodePng(picture.get(), png));
        DibOwner back;
        // Whether reading succeeded is judged only by back holding a picture afterwards.
        OpenDibFromMemory(back.fill(), png.data(), png.size());
        ASSERT_TRUE(back);
        ASSERT_EQ(dibwidth(back.get()), 37);
        ASSERT_EQ(dibheight(back.get()), 11);
        ASSERT_EQ(dibbitcount(back.get()), bits);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x) ASSERT_EQ(getpixel(back.get(), x, y), getpixel(picture.get(), x, y));
    }
}

TEST(DibPng, NoPictureNoPng) {
    std::vector<std::uint8_t> png{1, 2, 3};
    // An empty dib gives false, and the output, which held three bytes before, comes back empty.
    EXPECT_FALSE(EncodePng(dib{}, png));
    EXPECT_TRUE(png.empty());
}

TEST(DibPng, WritesOnlyAFileThatExistsAndNotThroughALink) {
    char pattern[] = "/tmp/linograph-png-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4};
    // WriteFileBytes does not create a missing file, and it refuses a symbolic link while the
    // link's target keeps its content. An existing file is cut to exactly the bytes written, so
    // its longer old text is gone.
    EXPECT_FALSE(WriteFileBytes(dir + "/missing.png", bytes));
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing.png"));
    { std::ofstream(dir + "/target") << "keep"; }
    std::filesystem::create_symlink(dir + "/target", dir + "/link.png");
    EXPECT_FALSE(WriteFileBytes(dir + "/link.png", bytes));
    { std::ofstream(dir + "/file.png") << "old content that is longer"; }
    EXPECT_TRUE(WriteFileBytes(dir + "/file.png", bytes));
    EXPECT_EQ(std::filesystem::file_size(dir + "/file.png"), 4u);
    std::ifstream target(dir + "/target");
    std::string kept;
    target >> kept;
    EXPECT_EQ(kept, "keep");
    std::filesystem::remove_all(dir);
}

// The PNG states the picture's resolution, and none when it has none.
TEST(DibPng, ResolutionReadsBack) {
    // 11811 and 3937 pixels per metre are 300 and 100 dpi divided by 0.0254 and rounded. 0 means
    // the picture states no resolution, and 0 is expected back.
    for (std::int32_t perMetre : {11811, 3937, 0}) {
        SCOPED_TRACE(perMetre);
        DibOwner picture = Pattern(9, 5, 8);
        picture.get().pmi->bmiHeader.biXPelsPerMeter = perMetre;
        picture.get().pmi->bmiHeader.biYPelsPerMeter = perMetre;
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(EncodePng(picture.get(), png));
        DibOwner back;
        OpenDibFromMemory(back.fill(), png.data(), png.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back.get().pmi->bmiHeader.biXPelsPerMeter, perMetre);
        EXPECT_EQ(back.get().pmi->bmiHeader.biYPelsPerMeter, perMetre);
    }
}
