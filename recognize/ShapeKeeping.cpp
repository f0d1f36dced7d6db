#include "recognize/ShapeKeeping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "recognize/Joining.h"
#include "recognize/StopQuestion.h"

namespace {

// Polylines in one vertex buffer: polyline i is v[begin[i]] .. v[begin[i] + size[i] - 1].
// A polyline simplified again is appended at the end; its old place stays unused.
struct FlatPolylines {
    std::unique_ptr<TPixVertex[]> v; // v[0..used-1] hold vertices, v[used..room-1] is free
    std::size_t used = 0, room = 0;
    std::vector<std::size_t> begin;
    std::vector<std::uint32_t> size;

    const TPixVertex* at(std::size_t i) const { return v.get() + begin[i]; }
    std::size_t count() const { return begin.size(); }
    // Room for n vertices after the used ones (not initialised: they are written first).
    TPixVertex* Free(std::size_t n) {
        if (used + n > room) {
            const std::size_t grown = std::max(2 * room, used + n);
            std::unique_ptr<TPixVertex[]> larger(new TPixVertex[grown]);
            std::copy_n(v.get(), used, larger.get());
            v = std::move(larger);
            room = grown;
        }
        return v.get() + used;
    }
};

bool Closed(const TPixVertex* p, std::size_t n) {
    return n >= 2 && p[0].x == p[n - 1].x && p[0].y == p[n - 1].y;
}

// Twice the signed area of a closed polyline.
std::int64_t DoubleArea(const TPixVertex* p, std::size_t n) {
    std::int64_t a = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        a += static_cast<std::int64_t>(p[i].x) * p[i + 1].y - static_cast<std::int64_t>(p[i + 1].x) * p[i].y;
    return a;
}

bool EnclosesArea(const TPixVertex* p, std::size_t n) {
    std::size_t distinct = 0;
    for (std::size_t i = 0; i + 1 < n && distinct < 3; ++i) {
        bool seen = false;
        for (std::size_t k = 0; k < i && !seen; ++k) seen = p[k].x == p[i].x && p[k].y == p[i].y;
        if (!seen) ++distinct;
    }
    return distinct >= 3 && DoubleArea(p, n) != 0;
}

int Orientation(const TPixVertex& a, const TPixVertex& b, const TPixVertex& c) {
    const std::int64_t v = static_cast<std::int64_t>(b.x - a.x) * (c.y - a.y) -
                           static_cast<std::int64_t>(b.y - a.y) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

// c, on the line through a and b, lies inside the segment ab (not at an end).
bool WithinSegment(const TPixVertex& a, const TPixVertex& b, const TPixVertex& c) {
    if ((c.x == a.x && c.y == a.y) || (c.x == b.x && c.y == b.y)) return false;
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
}

// The stretches of src[0..n-1] between the vertices keep names, each of which
// SimplifyStretches simplifies on its own, so that those vertices stay: one
// more than such vertices strictly between the ends.
std::uint32_t StretchCount(const TPixVertex* src, std::size_t n, const KeptVertex& keep) {
    std::uint32_t count = 1;
    for (std::size_t k = 1; k + 1 < n; ++k) count += keep(src[k]) ? 1 : 0;
    return count;
}

// SimplifyPolyline from src into dst (not src), stretch by stretch, with a
// tolerance of its own for each (tol[j] for the j-th, StretchCount of them);
// of gets, for each segment written, the stretch it belongs to.
std::size_t SimplifyStretches(const TPixVertex* src, std::size_t n, const std::vector<double>& tol, TPixVertex* dst,
                              const KeptVertex& keep, std::vector<std::uint32_t>& of) {
    of.clear();
    if (n < 2) {
        std::copy_n(src, n, dst);
        return n;
    }
    std::size_t out = 0, start = 0;
    std::uint32_t stretch = 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (k + 1 < n && !keep(src[k])) continue;
        const std::size_t made = SimplifyPolyline(src + start, k - start + 1, tol[stretch], dst + out) - 1;
        of.insert(of.end(), made, stretch);
        out += made;
        start = k;
        ++stretch;
    }
    return out + 1;
}

// The interiors of ab and cd cross; with touching, also an end of one lying
// inside the other (which a writer's rounding may turn into a crossing).
bool ProperlyCross(const TPixVertex& a, const TPixVertex& b, const TPixVertex& c, const TPixVertex& d,
                   bool touching = false) {
    const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
    const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return touching && ((o1 == 0 && WithinSegment(a, b, c)) || (o2 == 0 && WithinSegment(a, b, d)) ||
                        (o3 == 0 && WithinSegment(c, d, a)) || (o4 == 0 && WithinSegment(c, d, b)));
}

// ab and cd lie on one line and share a stretch of some length: a polyline
// that runs back along itself (a spike whose two sides the simplification
// laid onto one line) or along another. Sharing a single point is no overlap.
bool OverlapAlongLength(const TPixVertex& a, const TPixVertex& b, const TPixVertex& c, const TPixVertex& d) {
    if ((a.x == b.x && a.y == b.y) || (c.x == d.x && c.y == d.y)) return false;
    if (Orientation(a, b, c) != 0 || Orientation(a, b, d) != 0) return false;
    // On one line: compare the stretches along x, or along y for an upright line.
    const bool upright = a.x == b.x;
    const std::int32_t pa = upright ? a.y : a.x, pb = upright ? b.y : b.x;
    const std::int32_t pc = upright ? c.y : c.x, pd = upright ? d.y : d.x;
    return std::min(std::max(pa, pb), std::max(pc, pd)) > std::max(std::min(pa, pb), std::min(pc, pd));
}

// Segments by square cell, in one array per grid (cells in rows, a segment in
// every cell its bounding box meets; coordinates beyond the frame count to the
// border cells). Two segments that cross share every cell their bounding
// boxes share; a pair is tested in one of them only, the cell of the boxes'
// common corner nearest the origin (Owner). The cell size changes only how
// many pairs are looked at.
class SegmentGrid {
public:
    // A segment, its ends ordered by x (then y): x0 <= x1; top and bottom
    // are the least and greatest y.
    struct Entry {
        std::uint32_t poly, segment;
        std::int32_t x0, y0, x1, y1, top, bottom;
        TPixVertex A() const { return {x0, y0}; }
        TPixVertex B() const { return {x1, y1}; }
    };

    // The cells cover x0..x1, y0..y1.
    void Frame(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::size_t segments) {
        x0_ = x0;
        y0_ = y0;
        shift_ = 6; // 64 pixels
        const std::size_t most = std::max<std::size_t>(std::size_t{1} << 20, 4 * segments);
        for (;;) {
            w_ = static_cast<std::size_t>(((x1 - x0) >> shift_) + 1);
            h_ = static_cast<std::size_t>(((y1 - y0) >> shift_) + 1);
            if (w_ * h_ <= most || shift_ >= 40) break;
            ++shift_;
        }
    }

    // Fills the grid with the segments of the listed polylines.
    template <class List> void Fill(const FlatPolylines& polys, const List& list) {
        start_.assign(w_ * h_ + 1, 0);
        ForEachCell(polys, list, [&](std::size_t cell, Entry) { ++start_[cell + 1]; });
        for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        entries_.resize(start_.back());
        next_.assign(start_.begin(), start_.end() - 1);
        ForEachCell(polys, list, [&](std::size_t cell, Entry e) { entries_[next_[cell]++] = e; });
        // Each cell by x0: the segments whose boxes can meet e's follow it up
        // to the first one starting right of e.
        for (std::size_t c = 0; c + 1 < start_.size(); ++c)
            if (start_[c + 1] - start_[c] > 2)
                std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(start_[c]),
                          entries_.begin() + static_cast<std::ptrdiff_t>(start_[c + 1]),
                          [](const Entry& a, const Entry& b) { return a.x0 < b.x0; });
            else if (start_[c + 1] - start_[c] == 2 && entries_[start_[c] + 1].x0 < entries_[start_[c]].x0)
                std::swap(entries_[start_[c]], entries_[start_[c] + 1]);
    }

    // (Whether two segments cross does not depend on the order of their ends.)
    static Entry Segment(std::uint32_t poly, std::uint32_t segment, TPixVertex a, TPixVertex b) {
        if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
        return Entry{poly, segment, a.x, a.y, b.x, b.y, std::min(a.y, b.y), std::max(a.y, b.y)};
    }

    template <class F> void ForEachCellOf(const Entry& e, F f) const {
        const std::size_t cx0 = Column(e.x0), cx1 = Column(e.x1);
        const std::size_t cy0 = Row(e.top), cy1 = Row(e.bottom);
        for (std::size_t cy = cy0; cy <= cy1; ++cy)
            for (std::size_t cx = cx0; cx <= cx1; ++cx) f(cy * w_ + cx);
    }

    // The least coordinates of a cell (the border cells reach beyond the frame).
    struct Low {
        std::int64_t x, y;
    };
    Low LowOf(std::size_t cell) const {
        const std::size_t cx = cell % w_, cy = cell / w_;
        return {cx == 0 ? INT64_MIN : x0_ + (static_cast<std::int64_t>(cx) << shift_),
                cy == 0 ? INT64_MIN : y0_ + (static_cast<std::int64_t>(cy) << shift_)};
    }
    // For e and f of one cell whose least coordinates are low: their boxes
    // meet, and that cell is the one where the pair is tested. (The corner
    // lies below the cell's far edges already, as both boxes reach the cell.)
    static bool Owner(const Entry& e, const Entry& f, Low low) {
        // One branch for the comparisons: most boxes in a cell do not meet.
        return (e.x1 >= f.x0) & (f.x1 >= e.x0) & (e.bottom >= f.top) & (f.bottom >= e.top) &
               (std::max(e.x0, f.x0) >= low.x) & (std::max(e.top, f.top) >= low.y);
    }

    const Entry* CellBegin(std::size_t cell) const { return entries_.data() + start_[cell]; }
    const Entry* CellEnd(std::size_t cell) const { return entries_.data() + start_[cell + 1]; }
    std::size_t Cells() const { return w_ * h_; }

private:
    std::size_t Column(std::int32_t x) const { return Cell(x - x0_, w_); }
    std::size_t Row(std::int32_t y) const { return Cell(y - y0_, h_); }
    std::size_t Cell(std::int64_t d, std::size_t cells) const {
        return d <= 0 ? 0 : std::min(static_cast<std::size_t>(d >> shift_), cells - 1);
    }

    template <class List, class F> void ForEachCell(const FlatPolylines& polys, const List& list, F f) const {
        for (const std::uint32_t i : list) {
            const TPixVertex* p = polys.at(i);
            for (std::uint32_t s = 0; s + 1 < polys.size[i]; ++s) {
                const Entry e = Segment(i, s, p[s], p[s + 1]);
                ForEachCellOf(e, [&](std::size_t cell) { f(cell, e); });
            }
        }
    }

    std::int64_t x0_ = 0, y0_ = 0;
    int shift_ = 6;
    std::size_t w_ = 1, h_ = 1;
    std::vector<std::size_t> start_, next_;
    std::vector<Entry> entries_;
};

// All polylines 0..n-1, as a list for SegmentGrid::Fill.
struct AllPolylines {
    std::uint32_t n;
    struct It {
        std::uint32_t i;
        std::uint32_t operator*() const { return i; }
        It& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const It& o) const { return i != o.i; }
    };
    It begin() const { return {0}; }
    It end() const { return {n}; }
};

struct Bounds {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    void Add(const TPixVertex* p, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            if (!any) {
                x0 = x1 = p[k].x;
                y0 = y1 = p[k].y;
                any = true;
            }
            x0 = std::min<std::int64_t>(x0, p[k].x);
            x1 = std::max<std::int64_t>(x1, p[k].x);
            y0 = std::min<std::int64_t>(y0, p[k].y);
            y1 = std::max<std::int64_t>(y1, p[k].y);
        }
    }
};

// Two segments in a row of one polyline share a vertex: they cannot cross,
// they can only run back along each other.
bool Adjacent(const SegmentGrid::Entry& e, const SegmentGrid::Entry& f) {
    return e.poly == f.poly && (e.segment + 1 == f.segment || f.segment + 1 == e.segment);
}

// e and f cross: their interiors cross, or they lie on one line and share a
// stretch of some length (the two sides of a one-pixel diagonal laid onto one
// line, or a spike that runs back along itself: no area between them). With
// touching, an end of one inside the other counts too.
bool Cross(const SegmentGrid::Entry& e, const SegmentGrid::Entry& f, bool touching) {
    if (OverlapAlongLength(e.A(), e.B(), f.A(), f.B())) return true;
    return !Adjacent(e, f) && ProperlyCross(e.A(), e.B(), f.A(), f.B(), touching);
}

// Marks (sets to 1) the polylines that cross themselves or another one, among
// the segments of one grid.
// Stopped by stop (StopQuestion.h), it leaves the later cells unmarked.
void MarkCrossings(const SegmentGrid& grid, std::vector<std::uint8_t>& crossing, bool touching = false,
                   StopPacer* stop = nullptr) {
    for (std::size_t c = 0; c < grid.Cells(); ++c) {
        const SegmentGrid::Entry* first = grid.CellBegin(c);
        const SegmentGrid::Entry* last = grid.CellEnd(c);
        if (stop != nullptr && stop->Stop(1 + static_cast<std::size_t>(last - first))) return;
        if (last - first < 2) continue;
        const SegmentGrid::Low low = grid.LowOf(c);
        for (const SegmentGrid::Entry* e = first; e != last; ++e)
            for (const SegmentGrid::Entry* f = e + 1; f != last && f->x0 <= e->x1; ++f) {
                if (!SegmentGrid::Owner(*e, *f, low) || (crossing[e->poly] && crossing[f->poly])) continue;
                if (Cross(*e, *f, touching)) crossing[e->poly] = crossing[f->poly] = 1;
            }
    }
}

bool Same(const TPixVertex& u, const TPixVertex& v) { return u.x == v.x && u.y == v.y; }

// The half of the turn a direction lies in: 0 from the positive x axis up to
// (not including) the negative one, 1 for the rest.
int HalfTurn(std::int64_t dx, std::int64_t dy) { return (dy > 0 || (dy == 0 && dx > 0)) ? 0 : 1; }

// Counter-clockwise order of the directions a - at and b - at around at,
// from the positive x axis: negative, zero (one direction) or positive.
int CompareWays(const TPixVertex& at, const TPixVertex& a, const TPixVertex& b) {
    const std::int64_t ax = a.x - static_cast<std::int64_t>(at.x), ay = a.y - static_cast<std::int64_t>(at.y);
    const std::int64_t bx = b.x - static_cast<std::int64_t>(at.x), by = b.y - static_cast<std::int64_t>(at.y);
    const int ha = HalfTurn(ax, ay), hb = HalfTurn(bx, by);
    if (ha != hb) return ha < hb ? -1 : 1;
    const std::int64_t turn = ax * by - ay * bx;
    return (turn < 0) - (turn > 0);
}

// A closed polyline passing through its vertex: from the previous vertex in
// to the next one out (the segment index of each in the polyline).
struct Passage {
    TPixVertex at, in, out;
    std::uint32_t poly, inSegment, outSegment;
};

// Two passages through one vertex cross when one of b's ways lies strictly
// between a's (counter-clockwise from a's way in to its way out) and the
// other outside: b goes from one side of a to the other there, which no test
// of the segments in pairs sees (they only share an end). Ways that coincide
// run along each other, which OverlapAlongLength finds.
bool PassagesCross(const Passage& a, const Passage& b) {
    const TPixVertex& at = a.at;
    const int inOut = CompareWays(at, a.in, a.out);
    if (inOut == 0 || CompareWays(at, b.in, b.out) == 0) return false;
    bool side[2];
    const TPixVertex* ways[2] = {&b.in, &b.out};
    for (int k = 0; k < 2; ++k) {
        const int inW = CompareWays(at, a.in, *ways[k]), wOut = CompareWays(at, *ways[k], a.out);
        if (inW == 0 || wOut == 0) return false;
        side[k] = inOut < 0 ? (inW < 0 && wOut < 0) : (inW < 0 || wOut < 0);
    }
    return side[0] != side[1];
}

// Calls hit(a, b) for the passages of the closed polylines through one vertex
// that cross (PassagesCross). With at (ascending, unique), only the vertices
// there, and only pairs with a passage of a polyline in which.
template <class Hit>
void FindPassagesCrossing(const FlatPolylines& polys, const std::vector<std::uint8_t>& closed,
                          const std::vector<TPixVertex>* at, const std::vector<std::uint8_t>* which, Hit hit) {
    auto before = [](const TPixVertex& u, const TPixVertex& v) { return u.x != v.x ? u.x < v.x : u.y < v.y; };
    std::vector<Passage> passages;
    for (std::uint32_t i = 0; i < polys.count(); ++i) {
        if (!closed[i] || polys.size[i] < 4) continue;
        const TPixVertex* p = polys.at(i);
        const std::uint32_t m = polys.size[i] - 1; // distinct vertices, the first again at the end
        for (std::uint32_t k = 0; k < m; ++k) {
            if (at != nullptr && !std::binary_search(at->begin(), at->end(), p[k], before)) continue;
            const std::uint32_t prev = k == 0 ? m - 1 : k - 1;
            if (Same(p[prev], p[k]) || Same(p[k], p[k + 1])) continue;
            passages.push_back({p[k], p[prev], p[k + 1], i, prev, k});
        }
    }
    std::sort(passages.begin(), passages.end(), [&](const Passage& u, const Passage& v) { return before(u.at, v.at); });
    for (std::size_t i = 0; i < passages.size(); ++i)
        for (std::size_t j = i + 1; j < passages.size() && !before(passages[i].at, passages[j].at); ++j) {
            const Passage &a = passages[i], &b = passages[j];
            if (which != nullptr && !(*which)[a.poly] && !(*which)[b.poly]) continue;
            if (PassagesCross(a, b)) hit(a, b);
        }
}

FlatPolylines FlatCopy(const LineStore& store) {
    FlatPolylines flat;
    flat.begin.reserve(store.plines.count);
    flat.size.reserve(store.plines.count);
    for (const PolySlot& slot : store.plines) {
        flat.begin.push_back(flat.used);
        const std::uint32_t n = slot.vertices != nullptr ? slot.vertices->count : 0;
        flat.size.push_back(n);
        if (n > 0) std::copy_n(slot.vertices->poi, n, flat.Free(n));
        flat.used += n;
    }
    return flat;
}

// A crossing of two outline segments, one along x and one along y, at a
// point inside both: the corner c, and each segment as (polyline, index).
struct StraightCrossing {
    TPixVertex c;
    std::uint32_t poly[2], segment[2];
};

// The crossings of the closed polylines' segments along x with those along
// y, each at a point strictly inside both.
std::vector<StraightCrossing> FindStraightCrossings(const FlatPolylines& polys, const std::vector<std::uint32_t>* only) {
    std::vector<StraightCrossing> found;
    std::vector<std::uint32_t> rings;
    Bounds bounds;
    for (std::uint32_t i = 0; i < polys.count(); ++i)
        if (Closed(polys.at(i), polys.size[i]) &&
            (only == nullptr || std::binary_search(only->begin(), only->end(), i))) {
            rings.push_back(i);
            bounds.Add(polys.at(i), polys.size[i]);
        }
    if (!bounds.any) return found;
    SegmentGrid grid;
    grid.Frame(bounds.x0, bounds.y0, bounds.x1, bounds.y1, polys.used);
    grid.Fill(polys, rings);
    for (std::size_t cell = 0; cell < grid.Cells(); ++cell) {
        const SegmentGrid::Entry* first = grid.CellBegin(cell);
        const SegmentGrid::Entry* last = grid.CellEnd(cell);
        if (last - first < 2) continue;
        const SegmentGrid::Low low = grid.LowOf(cell);
        for (const SegmentGrid::Entry* e = first; e != last; ++e)
            for (const SegmentGrid::Entry* f = e + 1; f != last && f->x0 <= e->x1; ++f) {
                if (!SegmentGrid::Owner(*e, *f, low)) continue;
                const bool eAlongX = e->top == e->bottom && e->x0 < e->x1;
                const bool fAlongX = f->top == f->bottom && f->x0 < f->x1;
                const bool eAlongY = e->x0 == e->x1 && e->top < e->bottom;
                const bool fAlongY = f->x0 == f->x1 && f->top < f->bottom;
                const SegmentGrid::Entry *h = nullptr, *v = nullptr;
                if (eAlongX && fAlongY) {
                    h = e;
                    v = f;
                } else if (eAlongY && fAlongX) {
                    h = f;
                    v = e;
                } else {
                    continue;
                }
                if (h->x0 < v->x0 && v->x0 < h->x1 && v->top < h->top && h->top < v->bottom)
                    found.push_back({{v->x0, h->top}, {h->poly, v->poly}, {h->segment, v->segment}});
            }
    }
    return found;
}

} // namespace

// Each crossing gets a vertex in both segments, and the two passages through
// it swap what follows them: every segment keeps its direction, so the fill
// (even-odd or nonzero) stays the same, and each passage now turns by a
// quarter, one on either side of the corner, so that they touch there. Four
// outline edges meet only at a corner between diagonal ink, where the tracing
// may go straight on in both directions.
std::uint32_t UncrossStraightPassages(LineStore& store, const std::vector<std::uint32_t>* only) {
    const FlatPolylines flat = FlatCopy(store);
    std::vector<StraightCrossing> crossings = FindStraightCrossings(flat, only);
    if (crossings.empty()) return 0;
    // The distinct vertices of ring i, and the crossings on each of its segments.
    auto ring = [&](std::uint32_t i) { return flat.size[i] - 1; };
    struct OnSegment {
        std::uint32_t poly, segment;
        std::int64_t along; // how far from the segment's first vertex
        std::size_t crossing;
        int side;
    };
    std::vector<OnSegment> on;
    for (std::size_t c = 0; c < crossings.size(); ++c)
        for (int side = 0; side < 2; ++side) {
            const StraightCrossing& x = crossings[c];
            const TPixVertex a = flat.at(x.poly[side])[x.segment[side]];
            const std::int64_t along = std::abs(static_cast<std::int64_t>(x.c.x) - a.x) +
                                       std::abs(static_cast<std::int64_t>(x.c.y) - a.y);
            on.push_back({x.poly[side], x.segment[side], along, c, side});
        }
    std::sort(on.begin(), on.end(), [](const OnSegment& a, const OnSegment& b) {
        if (a.poly != b.poly) return a.poly < b.poly;
        return a.segment != b.segment ? a.segment < b.segment : a.along < b.along;
    });

    // The involved rings as nodes of one array, each with its successor; the
    // node at each crossing in either passage.
    std::vector<std::uint32_t> involved;
    for (const OnSegment& o : on)
        if (involved.empty() || involved.back() != o.poly) involved.push_back(o.poly);
    std::vector<TPixVertex> node;
    std::vector<std::size_t> base;
    std::vector<std::array<std::size_t, 2>> at(crossings.size());
    std::size_t next = 0;
    for (const std::uint32_t i : involved) {
        base.push_back(node.size());
        const TPixVertex* p = flat.at(i);
        for (std::uint32_t k = 0; k < ring(i); ++k) {
            node.push_back(p[k]);
            for (; next < on.size() && on[next].poly == i && on[next].segment == k; ++next) {
                at[on[next].crossing][static_cast<std::size_t>(on[next].side)] = node.size();
                node.push_back(crossings[on[next].crossing].c);
            }
        }
    }
    base.push_back(node.size());
    std::vector<std::size_t> succ(node.size());
    for (std::size_t t = 0; t + 1 < base.size(); ++t)
        for (std::size_t v = base[t]; v < base[t + 1]; ++v) succ[v] = v + 1 < base[t + 1] ? v + 1 : base[t];
    for (const auto& [h, v] : at) std::swap(succ[h], succ[v]);

    // The new rings: the first one walked from a ring takes its place.
    RewireOutlines(store, involved, base, succ, [&](std::size_t w) { return node[w]; });
    return static_cast<std::uint32_t>(crossings.size());
}

namespace {

// For an anchored polyline (simplified keeping the vertices keep names):
// each stretch's tolerance, and the stretch of each simplified segment.
struct Stretches {
    std::vector<double> tol;
    std::vector<std::uint32_t> of;
};

// One run of SimplifyKeepingShapes over store.plines (vertices at pixel
// corners, y downward): the simplified polylines, each at its own tolerance,
// and what the rounds of crossing checks found. Until WriteBack the store is
// only read: every simplification starts again from its unsimplified
// polyline.
class ShapeKeeper {
public:
    ShapeKeeper(LineStore& store, double tol, bool touching, const KeptVertex& keep)
        : store_(store), n_(store.plines.count), tol_(tol), touching_(touching), keep_(keep),
          tolerance_(n_, tol), anchored_(n_, 0), closed_(n_, 0), stretchesOf_(n_, UINT32_MAX) {
        polys_.begin.resize(n_);
        polys_.size.resize(n_);
    }

    // Every polyline simplified at the full tolerance; the bounds and the
    // number of segments of the result frame the grids.
    void SimplifyAll() {
        for (std::uint32_t i = 0; i < n_; ++i) {
            const VertexArray* a = Original(i);
            if (stop_.Stop(1 + (a != nullptr ? a->count : 0))) return;
            if (a != nullptr) closed_[i] = Closed(a->poi, a->count);
            Simplify(i);
            bounds_.Add(polys_.at(i), polys_.size[i]);
            segments_ += polys_.size[i] > 0 ? polys_.size[i] - 1 : 0;
        }
    }

    // The first round: every pair of segments that share a cell, and every
    // pair of passages through a shared vertex, marks the polylines that
    // cross (and the hit segments of the anchored ones).
    void FindFirstCrossings() {
        crossing_.assign(n_, 0);
        again_.assign(n_, 0);
        isChanged_.assign(n_, 0);
        if (bounds_.any) {
            stayed_.Frame(bounds_.x0, bounds_.y0, bounds_.x1, bounds_.y1, segments_);
            renewed_.Frame(bounds_.x0, bounds_.y0, bounds_.x1, bounds_.y1, segments_);
            stayed_.Fill(polys_, AllPolylines{n_});
            MarkCrossings(stayed_, crossing_, touching_, &stop_);
        }
        if (stop_.Stopped()) return;
        FindPassagesCrossing(polys_, closed_, nullptr, nullptr,
                             [this](const Passage& a, const Passage& b) { Passing(a, b); });
    }

    // The round's simplification: each closed polyline that crosses, or
    // encloses no area, simplified again more finely (Finer), or given up
    // when nothing is left to make finer. False when none was simplified
    // again: the run is done.
    bool SimplifyCrossingAgain(ShapeKeepingCount& count) {
        changed_.clear();
        std::sort(hits_.begin(), hits_.end());
        hits_.erase(std::unique(hits_.begin(), hits_.end()), hits_.end());
        for (std::uint32_t i = 0; i < n_; ++i) {
            if (stop_.Stop(1 + polys_.size[i])) return false;
            if (!closed_[i]) continue;
            if (!crossing_[i] && EnclosesArea(polys_.at(i), polys_.size[i])) continue;
            if (!Finer(i, count)) {
                gaveUp_.push_back(i);
                continue;
            }
            Simplify(i);
            changed_.push_back(i);
            if (!again_[i]) {
                again_[i] = 1;
                ever_.push_back(i);
            }
        }
        return !changed_.empty();
    }

    // The segments of the polylines simplified again in this round, against
    // every segment as it is now: those of the polylines never simplified
    // again in the grid of the first round, the others in a grid renewed
    // from the polylines ever simplified again. Marks anew which cross.
    void CrossChangedSegments() {
        std::fill(crossing_.begin(), crossing_.end(), 0);
        hits_.clear();
        renewed_.Fill(polys_, ever_);
        for (const std::uint32_t k : changed_) {
            if (stop_.Stop(1 + polys_.size[k])) return;
            const TPixVertex* p = polys_.at(k);
            for (std::uint32_t s = 0; s + 1 < polys_.size[k]; ++s) {
                const SegmentGrid::Entry e = SegmentGrid::Segment(k, s, p[s], p[s + 1]);
                stayed_.ForEachCellOf(e, [&](std::size_t cell) {
                    const SegmentGrid::Low low = stayed_.LowOf(cell);
                    auto test = [&](const SegmentGrid::Entry& f) {
                        // Anchored polylines want every segment that crosses, not only the first.
                        if (!SegmentGrid::Owner(e, f, low) ||
                            (crossing_[k] && crossing_[f.poly] && !anchored_[k] && !anchored_[f.poly]))
                            return;
                        if (!Cross(e, f, touching_)) return;
                        crossing_[k] = crossing_[f.poly] = 1;
                        if (anchored_[k]) hits_.emplace_back(k, s);
                        if (anchored_[f.poly]) hits_.emplace_back(f.poly, f.segment);
                    };
                    for (const SegmentGrid::Entry* f = stayed_.CellBegin(cell);
                         f != stayed_.CellEnd(cell) && f->x0 <= e.x1; ++f)
                        if (!again_[f->poly]) test(*f);
                    for (const SegmentGrid::Entry* f = renewed_.CellBegin(cell);
                         f != renewed_.CellEnd(cell) && f->x0 <= e.x1; ++f)
                        if (f->poly != k || f->segment != s) test(*f);
                });
            }
        }
    }

    // The passages through the vertices of the polylines simplified again in
    // this round, each pair with one of them in it.
    void CrossChangedPassages() {
        changedAt_.clear();
        for (const std::uint32_t k : changed_) {
            isChanged_[k] = 1;
            changedAt_.insert(changedAt_.end(), polys_.at(k), polys_.at(k) + polys_.size[k]);
        }
        std::sort(changedAt_.begin(), changedAt_.end(), [](const TPixVertex& u, const TPixVertex& v) {
            return u.x != v.x ? u.x < v.x : u.y < v.y;
        });
        changedAt_.erase(std::unique(changedAt_.begin(), changedAt_.end(),
                                     [](const TPixVertex& u, const TPixVertex& v) { return u.x == v.x && u.y == v.y; }),
                         changedAt_.end());
        FindPassagesCrossing(polys_, closed_, &changedAt_, &isChanged_,
                             [this](const Passage& a, const Passage& b) { Passing(a, b); });
        for (const std::uint32_t k : changed_) isChanged_[k] = 0;
    }

    // The closed polylines that still cross with nothing left to make
    // finer, ascending and each once.
    // Whether the run's stop question said stop: the keeper's work is then
    // unfinished, and the store is to be left unsimplified.
    bool Stopped() const { return stop_.Stopped(); }

    const std::vector<std::uint32_t>& GaveUp() {
        std::sort(gaveUp_.begin(), gaveUp_.end());
        gaveUp_.erase(std::unique(gaveUp_.begin(), gaveUp_.end()), gaveUp_.end());
        return gaveUp_;
    }

    // The simplified polylines into the store, in place of the unsimplified ones.
    void WriteBack() {
        for (std::uint32_t i = 0; i < n_; ++i) {
            PolySlot& slot = store_.plines.at(i);
            if (slot.vertices == nullptr) {
                slot.vertices = new VertexArray(&store_.avex);
                slot.vertices->buffersize = 1;
                continue;
            }
            std::copy_n(polys_.at(i), polys_.size[i], slot.vertices->poi);
            ShrinkTo(*slot.vertices, polys_.size[i]);
        }
    }

private:
    const VertexArray* Original(std::uint32_t i) const { return store_.plines.at(i).vertices; }

    double Half(double t) const { return t / 2 < tol_ / 32 ? 0 : t / 2; }

    // Polyline i simplified from its unsimplified vertices at its tolerance
    // (anchored: stretch by stretch, each at its own), appended to polys_.
    void Simplify(std::uint32_t i) {
        const VertexArray* a = Original(i);
        const std::size_t from = polys_.used;
        polys_.begin[i] = from;
        if (a == nullptr || a->count == 0) {
            polys_.size[i] = 0;
            return;
        }
        std::size_t kept;
        if (anchored_[i]) {
            if (stretchesOf_[i] == UINT32_MAX) {
                stretchesOf_[i] = static_cast<std::uint32_t>(stretches_.size());
                stretches_.push_back({std::vector<double>(StretchCount(a->poi, a->count, keep_), tolerance_[i]), {}});
            }
            Stretches& st = stretches_[stretchesOf_[i]];
            kept = SimplifyStretches(a->poi, a->count, st.tol, polys_.Free(a->count), keep_, st.of);
        } else {
            kept = SimplifyPolyline(a->poi, a->count, tolerance_[i], polys_.Free(a->count));
        }
        polys_.used += kept;
        polys_.size[i] = static_cast<std::uint32_t>(kept);
    }

    // Makes the next simplification of crossing polyline i finer: of an
    // anchored one, the stretches hit in this round (all of them where it
    // crosses nowhere but has no area) at half their tolerance; of another,
    // first the same tolerance keeping the vertices keep names, or without
    // keep half the tolerance. False when nothing is left to halve.
    bool Finer(std::uint32_t i, ShapeKeepingCount& count) {
        if (anchored_[i]) {
            Stretches& st = stretches_[stretchesOf_[i]];
            hitStretches_.clear();
            for (auto h = std::lower_bound(hits_.begin(), hits_.end(), std::make_pair(i, 0u));
                 h != hits_.end() && h->first == i; ++h)
                hitStretches_.push_back(st.of[h->second]);
            if (hitStretches_.empty())
                for (std::uint32_t j = 0; j < st.tol.size(); ++j) hitStretches_.push_back(j);
            // (Segments of one stretch are written in a row: its copies follow one another.)
            hitStretches_.erase(std::unique(hitStretches_.begin(), hitStretches_.end()), hitStretches_.end());
            bool any = false;
            for (const std::uint32_t j : hitStretches_)
                if (st.tol[j] > 0) {
                    st.tol[j] = Half(st.tol[j]);
                    any = true;
                }
            return any;
        }
        if (tolerance_[i] == 0) return false;
        if (tolerance_[i] == tol_) ++count.refined;
        if (keep_)
            anchored_[i] = 1;
        else
            tolerance_[i] = Half(tolerance_[i]);
        return true;
    }

    // Where two passages through a shared vertex cross: both polylines, and
    // of an anchored one the stretches on either side of the vertex.
    void Passing(const Passage& a, const Passage& b) {
        crossing_[a.poly] = crossing_[b.poly] = 1;
        for (const Passage* x : {&a, &b})
            if (anchored_[x->poly]) {
                hits_.emplace_back(x->poly, x->inSegment);
                hits_.emplace_back(x->poly, x->outSegment);
            }
    }

    LineStore& store_;
    const std::uint32_t n_;
    const double tol_;
    const bool touching_;
    const KeptVertex& keep_;
    FlatPolylines polys_;
    std::vector<double> tolerance_;
    std::vector<std::uint8_t> anchored_;
    std::vector<std::uint8_t> closed_;
    std::vector<Stretches> stretches_;
    std::vector<std::uint32_t> stretchesOf_; // index into stretches_ of an anchored polyline
    Bounds bounds_;
    std::size_t segments_ = 0;
    std::vector<std::uint8_t> crossing_;
    std::vector<std::uint8_t> again_; // simplified again at least once
    std::vector<std::uint32_t> changed_, ever_;
    std::vector<std::uint32_t> gaveUp_;
    // The segments of anchored polylines found crossing in a round: (polyline, segment).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hits_;
    std::vector<std::uint32_t> hitStretches_;
    SegmentGrid stayed_, renewed_;
    std::vector<TPixVertex> changedAt_;
    std::vector<std::uint8_t> isChanged_;
    // Vertices simplified, or segments tested for crossings, between two
    // questions: well under a millisecond's work, and a question costs
    // little beside it.
    StopPacer stop_{1u << 11};
};

} // namespace

// The first round checks every pair of segments that share a cell. After it,
// only polylines simplified again can change the answer: a polyline left as it
// was had no crossing, so it has one now only with a new segment. Each later
// round therefore tests the new segments alone, against a grid of the
// segments that stayed and a small grid of the polylines simplified again.
//
// A polyline simplified keeping the vertices keep names is a chain of
// stretches, each simplified on its own; from then on only the stretches
// with a segment that crosses are simplified again at half their
// tolerance, the others stay. The two sides of a one-pixel diagonal, which
// the simplification lays onto one line between the corners they share,
// thus fall back to the pixel steps there alone, and the rest of the
// outline keeps the vertices the full tolerance gives it.
ShapeKeepingCount SimplifyKeepingShapes(LineStore& store, double tol, bool touching, const KeptVertex& keep) {
    ShapeKeepingCount count;
    ShapeKeeper keeper(store, tol, touching, keep);
    // Each step gives up when the run's stop question (StopQuestion.h) says
    // stop: the store is then left as it came, unsimplified, and the run
    // is to be ended by its caller.
    keeper.SimplifyAll();
    if (!keeper.Stopped()) keeper.FindFirstCrossings();
    while (!keeper.Stopped() && keeper.SimplifyCrossingAgain(count)) {
        keeper.CrossChangedSegments();
        if (keeper.Stopped()) break;
        keeper.CrossChangedPassages();
    }
    if (keeper.Stopped()) return count;

    // A crossing left over lies between segments of the unsimplified
    // outlines of two polylines that gave up (the last of the two to change
    // was tested against the other). Where it is one of the tracing's
    // straight passages through a corner, both are turned there, and the
    // store, still unsimplified, is simplified anew.
    if (const std::vector<std::uint32_t>& gaveUp = keeper.GaveUp(); !gaveUp.empty()) {
        if (const std::uint32_t turned = UncrossStraightPassages(store, &gaveUp); turned > 0) {
            ShapeKeepingCount again = SimplifyKeepingShapes(store, tol, touching, keep);
            again.uncrossed += turned;
            return again;
        }
    }
    keeper.WriteBack();
    return count;
}

ShapeDefects CountShapeDefects(const LineStore& store) {
    const FlatPolylines polys = FlatCopy(store);
    const std::uint32_t n = static_cast<std::uint32_t>(polys.count());
    Bounds bounds;
    bounds.Add(polys.v.get(), polys.used);
    std::vector<std::uint8_t> crossing(n, 0);
    if (bounds.any) {
        SegmentGrid grid;
        grid.Frame(bounds.x0, bounds.y0, bounds.x1, bounds.y1, polys.used);
        grid.Fill(polys, AllPolylines{n});
        MarkCrossings(grid, crossing);
    }
    std::vector<std::uint8_t> closed(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) closed[i] = Closed(polys.at(i), polys.size[i]);
    FindPassagesCrossing(polys, closed, nullptr, nullptr,
                         [&](const Passage& a, const Passage& b) { crossing[a.poly] = crossing[b.poly] = 1; });
    ShapeDefects d;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!Closed(polys.at(i), polys.size[i])) continue;
        ++d.closed;
        if (!EnclosesArea(polys.at(i), polys.size[i])) ++d.noArea;
        if (crossing[i]) ++d.crossing;
    }
    return d;
}
