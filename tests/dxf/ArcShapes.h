// Polylines for the arc recognition tests and benchmark: sampled arcs, lines
// and zigzags, and outlines traced along pixel corners of a drawn picture and
// simplified at one pixel, scaled to drawing units like the DXF writer's
// output (picture width = 10 units, y upward). Fixed seeds make every shape
// reproducible.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "dxf/DxfPolys.h"

namespace arcshapes {

using Points = std::vector<std::pair<double, double>>;

inline tpoly MakePoly(const Points &pts, bool closed = false) {
    tpoly poly;
    poly.isclosed = closed;
    for (const auto &[x, y] : pts) {
        Tmypoi v;
        v.x = x;
        v.y = y;
        poly.ps.push_back(v);
    }
    poly.anzp = static_cast<std::int32_t>(pts.size());
    return poly;
}

inline PolygonList MakeList(const std::vector<Points> &shapes) {
    PolygonList list;
    for (const auto &pts : shapes)
        list.polys.push_back(MakePoly(pts));
    list.anzpoly = static_cast<std::int32_t>(list.polys.size());
    return list;
}

// count vertices on the arc from angle a0 over sweep (negative: clockwise),
// each moved by up to noise in x and y.
inline Points ArcPoints(double cx, double cy, double r, double a0, double sweep, int count, double noise,
                        std::mt19937 &rng) {
    std::uniform_real_distribution<double> jitter(-noise, noise);
    Points pts;
    for (int k = 0; k < count; ++k) {
        const double a = a0 + sweep * k / (count - 1);
        pts.emplace_back(cx + r * std::cos(a) + (noise > 0 ? jitter(rng) : 0.0),
                         cy + r * std::sin(a) + (noise > 0 ? jitter(rng) : 0.0));
    }
    return pts;
}

inline Points ZigzagPoints(double x0, double y0, double dx, double amplitude, int count) {
    Points pts;
    for (int k = 0; k < count; ++k)
        pts.emplace_back(x0 + dx * k, y0 + (k % 2 ? amplitude : -amplitude));
    return pts;
}

// A two-colour picture, ink true; y downward.
class InkPicture {
  public:
    // samples: each pixel is tested at samples x samples points (1 to 4; 1:
    // its centre only), so that Coverage tells how much of it the shapes cover.
    InkPicture(int w, int h, int samples = 1)
        : w_(w), h_(h), s_(std::clamp(samples, 1, 4)), ink_(static_cast<std::size_t>(w) * h, 0) {}
    int Width() const { return w_; }
    int Height() const { return h_; }
    // More than half of the pixel's sample points are ink (with one: its centre).
    bool Ink(int x, int y) const { return 2 * Count(x, y) > s_ * s_; }
    // The share of the pixel's sample points that are ink, 0 .. 1.
    double Coverage(int x, int y) const { return static_cast<double>(Count(x, y)) / (s_ * s_); }

    // A stroke of the given width with round ends.
    void Stroke(double x1, double y1, double x2, double y2, double width) {
        const double hw = width / 2;
        const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
        Paint(std::min(x1, x2) - hw, std::min(y1, y2) - hw, std::max(x1, x2) + hw, std::max(y1, y2) + hw,
              [&](double px, double py) {
                  double t = len2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : 0.0;
                  t = std::clamp(t, 0.0, 1.0);
                  const double ex = px - x1 - t * dx, ey = py - y1 - t * dy;
                  return ex * ex + ey * ey <= hw * hw;
              });
    }

    // A ring of the given line width, from angle a0 counter-clockwise on the
    // screen over sweep (2 pi: the whole ring).
    void Ring(double cx, double cy, double r, double width, double a0 = 0,
              double sweep = 2 * std::numbers::pi) {
        const double hw = width / 2;
        Paint(cx - r - hw, cy - r - hw, cx + r + hw, cy + r + hw, [&](double px, double py) {
            const double d = std::hypot(px - cx, py - cy);
            if (std::fabs(d - r) > hw)
                return false;
            double a = std::atan2(py - cy, px - cx) - a0;
            a -= 2 * std::numbers::pi * std::floor(a / (2 * std::numbers::pi));
            return a <= sweep;
        });
    }

    void Box(double x1, double y1, double x2, double y2) {
        Paint(x1, y1, x2, y2, [](double, double) { return true; });
    }

  private:
    template <class Inside> void Paint(double x1, double y1, double x2, double y2, Inside inside) {
        const int xa = std::max(0, static_cast<int>(std::floor(x1))),
                  xb = std::min(w_ - 1, static_cast<int>(x2));
        const int ya = std::max(0, static_cast<int>(std::floor(y1))),
                  yb = std::min(h_ - 1, static_cast<int>(y2));
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x)
                for (int j = 0; j < s_; ++j)
                    for (int i = 0; i < s_; ++i)
                        if (inside(x + (i + 0.5) / s_, y + (j + 0.5) / s_))
                            ink_[static_cast<std::size_t>(y) * w_ + x] |= static_cast<std::uint16_t>(1u << (j * s_ + i));
    }
    int Count(int x, int y) const {
        if (x < 0 || y < 0 || x >= w_ || y >= h_)
            return 0;
        return std::popcount(static_cast<unsigned>(ink_[static_cast<std::size_t>(y) * w_ + x]));
    }

    int w_, h_, s_;
    std::vector<std::uint16_t> ink_; // one bit per sample point
};

// Largest distance of the vertices a+1 .. b-1 from the line through a and b.
inline double ChordDeviation(const std::vector<std::pair<int, int>> &v, std::size_t a, std::size_t b) {
    const double ax = v[a].first, ay = v[a].second;
    const double dx = v[b].first - ax, dy = v[b].second - ay;
    const double len = std::hypot(dx, dy);
    double worst = 0;
    for (std::size_t k = a + 1; k < b; ++k) {
        const double ex = v[k].first - ax, ey = v[k].second - ay;
        const double dev = len > 0 ? std::fabs(ex * dy - ey * dx) / len : std::hypot(ex, ey);
        worst = std::max(worst, dev);
    }
    return worst;
}

// Every outline of the picture traced along pixel corners (ink on the right
// when walking with y downward), reduced to its corners, simplified greedily
// within maxDeviation pixels and scaled by 10 / width with y turned upward.
// The polylines are closed without repeating their first vertex, as read back
// from an outline DXF file.
inline std::vector<Points> TraceOutlines(const InkPicture &pic, double maxDeviation = 1.0) {
    const int w = pic.Width(), h = pic.Height();
    const std::size_t cw = static_cast<std::size_t>(w) + 1;
    // Outgoing boundary edges per corner: bit 0 +x, 1 +y, 2 -x, 3 -y.
    std::vector<std::uint8_t> out(cw * (h + 1), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!pic.Ink(x, y))
                continue;
            if (!pic.Ink(x, y - 1))
                out[y * cw + x] |= 1;
            if (!pic.Ink(x + 1, y))
                out[y * cw + x + 1] |= 2;
            if (!pic.Ink(x, y + 1))
                out[(y + 1) * cw + x + 1] |= 4;
            if (!pic.Ink(x - 1, y))
                out[(y + 1) * cw + x] |= 8;
        }
    static const int stepX[4] = {1, 0, -1, 0}, stepY[4] = {0, 1, 0, -1};
    const double scale = 10.0 / w;
    std::vector<Points> result;
    for (std::size_t start = 0; start < out.size(); ++start) {
        if (!out[start])
            continue;
        int x = static_cast<int>(start % cw), y = static_cast<int>(start / cw);
        std::vector<std::pair<int, int>> corners;
        int dir = -1;
        while (true) {
            std::uint8_t &bits = out[static_cast<std::size_t>(y) * cw + x];
            if (!bits)
                break;
            int next = -1;
            if (dir < 0) {
                for (int d = 0; d < 4 && next < 0; ++d)
                    if (bits & (1 << d))
                        next = d;
            } else {
                for (int turn : {1, 0, 3})
                    if (next < 0 && (bits & (1 << ((dir + turn) % 4))))
                        next = (dir + turn) % 4;
            }
            if (next < 0)
                break;
            bits &= static_cast<std::uint8_t>(~(1 << next));
            if (next != dir)
                corners.emplace_back(x, y);
            dir = next;
            x += stepX[dir];
            y += stepY[dir];
        }
        if (corners.size() < 3)
            continue;
        corners.push_back(corners.front());
        std::vector<std::pair<int, int>> kept{corners.front()};
        std::size_t a = 0;
        while (a + 1 < corners.size()) {
            std::size_t b = a + 1;
            while (b + 1 < corners.size() && ChordDeviation(corners, a, b + 1) <= maxDeviation)
                ++b;
            kept.push_back(corners[b]);
            a = b;
        }
        kept.pop_back(); // the repeated first corner
        Points pts;
        for (const auto &[cx, cy] : kept)
            pts.emplace_back(cx * scale, (h - cy) * scale);
        result.push_back(std::move(pts));
    }
    return result;
}

// A technical-drawing-like sheet: a frame, walls, long and short lines,
// circles and arcs of many radii, and rows of letter-like shapes.
inline InkPicture DrawSheet(int w, int h, unsigned seed) {
    InkPicture pic(w, h);
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const double u = w / 2480.0; // sizes are chosen for A4 at 300 dpi
    pic.Box(40 * u, 40 * u, w - 40 * u, 45 * u);
    pic.Box(40 * u, h - 45 * u, w - 40 * u, h - 40 * u);
    pic.Box(40 * u, 40 * u, 45 * u, h - 40 * u);
    pic.Box(w - 45 * u, 40 * u, w - 40 * u, h - 40 * u);
    for (int k = 0; k < 60; ++k) {
        const double x = uni(100, w - 100), y = uni(100, h - 100), a = uni(0, 2 * std::numbers::pi);
        const double len = uni(50, 1200) * u;
        pic.Stroke(x, y, x + len * std::cos(a), y + len * std::sin(a), uni(2, 6) * u);
    }
    for (int k = 0; k < 40; ++k) {
        const double x = uni(100, w - 100), y = uni(100, h - 100);
        const double len = uni(100, 1500) * u;
        if (k % 2)
            pic.Stroke(x, y, std::min(x + len, w - 60.0), y, uni(2, 12) * u);
        else
            pic.Stroke(x, y, x, std::min(y + len, h - 60.0), uni(2, 12) * u);
    }
    for (int k = 0; k < 45; ++k) {
        const double r = std::exp(uni(std::log(8.0), std::log(450.0))) * u;
        const double x = uni(60 + r, w - 60 - r), y = uni(60 + r, h - 60 - r);
        if (k % 3 == 0)
            pic.Ring(x, y, r, uni(2, 6) * u, uni(0, 2 * std::numbers::pi), uni(0.5, 5.5));
        else
            pic.Ring(x, y, r, uni(2, 6) * u);
    }
    // Text: rows of letters built from strokes and small arcs.
    const double letter = 30 * u;
    for (int row = 0; row < 40; ++row) {
        double x = uni(80, w / 2.0), y = uni(80, h - 80);
        const int count = static_cast<int>(uni(5, 40));
        for (int c = 0; c < count && x + letter < w - 60; ++c, x += letter * 0.8) {
            const double lw = 3 * u;
            switch (static_cast<int>(uni(0, 6))) {
            case 0:
                pic.Ring(x + letter * 0.3, y + letter * 0.5, letter * 0.3, lw);
                break;
            case 1:
                pic.Ring(x + letter * 0.3, y + letter * 0.5, letter * 0.3, lw, 0.8, 4.7);
                break;
            case 2:
                pic.Stroke(x, y, x, y + letter, lw);
                pic.Stroke(x, y + letter, x + letter * 0.5, y + letter, lw);
                break;
            case 3:
                pic.Stroke(x, y + letter, x + letter * 0.3, y, lw);
                pic.Stroke(x + letter * 0.3, y, x + letter * 0.6, y + letter, lw);
                break;
            case 4:
                pic.Stroke(x, y, x, y + letter, lw);
                pic.Ring(x, y + letter * 0.25, letter * 0.25, lw, -1.6, 3.2);
                break;
            default:
                pic.Ring(x + letter * 0.3, y + letter * 0.3, letter * 0.25, lw, 2.5, 4.0);
                pic.Ring(x + letter * 0.3, y + letter * 0.75, letter * 0.25, lw, -0.6, 4.0);
                break;
            }
        }
    }
    return pic;
}

} // namespace arcshapes
