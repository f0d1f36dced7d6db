// A technical-drawing-like test picture: a frame, a title block, rooms with
// thick walls, door swings, circles, dimension lines with arrows, hatching
// and text-like strokes. The content is fixed by the seed and scales with the
// sheet, so A4 and A0 pictures at 300 dpi carry the same density of detail.
// The make-drawing tool (MakeDrawing.cpp, used by bench/compare) writes it as
// a PBM; the benchmarks draw the same picture in memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace drawing {

class Canvas {
  public:
    // The pixel count is computed in std::size_t, and every pixel starts as paper (0).
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h, 0) {}

    void Set(int x, int y) {
        // Points off the sheet are dropped, so callers may pass shapes that run past the edges.
        if (x >= 0 && y >= 0 && x < w_ && y < h_)
            px_[static_cast<std::size_t>(y) * w_ + x] = 1;
    }

    // A straight stroke of the given width with round ends.
    void Line(double x1, double y1, double x2, double y2, double width) {
        // The method tests each pixel centre inside the segment's box, widened by r and clipped to
        // the sheet. A pixel becomes ink when its centre lies within r of the nearest point on the
        // segment. Example: width 2 from (0,10) to (10,10) gives r = 1, so rows 9 and 10 are inked
        // (centre distance 0.5) and row 11 is not (distance 1.5).
        const double r = width / 2.0;
        const int minx = static_cast<int>(std::floor(std::min(x1, x2) - r));
        const int maxx = static_cast<int>(std::ceil(std::max(x1, x2) + r));
        const int miny = static_cast<int>(std::floor(std::min(y1, y2) - r));
        const int maxy = static_cast<int>(std::ceil(std::max(y1, y2) + r));
        const double dx = x2 - x1, dy = y2 - y1;
        const double len2 = dx * dx + dy * dy;
        for (int y = std::max(miny, 0); y <= std::min(maxy, h_ - 1); ++y) {
            for (int x = std::max(minx, 0); x <= std::min(maxx, w_ - 1); ++x) {
                const double px = x + 0.5 - x1, py = y + 0.5 - y1;
                // t is the projection of the centre onto the segment. Clamping t to 0..1 makes the
                // ends round. A zero-length segment (len2 = 0) becomes a dot of radius r at (x1,
                // y1).
                double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0.0;
                t = std::clamp(t, 0.0, 1.0);
                const double ex = px - t * dx, ey = py - t * dy;
                if (ex * ex + ey * ey <= r * r)
                    px_[static_cast<std::size_t>(y) * w_ + x] = 1;
            }
        }
    }

    // An arc of a circle drawn as short strokes, angles in radians.
    void Arc(double cx, double cy, double radius, double a1, double a2, double width) {
        // The arc uses about one chord per 4 pixels of arc length, with at least 8 chords. A full
        // circle of radius 11 gets 17 chords; a quarter arc of radius 90 gets 35. The last chord
        // ends exactly at a2, and a2 below a1 draws the other way round.
        const int steps = std::max(8, static_cast<int>(std::abs(a2 - a1) * radius / 4.0));
        double px = cx + radius * std::cos(a1), py = cy + radius * std::sin(a1);
        for (int i = 1; i <= steps; ++i) {
            const double a = a1 + (a2 - a1) * i / steps;
            const double nx = cx + radius * std::cos(a), ny = cy + radius * std::sin(a);
            Line(px, py, nx, ny, width);
            px = nx;
            py = ny;
        }
    }

    // A pixel is filled when its centre lies on the same side of all three edges. Accepting both
    // all-non-negative and all-non-positive signs makes the corner order irrelevant.
    void FillTriangle(double x1, double y1, double x2, double y2, double x3, double y3) {
        const int minx = static_cast<int>(std::floor(std::min({x1, x2, x3})));
        const int maxx = static_cast<int>(std::ceil(std::max({x1, x2, x3})));
        const int miny = static_cast<int>(std::floor(std::min({y1, y2, y3})));
        const int maxy = static_cast<int>(std::ceil(std::max({y1, y2, y3})));
        // This is the cross product of (b - a) and (p - a); its sign tells which side of line ab
        // the point p is on.
        auto edge = [](double ax, double ay, double bx, double by, double px, double py) {
            return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        };
        for (int y = std::max(miny, 0); y <= std::min(maxy, h_ - 1); ++y)
            for (int x = std::max(minx, 0); x <= std::min(maxx, w_ - 1); ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double e1 = edge(x1, y1, x2, y2, px, py), e2 = edge(x2, y2, x3, y3, px, py),
                             e3 = edge(x3, y3, x1, y1, px, py);
                if ((e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0))
                    Set(x, y);
            }
    }

    // Writes binary PBM: a text header, then one row of (w + 7) / 8 bytes per pixel row, leftmost
    // pixel in the high bit, with bit 1 meaning black. Example: for w = 10, each row has 2 bytes
    // and pixel 9 sets 0x40 in byte 1. The method returns false if opening, any row write or
    // closing fails, and it closes the file on every path.
    bool WritePbm(const std::string &path) const {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return false;
        std::fprintf(f, "P4\n%d %d\n", w_, h_);
        const int rowBytes = (w_ + 7) / 8;
        std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
        for (int y = 0; y < h_; ++y) {
            // The row is cleared each time because the loop only ORs bits in.
            std::fill(row.begin(), row.end(), 0);
            const unsigned char *src = &px_[static_cast<std::size_t>(y) * w_];
            for (int x = 0; x < w_; ++x)
                if (src[x])
                    row[static_cast<std::size_t>(x >> 3)] |= static_cast<unsigned char>(0x80 >> (x & 7));
            if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) {
                std::fclose(f);
                return false;
            }
        }
        // Buffered bytes are flushed at close, so a close failure also counts as a failed write.
        return std::fclose(f) == 0;
    }

    int w() const { return w_; }
    int h() const { return h_; }
    // Whether (x, y), y downward, is ink.
    bool Ink(int x, int y) const { return px_[static_cast<std::size_t>(y) * w_ + x] != 0; }

  private:
    int w_, h_;
    std::vector<unsigned char> px_;
};

// Draws a filled head with its tip at (x, y) pointing along (dirx, diry), which should be a unit
// vector. The base is 18 pixels back and 5 pixels to each side along (-diry, dirx). Example: tip
// (100, 50) with direction (1, 0) gives corners (82, 55) and (82, 45).
inline void Arrow(Canvas &c, double x, double y, double dirx, double diry) {
    const double len = 18, half = 5;
    const double bx = x - dirx * len, by = y - diry * len;
    c.FillTriangle(x, y, bx - diry * half, by + dirx * half, bx + diry * half, by - dirx * half);
}

// Draws the dimension line offset along the normal (-uy, ux), extension lines from the measured
// points to 8 pixels past it, and outward arrows at both ends. Segments shorter than 40 pixels are
// skipped. For the horizontal cell edges used by Draw, the normal is (0, 1), so the dimension sits
// 50 pixels lower because y grows downward.
inline void Dimension(Canvas &c, double x1, double y1, double x2, double y2, double offset) {
    const double dx = x2 - x1, dy = y2 - y1, len = std::hypot(dx, dy);
    if (len < 40)
        return;
    const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    const double ax = x1 + nx * offset, ay = y1 + ny * offset, bx = x2 + nx * offset, by = y2 + ny * offset;
    c.Line(x1, y1, ax + nx * 8, ay + ny * 8, 2);
    c.Line(x2, y2, bx + nx * 8, by + ny * 8, 2);
    c.Line(ax, ay, bx, by, 2);
    Arrow(c, ax, ay, -ux, -uy);
    Arrow(c, bx, by, ux, uy);
}

// A word of glyph-like strokes in boxes of 24 x 36 pixels.
inline void Text(Canvas &c, std::mt19937 &rng, double x, double y, int letters) {
    // Each letter advances 30 pixels and takes one value from rng. Reordering or resizing calls
    // therefore changes every later random choice in Draw.
    std::uniform_int_distribution<int> pick(0, 5);
    for (int i = 0; i < letters; ++i) {
        const double gx = x + i * 30, gy = y;
        switch (pick(rng)) {
        case 0: // like "I"
            c.Line(gx + 12, gy, gx + 12, gy + 36, 3);
            break;
        case 1: // like "L"
            c.Line(gx + 4, gy, gx + 4, gy + 36, 3);
            c.Line(gx + 4, gy + 36, gx + 22, gy + 36, 3);
            break;
        case 2: // like "O"
            c.Arc(gx + 12, gy + 18, 11, 0, 2 * M_PI, 3);
            break;
        case 3: // like "A"
            c.Line(gx + 2, gy + 36, gx + 12, gy, 3);
            c.Line(gx + 12, gy, gx + 22, gy + 36, 3);
            c.Line(gx + 6, gy + 22, gx + 18, gy + 22, 3);
            break;
        case 4: // like "Z"
            c.Line(gx + 2, gy, gx + 22, gy, 3);
            c.Line(gx + 22, gy, gx + 2, gy + 36, 3);
            c.Line(gx + 2, gy + 36, gx + 22, gy + 36, 3);
            break;
        default: // like "C"
            // The arc skips 0.6 radians on each side of angle 0, leaving the opening on the right.
            c.Arc(gx + 13, gy + 18, 11, 0.6, 2 * M_PI - 0.6, 3);
            break;
        }
    }
}

inline void Hatch(Canvas &c, double x0, double y0, double w, double h, double spacing) {
    // The lines run over s = spacing, 2*spacing, and so on, staying below w + h. Point a lies on
    // the top or right edge and point b on the left or bottom edge. Example: w = 100, h = 50, s =
    // 120 gives a = (x0+100, y0+20) and b = (x0+70, y0+50).
    for (double s = spacing; s < w + h; s += spacing) {
        // the 45 degree line x - x0 + (y - y0) = s, clipped to the box
        double ax = x0 + std::min(s, w), ay = y0 + (s - std::min(s, w));
        double bx = x0 + std::max(0.0, s - h), by = y0 + (s - std::max(0.0, s - h));
        c.Line(ax, ay, bx, by, 2);
    }
}

// All sizes are fixed pixel values. The picture depends only on the sheet size and the seed,
// provided the order of rng calls is kept.
inline void Draw(Canvas &c, unsigned seed) {
    std::mt19937 rng(seed);
    const double W = c.w(), H = c.h();
    const double m = 60;
    // frame and title block
    c.Line(m, m, W - m, m, 8);
    c.Line(W - m, m, W - m, H - m, 8);
    c.Line(W - m, H - m, m, H - m, 8);
    c.Line(m, H - m, m, m, 8);
    // The title block sits in the bottom-right corner with four rows of 75 pixels and two columns.
    // Its 12-letter texts span 360 pixels from 20 pixels in, so they stay in the left column,
    // which is 450 pixels wide.
    const double tbw = 900, tbh = 300;
    c.Line(W - m - tbw, H - m - tbh, W - m, H - m - tbh, 4);
    c.Line(W - m - tbw, H - m - tbh, W - m - tbw, H - m, 4);
    for (int i = 1; i < 4; ++i)
        c.Line(W - m - tbw, H - m - tbh + i * 75, W - m, H - m - tbh + i * 75, 2);
    c.Line(W - m - tbw / 2, H - m - tbh, W - m - tbw / 2, H - m, 2);
    for (int i = 0; i < 4; ++i)
        Text(c, rng, W - m - tbw + 20, H - m - tbh + 18 + i * 75, 12);

    // rooms: a grid of cells of about 600 pixels, with thick walls
    const double cell = 620;
    // Example: for 2480 x 3508, cols = (2480 - 120 - 200) / 620 = 3 and rows = (3508 - 120 - 300 -
    // 200) / 620 = 4. The title block's height is kept out of the rows.
    const int cols = std::max(1, static_cast<int>((W - 2 * m - 200) / cell));
    const int rows = std::max(1, static_cast<int>((H - 2 * m - tbh - 200) / cell));
    const double ox = m + 100, oy = m + 100;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < cols; ++k) {
            const double x = ox + k * cell, y = oy + r * cell;
            // Each cell draws its wall thickness once, in the range 8 to 14.
            const double wall = 8 + 6 * unit(rng);
            const double door = 90;
            // top wall with a door opening and its swing
            c.Line(x, y, x + cell / 2 - door / 2, y, wall);
            c.Line(x + cell / 2 + door / 2, y, x + cell, y, wall);
            c.Line(x + cell / 2 - door / 2, y, x + cell / 2 - door / 2, y + door, 2);
            c.Arc(x + cell / 2 - door / 2, y, door, 0, M_PI / 2, 2);
            // left wall
            c.Line(x, y, x, y + cell, wall);
            // Each cell draws only its top and left walls. The right and bottom walls are added
            // only at the last column and row, so shared walls are not drawn twice.
            if (k == cols - 1)
                c.Line(x + cell, y, x + cell, y + cell, wall);
            if (r == rows - 1)
                c.Line(x, y + cell, x + cell, y + cell, wall);

            // unit is below 1, so the case is one of 0 to 4, and 4 goes to the labels.
            switch (static_cast<int>(unit(rng) * 5)) {
            case 0: { // a round table with chairs
                const double cx = x + cell / 2, cy = y + cell / 2, rad = 60 + 120 * unit(rng);
                c.Arc(cx, cy, rad, 0, 2 * M_PI, 3);
                for (int i = 0; i < 6; ++i) {
                    const double a = i * M_PI / 3;
                    c.Arc(cx + (rad + 40) * std::cos(a), cy + (rad + 40) * std::sin(a), 22, 0, 2 * M_PI, 2);
                }
                break;
            }
            case 1: // hatched block
                // The hatched box spans x+120 to x+cell-140 and y+140 to y+cell-160, the same
                // rectangle the next four lines outline.
                Hatch(c, x + 120, y + 140, cell - 260, cell - 300, 16);
                c.Line(x + 120, y + 140, x + cell - 140, y + 140, 3);
                c.Line(x + cell - 140, y + 140, x + cell - 140, y + cell - 160, 3);
                c.Line(x + cell - 140, y + cell - 160, x + 120, y + cell - 160, 3);
                c.Line(x + 120, y + cell - 160, x + 120, y + 140, 3);
                break;
            case 2: { // oblique lines and a dimension
                for (int i = 0; i < 5; ++i) {
                    const double a = unit(rng) * M_PI;
                    const double cx = x + cell / 2, cy = y + cell / 2, len = 100 + 150 * unit(rng);
                    c.Line(cx - len * std::cos(a), cy - len * std::sin(a), cx + len * std::cos(a),
                           cy + len * std::sin(a), 2 + static_cast<int>(unit(rng) * 3));
                }
                break;
            }
            case 3: // nested circles (a machine part)
                // The radii are 40, 95, 150 and 205; the centre lines reach 250 pixels, past the
                // outer circle.
                for (int i = 0; i < 4; ++i)
                    c.Arc(x + cell / 2, y + cell / 2, 40 + i * 55, 0, 2 * M_PI, 3);
                c.Line(x + cell / 2 - 250, y + cell / 2, x + cell / 2 + 250, y + cell / 2, 1);
                c.Line(x + cell / 2, y + cell / 2 - 250, x + cell / 2, y + cell / 2 + 250, 1);
                break;
            default: // labels
                for (int i = 0; i < 3; ++i)
                    Text(c, rng, x + 80, y + 120 + i * 90, 8 + static_cast<int>(unit(rng) * 8));
                break;
            }
            // Every cell gets this dimension whichever case ran. Except in the last row, it falls
            // 50 pixels inside the cell below.
            Dimension(c, x, y + cell, x + cell, y + cell, 50);
        }
    }
}

} // namespace drawing
