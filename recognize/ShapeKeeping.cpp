#include "recognize/ShapeKeeping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "recognize/Joining.h"

namespace {

using Poly = std::vector<TPixVertex>;

bool Closed(const Poly& p) { return p.size() >= 2 && p.front().x == p.back().x && p.front().y == p.back().y; }

// Twice the signed area of a closed polyline.
std::int64_t DoubleArea(const Poly& p) {
    std::int64_t a = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        a += static_cast<std::int64_t>(p[i].x) * p[i + 1].y - static_cast<std::int64_t>(p[i + 1].x) * p[i].y;
    return a;
}

bool EnclosesArea(const Poly& p) {
    std::size_t distinct = 0;
    for (std::size_t i = 0; i + 1 < p.size() && distinct < 3; ++i) {
        bool seen = false;
        for (std::size_t k = 0; k < i && !seen; ++k) seen = p[k].x == p[i].x && p[k].y == p[i].y;
        if (!seen) ++distinct;
    }
    return distinct >= 3 && DoubleArea(p) != 0;
}

int Orientation(const TPixVertex& a, const TPixVertex& b, const TPixVertex& c) {
    const std::int64_t v = static_cast<std::int64_t>(b.x - a.x) * (c.y - a.y) -
                           static_cast<std::int64_t>(b.y - a.y) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

// The interiors of ab and cd cross.
bool ProperlyCross(const TPixVertex& a, const TPixVertex& b, const TPixVertex& c, const TPixVertex& d) {
    const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
    const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
    return o1 * o2 < 0 && o3 * o4 < 0;
}

std::int64_t Key(std::int32_t x, std::int32_t y) {
    return (static_cast<std::int64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
}

// Marks the polylines that cross themselves or another one.
std::vector<std::uint8_t> Crossings(const std::vector<Poly>& polys) {
    constexpr std::int32_t kCell = 16;
    struct Entry {
        std::uint32_t poly, segment;
    };
    std::unordered_map<std::int64_t, std::vector<Entry>> cells;
    for (std::uint32_t i = 0; i < polys.size(); ++i) {
        const Poly& p = polys[i];
        for (std::uint32_t s = 0; s + 1 < p.size(); ++s) {
            const std::int32_t x0 = std::min(p[s].x, p[s + 1].x) / kCell, x1 = std::max(p[s].x, p[s + 1].x) / kCell;
            const std::int32_t y0 = std::min(p[s].y, p[s + 1].y) / kCell, y1 = std::max(p[s].y, p[s + 1].y) / kCell;
            for (std::int32_t cy = y0; cy <= y1; ++cy)
                for (std::int32_t cx = x0; cx <= x1; ++cx) cells[Key(cx, cy)].push_back({i, s});
        }
    }
    std::vector<std::uint8_t> crossing(polys.size(), 0);
    for (const auto& [key, list] : cells) {
        for (std::size_t m = 0; m < list.size(); ++m)
            for (std::size_t n = m + 1; n < list.size(); ++n) {
                const Entry& e = list[m];
                const Entry& f = list[n];
                if (crossing[e.poly] && crossing[f.poly]) continue;
                const Poly& p = polys[e.poly];
                const Poly& q = polys[f.poly];
                if (ProperlyCross(p[e.segment], p[e.segment + 1], q[f.segment], q[f.segment + 1]))
                    crossing[e.poly] = crossing[f.poly] = 1;
            }
    }
    return crossing;
}

} // namespace

ShapeKeepingCount SimplifyKeepingShapes(LineStore& store, double tol) {
    ShapeKeepingCount count;
    const std::vector<Poly> original = CopyPolylines(store);
    std::vector<Poly> polys = original;
    std::vector<double> tolerance(polys.size(), tol);
    auto simplify = [&](std::size_t i) {
        polys[i] = original[i];
        polys[i].resize(SimplifyPolyline(polys[i].data(), polys[i].size(), tolerance[i]));
    };
    for (std::size_t i = 0; i < polys.size(); ++i) simplify(i);

    const double smallest = tol / 32;
    for (;;) {
        const std::vector<std::uint8_t> crossing = Crossings(polys);
        bool changed = false;
        for (std::size_t i = 0; i < polys.size(); ++i) {
            if (!Closed(original[i]) || tolerance[i] == 0) continue;
            if (!crossing[i] && EnclosesArea(polys[i])) continue;
            if (tolerance[i] == tol) ++count.refined;
            tolerance[i] = tolerance[i] / 2 < smallest ? 0 : tolerance[i] / 2;
            simplify(i);
            changed = true;
        }
        if (!changed) break;
    }

    LineStore::ClearPolylines(store.plines);
    for (const Poly& p : polys) AddPolylineCopy(store, store.plines, p.data(), p.size());
    return count;
}

ShapeDefects CountShapeDefects(const LineStore& store) {
    const std::vector<Poly> polys = CopyPolylines(store);
    const std::vector<std::uint8_t> crossing = Crossings(polys);
    ShapeDefects d;
    for (std::size_t i = 0; i < polys.size(); ++i) {
        if (!Closed(polys[i])) continue;
        ++d.closed;
        if (!EnclosesArea(polys[i])) ++d.noArea;
        if (crossing[i]) ++d.crossing;
    }
    return d;
}
