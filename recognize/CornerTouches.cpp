#include "recognize/CornerTouches.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "recognize/InkPixels.h"
#include "recognize/Joining.h"
#include "recognize/ShapeKeeping.h"

namespace {

class Ink {
public:
    explicit Ink(const dib& d) : pixels_(d) {}
    bool At(std::int32_t x, std::int32_t y) const { return pixels_.At(x, y); }
    // The corner (x, y) has ink on one diagonal and paper on the other.
    bool Saddle(std::int32_t x, std::int32_t y) const {
        if (pixels_.OneBit() && x > 0 && y > 0 && x < pixels_.Width() && y < pixels_.Height()) {
            // Inside a two-colour picture (the usual case): the four bits at once.
            const dib& d = pixels_.Picture();
            const std::uint8_t *above = dibrow(&d, y - 1), *below = dibrow(&d, y);
            // Pixels x - 1 and x as two bits (1: paper), x - 1 the higher.
            auto two = [&](const std::uint8_t* row) {
                const unsigned first = row[(x - 1) >> 3];
                const unsigned next = (x & 7) == 0 ? row[x >> 3] : 0;
                return (((first << 8) | next) >> (14 - ((x - 1) & 7))) & 3;
            };
            const unsigned a = two(above), b = two(below);
            return (a == 1 || a == 2) && a + b == 3;
        }
        const bool tl = At(x - 1, y - 1), tr = At(x, y - 1), bl = At(x - 1, y), br = At(x, y);
        return tl == br && tr == bl && tl != tr;
    }

private:
    InkPixels pixels_;
};

struct Passage {
    std::uint32_t poly;
    std::uint32_t k;
};

struct CornerKey {
    std::int64_t key;
    Passage at;
};

int Sign(std::int32_t v) { return (v > 0) - (v < 0); }

bool Same(TPixVertex a, TPixVertex b) { return a.x == b.x && a.y == b.y; }

// The distinct vertices of outline i (0 when it is no closed outline).
std::uint32_t RingSize(const LineStore& store, std::uint32_t i) {
    const VertexArray* a = store.plines.at(i).vertices;
    if (a == nullptr || a->count < 4) return 0;
    const TPixVertex &first = a->poi[0], &last = a->poi[a->count - 1];
    return first.x == last.x && first.y == last.y ? a->count - 1 : 0;
}

// Vertex k of closed outline poly, k taken round the ring (any integer).
TPixVertex RingVertex(const LineStore& store, std::uint32_t poly, std::int64_t k) {
    const std::int64_t n = RingSize(store, poly);
    return store.plines.at(poly).vertices->poi[(k % n + n) % n];
}

// The outline vertices at corners between diagonal ink (pixel corners), by
// point and then by outline and index. A vertex repeated (where stripes of
// the tracing met) counts once, as its last copy, which the next distinct
// vertex follows.
std::vector<CornerKey> FindSaddleVertices(const LineStore& store, const Ink& ink) {
    std::vector<CornerKey> found;
    for (std::uint32_t i = 0; i < store.plines.count; ++i) {
        const std::uint32_t n = RingSize(store, i);
        const TPixVertex* v = n > 0 ? store.plines.at(i).vertices->poi : nullptr;
        for (std::uint32_t k = 0; k < n; ++k)
            if (ink.Saddle(v[k].x, v[k].y) && !Same(v[k], v[(k + 1) % n]))
                found.push_back({(static_cast<std::int64_t>(v[k].x) << 32) ^ static_cast<std::uint32_t>(v[k].y), {i, k}});
    }
    std::sort(found.begin(), found.end(), [](const CornerKey& a, const CornerKey& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.at.poly != b.at.poly ? a.at.poly < b.at.poly : a.at.k < b.at.k;
    });
    return found;
}

// How a passage goes through its corner: the first copy of the vertex
// there, and whether it turns round its own ink pixel (the one in the
// quarter between the sides it comes in and goes out by), and which way
// (+1 or -1, the side the ink lies on). The tracing gives an outline
// either direction, but the ink lies on the same side all along it.
struct Turn {
    std::uint32_t first = 0;
    int side = 0; // 0: it does not turn round ink
};

Turn TurnAt(const LineStore& store, const Ink& ink, Passage p) {
    Turn t;
    const std::int64_t n = RingSize(store, p.poly);
    const TPixVertex c = RingVertex(store, p.poly, p.k), b = RingVertex(store, p.poly, p.k + 1);
    std::int64_t first = p.k;
    while (first > p.k - n + 1 && Same(RingVertex(store, p.poly, first - 1), c)) --first;
    const TPixVertex a = RingVertex(store, p.poly, first - 1);
    t.first = static_cast<std::uint32_t>((first % n + n) % n);
    const int ax = Sign(a.x - c.x), ay = Sign(a.y - c.y), bx = Sign(b.x - c.x), by = Sign(b.y - c.y);
    // One side along x, the other along y.
    const int sx = ay == 0 && by != 0 ? ax : (by == 0 && ay != 0 ? bx : 0);
    const int sy = ax == 0 && bx != 0 ? ay : (bx == 0 && ax != 0 ? by : 0);
    if (sx == 0 || sy == 0 || !ink.At(sx > 0 ? c.x : c.x - 1, sy > 0 ? c.y : c.y - 1)) return t;
    // The cross product of the way in (c - a) and the way out (b - c).
    t.side = Sign(static_cast<std::int32_t>(-ax * by + ay * bx));
    return t;
}

struct Corner {
    Passage p[2];
    Turn t[2];
};

// The corners to reconnect, in the order of found (sorted saddle vertices):
// a point that exactly two passages go through, each turning round its own
// ink pixel.
std::vector<Corner> TurningCorners(const LineStore& store, const Ink& ink, const std::vector<CornerKey>& found) {
    std::vector<Corner> corners;
    for (std::size_t i = 0; i < found.size();) {
        std::size_t j = i + 1;
        while (j < found.size() && found[j].key == found[i].key) ++j;
        if (j - i == 2) {
            const Corner c{{found[i].at, found[i + 1].at},
                           {TurnAt(store, ink, found[i].at), TurnAt(store, ink, found[i + 1].at)}};
            if (c.t[0].side != 0 && c.t[1].side != 0) corners.push_back(c);
        }
        i = j;
    }
    return corners;
}

// Each outline's ink side (+1, -1; 0 for an outline at no corner); the
// corners of an outline whose passages disagree (not a plain boundary) are
// dropped from corners, and that outline is left as it is (side 2).
std::vector<std::int8_t> InkSidesKeepingAgreeing(std::uint32_t polylines, std::vector<Corner>& corners) {
    std::vector<std::int8_t> side(polylines, 0);
    for (const Corner& c : corners)
        for (int e = 0; e < 2; ++e) {
            std::int8_t& s = side[c.p[e].poly];
            s = s == 0 ? static_cast<std::int8_t>(c.t[e].side) : (s == c.t[e].side ? s : 2);
        }
    corners.erase(std::remove_if(corners.begin(), corners.end(),
                                 [&](const Corner& c) { return side[c.p[0].poly] == 2 || side[c.p[1].poly] == 2; }),
                  corners.end());
    return side;
}

// The outlines at the corners rewired through them: their vertices as
// nodes of one array with each node's successor, every outline walked with
// its ink on the same side (those with the ink on the other side
// backwards); a corner then swaps the successors of its two passages, and
// RewireOutlines walks the new outlines, the first one walked from an
// outline in its place.
RewiredCount RewireAtCorners(LineStore& store, const std::vector<Corner>& corners,
                             const std::vector<std::int8_t>& side) {
    const std::uint32_t polylines = store.plines.count;
    std::vector<std::int64_t> local(polylines, -1);
    std::vector<std::uint32_t> involved;
    for (const Corner& c : corners)
        for (const Passage& p : c.p)
            if (local[p.poly] < 0) {
                local[p.poly] = 0;
                involved.push_back(p.poly);
            }
    std::sort(involved.begin(), involved.end());
    std::vector<std::size_t> base(involved.size() + 1, 0);
    for (std::size_t t = 0; t < involved.size(); ++t) {
        local[involved[t]] = static_cast<std::int64_t>(t);
        base[t + 1] = base[t] + RingSize(store, involved[t]);
    }
    std::vector<std::size_t> succ(base.back());
    for (std::size_t t = 0; t < involved.size(); ++t) {
        const bool backwards = side[involved[t]] < 0;
        for (std::size_t v = base[t]; v < base[t + 1]; ++v) {
            if (backwards)
                succ[v] = v > base[t] ? v - 1 : base[t + 1] - 1;
            else
                succ[v] = v + 1 < base[t + 1] ? v + 1 : base[t];
        }
    }
    // The node whose successor leaves the corner: the last copy of the
    // vertex there forwards, the first backwards.
    auto leaving = [&](const Passage& p, const Turn& t) {
        return base[static_cast<std::size_t>(local[p.poly])] + (side[p.poly] < 0 ? t.first : p.k);
    };
    for (const Corner& c : corners) std::swap(succ[leaving(c.p[0], c.t[0])], succ[leaving(c.p[1], c.t[1])]);

    auto at = [&](std::size_t node) {
        const std::size_t t = static_cast<std::size_t>(
            std::upper_bound(base.begin(), base.end(), node) - base.begin() - 1);
        return store.plines.at(involved[t]).vertices->poi[node - base[t]];
    };
    return RewireOutlines(store, involved, base, succ, at);
}

} // namespace

CornerJoinCount JoinCornerTouches(LineStore& store, const dib& picture) {
    CornerJoinCount count;
    const Ink ink(picture);
    std::vector<Corner> corners = TurningCorners(store, ink, FindSaddleVertices(store, ink));
    const std::vector<std::int8_t> side = InkSidesKeepingAgreeing(store.plines.count, corners);
    if (corners.empty()) return count;
    count.corners = static_cast<std::uint32_t>(corners.size());
    const RewiredCount rewired = RewireAtCorners(store, corners, side);
    count.removed += rewired.removed;
    count.added = rewired.added;
    return count;
}

CornerJoinCount JoinCornersAndSimplify(LineStore& store, const dib& picture, double tol) {
    const CornerJoinCount count = JoinCornerTouches(store, picture);
    // The corners between diagonal ink stay vertices: outlines touch there,
    // and a simplified segment passing the corner would cut the other side.
    const Ink ink(picture);
    SimplifyKeepingShapes(store, tol, true, [&](const TPixVertex& v) { return ink.Saddle(v.x, v.y); });
    return count;
}
