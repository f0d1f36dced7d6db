#include "recognize/MidlineConnecting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "recognize/Joining.h"

namespace {

using Poly = std::vector<TPixVertex>;

bool Same(const TPixVertex& a, const TPixVertex& b) { return a.x == b.x && a.y == b.y; }

std::int64_t Key(std::int32_t x, std::int32_t y) {
    return (static_cast<std::int64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
}

class InkTest {
public:
    explicit InkTest(const dib& d) : d_(d), ok_(d.poi != nullptr && d.pmi != nullptr && dibbitcount(d) == 1) {}
    bool Ink(std::int32_t x, std::int32_t y) const {
        if (!ok_ || x < 0 || y < 0 || x >= dibwidth(d_) || y >= dibheight(d_)) return false;
        return ((dibrow(&d_, y)[x >> 3] >> (7 - (x & 7))) & 1) == 0;
    }
    // Every pixel of the straight way from a to b (Bresenham) is ink.
    bool InkWay(TPixVertex a, TPixVertex b) const {
        std::int32_t x = a.x, y = a.y;
        const std::int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
        const std::int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
        std::int32_t err = dx + dy;
        for (;;) {
            if (!Ink(x, y)) return false;
            if (x == b.x && y == b.y) return true;
            const std::int32_t e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }

private:
    const dib& d_;
    bool ok_;
};

// Segments by grid cell, for the search within reach.
class SegmentGrid {
public:
    static constexpr std::int32_t kCell = 8;
    struct Entry {
        std::uint32_t poly, segment;
    };
    void Add(std::uint32_t poly, std::uint32_t segment, TPixVertex a, TPixVertex b) {
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const int steps = std::max(1, static_cast<int>(std::ceil(length / (kCell / 2))));
        std::int64_t last = INT64_MIN;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const std::int64_t key = CellKey(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
            if (key == last) continue;
            last = key;
            auto& list = cells_[key];
            if (list.empty() || list.back().poly != poly || list.back().segment != segment) list.push_back({poly, segment});
        }
    }
    template <class F> void Near(double x, double y, double reach, F f) const {
        const auto x0 = static_cast<std::int32_t>(std::floor((x - reach) / kCell)) - 1;
        const auto x1 = static_cast<std::int32_t>(std::floor((x + reach) / kCell)) + 1;
        const auto y0 = static_cast<std::int32_t>(std::floor((y - reach) / kCell)) - 1;
        const auto y1 = static_cast<std::int32_t>(std::floor((y + reach) / kCell)) + 1;
        for (std::int32_t cy = y0; cy <= y1; ++cy)
            for (std::int32_t cx = x0; cx <= x1; ++cx) {
                const auto it = cells_.find(Key(cx, cy));
                if (it == cells_.end()) continue;
                for (const Entry& e : it->second) f(e);
            }
    }

private:
    static std::int64_t CellKey(double x, double y) {
        return Key(static_cast<std::int32_t>(std::floor(x / kCell)), static_cast<std::int32_t>(std::floor(y / kCell)));
    }
    std::unordered_map<std::int64_t, std::vector<Entry>> cells_;
};

double Distance(TPixVertex a, TPixVertex b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Move {
    std::uint32_t poly;
    bool atEnd;     // the last vertex (else the first)
    TPixVertex to;
    // Insert `to` into target polyline after vertex `segment` (none when it is an end).
    bool insert = false;
    std::uint32_t target = 0, segment = 0;
    double along = 0; // where on the segment, for ordering insertions
};

} // namespace

ConnectCount ConnectMidlines(LineStore& store, const dib& picture, double reach) {
    ConnectCount count;
    std::vector<Poly> polys = CopyPolylines(store);
    const InkTest ink(picture);
    auto isRing = [&](const Poly& p) { return p.size() >= 3 && Same(p.front(), p.back()); };

    // 1. Nearly closed pieces.
    for (Poly& p : polys) {
        if (p.size() < 3 || isRing(p)) continue;
        if (Distance(p.front(), p.back()) <= reach && ink.InkWay(p.back(), p.front())) {
            p.push_back(p.front());
            ++count.ringsClosed;
        }
    }

    // 2. Ends onto other pieces, decided on the geometry as it is now.
    SegmentGrid grid;
    for (std::uint32_t i = 0; i < polys.size(); ++i)
        for (std::uint32_t s = 0; s + 1 < polys[i].size(); ++s) grid.Add(i, s, polys[i][s], polys[i][s + 1]);
    std::vector<std::uint8_t> fixed(polys.size() * 2, 0); // an end others were moved onto stays
    std::vector<Move> moves;
    for (std::uint32_t i = 0; i < polys.size(); ++i) {
        const Poly& p = polys[i];
        if (p.size() < 2 || isRing(p)) continue;
        for (int side = 0; side < 2; ++side) {
            if (fixed[2 * i + side]) continue;
            const TPixVertex e = side ? p.back() : p.front();
            // Already on another piece: nothing to move.
            bool touching = false;
            double bestEnd = reach + 1e-9, bestSegment = reach + 1e-9;
            std::uint32_t endPoly = 0;
            int endSide = 0;
            Move segmentMove{};
            bool haveEnd = false, haveSegment = false;
            grid.Near(e.x, e.y, reach, [&](const SegmentGrid::Entry& en) {
                if (en.poly == i) return;
                const Poly& q = polys[en.poly];
                const TPixVertex a = q[en.segment], b = q[en.segment + 1];
                // Ends of q.
                for (int qs = 0; qs < 2; ++qs) {
                    const bool isEnd = qs == 0 ? en.segment == 0 : en.segment + 2 == q.size();
                    if (!isEnd || isRing(q)) continue;
                    const TPixVertex qe = qs == 0 ? a : b;
                    const double d = Distance(e, qe);
                    if (d == 0) touching = true;
                    if (d < bestEnd && ink.InkWay(e, qe)) {
                        bestEnd = d;
                        endPoly = en.poly;
                        endSide = qs;
                        haveEnd = true;
                    }
                }
                // The nearest point of the segment.
                const double vx = b.x - a.x, vy = b.y - a.y;
                const double len2 = vx * vx + vy * vy;
                double t = len2 > 0 ? ((e.x - a.x) * vx + (e.y - a.y) * vy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double px = a.x + t * vx, py = a.y + t * vy;
                const double d = std::hypot(e.x - px, e.y - py);
                if (d < 0.5) touching = true;
                if (d >= bestSegment) return;
                // The whole pixel position there, on the ink.
                TPixVertex at{static_cast<std::int32_t>(std::lround(px)), static_cast<std::int32_t>(std::lround(py))};
                if (!ink.Ink(at.x, at.y) || Distance(e, at) > reach || !ink.InkWay(e, at)) return;
                bestSegment = d;
                segmentMove = Move{i, side != 0, at, true, en.poly, en.segment, t};
                haveSegment = true;
            });
            if (touching) continue;
            if (haveEnd) {
                const Poly& q = polys[endPoly];
                moves.push_back(Move{i, side != 0, endSide ? q.back() : q.front()});
                fixed[2 * endPoly + endSide] = 1;
                fixed[2 * i + side] = 1;
            } else if (haveSegment) {
                moves.push_back(segmentMove);
            }
        }
    }
    // Vertices into their segments, from the back of each polyline so that
    // the indices before stay valid.
    std::vector<const Move*> inserts;
    for (const Move& m : moves)
        if (m.insert) inserts.push_back(&m);
    std::sort(inserts.begin(), inserts.end(), [](const Move* a, const Move* b) {
        if (a->target != b->target) return a->target < b->target;
        if (a->segment != b->segment) return a->segment > b->segment;
        return a->along > b->along;
    });
    for (const Move* m : inserts) {
        Poly& q = polys[m->target];
        const auto at = q.begin() + m->segment + 1;
        if (Same(q[m->segment], m->to) || Same(*at, m->to)) continue;
        q.insert(at, m->to);
    }
    for (const Move& m : moves) {
        Poly& p = polys[m.poly];
        TPixVertex& end = m.atEnd ? p.back() : p.front();
        if (Same(end, m.to)) continue;
        // Moved by appending the way to the point, so no vertex of the piece is lost.
        if (m.atEnd) p.push_back(m.to);
        else p.insert(p.begin(), m.to);
        ++count.endsMoved;
    }

    // 3. Two ends alone at a point: one polyline.
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> endsAt; // 2 * poly + side
    std::unordered_map<std::int64_t, int> passes;                        // interior vertices
    for (std::uint32_t i = 0; i < polys.size(); ++i) {
        const Poly& p = polys[i];
        if (p.size() < 2) continue;
        for (std::size_t k = 1; k + 1 < p.size(); ++k) ++passes[Key(p[k].x, p[k].y)];
        if (isRing(p)) {
            ++passes[Key(p.front().x, p.front().y)];
            continue;
        }
        endsAt[Key(p.front().x, p.front().y)].push_back(2 * i);
        endsAt[Key(p.back().x, p.back().y)].push_back(2 * i + 1);
    }
    // The other end at the point of end (2 * poly + side), when exactly two meet there.
    auto partner = [&](std::uint32_t end) -> std::int64_t {
        const Poly& p = polys[end / 2];
        const TPixVertex v = (end & 1) ? p.back() : p.front();
        const std::int64_t key = Key(v.x, v.y);
        if (passes.count(key) != 0) return -1;
        const auto& list = endsAt[key];
        if (list.size() != 2) return -1;
        const std::uint32_t other = list[0] == end ? list[1] : list[0];
        if (other / 2 == end / 2) return -1;
        return other;
    };
    std::vector<std::uint8_t> used(polys.size(), 0);
    std::vector<Poly> result;
    result.reserve(polys.size());
    for (std::uint32_t i = 0; i < polys.size(); ++i) {
        if (used[i]) continue;
        used[i] = 1;
        Poly chain = polys[i];
        if (chain.size() >= 2 && !isRing(chain)) {
            // Forward from the last end, then backward from the first.
            for (int direction = 0; direction < 2; ++direction) {
                std::uint32_t end = 2 * i + (direction == 0 ? 1 : 0);
                for (;;) {
                    const std::int64_t other = partner(end);
                    if (other < 0 || used[other / 2]) break;
                    const std::uint32_t q = static_cast<std::uint32_t>(other / 2);
                    used[q] = 1;
                    Poly piece = polys[q];
                    if (other & 1) std::reverse(piece.begin(), piece.end()); // now starts at the meeting point
                    if (direction == 0) {
                        chain.insert(chain.end(), piece.begin() + 1, piece.end());
                    } else {
                        std::reverse(piece.begin(), piece.end()); // now ends at the meeting point
                        chain.insert(chain.begin(), piece.begin(), piece.end() - 1);
                    }
                    ++count.joined;
                    // Continue from q's far end.
                    end = static_cast<std::uint32_t>(other ^ 1);
                    if (Same(chain.front(), chain.back())) break; // came round: a ring
                }
                if (Same(chain.front(), chain.back())) break;
            }
        }
        result.push_back(std::move(chain));
    }

    LineStore::ClearPolylines(store.plines);
    for (const Poly& p : result) AddPolylineCopy(store, store.plines, p.data(), p.size());
    return count;
}
