// The adaptive threshold keeps the ink and no paper of pictures whose paper
// is not evenly lit, row by row as on the whole picture; the page's skew is
// found to within 0.05 degree.
#include "raster/AdaptiveThreshold.h"
#include "libs/pixbank3/DibOwner.h"
#include "raster/Skew.h"
#include "raster/Threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The ink of a small drawing: a frame, level and upright lines of widths 1
// to 3, a box, a slanted line and a ring. y downward.
bool DrawingInk(int x, int y, int w, int h) {
    const auto within = [](int v, int lo, int hi) { return v >= lo && v < hi; };
    if ((within(x, 6, 9) || within(x, w - 9, w - 6)) && within(y, 6, h - 6))
        return true;
    if ((within(y, 6, 9) || within(y, h - 9, h - 6)) && within(x, 6, w - 6))
        return true;
    if (y == 40 && within(x, 20, w - 20))
        return true;
    if (within(y, 70, 72) && within(x, 30, w / 2))
        return true;
    if (within(x, 120, 123) && within(y, 20, h - 20))
        return true;
    if ((x == 150 || x == 200) && within(y, 100, 150))
        return true;
    if ((y == 100 || y == 149) && within(x, 150, 201))
        return true;
    if (within(x, 20, 100) && std::abs((y - 90) - (x - 20) / 2) <= 1)
        return true;
    const double r = std::hypot(x - 60.0, y - 130.0);
    return r >= 18 && r < 20.5;
}

// How a case lights the page at (x, y): 1 full light.
using Light = std::function<double(int x, int y, int w, int h)>;

struct LitCase {
    const char *name;
    Light light;
    double ink;  // the ink's reflectance against the paper's
    bool colour; // blue ink on cream paper, 24-bit
};

double Gradient(int x, int, int w, int) { return 1.0 - (1.0 - 120.0 / 235.0) * x / (w - 1); }
double Shadow(int, int y, int, int h) {
    // A band across the page at 55 %, its edges softened over 12 pixels.
    const double inside = 1 / (1 + std::exp(-(h / 5.0 - std::abs(y - h / 2.0)) / 3.0));
    return 1.0 - 0.45 * inside;
}
double Vignette(int x, int y, int w, int h) {
    const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
    return 1.0 - 0.25 * (dx * dx + dy * dy); // corners at half the light
}

const LitCase kLitCases[] = {
    {"gradient to paper grey 120", Gradient, 0.12, false},
    {"shadow band", Shadow, 0.12, false},
    {"vignette", Vignette, 0.12, false},
    {"pencil on a gradient", Gradient, 0.55, false},
    {"blue ink on cream paper, gradient", Gradient, 0.12, true},
};

// The picture of the drawing as lit; paper 235 in full light.
DibOwner LitPicture(const LitCase &c, int w, int h) {
    DibOwner d;
    newdib(d.fill(), w, h, c.colour ? 24 : 8, nullptr, 0);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-3, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double level = 235 * c.light(x, y, w, h);
            const bool ink = DrawingInk(x, y, w, h);
            const auto clip = [](double v) {
                return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
            };
            if (c.colour) {
                // Cream paper (R, G, B) = (1, 0.96, 0.8); blue ink (0.15, 0.25, 0.7).
                const double r = ink ? 0.15 : 1.0, g = ink ? 0.25 : 0.96, b = ink ? 0.7 : 0.8;
                const int n = noise(random);
                setpixel(d.get(), x, y,
                         (clip(level * r + n) << 16) | (clip(level * g + n) << 8) | clip(level * b + n));
            } else {
                setpixel(d.get(), x, y, clip(level * (ink ? c.ink : 1.0) + noise(random)));
            }
        }
    return d;
}

struct Tally {
    int inkKept = 0, inkLost = 0, paperAsInk = 0;
};

Tally Compare(const dib &two, int border, int w, int h) {
    Tally t;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool ink = getpixel(two, x + border, y + border) == 0;
            if (DrawingInk(x, y, w, h))
                (ink ? t.inkKept : t.inkLost)++;
            else if (ink)
                t.paperAsInk++;
        }
    return t;
}

TEST(AdaptiveThreshold, KeepsTheInkAndNoPaperWhereTheLightFalls) {
    const int w = 240, h = 180;
    for (const LitCase &c : kLitCases) {
        SCOPED_TRACE(c.name);
        DibOwner picture = LitPicture(c, w, h);
        DibOwner fixed(copydib(picture.get()));
        ASSERT_TRUE(AdaptiveDepthDown(picture.get(), false));
        ASSERT_EQ(dibbitcount(picture.get()), 1);
        ASSERT_EQ(dibwidth(picture.get()), w);
        ASSERT_EQ(dibheight(picture.get()), h);
        const Tally t = Compare(picture.get(), 0, w, h);
        EXPECT_EQ(t.inkLost, 0) << "of " << t.inkKept + t.inkLost << " ink pixels";
        EXPECT_EQ(t.paperAsInk, 0);
        // The one threshold for the whole page gets it wrong somewhere: the
        // dark paper becomes ink, or the faint ink paper.
        ASSERT_TRUE(DepthDownTo(fixed.get(), 50));
        const Tally global = Compare(fixed.get(), 0, w, h);
        EXPECT_GT(global.inkLost + global.paperAsInk, 100);
    }
}

TEST(AdaptiveThreshold, LeavesAPictureOfOtherDepthsAsItIs) {
    DibOwner bilevel;
    newdib(bilevel.fill(), 20, 10, 1, nullptr, 0);
    EXPECT_FALSE(AdaptiveDepthDown(bilevel.get(), true));
    EXPECT_EQ(dibwidth(bilevel.get()), 20);
    dib none{};
    EXPECT_FALSE(AdaptiveDepthDown(none, false));
}

// The row-by-row threshold of a reading: the rows handed on one at a time
// give the picture made whole, bit for bit, and each row is complete when
// RowsDone says so (its bits are final then).
TEST(AdaptiveThreshold, RowsHandedOnGiveThePictureMadeWhole) {
    struct Size {
        int w, h, bits;
    };
    const Size sizes[] = {{240, 180, 8}, {240, 180, 24}, {1, 1, 8},     {7, 15, 8},  {33, 16, 24},
                          {33, 17, 4},   {100, 113, 8},  {17, 200, 24}, {300, 33, 4}};
    for (const Size &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + ", " + std::to_string(s.bits) +
                     " bits");
        DibOwner picture;
        newdib(picture.fill(), s.w, s.h, s.bits, nullptr, 0);
        std::mt19937 random(static_cast<unsigned>(s.w * 31 + s.h));
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const int paper = 255 - (x + y) * 100 / (s.w + s.h);
                const int v = DrawingInk(x, y, s.w, s.h) || random() % 50 == 0 ? paper / 4 : paper;
                setpixel(picture.get(), x, y,
                         s.bits == 24  ? (v << 16) | (v << 8) | (v * 9 / 10)
                         : s.bits == 4 ? v / 16
                                       : v);
            }
        DibOwner whole(copydib(picture.get()));
        ASSERT_TRUE(AdaptiveDepthDown(whole.get(), true));

        RowThreshold rows(50, true);
        const DibRowSink *sink = rows.Sink();
        ASSERT_EQ(sink->begin(sink->context, s.w, s.h, s.bits), 1);
        DibOwner row;
        newdib(row.fill(), s.w, 1, s.bits, picture.get().pmi, s.bits <= 8 ? 1 << s.bits : 0);
        std::vector<std::string> seen(static_cast<std::size_t>(s.h));
        const auto rowBits = [&](const dib &d, int y) {
            return std::string(reinterpret_cast<const char *>(dibrow(&d, y)), (s.w + 2 + 7) / 8);
        };
        std::int32_t done = 0;
        for (int y = 0; y < s.h; ++y) {
            std::memcpy(dibrow(&row.get(), 0), dibrow(&picture.get(), y),
                        static_cast<std::size_t>(row.get().bytew));
            sink->row(sink->context, &row.get(), y);
            ASSERT_GE(rows.RowsDone(), done);
            for (; done < rows.RowsDone(); ++done)
                seen[static_cast<std::size_t>(done)] = rowBits(rows.TwoColour(), done + 1);
        }
        EXPECT_EQ(rows.RowsDone(), s.h);
        dib out{};
        newdib(&out, s.w, 1, s.bits, nullptr, 0);
        ASSERT_TRUE(rows.Into(out));
        DibOwner streamed(out);
        ASSERT_EQ(dibwidth(streamed.get()), s.w + 2);
        ASSERT_EQ(dibheight(streamed.get()), s.h + 2);
        for (int y = 0; y < s.h + 2; ++y)
            ASSERT_EQ(rowBits(streamed.get(), y), rowBits(whole.get(), y)) << "row " << y;
        for (int y = 0; y < s.h; ++y)
            ASSERT_EQ(seen[static_cast<std::size_t>(y)], rowBits(whole.get(), y + 1))
                << "row " << y << " when done";
    }
}

// A 1-bit drawing of level and upright lines (and a ring, and words of short
// strokes) turned counter-clockwise by degrees about the picture's centre.
DibOwner TurnedDrawing(int w, int h, double degrees) {
    DibOwner d;
    newdib(d.fill(), w, h, 1, nullptr, 0);
    const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Back to the drawing's own place (y upward for the turn).
            const double px = x + 0.5 - w / 2.0, py = -(y + 0.5 - h / 2.0);
            const double ux = px * c + py * s, uy = -px * s + py * c;
            const int dx = static_cast<int>(std::floor(ux + w / 2.0)),
                      dy = static_cast<int>(std::floor(h / 2.0 - uy));
            const bool ink = DrawingInk(dx, dy, w, h) ||
                             (dy > h - 60 && dy < h - 45 && dx > 40 && dx < w - 200 && (dx / 3) % 4 == 0);
            setpixel(d.get(), x, y, ink ? 0 : 1);
        }
    return d;
}

TEST(PageSkew, FoundWithinFiveHundredthsOfADegree) {
    for (const double degrees : {0.0, 0.5, -0.8, 1.3, -2.0, 2.5, -3.0}) {
        SCOPED_TRACE(degrees);
        const DibOwner d = TurnedDrawing(640, 480, degrees);
        EXPECT_NEAR(PageSkewDegrees(d.get()), degrees, 0.05);
    }
}

TEST(PageSkew, NothingToFindGivesNoAngle) {
    DibOwner blank;
    newdib(blank.fill(), 300, 200, 1, nullptr, 0);
    std::memset(blank.get().poi, 0xFF, static_cast<std::size_t>(blank.get().bytew) * 200);
    EXPECT_EQ(PageSkewDegrees(blank.get()), 0.0);
    DibOwner grey;
    newdib(grey.fill(), 30, 20, 8, nullptr, 0);
    EXPECT_EQ(PageSkewDegrees(grey.get()), 0.0);
}

} // namespace
