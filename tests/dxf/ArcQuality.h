// How well a DXF drawing with arcs still matches its picture: the polylines
// as a reader draws them (each bulge turned into its arc, flattened finely),
// the area their outlines enclose (even-odd, sampled at pixel centres)
// against the ink of the picture, and the outlines that cross themselves.
// Shared by the arc tests and bench/ArcFitBench.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dxf/DxfPolys.h"
#include "libs/pixbank3/PixBank3.h"

namespace arcquality {

using Path = std::vector<std::pair<double, double>>; // picture pixels, y downward

struct Drawn {
    Path pts;
    bool closed = false;
};

// The circle a bulge stands for from a to b (drawing units, y up): its
// centre, radius, the angle of a and the signed sweep (counter-clockwise
// positive). False when a and b coincide.
struct BulgeCircle {
    double cx, cy, r, a0, sweep;
};
inline bool CircleOfBulge(const Tmypoi &a, const Tmypoi &b, double bulge, BulgeCircle &c) {
    const double chord = std::hypot(b.x - a.x, b.y - a.y);
    if (!(chord > 0))
        return false;
    c.sweep = 4 * std::atan(bulge);
    c.r = chord / (2 * std::sin(std::fabs(c.sweep) / 2));
    const double off = (c.sweep > 0 ? 1 : -1) * c.r * std::cos(c.sweep / 2);
    const double nx = -(b.y - a.y) / chord, ny = (b.x - a.x) / chord;
    c.cx = (a.x + b.x) / 2 + off * nx;
    c.cy = (a.y + b.y) / 2 + off * ny;
    c.a0 = std::atan2(a.y - c.cy, a.x - c.cx);
    return true;
}

// The polylines of polys as marked (delit vertices left out, a writebulge
// vertex's bulge drawn as its arc to the next vertex kept), in picture pixels:
// x / factor, height - y / factor. Arcs are flattened to chords that stay
// within maxErrorPixels of them.
inline std::vector<Drawn> Flatten(const PolygonList &polys, double factor, int height, double maxErrorPixels = 0.02) {
    std::vector<Drawn> out;
    for (int k = 0; k < polys.anzpoly; ++k) {
        const tpoly &poly = polys.polys[k];
        std::vector<const Tmypoi *> kept;
        for (int v = 0; v < poly.anzp; ++v)
            if (!poly.ps[v].delit)
                kept.push_back(&poly.ps[v]);
        Drawn d;
        d.closed = poly.isclosed;
        auto add = [&](double x, double y) { d.pts.emplace_back(x / factor, height - y / factor); };
        for (std::size_t m = 0; m < kept.size(); ++m) {
            const Tmypoi &a = *kept[m];
            add(a.x, a.y);
            const bool hasNext = m + 1 < kept.size() || poly.isclosed;
            if (!a.writebulge || a.bulge == 0 || !hasNext)
                continue;
            BulgeCircle c;
            if (!CircleOfBulge(a, *kept[(m + 1) % kept.size()], a.bulge, c))
                continue;
            const double err = maxErrorPixels * factor;
            const double step = c.r > err ? 2 * std::acos(1 - err / c.r) : std::fabs(c.sweep);
            const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(c.sweep) / step)));
            for (int s = 1; s < n; ++s) {
                const double w = c.a0 + c.sweep * s / n;
                add(c.cx + c.r * std::cos(w), c.cy + c.r * std::sin(w));
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

inline bool Ink(const dib &picture, int x, int y) {
    const std::uint8_t *row = dibrow(&picture, y);
    return !(row[x >> 3] & (0x80 >> (x & 7)));
}

// Intersection over union of the ink of a one-bit picture (0 = ink) and the
// area the closed polylines enclose, even-odd, tested at pixel centres.
inline double Overlap(const std::vector<Drawn> &drawn, const dib &picture) {
    const int w = dibwidth(picture), h = dibheight(picture);
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(h));
    for (const Drawn &d : drawn) {
        if (!d.closed || d.pts.size() < 3)
            continue;
        for (std::size_t k = 0; k < d.pts.size(); ++k) {
            const auto [x1, y1] = d.pts[k];
            const auto [x2, y2] = d.pts[(k + 1) % d.pts.size()];
            if (y1 == y2)
                continue;
            const double lo = std::min(y1, y2), hi = std::max(y1, y2);
            // Rows whose centre y + 0.5 lies in [lo, hi).
            const int first = std::max(0, static_cast<int>(std::ceil(lo - 0.5)));
            const int last = std::min(h - 1, static_cast<int>(std::ceil(hi - 0.5)) - 1);
            for (int y = first; y <= last; ++y) {
                const double yc = y + 0.5;
                rows[static_cast<std::size_t>(y)].push_back(static_cast<float>(x1 + (yc - y1) * (x2 - x1) / (y2 - y1)));
            }
        }
    }
    std::uint64_t both = 0, either = 0;
    std::vector<std::uint8_t> inside(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::vector<float> &xs = rows[static_cast<std::size_t>(y)];
        std::sort(xs.begin(), xs.end());
        std::fill(inside.begin(), inside.end(), 0);
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const int from = std::max(0, static_cast<int>(std::ceil(xs[k] - 0.5)));
            const int to = std::min(w - 1, static_cast<int>(std::ceil(xs[k + 1] - 0.5)) - 1);
            for (int x = from; x <= to; ++x)
                inside[static_cast<std::size_t>(x)] = 1;
        }
        for (int x = 0; x < w; ++x) {
            const bool a = Ink(picture, x, y), b = inside[static_cast<std::size_t>(x)];
            both += a && b;
            either += a || b;
        }
    }
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

// Whether segments p1-p2 and p3-p4 cross at a point inside both.
inline bool ProperCross(std::pair<double, double> p1, std::pair<double, double> p2, std::pair<double, double> p3,
                        std::pair<double, double> p4) {
    auto orient = [](std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c) {
        const double v = (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
        return (v > 0) - (v < 0);
    };
    const int o1 = orient(p1, p2, p3), o2 = orient(p1, p2, p4), o3 = orient(p3, p4, p1), o4 = orient(p3, p4, p2);
    return o1 * o2 < 0 && o3 * o4 < 0;
}

// Whether the polyline crosses itself (a proper crossing of two of its
// segments that do not follow each other).
inline bool CrossesItself(const Drawn &d) {
    const std::size_t n = d.pts.size();
    const std::size_t segs = d.closed ? n : (n > 0 ? n - 1 : 0);
    if (segs < 3)
        return false;
    double len = 0;
    for (std::size_t k = 0; k < segs; ++k)
        len += std::hypot(d.pts[(k + 1) % n].first - d.pts[k].first, d.pts[(k + 1) % n].second - d.pts[k].second);
    const double cell = std::max(1.0, 4 * len / static_cast<double>(segs));
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid;
    auto key = [](std::int64_t x, std::int64_t y) {
        return (static_cast<std::uint64_t>(x + (1 << 30)) << 32) | static_cast<std::uint32_t>(y + (1 << 30));
    };
    for (std::size_t k = 0; k < segs; ++k) {
        const auto a = d.pts[k], b = d.pts[(k + 1) % n];
        const std::int64_t x0 = static_cast<std::int64_t>(std::floor(std::min(a.first, b.first) / cell));
        const std::int64_t x1 = static_cast<std::int64_t>(std::floor(std::max(a.first, b.first) / cell));
        const std::int64_t y0 = static_cast<std::int64_t>(std::floor(std::min(a.second, b.second) / cell));
        const std::int64_t y1 = static_cast<std::int64_t>(std::floor(std::max(a.second, b.second) / cell));
        for (std::int64_t y = y0; y <= y1; ++y)
            for (std::int64_t x = x0; x <= x1; ++x) {
                std::vector<std::uint32_t> &there = grid[key(x, y)];
                for (std::uint32_t o : there) {
                    const std::size_t diff = k - o;
                    if (diff <= 1 || (d.closed && o == 0 && k == segs - 1))
                        continue;
                    if (ProperCross(d.pts[o], d.pts[(o + 1) % n], a, b))
                        return true;
                }
                there.push_back(static_cast<std::uint32_t>(k));
            }
    }
    return false;
}

// The share of the drawn lines (points every half pixel along them) that
// lie off the ink: no ink pixel at the nearest pixel position or beside it.
// For midlines, whose vertices are pixel positions.
inline double OffInk(const std::vector<Drawn> &drawn, const dib &picture) {
    long points = 0, off = 0;
    auto test = [&](double x, double y) {
        const int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
        const int w = dibwidth(picture), h = dibheight(picture);
        bool near = false;
        for (int qy = py - 1; qy <= py + 1 && !near; ++qy)
            for (int qx = px - 1; qx <= px + 1 && !near; ++qx)
                near = qx >= 0 && qy >= 0 && qx < w && qy < h && Ink(picture, qx, qy);
        ++points;
        off += !near;
    };
    for (const Drawn &d : drawn) {
        const std::size_t n = d.pts.size(), segs = d.closed ? n : (n > 0 ? n - 1 : 0);
        if (n == 1)
            test(d.pts[0].first, d.pts[0].second);
        for (std::size_t k = 0; k < segs; ++k) {
            const auto a = d.pts[k], b = d.pts[(k + 1) % n];
            const int steps = std::max(1, static_cast<int>(std::ceil(2 * std::hypot(b.first - a.first, b.second - a.second))));
            for (int s = 0; s < steps; ++s)
                test(a.first + (b.first - a.first) * s / steps, a.second + (b.second - a.second) * s / steps);
        }
    }
    return points > 0 ? static_cast<double>(off) / static_cast<double>(points) : 0.0;
}

inline int SelfCrossing(const std::vector<Drawn> &drawn) {
    int n = 0;
    for (const Drawn &d : drawn)
        n += CrossesItself(d);
    return n;
}

struct ArcCount {
    int arcs = 0;
    int overHalf = 0; // arcs sweeping more than half a circle
};

inline ArcCount CountArcs(const PolygonList &polys) {
    ArcCount c;
    for (int k = 0; k < polys.anzpoly; ++k)
        for (int v = 0; v < polys.polys[k].anzp; ++v) {
            const Tmypoi &p = polys.polys[k].ps[v];
            if (p.delit || !p.writebulge || p.bulge == 0)
                continue;
            ++c.arcs;
            c.overHalf += std::fabs(p.bulge) > 1;
        }
    return c;
}

} // namespace arcquality
