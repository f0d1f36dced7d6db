#include "recognize/MidlineConnecting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "recognize/InkPixels.h"
#include "recognize/Joining.h"

namespace {

using Poly = std::vector<TPixVertex>;

bool Same(const TPixVertex& a, const TPixVertex& b) { return a.x == b.x && a.y == b.y; }

std::int64_t Key(std::int32_t x, std::int32_t y) {
    return (static_cast<std::int64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
}

std::int32_t Steps(TPixVertex a, TPixVertex b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

// The ink pixel an end goes through on its way to where it is moved, if any.
struct Way {
    TPixVertex pixel{};
    int count = 0;
};

class InkTest {
public:
    // Only a two-colour picture has ink here.
    explicit InkTest(const dib& d) : pixels_(d), ok_(pixels_.OneBit()) {}
    bool Ink(std::int32_t x, std::int32_t y) const { return ok_ && pixels_.At(x, y); }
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
    // A way from a to b (at most two pixel steps apart, straight or
    // diagonal) over the ink: the straight one (InkWay), else two pixel steps
    // through an ink pixel next to both: the way round a hole of a pixel or a
    // notch in the stroke's edge. Of several such pixels the one nearest the
    // middle of a and b. way gets the pixel between a and b (none for the
    // straight way).
    bool InkPath(TPixVertex a, TPixVertex b, Way& way) const {
        way.count = 0;
        if (InkWay(a, b)) return true;
        if (!Ink(a.x, a.y) || !Ink(b.x, b.y) || Steps(a, b) != 2) return false;
        std::int64_t best = 0;
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                const TPixVertex m{a.x + dx, a.y + dy};
                if (Steps(m, b) != 1 || !Ink(m.x, m.y)) continue;
                // Twice the offset from the middle of a and b, squared.
                const std::int64_t ox = 2 * m.x - a.x - b.x, oy = 2 * m.y - a.y - b.y;
                if (way.count == 0 || ox * ox + oy * oy < best) {
                    best = ox * ox + oy * oy;
                    way.pixel = m;
                    way.count = 1;
                }
            }
        return way.count != 0;
    }

private:
    InkPixels pixels_;
    bool ok_;
};

// Segments by grid cell, for the search within reach. A segment is in the
// cells of points sampled along it every half cell; within a cell the
// segments keep the order they were added in, and Near visits the cells row
// by row: the search takes the first of equally near candidates, so the order
// is part of the result. The cells are one array over the frame of the
// drawing, or, for a frame far larger than the drawing's segments need, a
// table of the cells in use.
class SegmentGrid {
public:
    static constexpr std::int32_t kCell = 8;
    struct Entry {
        std::uint32_t poly, segment;
        TPixVertex a, b;
    };

    explicit SegmentGrid(const std::vector<Poly>& polys) {
        struct Placed {
            std::int32_t cx, cy;
            std::uint32_t entry;
        };
        std::vector<Placed> placed;
        for (std::uint32_t i = 0; i < polys.size(); ++i)
            for (std::uint32_t s = 0; s + 1 < polys[i].size(); ++s) {
                const TPixVertex a = polys[i][s], b = polys[i][s + 1];
                const auto entry = static_cast<std::uint32_t>(entries_.size());
                entries_.push_back({i, s, a, b});
                const double length = std::hypot(b.x - a.x, b.y - a.y);
                const int steps = std::max(1, static_cast<int>(std::ceil(length / (kCell / 2))));
                bool first = true;
                std::int32_t lastX = 0, lastY = 0;
                for (int k = 0; k <= steps; ++k) {
                    const double t = static_cast<double>(k) / steps;
                    const std::int32_t cx = CellOf(a.x + (b.x - a.x) * t), cy = CellOf(a.y + (b.y - a.y) * t);
                    // The cells along a straight segment never come back to one left before.
                    if (!first && cx == lastX && cy == lastY) continue;
                    first = false;
                    lastX = cx;
                    lastY = cy;
                    placed.push_back({cx, cy, entry});
                }
            }
        if (placed.empty()) return;
        std::int64_t x0 = placed[0].cx, x1 = x0, y0 = placed[0].cy, y1 = y0;
        for (const Placed& p : placed) {
            x0 = std::min<std::int64_t>(x0, p.cx);
            x1 = std::max<std::int64_t>(x1, p.cx);
            y0 = std::min<std::int64_t>(y0, p.cy);
            y1 = std::max<std::int64_t>(y1, p.cy);
        }
        x0_ = x0;
        y0_ = y0;
        w_ = x1 - x0 + 1;
        h_ = y1 - y0 + 1;
        dense_ = w_ * h_ <= std::max<std::int64_t>(std::int64_t{1} << 22, 8 * static_cast<std::int64_t>(placed.size()));
        std::vector<std::uint32_t> cellOf(placed.size());
        std::size_t cells = 0;
        if (dense_) {
            cells = static_cast<std::size_t>(w_ * h_);
            for (std::size_t k = 0; k < placed.size(); ++k)
                cellOf[k] = static_cast<std::uint32_t>((placed[k].cy - y0_) * w_ + (placed[k].cx - x0_));
        } else {
            for (std::size_t k = 0; k < placed.size(); ++k) {
                const auto [it, added] =
                    sparse_.emplace(Key(placed[k].cx, placed[k].cy), static_cast<std::uint32_t>(sparse_.size()));
                cellOf[k] = it->second;
            }
            cells = sparse_.size();
        }
        start_.assign(cells + 1, 0);
        for (const std::uint32_t c : cellOf) ++start_[c + 1];
        for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        in_.resize(placed.size());
        std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
        for (std::size_t k = 0; k < placed.size(); ++k) in_[next[cellOf[k]]++] = placed[k].entry;
    }

    // Calls f for the segments in the cells around (x, y); stops when f returns true.
    template <class F> void Near(double x, double y, double reach, F f) const {
        if (start_.empty()) return;
        auto x0 = static_cast<std::int64_t>(std::floor((x - reach) / kCell)) - 1;
        auto x1 = static_cast<std::int64_t>(std::floor((x + reach) / kCell)) + 1;
        auto y0 = static_cast<std::int64_t>(std::floor((y - reach) / kCell)) - 1;
        auto y1 = static_cast<std::int64_t>(std::floor((y + reach) / kCell)) + 1;
        x0 = std::max(x0, x0_);
        y0 = std::max(y0, y0_);
        x1 = std::min(x1, x0_ + w_ - 1);
        y1 = std::min(y1, y0_ + h_ - 1);
        for (std::int64_t cy = y0; cy <= y1; ++cy)
            for (std::int64_t cx = x0; cx <= x1; ++cx) {
                std::size_t c;
                if (dense_) {
                    c = static_cast<std::size_t>((cy - y0_) * w_ + (cx - x0_));
                } else {
                    const auto it = sparse_.find(Key(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)));
                    if (it == sparse_.end()) continue;
                    c = it->second;
                }
                for (std::uint32_t k = start_[c]; k < start_[c + 1]; ++k)
                    if (f(entries_[in_[k]])) return;
            }
    }

private:
    static std::int32_t CellOf(double v) { return static_cast<std::int32_t>(std::floor(v / kCell)); }

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> start_, in_; // the entries of cell c: in_[start_[c] .. start_[c + 1] - 1]
    std::int64_t x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
    bool dense_ = true;
    std::unordered_map<std::int64_t, std::uint32_t> sparse_;
};

// Points to numbers, open addressing: for the few points where pieces meet,
// looked up at every vertex of the drawing.
class PointTable {
public:
    void Reserve(std::size_t n) {
        std::size_t size = 16;
        while (size < 2 * n) size *= 2;
        slots_.assign(size, Slot{0, -1});
        mask_ = size - 1;
    }
    void Insert(std::int64_t key, std::int64_t value) {
        for (std::size_t h = Hash(key);; h = (h + 1) & mask_)
            if (slots_[h].value < 0) {
                slots_[h] = {key, value};
                return;
            }
    }
    // The value of key, or -1.
    std::int64_t Find(std::int64_t key) const {
        if (slots_.empty()) return -1;
        for (std::size_t h = Hash(key);; h = (h + 1) & mask_) {
            if (slots_[h].value < 0) return -1;
            if (slots_[h].key == key) return slots_[h].value;
        }
    }

private:
    struct Slot {
        std::int64_t key, value;
    };
    std::size_t Hash(std::int64_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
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
    Way way; // the ink pixel the end goes through on its way to `to`, if any
};

bool IsRing(const Poly& p) { return p.size() >= 3 && Same(p.front(), p.back()); }

// Step 1: closes each open piece whose two ends lie within reach of each
// other with ink between them, by appending the way round (if any) and the
// first vertex. Pixel positions; polys is changed in place.
void CloseNearlyClosed(std::vector<Poly>& polys, const InkTest& ink, double reach, ConnectCount& count) {
    for (Poly& p : polys) {
        if (p.size() < 3 || IsRing(p)) continue;
        Way way;
        if (Distance(p.front(), p.back()) <= reach && ink.InkPath(p.back(), p.front(), way)) {
            if (way.count != 0) p.push_back(way.pixel);
            p.push_back(p.front());
            ++count.ringsClosed;
        }
    }
}

// Where one end of a piece should go: onto the nearest end of another piece
// (preferred), else onto the nearest point of any segment, both within reach
// and over ink; or nowhere because it already touches another piece.
struct EndChoice {
    bool touching = false;
    bool haveEnd = false, haveSegment = false;
    std::uint32_t endPoly = 0;
    int endSide = 0;
    Way endWay;
    Move segmentMove{};
};

// The choice for end `side` (0 first, 1 last) of piece i, on the geometry
// as it is before any move (grid was built from polys, which are not yet
// changed). along holds the way along piece i from its first vertex to each
// vertex. Of equally near candidates the first the grid visits wins.
EndChoice ChooseEndTarget(const std::vector<Poly>& polys, const SegmentGrid& grid, const InkTest& ink, double reach,
                          std::uint32_t i, int side, const std::vector<double>& along) {
    // A segment whose bounding box is farther than this from an end offers
    // nothing: no touch (under 0.5) and nothing within reach.
    const double farther = std::max(reach + 1e-9, 0.5) + 1e-6;
    const Poly& p = polys[i];
    const TPixVertex e = side ? p.back() : p.front();
    EndChoice c;
    double bestEnd = reach + 1e-9, bestSegment = reach + 1e-9;
    // Once the end touches another piece nothing else counts: the search stops there.
    grid.Near(e.x, e.y, reach, [&](const SegmentGrid::Entry& en) {
        const bool own = en.poly == i;
        const TPixVertex a = en.a, b = en.b;
        const double gx = std::max({0.0, static_cast<double>(std::min(a.x, b.x)) - e.x,
                                    static_cast<double>(e.x) - std::max(a.x, b.x)});
        const double gy = std::max({0.0, static_cast<double>(std::min(a.y, b.y)) - e.y,
                                    static_cast<double>(e.y) - std::max(a.y, b.y)});
        if (gx * gx + gy * gy > farther * farther) return false;
        const Poly& q = polys[en.poly];
        // Ends of q.
        for (int qs = 0; qs < 2 && !own; ++qs) {
            const bool isEnd = qs == 0 ? en.segment == 0 : en.segment + 2 == q.size();
            if (!isEnd || IsRing(q)) continue;
            const TPixVertex qe = qs == 0 ? a : b;
            const double d = Distance(e, qe);
            if (d == 0) c.touching = true;
            Way way;
            if (d < bestEnd && ink.InkPath(e, qe, way)) {
                bestEnd = d;
                c.endWay = way;
                c.endPoly = en.poly;
                c.endSide = qs;
                c.haveEnd = true;
            }
        }
        if (c.touching) return true;
        // The nearest point of the segment.
        const double vx = b.x - a.x, vy = b.y - a.y;
        const double len2 = vx * vx + vy * vy;
        double t = len2 > 0 ? ((e.x - a.x) * vx + (e.y - a.y) * vy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double px = a.x + t * vx, py = a.y + t * vy;
        const double d = std::hypot(e.x - px, e.y - py);
        if (own) {
            // The piece's own line near this end is no place to go; a
            // stretch of it that the piece reaches only by a long way
            // round (the loop of a 6, an e or a b) is.
            const double from = along[en.segment] + t * std::sqrt(len2);
            const double way = side ? along.back() - from : from;
            if (way < std::max(2 * d + 1, reach)) return false;
        }
        if (d < 0.5) return c.touching = true;
        if (d >= bestSegment) return false;
        // The whole pixel position there, on the ink.
        TPixVertex at{static_cast<std::int32_t>(std::lround(px)), static_cast<std::int32_t>(std::lround(py))};
        Way way;
        if (!ink.Ink(at.x, at.y) || Distance(e, at) > reach || !ink.InkPath(e, at, way)) return false;
        bestSegment = d;
        c.segmentMove = Move{i, side != 0, at, true, en.poly, en.segment, t, way};
        c.haveSegment = true;
        return false;
    });
    return c;
}

// Step 2, the decision: the moves of the ends of the open pieces, all
// decided on the geometry as it is now (nothing moves yet). An end that
// another end was moved onto stays where it is, and so does the moved one.
std::vector<Move> PlanEndMoves(const std::vector<Poly>& polys, const InkTest& ink, double reach) {
    const SegmentGrid grid(polys);
    std::vector<std::uint8_t> fixed(polys.size() * 2, 0); // an end others were moved onto stays
    std::vector<Move> moves;
    std::vector<double> along; // the way along the piece from its first vertex
    for (std::uint32_t i = 0; i < polys.size(); ++i) {
        const Poly& p = polys[i];
        if (p.size() < 2 || IsRing(p)) continue;
        along.assign(p.size(), 0.0);
        for (std::size_t k = 1; k < p.size(); ++k) along[k] = along[k - 1] + Distance(p[k - 1], p[k]);
        for (int side = 0; side < 2; ++side) {
            if (fixed[2 * i + side]) continue;
            const EndChoice c = ChooseEndTarget(polys, grid, ink, reach, i, side, along);
            if (c.touching) continue;
            if (c.haveEnd) {
                const Poly& q = polys[c.endPoly];
                const TPixVertex to = c.endSide ? q.back() : q.front();
                moves.push_back(Move{i, side != 0, to, false, 0, 0, 0, c.endWay});
                fixed[2 * c.endPoly + c.endSide] = 1;
                fixed[2 * i + side] = 1;
            } else if (c.haveSegment) {
                moves.push_back(c.segmentMove);
            }
        }
    }
    return moves;
}

// Step 2, the doing: first the new vertices into their segments, from the
// back of each polyline so that the segment indices of the plan stay valid;
// then each end moved by appending its way and its target, so that no vertex
// of the piece is lost.
void ApplyEndMoves(std::vector<Poly>& polys, const std::vector<Move>& moves, ConnectCount& count) {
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
        if (m.atEnd) {
            if (m.way.count != 0) p.push_back(m.way.pixel);
            p.push_back(m.to);
        } else {
            if (m.way.count != 0) p.insert(p.begin(), m.way.pixel);
            p.insert(p.begin(), m.to);
        }
        ++count.endsMoved;
    }
}

// Step 3, the pairs: for each end (2 * poly + side) of an open piece, the
// end of another piece it meets alone, or -1. Two ends are partners where
// exactly they two meet at a pixel position and no piece passes there (an
// interior vertex, or a ring's start).
std::vector<std::int64_t> LonelyMeetingPartners(const std::vector<Poly>& polys) {
    struct EndAt {
        std::int64_t key;
        std::uint32_t end; // 2 * poly + side
    };
    std::vector<EndAt> ends;
    for (std::uint32_t i = 0; i < polys.size(); ++i) {
        const Poly& p = polys[i];
        if (p.size() < 2 || IsRing(p)) continue;
        ends.push_back({Key(p.front().x, p.front().y), 2 * i});
        ends.push_back({Key(p.back().x, p.back().y), 2 * i + 1});
    }
    std::sort(ends.begin(), ends.end(), [](const EndAt& a, const EndAt& b) { return a.key < b.key; });
    std::vector<std::int64_t> partnerOf(polys.size() * 2, -1);
    PointTable pairs; // the points where a pair meets, to the pair's first end in `ends`
    std::vector<std::uint32_t> pairAt;
    for (std::size_t k = 0; k < ends.size();) {
        std::size_t m = k + 1;
        while (m < ends.size() && ends[m].key == ends[k].key) ++m;
        if (m - k == 2 && ends[k].end / 2 != ends[k + 1].end / 2) pairAt.push_back(static_cast<std::uint32_t>(k));
        k = m;
    }
    pairs.Reserve(pairAt.size());
    for (const std::uint32_t k : pairAt) pairs.Insert(ends[k].key, k);
    std::vector<std::uint8_t> passed(ends.size(), 0);
    if (!pairAt.empty()) {
        auto pass = [&](const TPixVertex& v) {
            const std::int64_t k = pairs.Find(Key(v.x, v.y));
            if (k >= 0) passed[static_cast<std::size_t>(k)] = 1;
        };
        for (const Poly& p : polys) {
            if (p.size() < 2) continue;
            for (std::size_t k = 1; k + 1 < p.size(); ++k) pass(p[k]);
            if (IsRing(p)) pass(p.front());
        }
    }
    for (const std::uint32_t k : pairAt) {
        if (passed[k]) continue;
        partnerOf[ends[k].end] = ends[k + 1].end;
        partnerOf[ends[k + 1].end] = ends[k].end;
    }
    return partnerOf;
}

// Step 3, the joining: each chain of partnered pieces as one polyline, in
// the place of its first piece, grown forward from that piece's last end and
// then backward from its first; a chain that comes round to its start is a
// ring. polys is emptied piece by piece as they are used.
std::vector<Poly> ChainPartners(std::vector<Poly>& polys, const std::vector<std::int64_t>& partnerOf,
                                ConnectCount& count) {
    std::vector<std::uint8_t> used(polys.size(), 0);
    std::vector<Poly> result;
    result.reserve(polys.size());
    Poly head; // the vertices put before the chain, last first
    for (std::uint32_t i = 0; i < polys.size(); ++i) {
        if (used[i]) continue;
        used[i] = 1;
        Poly chain = std::move(polys[i]);
        if (chain.size() >= 2 && !IsRing(chain)) {
            head.clear();
            auto front = [&]() -> const TPixVertex& { return head.empty() ? chain.front() : head.back(); };
            for (int direction = 0; direction < 2; ++direction) {
                std::uint32_t end = 2 * i + (direction == 0 ? 1 : 0);
                for (;;) {
                    const std::int64_t other = partnerOf[end];
                    if (other < 0 || used[other / 2]) break;
                    const std::uint32_t q = static_cast<std::uint32_t>(other / 2);
                    used[q] = 1;
                    Poly& piece = polys[q];
                    if (other & 1) std::reverse(piece.begin(), piece.end()); // now starts at the meeting point
                    if (direction == 0) chain.insert(chain.end(), piece.begin() + 1, piece.end());
                    else head.insert(head.end(), piece.begin() + 1, piece.end());
                    ++count.joined;
                    // Continue from q's far end.
                    end = static_cast<std::uint32_t>(other ^ 1);
                    if (Same(front(), chain.back())) break; // came round: a ring
                }
                if (Same(front(), chain.back())) break;
            }
            if (!head.empty()) chain.insert(chain.begin(), head.rbegin(), head.rend());
        }
        result.push_back(std::move(chain));
    }
    return result;
}

} // namespace

ConnectCount ConnectMidlines(LineStore& store, const dib& picture, double reach) {
    ConnectCount count;
    std::vector<Poly> polys = CopyPolylines(store);
    const InkTest ink(picture);
    CloseNearlyClosed(polys, ink, reach, count);
    const std::vector<Move> moves = PlanEndMoves(polys, ink, reach);
    ApplyEndMoves(polys, moves, count);
    const std::vector<Poly> result = ChainPartners(polys, LonelyMeetingPartners(polys), count);
    LineStore::ClearPolylines(store.plines);
    for (const Poly& p : result) AddPolylineCopy(store, store.plines, p.data(), p.size());
    return count;
}
