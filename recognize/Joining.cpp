#include "recognize/Joining.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Fills an empty vertex array with one block of exactly n vertices.
void FillVertexArray(VertexArray& a, const TPixVertex* v, std::size_t n) {
    if (n == 0) return;
    a.buffersize = static_cast<std::uint32_t>(n);
    a.count = static_cast<std::uint32_t>(n);
    try {
        a.AllocMoreMem();
    } catch (...) {
        a.count = 0;
        throw;
    }
    std::memcpy(a.poi, v, n * sizeof(TPixVertex));
}

} // namespace

void ShrinkTo(VertexArray& a, std::size_t n) {
    if (n == a.count) return;
    a.count = static_cast<std::uint32_t>(n);
    if (n > 0) a.buffersize = static_cast<std::uint32_t>(n);
    try {
        a.AllocLessMem();
    } catch (...) {
        // Keeping the larger block is harmless: it still holds every record.
    }
}

namespace {

// Removes the first k slots of a slot list (their arrays belong elsewhere now).
void DropFirstSlots(TDynaArray<PolySlot>& list, std::uint32_t k) {
    if (k == 0) return;
    if (k >= list.count) {
        list.Clear();
        return;
    }
    std::memmove(static_cast<void*>(list.poi), list.poi + k, (list.count - k) * sizeof(PolySlot));
    list.count -= k;
    try {
        list.AllocLessMem();
    } catch (...) {}
}

std::int64_t Abs(std::int64_t v) { return v < 0 ? -v : v; }

bool Shares(const TPixVertex& a, const TPixVertex& b, const TPixVertex& head) {
    return (head.x == b.x && head.x == a.x) || (head.y == b.y && head.y == a.y);
}

struct MergeOutcome {
    std::size_t offset; // the merged polyline is v[offset .. offset + count - 1]
    std::size_t count;
    std::size_t coreBegin, coreSize; // relative to offset
};

// The straight-run merge with a known core [cb, cb + cs): no three consecutive
// vertices inside it share x or y. Walking down from the end, once the vertex
// after v[t-1] is still the original v[t] and the triple t-2, t-1, t lies in
// the core, every decision down to the core's start keeps its vertex, because
// each triple then is an original one of the core; the walk steps over them.
// The merged polyline's new core is that stretch, widened over the neighbours
// that have no three on one axis line either. The result is packed towards
// the end of v, so that a long polyline that only changed near its ends is
// neither scanned nor moved as a whole.
MergeOutcome MergeWithCore(TPixVertex* v, std::size_t n, std::size_t cb, std::size_t cs) {
    if (n < 3) return {0, n, 0, n};
    const std::size_t ce = cb + cs;
    // Kept vertices are packed at v[w..n-1]; w never drops below t, so the
    // vertices still to be read (index < t) are never overwritten.
    std::size_t w = n - 1;
    std::size_t t = n - 1;
    std::size_t headIndex = n - 1; // original index of the vertex after v[t-1]
    TPixVertex head = v[n - 1];
    bool stepped = false;
    std::size_t stepLo = 0, stepHi = 0; // packed positions of the stepped-over stretch and its head
    while (t >= 2) {
        if (!stepped && headIndex == t && t >= cb + 2 && t + 1 <= ce) {
            const std::size_t k = t - 1 - cb; // v[cb+1 .. t-1] all stay
            if (w != t) std::memmove(v + w - k, v + cb + 1, k * sizeof(TPixVertex));
            stepHi = w;
            w -= k;
            stepLo = w;
            stepped = true;
            t = cb + 1;
            headIndex = cb + 1;
            head = v[w];
            continue;
        }
        const TPixVertex b = v[t - 1];
        if (!Shares(v[t - 2], b, head)) {
            v[--w] = b;
            head = b;
            headIndex = t - 1;
        }
        --t;
    }
    if (w == 1) return {0, n, 0, n}; // nothing dropped: the whole polyline is a core
    const std::size_t offset = w - 1;
    v[offset] = v[0];
    v += offset;
    const std::size_t count = n - offset;

    auto sharing = [v](std::size_t j) { return Shares(v[j - 1], v[j], v[j + 1]); };
    if (stepped) {
        std::size_t lo = stepLo - offset, hi = stepHi - offset;
        while (lo >= 1 && !sharing(lo)) --lo;
        while (hi + 2 <= count && !sharing(hi)) ++hi;
        return {offset, count, lo, hi - lo + 1};
    }
    // The longest stretch without a sharing triple.
    std::size_t bestLo = 0, bestSize = 0;
    std::size_t runStart = 0; // first vertex of the current stretch
    for (std::size_t j = 1; j + 1 < count; ++j) {
        if (sharing(j)) {
            const std::size_t size = j + 1 - runStart; // stretch runStart..j
            if (size > bestSize) bestLo = runStart, bestSize = size;
            runStart = j;
        }
    }
    if (count - runStart > bestSize) bestLo = runStart, bestSize = count - runStart;
    return {offset, count, bestLo, bestSize};
}

// The plain merge: the result moved to the front of v.
std::size_t MergeToFront(TPixVertex* v, std::size_t n) {
    const MergeOutcome r = MergeWithCore(v, n, 0, 0);
    if (r.offset != 0) std::memmove(v, v + r.offset, r.count * sizeof(TPixVertex));
    return r.count;
}

// ---- the deviation of the vertices between an anchor and a chord end ----

// x as a fraction num/den (den > 0), or an infinity (inf = -1 or +1).
struct Fraction {
    std::int64_t num = 0, den = 1;
    int inf = 0;
};

bool Less(const Fraction& a, const Fraction& b) {
    if (a.inf != 0 || b.inf != 0) return a.inf < b.inf;
    return static_cast<__int128>(a.num) * b.den < static_cast<__int128>(b.num) * a.den;
}

struct QueryPoint {
    std::int64_t a, b; // x = a / b, b > 0
};

struct EnvelopeLine {
    std::int64_t k, m;
    Fraction p; // where the next line of the envelope takes over
    bool operator<(const QueryPoint& q) const {
        if (p.inf != 0) return p.inf < 0;
        return static_cast<__int128>(p.num) * q.b < static_cast<__int128>(q.a) * p.den;
    }
};

// Upper envelope of the lines y = k x + m with exact breakpoints, for the
// maximum over all lines at a rational x (the "line container" of
// competitive programming, with fractions instead of floor division, kept in
// a sorted vector: the envelopes here have few lines).
class UpperEnvelope {
public:
    void Clear() { lines_.clear(); }
    void Add(std::int64_t k, std::int64_t m) {
        const std::size_t at = static_cast<std::size_t>(
            std::upper_bound(lines_.begin(), lines_.end(), k,
                             [](std::int64_t key, const EnvelopeLine& l) { return key < l.k; }) -
            lines_.begin());
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), EnvelopeLine{k, m, {}});
        std::size_t y = at, x = at;
        while (Intersect(y, y + 1)) Erase(y + 1);
        if (x != 0) {
            --x;
            if (Intersect(x, y)) {
                Erase(y);
                Intersect(x, x + 1);
            }
        }
        while ((y = x) != 0) {
            x = y - 1;
            if (Less(lines_[x].p, lines_[y].p)) break;
            Erase(y);
            Intersect(x, x + 1);
        }
    }
    // b times the maximum at x = a / b (b > 0).
    std::int64_t Query(std::int64_t a, std::int64_t b) const {
        const EnvelopeLine& l =
            *std::lower_bound(lines_.begin(), lines_.end(), QueryPoint{a, b},
                              [](const EnvelopeLine& e, const QueryPoint& q) { return e < q; });
        return l.k * a + l.m * b;
    }

private:
    void Erase(std::size_t i) { lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i)); }
    bool Intersect(std::size_t xi, std::size_t yi) {
        EnvelopeLine& x = lines_[xi];
        if (yi == lines_.size()) {
            x.p = Fraction{0, 1, 1};
            return false;
        }
        const EnvelopeLine& y = lines_[yi];
        if (x.k == y.k)
            x.p = Fraction{0, 1, x.m > y.m ? 1 : -1};
        else
            x.p = Fraction{x.m - y.m, y.k - x.k, 0};
        return !Less(x.p, y.p);
    }

    std::vector<EnvelopeLine> lines_;
};

// The vertices between an anchor A and a candidate chord end B. Whether one
// of them lies at |LineDeviation(A, B, C)| >= tol depends only on the largest
// |cross(B - A, C - A)|: the numerator of the deviation is that integer
// (exact in floating point at picture sizes) and dividing it by the same
// rounded chord length is monotone. Few vertices are tested one by one; for
// long stretches the largest cross product is read off two upper envelopes,
// so a long straight stretch costs O(log n) per candidate instead of O(n).
class DeviationWindow {
public:
    void Reset(TPixVertex anchor) {
        anchor_ = anchor;
        points_.clear();
        envelopes_ = false;
        minX_ = std::numeric_limits<std::int64_t>::max();
        maxX_ = std::numeric_limits<std::int64_t>::min();
    }
    void Add(TPixVertex c) {
        const std::int64_t px = static_cast<std::int64_t>(c.x) - anchor_.x;
        const std::int64_t py = static_cast<std::int64_t>(c.y) - anchor_.y;
        minX_ = std::min(minX_, px);
        maxX_ = std::max(maxX_, px);
        if (envelopes_) {
            AddToEnvelopes(px, py);
            return;
        }
        points_.push_back({px, py});
        if (points_.size() > kDirectLimit) {
            above_.Clear();
            below_.Clear();
            for (const auto& q : points_) AddToEnvelopes(q.x, q.y);
            envelopes_ = true;
        }
    }
    bool Fails(TPixVertex b, double tol) const {
        const double ax = anchor_.x, ay = anchor_.y, bx = b.x, by = b.y;
        const double d = std::sqrt((ay - by) * (ay - by) + (bx - ax) * (bx - ax));
        if (d == 0.0 || !std::isfinite(d)) return 1000.0 >= tol; // the fault value of LineDeviation
        const std::int64_t ux = static_cast<std::int64_t>(b.x) - anchor_.x;
        const std::int64_t uy = static_cast<std::int64_t>(b.y) - anchor_.y;
        return static_cast<double>(LargestCross(ux, uy)) / d >= tol;
    }

private:
    static constexpr std::size_t kDirectLimit = 24;
    struct Point {
        std::int64_t x, y;
    };

    void AddToEnvelopes(std::int64_t px, std::int64_t py) {
        above_.Add(-px, py);
        below_.Add(px, -py);
    }
    // max |ux * py - uy * px| over the points.
    std::int64_t LargestCross(std::int64_t ux, std::int64_t uy) const {
        if (!envelopes_) {
            std::int64_t best = 0;
            for (const Point& q : points_) best = std::max(best, Abs(ux * q.y - uy * q.x));
            return best;
        }
        if (ux == 0) return Abs(uy) * std::max(Abs(minX_), Abs(maxX_));
        // At x = uy / ux the lines (-px, py) give (ux*py - uy*px) / ux and the
        // lines (px, -py) its negation; scaled by |ux| the two maxima are
        // max g and -min g in some order.
        std::int64_t a = uy, b = ux;
        if (b < 0) a = -a, b = -b;
        return std::max(above_.Query(a, b), below_.Query(a, b));
    }

    TPixVertex anchor_{0, 0};
    std::vector<Point> points_;
    bool envelopes_ = false;
    UpperEnvelope above_, below_;
    std::int64_t minX_ = 0, maxX_ = 0;
};

// ---- the index of polyline ends ----

std::uint64_t VertexKey(const TPixVertex& v) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.x)) << 32) |
           static_cast<std::uint32_t>(v.y);
}

// The end vertices of the polylines of one joining, numbered once: a join
// only moves ends onto vertices that already carry one (the ends of m and h),
// so the numbering never changes and ends compare by number. Each vertex
// keeps the list of ends standing on it; an end is the tag polyline * 2 + 0
// (first vertex) or + 1 (last vertex).
class EndIndex {
public:
    explicit EndIndex(const std::vector<WorkPolyline>& list) {
        const std::size_t ends = 2 * list.size();
        std::size_t cap = 16;
        int bits = 4;
        while (cap < 2 * ends + 2) cap *= 2, ++bits;
        std::vector<std::uint64_t> keys(cap);
        std::vector<std::int32_t> number(cap, -1);
        next_.assign(ends, -1);
        prev_.assign(ends, -1);
        vertexOf_.assign(ends, 0);
        std::int32_t vertices = 0;
        for (std::size_t tag = 0; tag < ends; ++tag) {
            const WorkPolyline& p = list[tag / 2];
            const std::uint64_t key = VertexKey(tag % 2 ? p.back() : p.front());
            // Fibonacci hashing: the top bits of the product depend on x and y.
            std::size_t s = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
            while (number[s] >= 0 && keys[s] != key) s = (s + 1) & (cap - 1);
            if (number[s] < 0) {
                number[s] = vertices++;
                keys[s] = key;
            }
            vertexOf_[tag] = number[s];
        }
        first_.assign(static_cast<std::size_t>(vertices), -1);
        for (std::size_t tag = 0; tag < ends; ++tag) Link(static_cast<std::int32_t>(tag), vertexOf_[tag]);
    }

    std::int32_t VertexOf(std::uint32_t tag) const { return vertexOf_[tag]; }
    void Link(std::int32_t tag, std::int32_t vertex) {
        vertexOf_[static_cast<std::size_t>(tag)] = vertex;
        std::int32_t& head = first_[static_cast<std::size_t>(vertex)];
        next_[static_cast<std::size_t>(tag)] = head;
        prev_[static_cast<std::size_t>(tag)] = -1;
        if (head >= 0) prev_[static_cast<std::size_t>(head)] = tag;
        head = tag;
    }
    void Unlink(std::int32_t tag) {
        const std::int32_t n = next_[static_cast<std::size_t>(tag)], p = prev_[static_cast<std::size_t>(tag)];
        if (p >= 0)
            next_[static_cast<std::size_t>(p)] = n;
        else
            first_[static_cast<std::size_t>(vertexOf_[static_cast<std::size_t>(tag)])] = n;
        if (n >= 0) prev_[static_cast<std::size_t>(n)] = p;
    }
    template <class F>
    void ForEach(std::int32_t vertex, F f) const {
        for (std::int32_t t = first_[static_cast<std::size_t>(vertex)]; t >= 0;
             t = next_[static_cast<std::size_t>(t)])
            f(static_cast<std::uint32_t>(t));
    }
    // Another polyline has an end on one of id's ends.
    bool HasPartner(std::uint32_t id) const {
        for (std::uint32_t end = 0; end < 2; ++end)
            for (std::int32_t t = first_[static_cast<std::size_t>(vertexOf_[2 * id + end])]; t >= 0;
                 t = next_[static_cast<std::size_t>(t)])
                if (static_cast<std::uint32_t>(t) / 2 != id) return true;
        return false;
    }

private:
    std::vector<std::int32_t> first_;       // per vertex: first end on it, -1 none
    std::vector<std::int32_t> next_, prev_; // per end
    std::vector<std::int32_t> vertexOf_;    // per end
};

// A set of polyline numbers with a fast "lowest member": a bit per number and
// a summary bit per non-empty word.
class LowestSet {
public:
    explicit LowestSet(std::size_t n) : words_((n + 63) / 64, 0), summary_((words_.size() + 63) / 64, 0) {}
    void Insert(std::uint32_t i) {
        words_[i / 64] |= std::uint64_t{1} << (i % 64);
        summary_[i / 4096] |= std::uint64_t{1} << ((i / 64) % 64);
    }
    void Erase(std::uint32_t i) {
        std::uint64_t& w = words_[i / 64];
        w &= ~(std::uint64_t{1} << (i % 64));
        if (w == 0) summary_[i / 4096] &= ~(std::uint64_t{1} << ((i / 64) % 64));
    }
    std::uint32_t Lowest() const {
        for (std::size_t s = 0; s < summary_.size(); ++s)
            if (summary_[s] != 0) {
                const std::size_t w = 64 * s + static_cast<std::size_t>(__builtin_ctzll(summary_[s]));
                return static_cast<std::uint32_t>(64 * w +
                                                  static_cast<std::size_t>(__builtin_ctzll(words_[w])));
            }
        return UINT32_MAX;
    }

private:
    std::vector<std::uint64_t> words_, summary_;
};

// The joining on a list with stable positions: alive[i] turns false when
// polyline i is joined into another; nothing moves.
StageResult JoinInPlace(std::vector<WorkPolyline>& list, std::vector<std::uint8_t>& alive,
                        RecognitionHost& host) {
    const std::size_t n = list.size();
    alive.assign(n, 1);
    EndIndex index(list);
    // Holds every polyline that has a partner, and possibly some that lost
    // theirs; those are dropped when they come out lowest.
    LowestSet candidates(n);
    for (std::uint32_t i = 0; i < n; ++i)
        if (index.HasPartner(i)) candidates.Insert(i);
    for (;;) {
        if (host.PumpAndTestBreak()) return StageResult::Broken;
        std::uint32_t m;
        while ((m = candidates.Lowest()) != UINT32_MAX && !index.HasPartner(m)) candidates.Erase(m);
        if (m == UINT32_MAX) return StageResult::Done;
        const std::int32_t a0 = index.VertexOf(2 * m), a1 = index.VertexOf(2 * m + 1);
        std::uint32_t h = UINT32_MAX;
        auto lowest = [&](std::uint32_t tag) {
            if (tag / 2 != m) h = std::min(h, tag / 2);
        };
        index.ForEach(a0, lowest);
        index.ForEach(a1, lowest);
        const std::int32_t b0 = index.VertexOf(2 * h), b1 = index.VertexOf(2 * h + 1);
        WorkPolyline& pm = list[m];
        WorkPolyline& ph = list[h];
        std::int32_t first = a0, last = a1;
        if (a0 == b0) {
            pm.Prepend(ph.data(), ph.size(), true);
            pm.coreBegin += ph.size();
            first = b1;
        } else if (a0 == b1) {
            pm.Prepend(ph.data(), ph.size(), false);
            pm.coreBegin += ph.size();
            first = b0;
        } else if (a1 == b0) {
            pm.Append(ph.data(), ph.size(), false);
            last = b1;
        } else {
            pm.Append(ph.data(), ph.size(), true);
            last = b0;
        }
        for (std::uint32_t tag : {2 * m, 2 * m + 1, 2 * h, 2 * h + 1})
            index.Unlink(static_cast<std::int32_t>(tag));
        alive[h] = 0;
        candidates.Erase(h);
        ph.Release();
        index.Link(static_cast<std::int32_t>(2 * m), first);
        index.Link(static_cast<std::int32_t>(2 * m + 1), last);
        // Only polylines with an end where m's ends now stand can have gained
        // a partner.
        auto gained = [&](std::uint32_t tag) { candidates.Insert(tag / 2); };
        index.ForEach(first, gained);
        index.ForEach(last, gained);
    }
}

void KeepAlive(std::vector<WorkPolyline>& list, const std::vector<std::uint8_t>& alive) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!alive[i]) continue;
        if (k != i) list[k] = std::move(list[i]);
        ++k;
    }
    list.resize(k);
}

} // namespace

void ReplaceVertices(VertexArray& a, const TPixVertex* v, std::size_t n) {
    std::free(a.poi);
    a.poi = nullptr;
    a.amemsize = 0;
    a.count = 0;
    a.aobj = nullptr;
    a.aobjnr = -1;
    FillVertexArray(a, v, n);
}

VertexArray* AddPolylineCopy(LineStore& store, TDynaArray<PolySlot>& list, const TPixVertex* v,
                              std::size_t n) {
    VertexArray* a = store.AddPolyline(list, n > 0 ? static_cast<std::uint32_t>(n) : 1);
    FillVertexArray(*a, v, n);
    return a;
}

std::size_t MergeStraightRuns(TPixVertex* v, std::size_t n) { return MergeToFront(v, n); }

void MergeStraightRuns(WorkPolyline& polyline) {
    std::size_t cb = polyline.coreBegin, cs = polyline.coreSize;
    if (cb + cs > polyline.size()) cb = cs = 0;
    const MergeOutcome r = MergeWithCore(polyline.data(), polyline.size(), cb, cs);
    polyline.DropFront(r.offset);
    polyline.coreBegin = r.coreBegin;
    polyline.coreSize = r.coreSize;
}

void MergeStraightRuns(std::vector<WorkPolyline>& polylines) {
    for (WorkPolyline& p : polylines) MergeStraightRuns(p);
}

void MergeStraightRuns(LineStore& store) {
    for (PolySlot& slot : store.plines)
        ShrinkTo(*slot.vertices, MergeStraightRuns(slot.vertices->poi, slot.vertices->count));
}

StageResult SetAsideClosed(std::vector<WorkPolyline>& open, LineStore& store, RecognitionHost& host) {
    std::size_t kept = 0;
    StageResult result = StageResult::Done;
    std::size_t i = 0;
    for (; i < open.size(); ++i) {
        if (host.PumpAndTestBreak()) {
            result = StageResult::Broken;
            break;
        }
        if (open[i].closed()) {
            AddPolylineCopy(store, store.cplines, open[i].data(), open[i].size());
            open[i].Release();
        } else {
            if (kept != i) open[kept] = std::move(open[i]);
            ++kept;
        }
    }
    for (; i < open.size(); ++i, ++kept)
        if (kept != i) open[kept] = std::move(open[i]);
    open.resize(kept);
    return result;
}

// After the kept slots were packed to the front: the list holds `kept`
// slots, in a block of the size the record array would give it. A shrink that
// finds no memory keeps the larger block, which still holds every slot.
void ShrinkSlotList(TDynaArray<PolySlot>& list, std::uint32_t kept) {
    if (kept == list.count) return;
    list.count = kept;
    if (kept == 0) {
        list.Clear();
        return;
    }
    try {
        list.AllocLessMem();
    } catch (const std::bad_alloc&) {
    }
}

StageResult SetAsideClosed(LineStore& store, RecognitionHost& host) {
    std::uint32_t kept = 0, i = 0;
    StageResult result = StageResult::Done;
    for (; i < store.plines.count; ++i) {
        if (host.PumpAndTestBreak()) {
            result = StageResult::Broken;
            break;
        }
        VertexArray* a = store.plines.at(i).vertices;
        const bool closed =
            a->count > 0 && a->poi[0].x == a->poi[a->count - 1].x && a->poi[0].y == a->poi[a->count - 1].y;
        if (closed) {
            AddPolylineCopy(store, store.cplines, a->poi, a->count);
            delete a;
            store.plines.at(i).vertices = nullptr;
        } else {
            store.plines.at(kept++) = store.plines.at(i);
        }
    }
    for (; i < store.plines.count; ++i) store.plines.at(kept++) = store.plines.at(i);
    ShrinkSlotList(store.plines, kept);
    return result;
}

StageResult JoinPolylines(std::vector<WorkPolyline>& open, RecognitionHost& host) {
    std::vector<std::uint8_t> alive;
    const StageResult result = JoinInPlace(open, alive, host);
    KeepAlive(open, alive);
    return result;
}

StageResult JoinPolylines(LineStore& store, RecognitionHost& host) {
    const std::uint32_t n = store.plines.count;
    std::vector<WorkPolyline> list(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const VertexArray* a = store.plines.at(i).vertices;
        list[i].Assign(a->poi, a->count);
    }
    std::vector<std::uint8_t> alive;
    const StageResult result = JoinInPlace(list, alive, host);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        VertexArray* a = store.plines.at(i).vertices;
        if (!alive[i]) {
            delete a;
            continue;
        }
        // Joined: the array gets its new vertices in one block.
        if (list[i].size() != a->count) ReplaceVertices(*a, list[i].data(), list[i].size());
        store.plines.at(kept++).vertices = a;
    }
    ShrinkSlotList(store.plines, kept);
    return result;
}

StageResult RestoreClosed(LineStore& store, RecognitionHost& host) {
    const std::uint32_t total = store.cplines.count;
    std::uint32_t moved = 0;
    try {
        for (; moved < total; ++moved) {
            if (host.PumpAndTestBreak()) break;
            VertexArray* a = store.cplines.at(moved).vertices;
            store.plines.Add()->vertices = a;
        }
    } catch (...) {
        DropFirstSlots(store.cplines, moved);
        throw;
    }
    DropFirstSlots(store.cplines, moved);
    return moved == total ? StageResult::Done : StageResult::Broken;
}

std::size_t SimplifyPolyline(const TPixVertex* src, std::size_t n, double tol, TPixVertex* dst) {
    // At tolerance 0 every chord fails at once (a deviation is never below
    // 0): each vertex is kept.
    if (n < 3 || tol == 0) {
        if (dst != src) std::copy_n(src, n, dst);
        return n;
    }
    static thread_local DeviationWindow window;
    // Kept vertices are packed at dst[0..out-1]; a vertex is written at an
    // index no greater than its own, after the vertices before it were read,
    // so dst may be src.
    dst[0] = src[0];
    std::size_t out = 1;
    std::size_t a = 0; // index of the anchor in src
    for (;;) {
        if (a + 2 > n - 1) {
            for (std::size_t i = a + 1; i < n; ++i) dst[out++] = src[i];
            return out;
        }
        window.Reset(src[a]);
        window.Add(src[a + 1]);
        for (std::size_t h = a + 2;; ++h) {
            if (window.Fails(src[h], tol)) {
                dst[out++] = src[h - 1];
                a = h - 1;
                break;
            }
            if (h == n - 1) {
                dst[out++] = src[n - 1];
                return out;
            }
            window.Add(src[h]);
        }
    }
}

std::size_t SimplifyPolyline(TPixVertex* v, std::size_t n, double tol) { return SimplifyPolyline(v, n, tol, v); }

StageResult SimplifyPolylines(LineStore& store, double tol, RecognitionHost& host) {
    for (std::uint32_t i = 0; i < store.plines.count; ++i) {
        if (host.PumpAndTestBreak()) return StageResult::Broken;
        VertexArray* a = store.plines.at(i).vertices;
        ShrinkTo(*a, SimplifyPolyline(a->poi, a->count, tol));
    }
    return StageResult::Done;
}

std::vector<std::vector<TPixVertex>> CopyPolylines(const LineStore& store) {
    std::vector<std::vector<TPixVertex>> polys;
    polys.reserve(store.plines.count);
    for (const PolySlot& slot : store.plines) {
        std::vector<TPixVertex> p;
        if (slot.vertices != nullptr) p.assign(slot.vertices->begin(), slot.vertices->end());
        polys.push_back(std::move(p));
    }
    return polys;
}
