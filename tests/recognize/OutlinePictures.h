// Generated pictures for the outline tests and benchmarks: blobs with holes,
// strokes at many angles, glyph-like strokes, rings, corner-touching pixel
// patterns, tall pictures over many stripes, and a technical-drawing-like
// sheet. Fixed by the seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "OutlineTestSupport.h"

namespace outline_test {

// Paints ink or paper into a Bits picture. Every shape is tested per pixel centre and clipped, so
// its coordinates may lie outside the picture.
class Painter {
public:
    explicit Painter(Bits& b) : b_(b) {}

    // A stroke of the given width between two points, round ends.
    void Line(double x1, double y1, double x2, double y2, double width, bool ink = true) {
        // A pixel is set when its centre lies within r of the segment; t is the projection clamped
        // to the segment, and e is the offset from that nearest point. A zero-length segment gives
        // t = 0, a disc around (x1, y1). For example, width 1 from (0,0.5) to (4,0.5) sets pixel
        // (2,0) at distance 0 but not (2,1) at distance 1.
        const double r = width / 2.0;
        const int minx = static_cast<int>(std::floor(std::min(x1, x2) - r)), maxx = static_cast<int>(std::ceil(std::max(x1, x2) + r));
        const int miny = static_cast<int>(std::floor(std::min(y1, y2) - r)), maxy = static_cast<int>(std::ceil(std::max(y1, y2) + r));
        const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
        for (int y = std::max(miny, 0); y <= std::min(maxy, b_.h - 1); ++y)
            for (int x = std::max(minx, 0); x <= std::min(maxx, b_.w - 1); ++x) {
                const double px = x + 0.5 - x1, py = y + 0.5 - y1;
                const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
                const double ex = px - t * dx, ey = py - t * dy;
                if (ex * ex + ey * ey <= r * r) b_.set(x, y, ink);
            }
    }
    // Points whose distance from the centre, scaled per axis, lies in [r1, r2].
    void Ring(double cx, double cy, double r1, double r2, double sx = 1.0, double sy = 1.0, bool ink = true) {
        const int minx = static_cast<int>(cx - r2 * sx - 1), maxx = static_cast<int>(cx + r2 * sx + 1);
        const int miny = static_cast<int>(cy - r2 * sy - 1), maxy = static_cast<int>(cy + r2 * sy + 1);
        for (int y = std::max(miny, 0); y <= std::min(maxy, b_.h - 1); ++y)
            for (int x = std::max(minx, 0); x <= std::min(maxx, b_.w - 1); ++x) {
                // Dividing by sx and sy makes an ellipse with half-axes r*sx and r*sy, and r1 = 0
                // fills it. For example, in Ring(5, 5, 0, 2), pixel (6,5) has centre offset (1.5,
                // 0.5) and d ≈ 1.58, so it is set.
                const double dx = (x + 0.5 - cx) / sx, dy = (y + 0.5 - cy) / sy;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d >= r1 && d <= r2) b_.set(x, y, ink);
            }
    }
    // Both corners are inclusive; nothing is drawn when x1 < x0 or y1 < y0.
    void Rect(int x0, int y0, int x1, int y1, bool ink = true) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) b_.set(x, y, ink);
    }

private:
    Bits& b_;
};

inline double Uniform(std::mt19937& rng, double lo, double hi) {
    // rng() lies in [0, 2^32 - 1], so the fraction is in [0, 1) and the result is in [lo, hi).
    return lo + (hi - lo) * (static_cast<double>(rng()) / 4294967296.0);
}
inline int UniformInt(std::mt19937& rng, int lo, int hi) { // inclusive
    // hi - lo + 1 must be positive; for example, (2, 20) gives 2 + rng() % 19.
    return lo + static_cast<int>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
}

// One glyph-like group of strokes in a box of about size x 1.5 size.
inline void Glyph(Painter& p, std::mt19937& rng, double x, double y, double size, double width) {
    const double h = 1.5 * size;
    // Six shapes: a centred vertical bar, an L, a ring stretched 1.4 times vertically, two slanted
    // strokes meeting at the top with a crossbar at 0.6 h, a top-diagonal-bottom zigzag, and a
    // two-segment bend.
    switch (rng() % 6) {
    case 0:
        p.Line(x + size / 2, y, x + size / 2, y + h, width);
        break;
    case 1:
        p.Line(x, y, x, y + h, width);
        p.Line(x, y + h, x + size, y + h, width);
        break;
    case 2:
        p.Ring(x + size / 2, y + h / 2, size / 2 - width / 2, size / 2 + width / 2, 1.0, 1.4);
        break;
    case 3:
        p.Line(x, y + h, x + size / 2, y, width);
        p.Line(x + size / 2, y, x + size, y + h, width);
        p.Line(x + size / 4, y + h * 0.6, x + size * 0.75, y + h * 0.6, width);
        break;
    case 4:
        p.Line(x, y, x + size, y, width);
        p.Line(x + size, y, x, y + h, width);
        p.Line(x, y + h, x + size, y + h, width);
        break;
    default:
        p.Line(x, y, x + size, y + h / 3, width);
        p.Line(x + size, y + h / 3, x + size / 3, y + h, width);
        break;
    }
}

// kCount counts the kinds and is no kind itself; KindName has names only for the kinds before it.
enum class PictureKind { Blobs, Strokes, Text, Rings, Corners, Tall, Mixed, kCount };

inline const char* KindName(PictureKind k) {
    static const char* names[] = {"blobs", "strokes", "text", "rings", "corners", "tall", "mixed"};
    return names[static_cast<int>(k)];
}

// A picture of the given kind; the size is chosen by the seed within the
// bounds the kind allows (up to 600 x 700).
inline Bits GeneratedPicture(PictureKind kind, unsigned seed) {
    // Mixing kind into the seed gives each kind its own stream for the same seed; the unsigned
    // arithmetic wraps.
    std::mt19937 rng(seed * 7919u + static_cast<unsigned>(kind));
    int w = UniformInt(rng, 20, 600), h = UniformInt(rng, 20, 700);
    // Corners and Tall draw their size again after the default draw has already advanced rng. Tall
    // heights of 301 to 700 rows always span at least four 100-row stripes.
    if (kind == PictureKind::Corners) w = UniformInt(rng, 8, 160), h = UniformInt(rng, 8, 260);
    if (kind == PictureKind::Tall) w = UniformInt(rng, 6, 120), h = UniformInt(rng, 301, 700);
    Bits b(w, h);
    Painter p(b);
    const bool border = rng() % 3 != 0; // sometimes ink reaches the picture edge
    // A margin m widens the range by m on both sides, so shapes can be cut off at the picture
    // edge; each call advances the shared rng.
    auto rx = [&](double m = 0) { return Uniform(rng, -m, w + m); };
    auto ry = [&](double m = 0) { return Uniform(rng, -m, h + m); };
    switch (kind) {
    case PictureKind::Blobs: {
        // Draws filled ellipses with radius at most a quarter of the smaller side (at least 3).
        // About half of them get a hole of radius r/3 erased near the centre.
        const int n = UniformInt(rng, 1, 25);
        for (int i = 0; i < n; ++i) {
            const double r = Uniform(rng, 2, std::max(3.0, std::min(w, h) / 4.0));
            const double cx = rx(10), cy = ry(10);
            p.Ring(cx, cy, 0, r, Uniform(rng, 0.5, 2.0), Uniform(rng, 0.5, 2.0));
            if (rng() % 2) p.Ring(cx + Uniform(rng, -r / 3, r / 3), cy, 0, r / 3, 1, 1, false);
        }
        break;
    }
    case PictureKind::Strokes: {
        const int n = UniformInt(rng, 1, 30);
        for (int i = 0; i < n; ++i) {
            // Angle in [0, π), length up to the longer side, width 0.8 to 7, centred anywhere in
            // the picture.
            const double a = Uniform(rng, 0, M_PI), len = Uniform(rng, 3, std::max(w, h));
            const double cx = rx(), cy = ry();
            p.Line(cx - len / 2 * std::cos(a), cy - len / 2 * std::sin(a), cx + len / 2 * std::cos(a),
                   cy + len / 2 * std::sin(a), Uniform(rng, 0.8, 7));
        }
        break;
    }
    case PictureKind::Text: {
        const double size = Uniform(rng, 4, 20), width = Uniform(rng, 1, std::max(1.5, size / 4));
        // Glyph boxes sit on a grid with a row pitch of 2.2 size and a column pitch of 1.4 size;
        // rng() % 5 leaves about one cell in five empty.
        for (double y = 2; y + 1.5 * size < h; y += 2.2 * size)
            for (double x = 2; x + size < w; x += 1.4 * size)
                if (rng() % 5) Glyph(p, rng, x, y, size, width);
        break;
    }
    case PictureKind::Rings: {
        const int n = UniformInt(rng, 1, 12);
        for (int i = 0; i < n; ++i) {
            const double r = Uniform(rng, 2, std::max(3.0, std::min(w, h) / 2.5));
            p.Ring(rx(), ry(), r, r + Uniform(rng, 0.6, 6));
        }
        break;
    }
    case PictureKind::Corners: {
        // Random pixels, checkerboard patches and diagonal chains: many
        // vertices where four edges meet.
        const double density = Uniform(rng, 0.1, 0.6);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (Uniform(rng, 0, 1) < density) b.set(x, y);
        // Four s x s patches are overwritten with a checkerboard (ink where x + y is even). Each
        // patch is followed by a diagonal chain of s pixels that runs down-right for odd i and
        // up-right for even i.
        for (int i = 0; i < 4; ++i) {
            const int x0 = UniformInt(rng, 0, w - 1), y0 = UniformInt(rng, 0, h - 1);
            const int s = UniformInt(rng, 2, 20);
            for (int y = y0; y < y0 + s; ++y)
                for (int x = x0; x < x0 + s; ++x) b.set(x, y, (x + y) % 2 == 0);
            for (int k = 0; k < s; ++k) b.set(x0 + k, y0 + (i % 2 ? k : -k));
        }
        break;
    }
    case PictureKind::Tall: {
        const int n = UniformInt(rng, 1, 8);
        for (int i = 0; i < n; ++i) {
            double x = rx(), y = 0;
            const double width = Uniform(rng, 1, 5);
            // Each stroke wanders down from the top: x moves by up to 15 either way, clamped to
            // [0, w], and y grows by 5 to 120 until it passes the bottom.
            while (y < h) {
                const double nx = std::clamp(x + Uniform(rng, -15, 15), 0.0, static_cast<double>(w));
                const double ny = y + Uniform(rng, 5, 120);
                p.Line(x, y, nx, ny, width);
                x = nx;
                y = ny;
            }
        }
        for (int i = 0; i < 5; ++i) p.Ring(rx(), ry(), 0, Uniform(rng, 1, 20));
        break;
    }
    default: {
        for (int i = 0; i < 6; ++i) p.Line(rx(), ry(), rx(), ry(), Uniform(rng, 1, 5));
        for (int i = 0; i < 4; ++i) p.Ring(rx(), ry(), Uniform(rng, 0, 20), Uniform(rng, 20, 60));
        for (int i = 0; i < 8; ++i) Glyph(p, rng, rx(), ry(), Uniform(rng, 5, 15), 2);
        for (int i = 0; i < 3; ++i) {
            const int x0 = UniformInt(rng, 0, w - 1), y0 = UniformInt(rng, 0, h - 1);
            // Rectangles are up to 61 pixels per side and are clipped where they pass the picture
            // edge.
            p.Rect(x0, y0, x0 + UniformInt(rng, 0, 60), y0 + UniformInt(rng, 0, 60));
        }
        break;
    }
    }
    // When border is true, the outermost row and column on every side are cleared, so ink reaches
    // the edge only when it is false.
    if (border) {
        for (int x = 0; x < w; ++x) b.set(x, 0, false), b.set(x, h - 1, false);
        for (int y = 0; y < h; ++y) b.set(0, y, false), b.set(w - 1, y, false);
    }
    return b;
}

// A sheet like a technical drawing: frame, title block with text, rooms
// with thick walls and door swings, circles, hatching, oblique lines, labels.
inline Bits DrawingSheet(int w, int h, unsigned seed) {
    Bits b(w, h);
    Painter p(b);
    std::mt19937 rng(seed);
    const double m = 0.02 * w;
    p.Line(m, m, w - m, m, 8);
    p.Line(w - m, m, w - m, h - m, 8);
    p.Line(w - m, h - m, m, h - m, 8);
    p.Line(m, h - m, m, m, 8);
    // The title block sits at the bottom right, at most 900 by 300, filled with four rows of
    // size-20 glyphs every 30 pixels.
    const double tbw = std::min(900.0, w / 2.5), tbh = std::min(300.0, h / 8.0);
    p.Line(w - m - tbw, h - m - tbh, w - m, h - m - tbh, 4);
    p.Line(w - m - tbw, h - m - tbh, w - m - tbw, h - m, 4);
    for (int i = 0; i < 4; ++i)
        for (double x = w - m - tbw + 20; x < w - m - 40; x += 30) Glyph(p, rng, x, h - m - tbh + 15 + i * tbh / 4, 20, 3);
    const double cell = 620;
    // Room cells are 620 pixels inside a 100-pixel inset. For example, w = 3000 gives m = 60 and
    // (3000 - 120 - 200) / 620 = 4.3, so 4 columns; there is always at least one.
    const int cols = std::max(1, static_cast<int>((w - 2 * m - 200) / cell));
    const int rows = std::max(1, static_cast<int>((h - 2 * m - tbh - 200) / cell));
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k) {
            const double x = m + 100 + k * cell, y = m + 100 + r * cell, wall = Uniform(rng, 8, 14);
            // Each cell draws its top wall with a 90-pixel gap centred on it, plus its left wall.
            // The radius-90 ring around the gap's left end is the door swing.
            p.Line(x, y, x + cell / 2 - 45, y, wall);
            p.Line(x + cell / 2 + 45, y, x + cell, y, wall);
            p.Line(x, y, x, y + cell, wall);
            p.Ring(x + cell / 2 - 45, y, 89, 91);
            const double cx = x + cell / 2, cy = y + cell / 2;
            switch (rng() % 4) {
            case 0:
                for (int i = 0; i < 4; ++i) p.Ring(cx, cy, 40 + i * 55, 43 + i * 55);
                p.Line(cx - 250, cy, cx + 250, cy, 1);
                break;
            case 1:
                // Hatching fills a 340-pixel square (cell - 280) at offset (120, 140). Both ends
                // of each line have x + y = 260 + s, so the lines run at 45 degrees, and min/max
                // clip them to the square. For example, s = 16 runs from (136, 140) to (120, 156).
                for (double s = 16; s < 2 * (cell - 280); s += 16)
                    p.Line(x + 120 + std::min(s, cell - 280), y + 140 + s - std::min(s, cell - 280),
                           x + 120 + std::max(0.0, s - (cell - 280)), y + 140 + s - std::max(0.0, s - (cell - 280)), 2);
                break;
            case 2:
                for (int i = 0; i < 5; ++i) {
                    const double a = Uniform(rng, 0, M_PI), len = Uniform(rng, 100, 250);
                    p.Line(cx - len * std::cos(a), cy - len * std::sin(a), cx + len * std::cos(a), cy + len * std::sin(a),
                           Uniform(rng, 2, 5));
                }
                break;
            default:
                for (int i = 0; i < 3; ++i)
                    for (double gx = x + 80; gx < x + cell - 80; gx += 30) Glyph(p, rng, gx, y + 120 + i * 90, 20, 3);
                break;
            }
        }
    return b;
}

} // namespace outline_test
