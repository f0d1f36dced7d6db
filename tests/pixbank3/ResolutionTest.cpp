// The resolution a picture file states, as ImageMagick writes it into each
// format, comes back in the dib header as pixels per metre; files without
// one, or with a resolution of 0 or an absurd one, give 0 (unknown).
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class ResolutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("linograph-resolution-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A small drawing written by ImageMagick's convert with the given options.
    Bytes Convert(const std::string& options, const std::string& name) {
        const std::string path = (folder / name).string();
        const std::string command = "convert -size 40x30 xc:white -fill black -draw 'rectangle 5,5 20,20' " +
                                    options + " '" + path + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::pair<int32_t, int32_t> Read(const Bytes& bytes) {
        DibOwner owner;
        OpenDibFromMemory(owner.fill(), bytes.data(), bytes.size());
        const dib& d = owner.get();
        EXPECT_NE(d.poi, nullptr);
        if (d.pmi == nullptr) return {-1, -1};
        return {d.pmi->bmiHeader.biXPelsPerMeter, d.pmi->bmiHeader.biYPelsPerMeter};
    }

    std::filesystem::path folder;
};

TEST_F(ResolutionTest, EveryFormatThatStoresOneGivesItBack) {
    struct Row {
        const char* options;
        const char* name;
        double x, y; // dots per inch; 0 unknown
    };
    // Pixels per metre are whole numbers (ImageMagick rounds down: 72 dpi
    // becomes 2834 per metre), so the dots per inch come back within 0.05.
    const Row rows[] = {
        {"-units PixelsPerInch -density 300", "a.png", 300, 300},
        {"-units PixelsPerInch -density 300x150 -type Grayscale", "b.png", 300, 150},
        {"-units PixelsPerInch -density 300", "c.tif", 300, 300},
        {"-units PixelsPerCentimeter -density 40 -compress Group4 -type Bilevel", "d.tif", 101.6, 101.6},
        {"-units PixelsPerInch -density 600x400 -type Bilevel -compress LZW", "e.tif", 600, 400},
        {"-units PixelsPerInch -density 300 -quality 90", "f.jpg", 300, 300},
        {"-units PixelsPerCentimeter -density 100", "g.jpg", 254, 254},
        {"-units PixelsPerInch -density 72", "h.bmp", 72, 72},
        {"-units PixelsPerInch -density 300", "i.gif", 0, 0},
        {"-units PixelsPerInch -density 300", "j.pgm", 0, 0},
        {"-units Undefined -density 300", "k.png", 0, 0}, // an aspect ratio only
    };
    for (const Row& row : rows) {
        const auto [x, y] = Read(Convert(row.options, row.name));
        EXPECT_NEAR(x * 0.0254, row.x, 0.05) << row.name;
        EXPECT_NEAR(y * 0.0254, row.y, 0.05) << row.name;
    }
}

TEST_F(ResolutionTest, ZeroOrAbsurdStoredValuesCountAsUnknown) {
    // The pHYs chunk's numbers changed by hand (the CRC is checked by libpng
    // only as a warning for this ancillary chunk, and is mended here anyway).
    Bytes png = Convert("-units PixelsPerInch -density 300", "p.png");
    auto find = [&](const Bytes& b, const char* tag) {
        for (size_t i = 0; i + 4 <= b.size(); ++i)
            if (std::equal(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(i))) return i;
        return size_t(0);
    };
    const size_t phys = find(png, "pHYs");
    ASSERT_GT(phys, 0u);
    auto setBe32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    const uint32_t values[] = {0u, 4000000u /* > 100000 dpi */, 0x80000000u};
    for (uint32_t v : values) {
        Bytes damaged = png;
        setBe32(damaged, phys + 4, v);
        setBe32(damaged, phys + 8, v);
        EXPECT_EQ(Read(damaged), std::make_pair(0, 0)) << v;
    }
    // A BMP saying 0 or a negative resolution.
    Bytes bmp = Convert("-units PixelsPerInch -density 72", "q.bmp");
    for (int32_t v : {0, -2835}) {
        Bytes damaged = bmp;
        for (int k = 0; k < 4; ++k) {
            damaged[38 + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
            damaged[42 + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
        }
        EXPECT_EQ(Read(damaged), std::make_pair(0, 0)) << v;
    }
    // A truncated TIFF directory is no resolution, and no crash.
    Bytes tif = Convert("-units PixelsPerInch -density 300 -compress None", "r.tif");
    Bytes cut(tif.begin(), tif.begin() + 16);
    DibOwner owner;
    OpenDibFromMemory(owner.fill(), cut.data(), cut.size());
    EXPECT_EQ(owner.get().poi, nullptr);
}

} // namespace
