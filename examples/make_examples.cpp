// Draws the sample pictures of examples/: a technical drawing as a 1-bit
// PNG and as a Group 4 TIFF, and the same drawing as a soft, noisy grey
// JPEG that looks scanned. Run examples/make_examples.sh to rebuild them.
#include "PictureWriters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace testpics;

namespace {

// The sheet size in pixels; the canvas is indexed y * W + x, and both the sharp and the scanned
// image are made at this size.
constexpr int W = 1200, H = 900;
// Used to turn degrees into radians in arc and for the slanted leader and bracket lines.
constexpr double kPi = 3.14159265358979323846;

// Ink coverage 0..1 per pixel; shapes add to it with soft edges one pixel wide.
struct Canvas {
    // Row-major, one float per pixel, starting at 0; main thresholds it for the sharp image and
    // blurs it for the scan.
    std::vector<float> ink = std::vector<float>(static_cast<size_t>(W) * H, 0.0f);

    // Keeps the larger of the old and new coverage, so overlapping shapes never add past 1 and a
    // faint soft edge never lightens solid ink; pixels off the canvas and non-positive coverage
    // are ignored.
    void cover(int x, int y, double c) {
        if (x < 0 || y < 0 || x >= W || y >= H || c <= 0)
            return;
        float& v = ink[static_cast<size_t>(y) * W + x];
        v = std::max(v, static_cast<float>(std::min(1.0, c)));
    }

    // Pixels whose centre lies within `width`/2 of the segment.
    void line(double x0, double y0, double x1, double y1, double width) {
        const double r = width / 2;
        // The segment's bounding box widened by half the width plus one pixel, so the soft edge
        // pixels are visited too.
        const int minx = static_cast<int>(std::floor(std::min(x0, x1) - r - 1));
        const int maxx = static_cast<int>(std::ceil(std::max(x0, x1) + r + 1));
        const int miny = static_cast<int>(std::floor(std::min(y0, y1) - r - 1));
        const int maxy = static_cast<int>(std::ceil(std::max(y0, y1) + r + 1));
        const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int y = miny; y <= maxy; ++y)
            for (int x = minx; x <= maxx; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                // t projects the pixel centre onto the segment; clamping to [0, 1] measures to the
                // nearer end beyond the ends, which gives round caps, and a zero-length segment
                // becomes a round dot.
                double t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double d = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
                // Full ink within r - 0.5 of the centreline, fading linearly to none at r + 0.5:
                // at width 4, a pixel centre 2.2 away gets 0.3.
                cover(x, y, r + 0.5 - d);
            }
    }

    void dashed(double x0, double y0, double x1, double y1, double width, double dash, double gap) {
        const double len = std::hypot(x1 - x0, y1 - y0);
        // A dash starts every dash + gap and the last is cut at the end: len 260, dash 24, gap 6
        // gives dashes at 0, 30, ... 240, the last from 240 to 260. A zero-length segment draws
        // nothing, so len is never divided by zero.
        for (double s = 0; s < len; s += dash + gap) {
            const double e = std::min(len, s + dash);
            line(x0 + (x1 - x0) * s / len, y0 + (y1 - y0) * s / len, x0 + (x1 - x0) * e / len,
                 y0 + (y1 - y0) * e / len, width);
        }
    }

    // Four strokes corner to corner; their round caps fill the corners.
    void rect(double x0, double y0, double x1, double y1, double width) {
        line(x0, y0, x1, y0, width);
        line(x1, y0, x1, y1, width);
        line(x1, y1, x0, y1, width);
        line(x0, y1, x0, y0, width);
    }

    // Arc from angle a0 to a1 (degrees, counter-clockwise on screen, 0 to the right).
    void arc(double cx, double cy, double radius, double a0, double a1, double width) {
        const double r = width / 2;
        // The loops visit the circle's whole square plus half the width and two pixels; the angle
        // test below keeps only the arc's pixels.
        for (int y = static_cast<int>(cy - radius - r - 2); y <= cy + radius + r + 2; ++y)
            for (int x = static_cast<int>(cx - radius - r - 2); x <= cx + radius + r + 2; ++x) {
                // py is flipped so that atan2 gives angles growing counter-clockwise on screen, in
                // -180..180 degrees.
                const double px = x + 0.5 - cx, py = cy - (y + 0.5);
                double a = std::atan2(py, px) * 180 / kPi;
                // An angle below a0 is moved up a full turn, then kept only up to a1: with a0 150
                // and a1 180, a pixel at 170 degrees is kept, one at -10 becomes 350 and is
                // skipped.
                if (a < a0)
                    a += 360;
                if (a > a1)
                    continue;
                // Soft over one pixel by distance from the circle of that radius, as in line.
                cover(x, y, r + 0.5 - std::fabs(std::hypot(px, py) - radius));
            }
    }
    // From -180 to 180 no angle is shifted or skipped, so every pixel of the ring counts.
    void circle(double cx, double cy, double radius, double width) { arc(cx, cy, radius, -180, 180, width); }

    void arrow(double x0, double y0, double x1, double y1, double width) {
        // Filled head at (x1, y1), 18 px long, 6 px to each side.
        const double len = std::hypot(x1 - x0, y1 - y0), ux = (x1 - x0) / len, uy = (y1 - y0) / len;
        // Crosswise strokes every half pixel back from the tip, their half length growing from 0
        // at the tip to 6 at 18 px, fill a triangle.
        for (double s = 0; s <= 18; s += 0.5) {
            const double half = 6 * s / 18;
            const double bx = x1 - ux * s, by = y1 - uy * s;
            line(bx - uy * half, by + ux * half, bx + uy * half, by - ux * half, 1.2);
        }
        // The shaft stops 10 px short of the tip, where the head is already about 3.3 px to each
        // side, so its round cap stays inside the head.
        line(x0, y0, x1 - ux * 10, y1 - uy * 10, width);
    }

    // Hatching at 45 degrees inside a rectangle.
    void hatch(double x0, double y0, double x1, double y1, double spacing, double width) {
        // k is where each line meets the bottom edge y1, rising to the right at 45 degrees;
        // starting a full height to the left reaches the lower left corner. With x0 780, width 70
        // and height 300, k runs from 480 in steps of 14 up to 844.
        for (double k = x0 - (y1 - y0); k < x1; k += spacing) {
            double ax = k, ay = y1, bx = k + (y1 - y0), by = y0;
            // A start left of x0 slides up its line to x0 and an end right of x1 slides down to
            // x1, each by the same distance, keeping the slope.
            if (ax < x0) {
                ay -= x0 - ax;
                ax = x0;
            }
            if (bx > x1) {
                by += bx - x1;
                bx = x1;
            }
            // After clipping, a line at a corner has ay equal to by and is dropped.
            if (ay > by)
                line(ax, ay, bx, by, width);
        }
    }
};

// A 5 x 7 stroke-free font for the labels.
const std::map<char, std::vector<std::string>>& font() {
    // Seven rows of five columns per glyph, '#' inked, built once on first call; characters not in
    // the map draw nothing but still take their advance in text.
    static const std::map<char, std::vector<std::string>> f = {
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
        {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
        {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
        {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
        {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
        {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
        {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
        {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
        {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
        {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
        {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
        {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
        {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
        {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
        {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    };
    return f;
}

// (x, y) is the top left of the first letter; cells are filled at full coverage, so letters have
// hard edges, and a cell of 20 / 7 = 2.86 px runs from its truncated start to its end, so rows may
// differ by a pixel.
void text(Canvas& c, double x, double y, const std::string& s, double size) {
    const double cell = size / 7; // size is the letter height in pixels
    for (char ch : s) {
        auto it = font().find(ch);
        if (it != font().end())
            for (int r = 0; r < 7; ++r)
                for (int k = 0; k < 5; ++k)
                    if (it->second[r][k] == '#')
                        for (int py = static_cast<int>(y + r * cell); py < y + (r + 1) * cell; ++py)
                            for (int px = static_cast<int>(x + k * cell); px < x + (k + 1) * cell; ++px)
                                c.cover(px, py, 1.0);
        // Six cells per letter: five for the glyph and one blank column.
        x += 6 * cell;
    }
}

// Screen coordinates, y growing downward; each label uses only characters the font holds.
Canvas drawing() {
    Canvas c;
    // Frame: a heavy border with a thin one inside.
    c.rect(20, 20, W - 20, H - 20, 5);
    c.rect(32, 32, W - 32, H - 32, 2);
    // Title block.
    const double tx = W - 452, ty = H - 172;
    // The title block fills the lower right corner inside the thin border, 420 by 140 px.
    c.rect(tx, ty, W - 32, H - 32, 3);
    // Rows 50 and 95 px below its top and a column 250 px in make the cells the labels below sit
    // in.
    c.line(tx, ty + 50, W - 32, ty + 50, 2);
    c.line(tx, ty + 95, W - 32, ty + 95, 2);
    c.line(tx + 250, ty + 50, tx + 250, H - 32, 2);
    text(c, tx + 20, ty + 12, "FLANSCHPLATTE", 26);
    text(c, tx + 20, ty + 62, "M 1:2", 20);
    text(c, tx + 265, ty + 63, "BLATT 1/1", 17);
    text(c, tx + 20, ty + 106, "LINOGRAPH", 20);
    text(c, tx + 265, ty + 107, "A-0815", 17);

    // The plate: outline with a rounded right end.
    const double px0 = 140, py0 = 180, px1 = 620, py1 = 480, pr = (py1 - py0) / 2;
    // The left end is square; the right end is a half circle of radius pr = 150 about (620, 330),
    // the arc from -90 to 90 degrees.
    c.line(px0, py0, px1, py0, 4);
    c.line(px0, py1, px1, py1, 4);
    c.line(px0, py0, px0, py1, 4);
    c.arc(px1, py0 + pr, pr, -90, 90, 4);
    // Bore with its centre lines, four bolt holes.
    const double bx = 360, by = 330;
    c.circle(bx, by, 95, 4);
    c.circle(bx, by, 60, 3);
    // Centre lines reach 130 px each way from the bore centre, 35 px past the outer circle.
    c.dashed(bx - 130, by, bx + 130, by, 1.5, 24, 6);
    c.dashed(bx, by - 130, bx, by + 130, 1.5, 24, 6);
    // Bolt holes at the four pairings of x 190 or 530 with y 225 or 435.
    for (double hx : {190.0, 530.0})
        for (double hy : {225.0, 435.0})
            c.circle(hx, hy, 18, 3);
    // A hole at the centre of the rounded end.
    c.circle(px1, py0 + pr, 40, 3);

    // Dimensions: plate length above, height on the left, bore diameter slanted.
    c.line(px0, py0 - 10, px0, py0 - 100, 1.5);
    // The right extension line stands at x 770, the far tip of the rounded end.
    c.line(px1 + pr, py0 + pr - 10, px1 + pr, py0 - 100, 1.5);
    // The arrows point outward from x 340 and 440, leaving the gap where the 630 label stands.
    c.arrow(px0 + 200, py0 - 85, px0, py0 - 85, 1.5);
    c.arrow(px0 + 300, py0 - 85, px1 + pr, py0 - 85, 1.5);
    text(c, px0 + 225, py0 - 97, "630", 24);
    c.line(px0 - 10, py0, px0 - 75, py0, 1.5);
    c.line(px0 - 10, py1, px0 - 75, py1, 1.5);
    c.arrow(px0 - 60, py0 + 110, px0 - 60, py0, 1.5);
    c.arrow(px0 - 60, py0 + 190, px0 - 60, py1, 1.5);
    text(c, px0 - 98, py0 + 138, "300", 20);
    const double a = 35 * kPi / 180;
    // A leader at 35 degrees below left of the bore centre, from 140 px out to the outer circle at
    // 95, then a shelf to the left carrying the D190 label.
    c.arrow(bx - 140 * std::cos(a), by + 140 * std::sin(a), bx - 95 * std::cos(a), by + 95 * std::sin(a), 1.5);
    c.line(bx - 140 * std::cos(a), by + 140 * std::sin(a), bx - 230, by + 140 * std::sin(a), 1.5);
    text(c, bx - 228, by + 140 * std::sin(a) - 30, "D190", 22);

    // Section view on the right: hatched cut with a slanted chamfer.
    const double sx0 = 780, sy0 = 180, sx1 = 1000, sy1 = 480;
    c.rect(sx0, sy0, sx1, sy1, 4);
    // Only the two 70 px walls are hatched; the space between them stays white.
    c.hatch(sx0, sy0, sx0 + 70, sy1, 14, 1.5);
    c.hatch(sx1 - 70, sy0, sx1, sy1, 14, 1.5);
    c.line(sx0 + 70, sy0, sx0 + 70, sy1, 3);
    c.line(sx1 - 70, sy0, sx1 - 70, sy1, 3);
    c.line(sx0 + 70, sy0 + 30, sx0 + 100, sy0, 3); // chamfers at 45 degrees
    c.line(sx1 - 70, sy0 + 30, sx1 - 100, sy0, 3);
    // The axis runs 40 px past the section at top and bottom.
    c.dashed((sx0 + sx1) / 2, sy0 - 40, (sx0 + sx1) / 2, sy1 + 40, 1.5, 24, 6);
    text(c, sx0 + 20, sy1 + 30, "SCHNITT A-A", 22);
    // Cutting plane marks through the bore.
    c.arrow(bx, 118, bx, 165, 2);
    c.arrow(bx, 540, bx, 500, 2);
    text(c, bx + 12, 125, "A", 22);
    text(c, bx + 12, 520, "A", 22);

    // A bracket in the lower left: lines at 30 and 60 degrees, a fillet arc.
    const double gx = 140, gy = 760;
    // A 300 px base with a line rising at 60 degrees from its left end and one leaning back at 30
    // degrees from its right end.
    c.line(gx, gy, gx + 300, gy, 4);
    c.line(gx, gy, gx + 150 * std::cos(kPi / 3), gy - 150 * std::sin(kPi / 3), 4);
    c.line(gx + 300, gy, gx + 300 - 180 * std::cos(kPi / 6), gy - 180 * std::sin(kPi / 6), 4);
    // Angle marks: 0 to 60 degrees at the left corner, 150 to 180 at the right, along the two
    // lines.
    c.arc(gx, gy, 60, 0, 60, 1.5);
    text(c, gx + 66, gy - 52, "60", 18);
    c.arc(gx + 300, gy, 70, 150, 180, 1.5);
    text(c, gx + 200, gy - 40, "30", 18);
    // Three quarters of a circle of radius 50 about (560, 680), from below through the right and
    // top to the left; the lines after it run down from (510, 680) and right from (560, 730).
    c.arc(gx + 420, gy - 80, 50, -90, 180, 4);
    c.line(gx + 370, gy - 80, gx + 370, gy, 4);
    c.line(gx + 420, gy - 30, gx + 520, gy - 30, 4);
    text(c, gx + 480, gy - 160, "R50", 20);
    // The R50 leader ends on the arc at 45 degrees, up and right of its centre.
    c.arrow(gx + 490, gy - 135, gx + 420 + 50 * std::cos(kPi / 4), gy - 80 - 50 * std::sin(kPi / 4), 1.5);
    return c;
}

// Pseudo-random numbers with a fixed seed, so the files come out the same every time.
struct Lcg {
    // A 32-bit linear congruential step; unsigned overflow wraps modulo 2^32, which the recurrence
    // depends on.
    uint32_t s = 12345;
    double next() {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value in [0, 1).
        return (s >> 8) / 16777216.0;
    }
};

} // namespace

int main(int argc, char** argv) {
    // The output directory is the first argument, else the current one.
    const std::string dir = argc > 1 ? argv[1] : ".";
    const Canvas c = drawing();

    // Black where coverage reaches one half; other pixels stay as blankImage made them.
    Image sharp = blankImage(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (c.ink[static_cast<size_t>(y) * W + x] >= 0.5f)
                sharp.set(x, y, kBlack);

    // Scanned look: light grey paper, ink a little soft, some noise.
    Image scan = blankImage(W, H);
    Lcg rnd;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // A 3 x 3 blur weighted 4 at the centre, 2 beside it and 1 at the corners, 16 in all;
            // neighbours past the border repeat the edge pixel.
            double sum = 0, weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = std::clamp(x + dx, 0, W - 1), yy = std::clamp(y + dy, 0, H - 1);
                    const double w = (dx == 0 && dy == 0) ? 4 : (dx == 0 || dy == 0) ? 2 : 1;
                    sum += w * c.ink[static_cast<size_t>(yy) * W + xx];
                    weight += w;
                }
            const double ink = sum / weight;
            // Brightness drifts up to +6 toward the right edge and down by up to 4 toward the
            // bottom.
            const double shade = 6.0 * x / W - 4.0 * y / H; // uneven lighting
            // Paper at 222 darkens to 45 at full ink, noise adds -9 to +9: full ink, no shade and
            // zero noise give 222 - 177 = 45.
            double v = 222 + shade - ink * (222 - 45) + (rnd.next() - 0.5) * 18;
            // Clamped to 0..255 and truncated, then set opaque with the same grey in each of the
            // three lower bytes.
            const uint32_t g = static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
            scan.set(x, y, 0xFF000000u | (g << 16) | (g << 8) | g);
        }

    // All three files are encoded before any is written.
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"drawing.png", writePng(sharp, PngKind::Grey1)},
        {"drawing-g4.tif", writeTiff(sharp, TiffKind::G4)},
        {"scan.jpg", writeJpeg(scan, true, 85)},
    };
    for (const auto& f : files) {
        const std::string path = dir + "/" + f.name;
        FILE* out = std::fopen(path.c_str(), "wb");
        // A failed open, a short write or a failed close reports the path and ends with status 1;
        // files written before stay in place.
        if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
