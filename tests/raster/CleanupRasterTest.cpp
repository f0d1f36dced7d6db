// Speck removal and the automatic threshold.
#include "libs/pixbank3/DibOwner.h"
#include "raster/AutoThreshold.h"
#include "raster/DustRemoval.h"
#include "raster/Threshold.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Art = std::vector<std::string>;

// '#' ink (0), '.' paper (1), as a 1-bit picture.
DibOwner TwoColour(const Art& art) {
    // The width comes from the first row, so every row is expected to be as long as the first; '#'
    // becomes pixel value 0 and any other character becomes 1.
    const int h = static_cast<int>(art.size()), w = static_cast<int>(art[0].size());
    DibOwner d;
    // The picture is made at one bit per pixel with no colour table passed (nullptr, 0), and then
    // set pixel by pixel.
    newdib(d.fill(), w, h, 1, nullptr, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) setpixel(d.get(), x, y, art[y][x] == '#' ? 0 : 1);
    return d;
}

// This undoes TwoColour: pixel value 0 reads as '#' and any other value as '.', so a two-colour
// picture turns back into the art it came from.
Art ToArt(const dib& d) {
    Art art(static_cast<std::size_t>(dibheight(d)), std::string(static_cast<std::size_t>(dibwidth(d)), '.'));
    for (int y = 0; y < dibheight(d); ++y)
        for (int x = 0; x < dibwidth(d); ++x)
            if (getpixel(d, x, y) == 0) art[y][x] = '#';
    return art;
}

// Each row gives an area, a picture and the expected result. Ink components smaller than the area
// become paper, and enclosed paper components smaller than the area become ink. In the first row
// the two-pixel speck is smaller than 3 and goes, while the three-pixel corner stays.
TEST(DespeckleTest, ComponentsBelowTheAreaGoAndThoseOfTheAreaStay) {
    struct Row {
        const char* name;
        int area;
        Art in, out;
    };
    // In the hole row, the holes of 2 and 1 pixels are smaller than 3 and fill, while the hole of
    // 3 stays. In the last row, the one-pixel speck goes first, and its place joins the 3x3 hole,
    // whose 9 pixels are not fewer than 4, so the hole stays.
    const Row rows[] = {
        {"a speck of area - 1 goes, one of area stays", 3,
         {"..........",
          ".#.....##.",
          ".#......#.",
          ".........."},
         {"..........",
          ".......##.",
          "........#.",
          "..........",}},
        {"diagonal neighbours are one ink component", 3,
         {"........",
          ".#......",
          "..#.....",
          "...#....",
          "........"},
         {"........",
          ".#......",
          "..#.....",
          "...#....",
          "........"}},
        {"a hole of area - 1 is filled, one of area stays", 3,
         {"##########",
          "#..###...#",
          "##########",
          "#.########",
          "##########"},
         {"##########",
          "######...#",
          "##########",
          "##########",
          "##########"}},
        {"paper touching diagonally is two holes (4-connected)", 2,
         {"######",
          "#.####",
          "##.###",
          "######"},
         {"######",
          "######",
          "######",
          "######"}},
        {"paper at the picture's edge is no hole", 5,
         {".#####",
          "######",
          "####..",
          "######"},
         {".#####",
          "######",
          "####..",
          "######"}},
        {"area 1 changes nothing", 1,
         {"..", ".#"},
         {"..", ".#"}},
        {"a removed speck's place is paper of the surrounding hole, filled with it when small", 4,
         {"#####",
          "#...#",
          "#.#.#",
          "#...#",
          "#####"},
         {"#####",
          "#...#",
          "#...#",
          "#...#",
          "#####"}},
    };
    for (const Row& row : rows) {
        DibOwner d = TwoColour(row.in);
        // Despeckle changes the picture in place and reports success; the assert stops this row
        // before a failed run is compared.
        ASSERT_TRUE(Despeckle(d.get(), row.area));
        EXPECT_EQ(ToArt(d.get()), row.out) << row.name;
    }
}

// The straightforward form: flood fill per pixel.
Art DespeckleOracle(Art art, int area) {
    const int h = static_cast<int>(art.size()), w = static_cast<int>(art[0].size());
    // Pass 0 removes ink before pass 1 fills holes. Because of this order, the paper left by a
    // removed speck counts toward the hole around it, as the last table row expects.
    for (int pass = 0; pass < 2; ++pass) {
        const char value = pass == 0 ? '#' : '.';
        // The seen marks are made anew for each pass, because pass 1 walks the picture after pass
        // 0 has changed it.
        std::vector<int> seen(static_cast<std::size_t>(w * h), 0);
        for (int y0 = 0; y0 < h; ++y0)
            for (int x0 = 0; x0 < w; ++x0) {
                // Each unvisited pixel of the pass's value starts one component. Marking a pixel
                // when it is pushed keeps it on the stack at most once.
                if (art[y0][x0] != value || seen[y0 * w + x0]) continue;
                std::vector<std::pair<int, int>> stack{{x0, y0}}, component;
                seen[y0 * w + x0] = 1;
                bool edge = false;
                while (!stack.empty()) {
                    auto [x, y] = stack.back();
                    stack.pop_back();
                    component.push_back({x, y});
                    // This records whether any pixel of the component lies on the picture's
                    // border; only holes use the mark.
                    edge |= x == 0 || y == 0 || x == w - 1 || y == h - 1;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            // Ink takes all 8 neighbours, but paper in pass 1 skips the diagonals.
                            // Two paper pixels meeting only at a corner are therefore two holes of
                            // 1 pixel each, and at area 2 both fill.
                            if ((dx == 0 && dy == 0) || (pass == 1 && dx != 0 && dy != 0)) continue;
                            const int nx = x + dx, ny = y + dy;
                            if (nx < 0 || ny < 0 || nx >= w || ny >= h || art[ny][nx] != value || seen[ny * w + nx])
                                continue;
                            seen[ny * w + nx] = 1;
                            stack.push_back({nx, ny});
                        }
                }
                // A component flips when it is smaller than the area: ink becomes paper, and paper
                // becomes ink unless it touches the border. With area 1 nothing flips, since no
                // component has fewer than 1 pixel.
                if (static_cast<int>(component.size()) < area && !(pass == 1 && edge))
                    for (auto [x, y] : component) art[y][x] = pass == 0 ? '.' : '#';
            }
    }
    return art;
}

TEST(DespeckleTest, AgreesWithAFloodFillOnNoisyPictures) {
    // The fixed seed makes every round, and any failing one, the same on each run.
    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        // Widths run from 7 to 76 and heights from 3 to 42. The ink density runs from 20 to 79
        // percent.
        const int w = 7 + static_cast<int>(random() % 70), h = 3 + static_cast<int>(random() % 40);
        const int density = 20 + static_cast<int>(random() % 60);
        Art art(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
        for (auto& line : art)
            for (char& c : line) c = static_cast<int>(random() % 100) < density ? '#' : '.';
        // The area runs from 1 to 12, so some rounds check that area 1 leaves the picture
        // unchanged.
        const int area = 1 + static_cast<int>(random() % 12);
        DibOwner d = TwoColour(art);
        ASSERT_TRUE(Despeckle(d.get(), area));
        EXPECT_EQ(ToArt(d.get()), DespeckleOracle(art, area)) << "round " << round << " area " << area;
    }
}

TEST(AutoThresholdTest, OtsuSplitsABimodalHistogramBetweenItsPeaks) {
    std::array<std::uint64_t, 256> histogram{};
    // Ink around 40, paper around 200, the paper five times as frequent.
    for (int g = 30; g <= 50; ++g) histogram[g] = 100;
    for (int g = 185; g <= 215; ++g) histogram[g] = 500;
    const int t = OtsuThreshold(histogram);
    // The threshold must lie past the last ink grey (50) and no further than the first paper grey
    // (185). The near-check then pins it to (51 + 185) / 2 = 118, within 1.
    EXPECT_GT(t, 50);
    EXPECT_LE(t, 185);
    // An empty gap between the classes: its middle.
    EXPECT_NEAR(t, (51 + 185) / 2, 1);

    // Two overlapping classes: the textbook threshold of the mixture lies
    // between the means, nearer the narrow class.
    std::array<std::uint64_t, 256> mixed{};
    for (int g = 0; g < 256; ++g) {
        // The narrow class is centred at 70 and the wider, four-times-heavier class at 170. The
        // cast truncates, so the far tails count as zero. The accepted window from 91 to 139 lies
        // between the two centres.
        mixed[g] = static_cast<std::uint64_t>(1000 * std::exp(-(g - 70) * (g - 70) / 200.0) +
                                              4000 * std::exp(-(g - 170) * (g - 170) / 800.0));
    }
    const int m = OtsuThreshold(mixed);
    EXPECT_GT(m, 90);
    EXPECT_LT(m, 140);

    std::array<std::uint64_t, 256> single{};
    // A histogram with a single grey gives 0. ThresholdPercentFor(0) gives 50, the same percentage
    // the flat picture at the end of the file expects.
    single[128] = 1000;
    EXPECT_EQ(OtsuThreshold(single), 0);
    EXPECT_EQ(ThresholdPercentFor(0), 50);
    // The percentage whose threshold value lies nearest.
    // (99 % is 252, the highest the spin box reaches.)
    for (int t2 : {2, 60, 127, 128, 200, 252})
        EXPECT_LE(std::abs(ThresholdValue(ThresholdPercentFor(t2)) - t2), 2) << t2;
}

TEST(AutoThresholdTest, CountsEveryPixelOfAnEightBitPicture) {
    // Long runs of one value that change (eight equal bytes are counted
    // apart from the others), mixed bytes, and widths that leave a rest
    // after the last block of eight.
    struct Row {
        const char* name;
        int w, h;
        int (*grey)(int x, int y, std::mt19937& random);
    };
    // Widths 70, 61 and 133 leave 6, 5 and 5 pixels after their last block of eight. Width 64
    // leaves none, and width 1 is narrower than a block.
    const Row rows[] = {
        {"runs of paper and ink", 70, 9, [](int x, int y, std::mt19937&) { return (x / 11 + y) % 3 == 0 ? 40 : 250; }},
        {"noise", 61, 7, [](int, int, std::mt19937& random) { return static_cast<int>(random() % 256); }},
        {"paper with specks", 133, 5,
         [](int, int, std::mt19937& random) { return random() % 17 == 0 ? static_cast<int>(random() % 256) : 0; }},
        {"one column", 1, 12, [](int, int y, std::mt19937&) { return y * 20; }},
        {"blocks of eight, each another grey", 64, 3, [](int x, int y, std::mt19937&) { return x / 8 + 10 * y; }},
    };
    std::mt19937 random(5);
    for (const Row& row : rows) {
        DibOwner d;
        newdib(d.fill(), row.w, row.h, 8, nullptr, 0);
        std::array<std::uint64_t, 256> expected{};
        for (int y = 0; y < row.h; ++y)
            for (int x = 0; x < row.w; ++x) {
                const int grey = row.grey(x, y, random);
                setpixel(d.get(), x, y, grey);
                ++expected[grey]; // the grey ramp of a new picture: index = grey
            }
        // The whole arrays are compared, so a pixel counted twice or missed, in a block or in the
        // rest, shows as a mismatch.
        EXPECT_EQ(GreyHistogram(d.get()), expected) << row.name;
    }
}

TEST(AutoThresholdTest, ReadsTheGreyValuesTheThresholdCompares) {
    // Faint pencil (grey 170) on grey paper (grey 225): the 50 % threshold
    // (127) loses the pencil, the automatic one keeps it.
    for (int bits : {8, 24}) {
        DibOwner d;
        newdib(d.fill(), 40, 20, bits, nullptr, 0);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                // Pencil forms a cross along row 10 and column 20, which is 40 + 20 - 1 = 59
                // pixels of 800; all the others are paper.
                const int grey = (y == 10 || x == 20) ? 170 : 225;
                // For 24 bits, the grey is repeated in each of the three bytes, so both depths
                // hold the same greys.
                setpixel(d.get(), x, y, bits == 8 ? grey : grey * 0x010101);
            }
        const int percent = AutoThresholdPercent(d.get());
        const int t = ThresholdValue(percent);
        // The threshold must lie above the pencil's 170 and no higher than the paper's 225.
        EXPECT_GT(t, 170) << bits;
        EXPECT_LE(t, 225) << bits;
        // The picture is reduced in place at the chosen percentage. Pixel (5, 10) lies on the
        // pencil row and must read as ink (0), and (5, 5) must read as paper (1).
        ASSERT_TRUE(DepthDownTo(d.get(), percent));
        EXPECT_EQ(getpixel(d.get(), 5, 10), 0) << bits;
        EXPECT_EQ(getpixel(d.get(), 5, 5), 1) << bits;
    }
    // A picture of one grey: 50 %.
    DibOwner flat;
    // No pixel is set, so the picture is taken to hold a single grey.
    newdib(flat.fill(), 8, 8, 8, nullptr, 0);
    EXPECT_EQ(AutoThresholdPercent(flat.get()), 50);
}

} // namespace
