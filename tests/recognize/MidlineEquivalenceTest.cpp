// The fast midline stages against their plain form on generated pictures:
// the same polylines, vertex for vertex, in the same order; the same pumps,
// pieces and shown pictures; the same partial result after a break. Larger
// pictures, too slow for the plain form, are checked for invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "MidlineOracle.h"
#include "MidlineTestSupport.h"
#include "libs/pixbank3/DibOwner.h"
#include "recognize/MidlineRecognition.h"
#include "recognize/MidlineThinning.h"

namespace {

// A drawing surface of ink flags that becomes a 1-bit picture.
class Sketch {
  public:
    // One byte per pixel in row order, starting as paper.
    Sketch(int w, int h) : w_(w), h_(h), ink_(static_cast<std::size_t>(w) * h, 0) {}
    int Width() const { return w_; }
    int Height() const { return h_; }
    // Coordinates outside the sketch are ignored, so shapes may run past the edge and are cut
    // there.
    void Set(int x, int y) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_)
            ink_[static_cast<std::size_t>(y) * w_ + x] = 1;
    }
    // A stroke of the given width with round ends.
    void Line(double x1, double y1, double x2, double y2, double width) {
        // Inks each pixel whose centre lies within r of the segment. The pixel centre is projected
        // onto the segment, the parameter t is clamped to [0,1] to reach the round ends, and a
        // zero-length segment becomes a disc.
        const double r = width / 2.0;
        const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
        for (int y = static_cast<int>(std::floor(std::min(y1, y2) - r)); y <= std::ceil(std::max(y1, y2) + r);
             ++y)
            for (int x = static_cast<int>(std::floor(std::min(x1, x2) - r));
                 x <= std::ceil(std::max(x1, x2) + r); ++x) {
                const double px = x + 0.5 - x1, py = y + 0.5 - y1;
                // For example, a segment from (0,0) to (10,0) and the pixel centre (12.5,0.5) give
                // t = 1.25, clamped to 1. The distance to the end (10,0) is then about 2.55, so
                // this pixel is inked only when r is at least that.
                const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
                const double ex = px - t * dx, ey = py - t * dy;
                if (ex * ex + ey * ey <= r * r)
                    Set(x, y);
            }
    }
    // A one-pixel digital line (Bresenham).
    void ThinLine(int x1, int y1, int x2, int y2) {
        const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
        const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            Set(x1, y1);
            if (x1 == x2 && y1 == y2)
                break;
            // The two ifs can both move in one step, which makes a diagonal step; err keeps the
            // pixels within half a pixel of the ideal line.
            const int e2 = 2 * err;
            if (e2 >= dy)
                err += dy, x1 += sx;
            if (e2 <= dx)
                err += dx, y1 += sy;
        }
    }
    void Ellipse(double cx, double cy, double rx, double ry) {
        // The box is widened by one pixel each way so that truncation toward zero never cuts off a
        // row or column; the test uses pixel centres scaled by the radii.
        for (int y = static_cast<int>(cy - ry) - 1; y <= cy + ry + 1; ++y)
            for (int x = static_cast<int>(cx - rx) - 1; x <= cx + rx + 1; ++x) {
                const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
                if (u * u + v * v <= 1.0)
                    Set(x, y);
            }
    }
    void Ring(double cx, double cy, double r, double width) {
        for (int y = static_cast<int>(cy - r - width) - 1; y <= cy + r + width + 1; ++y)
            for (int x = static_cast<int>(cx - r - width) - 1; x <= cx + r + width + 1; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // Inks pixels whose centre is within width/2 of the circle of radius r.
                if (std::fabs(d - r) <= width / 2)
                    Set(x, y);
            }
    }
    void Rect(int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                Set(x, y);
    }
    // Ors the other sketch's ink in at the given offset; parts that fall outside are cut by Set.
    void Paste(const Sketch &other, int x0, int y0) {
        for (int y = 0; y < other.h_; ++y)
            for (int x = 0; x < other.w_; ++x)
                if (other.ink_[static_cast<std::size_t>(y) * other.w_ + x])
                    Set(x0 + x, y0 + y);
    }
    dib Picture() const {
        dib d = BlankPicture(w_, h_);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (ink_[static_cast<std::size_t>(y) * w_ + x])
                    SetInk(d, x, y);
        return d;
    }

  private:
    int w_, h_;
    std::vector<std::uint8_t> ink_;
};

using Rng = std::mt19937;
double Uniform(Rng &rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

// Twelve ellipses whose centres may lie up to 10 pixels outside, so some are cut by the edge and
// many overlap into blobs.
Sketch Blobs(Rng &rng, int w, int h) {
    Sketch s(w, h);
    for (int i = 0; i < 12; ++i)
        s.Ellipse(Uniform(rng, -10, w + 10), Uniform(rng, -10, h + 10), Uniform(rng, 2, w / 6.0),
                  Uniform(rng, 2, h / 6.0));
    return s;
}

// Six widths, four strokes each. Adding up to 0.9 to each width keeps it off whole numbers, and
// the angles cover [0, π).
Sketch Strokes(Rng &rng, int w, int h) {
    Sketch s(w, h);
    for (int width = 1; width <= 6; ++width)
        for (int i = 0; i < 4; ++i) {
            const double a = Uniform(rng, 0, 3.14159265358979), len = Uniform(rng, 10, std::min(w, h) * 0.8);
            const double cx = Uniform(rng, 0, w), cy = Uniform(rng, 0, h);
            s.Line(cx - len / 2 * std::cos(a), cy - len / 2 * std::sin(a), cx + len / 2 * std::cos(a),
                   cy + len / 2 * std::sin(a), width + Uniform(rng, 0, 0.9));
        }
    return s;
}

// Strokes at every 7.5 degrees, each width in turn, one per band of rows.
Sketch Fan(int w, int h) {
    Sketch s(w, h);
    for (int i = 0; i < 24; ++i) {
        const double a = i * 3.14159265358979 / 24;
        // Six columns by four rows of 30-pixel strokes; i % 6 picks both the column and the width.
        // For example, i = 7 is at 52.5 degrees, in column 1, row 1, with width 2.
        const double cx = 20 + (i % 6) * (w - 40) / 5.0, cy = 20 + (i / 6) * (h - 40) / 3.0;
        s.Line(cx - 15 * std::cos(a), cy - 15 * std::sin(a), cx + 15 * std::cos(a), cy + 15 * std::sin(a),
               1 + i % 6);
    }
    return s;
}

Sketch Hatching(Rng &rng, int w, int h) {
    Sketch s(w, h);
    // A frame three pixels thick along the top and left.
    s.Rect(w / 8, h / 8, w * 3 / 4, 3);
    s.Rect(w / 8, h / 8, 3, h * 3 / 4);
    // The gap is drawn from rng, from 4 to 8 pixels.
    const int gap = 4 + static_cast<int>(rng() % 5);
    // Starting k at -h lets diagonals that begin left of the picture still cross it; each runs
    // from the bottom row up to the top row.
    for (int k = -h; k < w; k += gap)
        s.ThinLine(k, h - 1, k + h, 0);
    // Width-2 strokes every second gap, slanting the other way across the thin ones.
    for (int k = 0; k < w + h; k += gap * 2)
        s.Line(k, 0, k - h / 2.0, h / 2.0, 2);
    return s;
}

// Letters of strokes in a grid of cells.
Sketch Text(Rng &rng, int w, int h) {
    Sketch s(w, h);
    // Cells 11 by 16 pixels; the loop bounds keep each cell's strokes inside the picture.
    for (int cy = 2; cy + 14 < h; cy += 16)
        for (int cx = 2; cx + 10 < w; cx += 11) {
            const int strokes = 1 + static_cast<int>(rng() % 4);
            // One cell in three uses width 2.2 strokes; the rest use one-pixel Bresenham lines.
            const double width = rng() % 3 == 0 ? 2.2 : 1.0;
            for (int k = 0; k < strokes; ++k) {
                const double x1 = cx + Uniform(rng, 0, 8), y1 = cy + Uniform(rng, 0, 12);
                const double x2 = cx + Uniform(rng, 0, 8), y2 = cy + Uniform(rng, 0, 12);
                if (width < 1.5)
                    s.ThinLine(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                               static_cast<int>(y2));
                else
                    s.Line(x1, y1, x2, y2, width);
            }
        }
    return s;
}

Sketch Rings(Rng &rng, int w, int h) {
    Sketch s(w, h);
    for (int i = 0; i < 10; ++i)
        s.Ring(Uniform(rng, 0, w), Uniform(rng, 0, h), Uniform(rng, 3, w / 4.0), Uniform(rng, 1, 7));
    return s;
}

// Squares and pixels that meet only at corners, and shapes cut by the edge.
Sketch Corners(Rng &rng, int w, int h) {
    Sketch s(w, h);
    // Squares 2 to 5 pixels on a side, laid out as a checkerboard so that inked squares touch only
    // at corners. The second test removes some of them.
    const int size = 2 + static_cast<int>(rng() % 4);
    for (int y = 0; y < h; y += size)
        for (int x = 0; x < w; x += size)
            if (((x + y) / size) % 2 == 0 && (x * 7 + y * 3) % 5 != 0)
                s.Rect(x, y, size, size);
    // One pixel every third column, with rows wrapping at the height.
    for (int i = 0; i < w; i += 3)
        s.Set(i, i % h);
    return s;
}

Sketch Noise(Rng &rng, int w, int h, double density) {
    Sketch s(w, h);
    std::bernoulli_distribution ink(density);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(rng))
                s.Set(x, y);
    return s;
}

struct Generated {
    std::string name;
    Sketch sketch;
};

// One generator with a fixed seed feeds every picture in turn, so each picture depends on the ones
// drawn before it, and the set is the same on every run.
std::vector<Generated> GeneratedPictures() {
    std::vector<Generated> all;
    Rng rng(20240611);
    all.push_back({"Blobs400", Blobs(rng, 400, 400)});
    all.push_back({"BlobsTall", Blobs(rng, 90, 260)});
    all.push_back({"Strokes300", Strokes(rng, 300, 300)});
    all.push_back({"StrokesWide", Strokes(rng, 400, 120)});
    all.push_back({"Fan", Fan(200, 140)});
    all.push_back({"Hatching", Hatching(rng, 220, 180)});
    all.push_back({"Text", Text(rng, 240, 130)});
    all.push_back({"Rings", Rings(rng, 260, 260)});
    all.push_back({"Corners", Corners(rng, 150, 110)});
    all.push_back({"CornersSmall", Corners(rng, 37, 23)});
    all.push_back({"NoiseSparse", Noise(rng, 120, 150, 0.25)});
    all.push_back({"NoiseHalf", Noise(rng, 130, 101, 0.5)});
    all.push_back({"NoiseDense", Noise(rng, 100, 90, 0.8)});
    // One-pixel-wide and one-pixel-high pictures, plus one that is all ink.
    all.push_back({"NarrowColumn", Noise(rng, 1, 140, 0.7)});
    all.push_back({"NarrowRow", Noise(rng, 140, 1, 0.7)});
    all.push_back({"AllInk", Noise(rng, 17, 9, 1.0)});
    return all;
}

// Built once and kept. The instantiation below calls GeneratedPictures only to learn how many
// pictures there are.
const std::vector<Generated> &Pictures() {
    static const std::vector<Generated> all = GeneratedPictures();
    return all;
}

// Byte-for-byte comparison of the pieces in order; two empty vectors count as equal without
// touching data().
bool SamePieces(const std::vector<TLinePiece> &a, const std::vector<TLinePiece> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TLinePiece)) == 0);
}

class FastEqualsPlain : public testing::TestWithParam<std::size_t> {};

// Each form runs on its own copy of the picture with its own counting host, so the pieces passed
// to the host and the number of pumps can be compared as well.
TEST_P(FastEqualsPlain, SamePolylinesAtEachTolerance) {
    const Generated &g = Pictures()[GetParam()];
    DibOwner picture(g.sketch.Picture());
    for (const double tol : {0.0, 1.0, 2.5}) {
        CountingHost fastHost, plainHost;
        const MidlineRun fast = RunOnCopy(RunMidlineStages, picture.get(), tol, fastHost);
        const MidlineRun plain = RunOnCopy(RunMidlineOracle, picture.get(), tol, plainHost);
        // If the plain form does not finish there is no reference to compare against, so the test
        // stops here.
        ASSERT_EQ(plain.result, StageResult::Done);
        EXPECT_EQ(fast.result, StageResult::Done);
        EXPECT_EQ(fast.plines, plain.plines) << g.name << " tol " << tol;
        EXPECT_TRUE(SamePieces(fastHost.stored, plainHost.stored)) << g.name << " tol " << tol;
        EXPECT_EQ(fastHost.pumps, plainHost.pumps) << g.name;
        // At tolerance 1 every picture except these two must give at least one polyline.
        if (g.name != "NarrowRow" && g.name != "AllInk" && tol == 1.0) {
            EXPECT_FALSE(plain.plines.empty()) << g.name;
        }
    }
}

// What the view sees at each pump: the colours of the picture in di, whatever
// its depth (the plain form shows a 24-bit picture, the fast one an 8-bit
// one of the same colours).
std::vector<std::uint64_t> ShownPictures(MidlineStages stages, const dib &picture, long breakAt,
                                         MidlineRun &run) {
    // Both stages change di and work in place, so each run gets fresh copies.
    dib di = copydib(picture);
    dib work = copydib(picture);
    std::vector<std::uint64_t> seen;
    // Running with shows set lets the stages treat the view as looking.
    CountingHost host(breakAt, true);
    host.onPump = [&] {
        // The table does not touch the picture: its last pump stands for all.
        if (host.pumps < 768)
            return;
        const int bits = dibbitcount(di);
        // Folds each pixel's colour into a 64-bit hash by xor then multiply, in row order, so any
        // difference in a colour or in its place changes the hash.
        std::uint64_t h = 14695981039346656037ull;
        const int w = dibwidth(di), rows = dibheight(di);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t *row = dibrow(&di, y);
            for (int x = 0; x < w; ++x) {
                std::uint32_t bgr;
                // Both depths are reduced to the same packed blue-green-red value, so the same
                // colours hash equally whatever the depth.
                if (bits == 24) {
                    const std::uint8_t *p = row + 3 * x;
                    bgr = static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16;
                } else {
                    EXPECT_EQ(bits, 8);
                    const RgbQuad q = di.pmi->bmiColors[row[x]];
                    bgr = static_cast<std::uint32_t>(q.rgbBlue) | q.rgbGreen << 8 | q.rgbRed << 16;
                }
                h = (h ^ bgr) * 1099511628211ull;
            }
        }
        seen.push_back(h);
    };
    LineStore store;
    run.result = stages(di, work, store, 1.0, host);
    // After a run, work is either freed or the same picture as di. Freeing only di therefore
    // releases everything without freeing one picture twice.
    EXPECT_TRUE(work.poi == nullptr || work.poi == di.poi);
    EXPECT_TRUE(dibbitcount(di) == 24 || dibbitcount(di) == 8);
    freedib(&di);
    run.plines = PolylinesOf(store);
    run.lines.assign(store.lines.begin(), store.lines.end());
    return seen;
}

// Compares every hashed pump picture after the ring table, in order, and the polylines as well.
TEST_P(FastEqualsPlain, SameShownPicturesWhenSomebodyLooks) {
    const Generated &g = Pictures()[GetParam()];
    DibOwner picture(g.sketch.Picture());
    MidlineRun fast, plain;
    const auto fastSeen = ShownPictures(RunMidlineStages, picture.get(), 0, fast);
    const auto plainSeen = ShownPictures(RunMidlineOracle, picture.get(), 0, plain);
    EXPECT_EQ(fastSeen, plainSeen);
    EXPECT_EQ(fast.plines, plain.plines);
}

INSTANTIATE_TEST_SUITE_P(Generated, FastEqualsPlain,
                         testing::Range<std::size_t>(0, GeneratedPictures().size()),
                         [](const testing::TestParamInfo<std::size_t> &info) {
                             return Pictures()[info.param].name;
                         });

// Writes the colour both into the colour table, in blue-green-red order, and into the palette, in
// red-green-blue order, so the two stay in step.
void SetColour(dib &d, int index, std::uint32_t rgb) {
    const auto r = static_cast<std::uint8_t>(rgb >> 16), g = static_cast<std::uint8_t>(rgb >> 8),
               b = static_cast<std::uint8_t>(rgb);
    d.pmi->bmiColors[index] = RgbQuad{b, g, r, 0};
    d.pal.rgb0[index] = PaletteEntry{r, g, b, 0};
}

// Pictures whose values are not plain ink and paper: each colour behaves as
// its 24-bit form does (blue byte 0: thinned; green byte not 255: holds
// neighbours together; not white: traced), and a two-colour picture is read
// by its values whatever its colour table.
TEST(FastEqualsPlainColours, EveryDepthAndOddColours) {
    Rng rng(5);
    // As 0xRRGGBB: black, white, pure blue, green, cyan, dark red, off-white.
    const std::uint32_t colours[7] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0x00FFFF, 0xC80A00, 0xFFFF07};
    for (const int depth : {1, 4, 8}) {
        dib d;
        std::memset(&d, 0, sizeof d);
        newdib(&d, 90, 110, depth, nullptr, 0);
        ASSERT_NE(d.poi, nullptr);
        DibOwner picture(d);
        // At depth 1 ink pixels get value 0, which this table makes white, so only the values can
        // decide what is ink.
        if (depth == 1) {
            SetColour(picture.get(), 0, 0xFFFFFF);
            SetColour(picture.get(), 1, 0x000000);
        } else {
            // Only entries 0 to 6 are set, and the random values below stay within them.
            for (int i = 0; i < 7; ++i)
                SetColour(picture.get(), i, colours[i]);
        }
        const Sketch shapes = Rings(rng, 90, 110);
        const dib shapesPicture = shapes.Picture();
        DibOwner shapesOwner(shapesPicture);
        for (int y = 0; y < 110; ++y)
            for (int x = 0; x < 90; ++x) {
                // Ink gets value 0 and paper value 1. At depths above 1, about one pixel in four
                // is replaced by a random colour from the table.
                int value = IsInk(shapesOwner.get(), x, y) ? 0 : 1;
                if (depth > 1 && rng() % 4 == 0)
                    value = static_cast<int>(rng() % 7);
                setpixel(picture.get(), x, y, value);
            }
        // Each picture runs with the view both looking and not looking.
        for (const bool shows : {false, true}) {
            CountingHost fastHost(0, shows), plainHost(0, shows);
            const MidlineRun fast = RunOnCopy(RunMidlineStages, picture.get(), 1.0, fastHost);
            const MidlineRun plain = RunOnCopy(RunMidlineOracle, picture.get(), 1.0, plainHost);
            ASSERT_EQ(plain.result, StageResult::Done);
            EXPECT_EQ(fast.result, StageResult::Done);
            EXPECT_FALSE(plain.plines.empty());
            EXPECT_EQ(fast.plines, plain.plines) << "depth " << depth;
        }
    }
}

// A break at the k-th pump, in each stage: the same partial result.
TEST(MidlineBreak, SamePartialResultAtEveryStage) {
    Rng rng(7);
    DibOwner picture(Strokes(rng, 120, 90).Picture());
    CountingHost counter;
    RunOnCopy(RunMidlineOracle, picture.get(), 1.0, counter);
    // The plain form's pump count for a full run sets where each stage's pumps fall.
    const long total = counter.pumps;
    // Ensures the ring table (768 pumps), at least two passes of four sweeps, and the 90 picture
    // rows all come before the end. Otherwise the chosen break points would not land in each
    // stage.
    ASSERT_GT(total, 768 + 8 + 90);
    // Tracing pumps once per row of this 90-row picture, so it starts at pump total − 89.
    const long tracingStart = total - 90 + 1;
    // The break points cover the first pump, the middle and last pumps of the table, the first
    // sweeps, the pumps around the start of tracing, and the last pumps.
    for (const long k : {1L, 300L, 768L, 769L, 772L, 780L, tracingStart - 1, tracingStart, tracingStart + 30,
                         total - 1, total}) {
        for (const bool shows : {false, true}) {
            CountingHost fastHost(k, shows), plainHost(k, shows);
            const MidlineRun fast = RunOnCopy(RunMidlineStages, picture.get(), 1.0, fastHost);
            const MidlineRun plain = RunOnCopy(RunMidlineOracle, picture.get(), 1.0, plainHost);
            EXPECT_EQ(fast.result, StageResult::Broken) << k;
            EXPECT_EQ(plain.result, StageResult::Broken) << k;
            EXPECT_EQ(fastHost.pumps, k);
            // A broken run leaves its pieces unjoined, so no polylines exist yet.
            EXPECT_TRUE(fast.plines.empty());
            EXPECT_TRUE(SamePieces(fast.lines, plain.lines)) << k;
            EXPECT_TRUE(SamePieces(fastHost.stored, fast.lines)) << k;
            // Once at least two rows have been traced before the break, some piece must already
            // have been stored.
            if (k > tracingStart + 1) {
                EXPECT_FALSE(fast.lines.empty()) << k;
            }
        }
    }
    // A break asked for after the last pump never comes, so the run finishes.
    CountingHost late(total + 1);
    EXPECT_EQ(RunOnCopy(RunMidlineStages, picture.get(), 1.0, late).result, StageResult::Done);
}

// A technical-drawing-like sheet too large for the plain form.
Sketch Sheet(int w, int h) {
    // Has its own seed, so the sheet does not depend on the other generators.
    Rng rng(99);
    Sketch s(w, h);
    // A frame four pixels thick, inset by 10.
    s.Rect(10, 10, w - 20, 4);
    s.Rect(10, h - 14, w - 20, 4);
    s.Rect(10, 10, 4, h - 20);
    s.Rect(w - 14, 10, 4, h - 20);
    // Sixty strokes, alternately horizontal and vertical, up to 300 pixels either way and 2 to 6
    // wide.
    for (int i = 0; i < 60; ++i) {
        const double x = Uniform(rng, 20, w - 20), y = Uniform(rng, 20, h - 20);
        if (i % 2 == 0)
            s.Line(x, y, x + Uniform(rng, -300, 300), y, 2 + i % 5);
        else
            s.Line(x, y, x, y + Uniform(rng, -300, 300), 2 + i % 5);
    }
    for (int i = 0; i < 15; ++i)
        s.Ring(Uniform(rng, 0, w), Uniform(rng, 0, h), Uniform(rng, 10, 120), 2 + i % 5);
    for (int i = 0; i < 8; ++i)
        s.Ellipse(Uniform(rng, 0, w), Uniform(rng, 0, h), Uniform(rng, 5, 60), Uniform(rng, 5, 60));
    // A band of text, one sixth of the height tall, pasted from the middle row down.
    s.Paste(Text(rng, w, h / 6), 0, h / 2);
    return s;
}

TEST(MidlineInvariants, ThinningOnlyRemovesInkAndVerticesLieOnInk) {
    const Sketch sheet = Sheet(1200, 1600);
    DibOwner picture(sheet.Picture());
    MidlinePicture before, thinned;
    // The picture is loaded twice: one copy stays as it is, the other is thinned.
    ASSERT_TRUE(before.Load(picture.get()));
    ASSERT_TRUE(thinned.Load(picture.get()));
    QuietRecognitionHost host;
    ASSERT_EQ(ThinPicture(thinned, RingTableInstance(), host, nullptr), StageResult::Done);
    long inkBefore = 0, inkAfter = 0;
    for (int y = 0; y < sheet.Height(); ++y)
        for (int x = 0; x < sheet.Width(); ++x) {
            const bool was = (before.State(x, y) & midline::kInk) != 0;
            const bool is = (thinned.State(x, y) & midline::kInk) != 0;
            inkBefore += was;
            inkAfter += is;
            // Thinning may whiten ink but must never create ink.
            ASSERT_FALSE(is && !was) << x << "," << y;
        }
    // The strokes here are mostly 2 to 6 pixels wide, so thinning must remove more than half the
    // ink and leave some.
    EXPECT_LT(inkAfter, inkBefore / 2);
    EXPECT_GT(inkAfter, 0);

    for (const double tol : {0.0, 1.0, 2.5}) {
        const MidlineRun run = RunOnCopy(RunMidlineStages, picture.get(), tol);
        ASSERT_EQ(run.result, StageResult::Done);
        ASSERT_FALSE(run.plines.empty());
        for (const Polyline &p : run.plines) {
            ASSERT_GE(p.size(), 2u);
            // A two-vertex polyline whose vertices are equal is a chain of one pixel. Any other
            // polyline must end somewhere other than where it began.
            if (p.size() > 2 || p[0] != p[1]) {
                EXPECT_NE(p.front(), p.back());
            }
            // Every vertex must lie on ink of the unthinned picture.
            for (const auto &[x, y] : p)
                ASSERT_TRUE(IsInk(picture.get(), x, y)) << x << "," << y;
        }
    }
}

} // namespace
