#include "recognize/Joining.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <set>

namespace {

// Fills an empty vertex array in one block of the size the array's own
// growth would have reached.
void FillVertexArray(TVertexArray& a, const TPixVertex* v, std::size_t n) {
    if (n == 0) return;
    a.count = static_cast<std::uint32_t>(n);
    try {
        a.AllocMoreMem();
    } catch (...) {
        a.count = 0;
        throw;
    }
    std::memcpy(a.poi, v, n * sizeof(TPixVertex));
}

// After records were dropped from the end of a's block.
void ShrinkTo(TVertexArray& a, std::size_t n) {
    if (n == a.count) return;
    a.count = static_cast<std::uint32_t>(n);
    try {
        a.AllocLessMem();
    } catch (...) {
        // Keeping the larger block is harmless: it still holds every record.
    }
}

// Removes the first k slots of a slot list (their arrays belong elsewhere now).
void DropFirstSlots(TDynaArray<TPolySlot>& list, std::uint32_t k) {
    if (k == 0) return;
    if (k >= list.count) {
        list.Clear();
        return;
    }
    std::memmove(static_cast<void*>(list.poi), list.poi + k, (list.count - k) * sizeof(TPolySlot));
    list.count -= k;
    try {
        list.AllocLessMem();
    } catch (...) {
    }
}

std::int64_t Abs(std::int64_t v) { return v < 0 ? -v : v; }

bool Shares(const TPixVertex& a, const TPixVertex& b, const TPixVertex& head) {
    return (head.x == b.x && head.x == a.x) || (head.y == b.y && head.y == a.y);
}

struct MergeOutcome {
    std::size_t count;
    std::size_t coreBegin, coreSize;
};

// The straight-run merge with a known core [cb, cb + cs): no three consecutive
// vertices inside it share x or y. Walking down from the end, once the vertex
// after v[t-1] is still the original v[t] and the triple t-2, t-1, t lies in
// the core, every decision down to the core's start keeps its vertex, because
// each triple then is an original one of the core; the walk steps over them.
// The merged polyline's new core is that stretch, widened over the neighbours
// that have no three on one axis line either.
MergeOutcome MergeWithCore(TPixVertex* v, std::size_t n, std::size_t cb, std::size_t cs) {
    if (n < 3) return {n, 0, n};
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
            std::memmove(v + w - k, v + cb + 1, k * sizeof(TPixVertex));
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
    if (w == 1) return {n, 0, n}; // nothing dropped: the whole polyline is a core
    const std::size_t count = 1 + (n - w);
    std::memmove(v + 1, v + w, (n - w) * sizeof(TPixVertex));

    auto sharing = [v](std::size_t j) { return Shares(v[j - 1], v[j], v[j + 1]); };
    if (stepped) {
        std::size_t lo = 1 + stepLo - w, hi = 1 + stepHi - w;
        while (lo >= 1 && !sharing(lo)) --lo;
        while (hi + 2 <= count && !sharing(hi)) ++hi;
        return {count, lo, hi - lo + 1};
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
    return {count, bestLo, bestSize};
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
    mutable Fraction p; // where the next line of the envelope takes over
    bool operator<(const EnvelopeLine& o) const { return k < o.k; }
    bool operator<(const QueryPoint& q) const {
        if (p.inf != 0) return p.inf < 0;
        return static_cast<__int128>(p.num) * q.b < static_cast<__int128>(q.a) * p.den;
    }
};

// Upper envelope of the lines y = k x + m with exact breakpoints, for the
// maximum over all lines at a rational x (the "line container" of
// competitive programming, with fractions instead of floor division).
class UpperEnvelope : std::multiset<EnvelopeLine, std::less<>> {
public:
    void Clear() { clear(); }
    void Add(std::int64_t k, std::int64_t m) {
        auto z = insert({k, m, {}}), y = z++, x = y;
        while (Intersect(y, z)) z = erase(z);
        if (x != begin() && Intersect(--x, y)) Intersect(x, y = erase(y));
        while ((y = x) != begin() && !Less((--x)->p, y->p)) Intersect(x, erase(y));
    }
    // b times the maximum at x = a / b (b > 0).
    std::int64_t Query(std::int64_t a, std::int64_t b) const {
        const EnvelopeLine& l = *lower_bound(QueryPoint{a, b});
        return l.k * a + l.m * b;
    }

private:
    bool Intersect(iterator x, iterator y) {
        if (y == end()) {
            x->p = Fraction{0, 1, 1};
            return false;
        }
        if (x->k == y->k)
            x->p = Fraction{0, 1, x->m > y->m ? 1 : -1};
        else
            x->p = Fraction{x->m - y->m, y->k - x->k, 0};
        return !Less(x->p, y->p);
    }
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
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.x)) << 32) | static_cast<std::uint32_t>(v.y);
}

// Vertex -> the polyline ends standing on it, as tags polyline * 2 + end
// (end 0: first vertex, 1: last). Open addressing; vertices are never removed,
// only their ends, and a join only moves ends onto vertices already present.
class EndIndex {
public:
    explicit EndIndex(std::size_t ends) {
        std::size_t cap = 16;
        while (cap < 2 * ends + 2) cap *= 2;
        mask_ = cap - 1;
        keys_.assign(cap, 0);
        used_.assign(cap, 0);
        heads_.assign(cap, -1);
        pool_.reserve(ends);
    }
    void Add(const TPixVertex& v, std::uint32_t tag) {
        const std::size_t s = Slot(VertexKey(v), true);
        std::int32_t e;
        if (free_ >= 0) {
            e = free_;
            free_ = pool_[static_cast<std::size_t>(e)].next;
        } else {
            e = static_cast<std::int32_t>(pool_.size());
            pool_.push_back({});
        }
        pool_[static_cast<std::size_t>(e)] = {tag, heads_[s]};
        heads_[s] = e;
    }
    void Remove(const TPixVertex& v, std::uint32_t tag) {
        const std::size_t s = Slot(VertexKey(v), false);
        for (std::int32_t* link = &heads_[s]; *link >= 0; link = &pool_[static_cast<std::size_t>(*link)].next) {
            const std::int32_t e = *link;
            if (pool_[static_cast<std::size_t>(e)].tag == tag) {
                *link = pool_[static_cast<std::size_t>(e)].next;
                pool_[static_cast<std::size_t>(e)].next = free_;
                free_ = e;
                return;
            }
        }
    }
    template <class F>
    void ForEach(const TPixVertex& v, F f) const {
        const std::size_t s = Slot(VertexKey(v), false);
        for (std::int32_t e = heads_[s]; e >= 0; e = pool_[static_cast<std::size_t>(e)].next)
            f(pool_[static_cast<std::size_t>(e)].tag);
    }

private:
    struct Entry {
        std::uint32_t tag;
        std::int32_t next;
    };
    std::size_t Slot(std::uint64_t key, bool insert) const {
        std::size_t s = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & mask_;
        while (used_[s] && keys_[s] != key) s = (s + 1) & mask_;
        if (!used_[s] && insert) {
            used_[s] = 1;
            keys_[s] = key;
        }
        return s;
    }

    std::size_t mask_;
    mutable std::vector<std::uint64_t> keys_;
    mutable std::vector<std::uint8_t> used_;
    std::vector<std::int32_t> heads_;
    std::vector<Entry> pool_;
    std::int32_t free_ = -1;
};

// The joining on a list with stable positions: alive[i] turns false when
// polyline i is joined into another; nothing moves.
StageResult JoinInPlace(std::vector<WorkPolyline>& list, std::vector<std::uint8_t>& alive, RecognitionHost& host) {
    const std::size_t n = list.size();
    alive.assign(n, 1);
    EndIndex index(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        index.Add(list[i].front(), static_cast<std::uint32_t>(2 * i));
        index.Add(list[i].back(), static_cast<std::uint32_t>(2 * i + 1));
    }
    auto hasPartner = [&](std::uint32_t id) {
        bool found = false;
        auto look = [&](std::uint32_t tag) { found = found || tag / 2 != id; };
        index.ForEach(list[id].front(), look);
        if (!found) index.ForEach(list[id].back(), look);
        return found;
    };
    // Every polyline with a partner is in the heap; entries that lost theirs
    // are dropped when they come to the top.
    std::vector<std::uint32_t> start;
    for (std::uint32_t i = 0; i < n; ++i)
        if (hasPartner(i)) start.push_back(i); // ascending: already a min-heap
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> candidates(std::greater<>{},
                                                                                             std::move(start));
    for (;;) {
        if (host.PumpAndTestBreak()) return StageResult::Broken;
        std::uint32_t m = UINT32_MAX;
        while (!candidates.empty()) {
            const std::uint32_t top = candidates.top();
            if (alive[top] && hasPartner(top)) {
                m = top;
                break;
            }
            candidates.pop();
        }
        if (m == UINT32_MAX) return StageResult::Done;
        WorkPolyline& pm = list[m];
        std::uint32_t h = UINT32_MAX;
        auto lowest = [&](std::uint32_t tag) {
            if (tag / 2 != m) h = std::min(h, tag / 2);
        };
        index.ForEach(pm.front(), lowest);
        index.ForEach(pm.back(), lowest);
        WorkPolyline& ph = list[h];
        const TPixVertex a0 = pm.front(), a1 = pm.back(), b0 = ph.front(), b1 = ph.back();
        auto same = [](const TPixVertex& p, const TPixVertex& q) { return p.x == q.x && p.y == q.y; };
        index.Remove(a0, 2 * m);
        index.Remove(a1, 2 * m + 1);
        index.Remove(b0, 2 * h);
        index.Remove(b1, 2 * h + 1);
        if (same(a0, b0)) {
            pm.Prepend(ph.data(), ph.size(), true);
            pm.coreBegin += ph.size();
        } else if (same(a0, b1)) {
            pm.Prepend(ph.data(), ph.size(), false);
            pm.coreBegin += ph.size();
        } else if (same(a1, b0)) {
            pm.Append(ph.data(), ph.size(), false);
        } else {
            pm.Append(ph.data(), ph.size(), true);
        }
        alive[h] = 0;
        ph.Release();
        index.Add(pm.front(), 2 * m);
        index.Add(pm.back(), 2 * m + 1);
        auto gained = [&](std::uint32_t tag) {
            if (tag / 2 != m) candidates.push(tag / 2);
        };
        index.ForEach(pm.front(), gained);
        index.ForEach(pm.back(), gained);
        if (hasPartner(m)) candidates.push(m);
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

TVertexArray* AddPolylineCopy(LineStore& store, TDynaArray<TPolySlot>& list, const TPixVertex* v, std::size_t n,
                              std::uint32_t growthStep) {
    TVertexArray* a = store.AddPolyline(list, growthStep);
    FillVertexArray(*a, v, n);
    return a;
}

std::size_t MergeStraightRuns(TPixVertex* v, std::size_t n) { return MergeWithCore(v, n, 0, 0).count; }

void MergeStraightRuns(WorkPolyline& polyline) {
    std::size_t cb = polyline.coreBegin, cs = polyline.coreSize;
    if (cb + cs > polyline.size()) cb = cs = 0;
    const MergeOutcome r = MergeWithCore(polyline.data(), polyline.size(), cb, cs);
    polyline.Truncate(r.count);
    polyline.coreBegin = r.coreBegin;
    polyline.coreSize = r.coreSize;
}

void MergeStraightRuns(std::vector<WorkPolyline>& polylines) {
    for (WorkPolyline& p : polylines) MergeStraightRuns(p);
}

void MergeStraightRuns(LineStore& store) {
    for (TPolySlot& slot : store.plines) ShrinkTo(*slot.vertices, MergeStraightRuns(slot.vertices->poi, slot.vertices->count));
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
            AddPolylineCopy(store, store.cplines, open[i].data(), open[i].size(), kMovedVertexStep);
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

StageResult SetAsideClosed(LineStore& store, RecognitionHost& host) {
    std::uint32_t kept = 0, i = 0;
    StageResult result = StageResult::Done;
    for (; i < store.plines.count; ++i) {
        if (host.PumpAndTestBreak()) {
            result = StageResult::Broken;
            break;
        }
        TVertexArray* a = store.plines.at(i).vertices;
        const bool closed = a->count > 0 && a->poi[0].x == a->poi[a->count - 1].x &&
                            a->poi[0].y == a->poi[a->count - 1].y;
        if (closed) {
            AddPolylineCopy(store, store.cplines, a->poi, a->count, kMovedVertexStep);
            delete a;
            store.plines.at(i).vertices = nullptr;
        } else {
            store.plines.at(kept++) = store.plines.at(i);
        }
    }
    for (; i < store.plines.count; ++i) store.plines.at(kept++) = store.plines.at(i);
    if (kept != store.plines.count) {
        store.plines.count = kept;
        if (kept == 0)
            store.plines.Clear();
        else
            try {
                store.plines.AllocLessMem();
            } catch (...) {
            }
    }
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
        const TVertexArray* a = store.plines.at(i).vertices;
        list[i].Assign(a->poi, a->count);
    }
    std::vector<std::uint8_t> alive;
    const StageResult result = JoinInPlace(list, alive, host);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        TVertexArray* a = store.plines.at(i).vertices;
        if (!alive[i]) {
            delete a;
            continue;
        }
        if (list[i].size() != a->count) {
            // Joined: the array gets its new vertices in one block.
            std::free(a->poi);
            a->poi = nullptr;
            a->amemsize = 0;
            a->count = 0;
            a->aobj = nullptr;
            a->aobjnr = -1;
            FillVertexArray(*a, list[i].data(), list[i].size());
        }
        store.plines.at(kept++).vertices = a;
    }
    if (kept != n) {
        store.plines.count = kept;
        if (kept == 0)
            store.plines.Clear();
        else
            try {
                store.plines.AllocLessMem();
            } catch (...) {
            }
    }
    return result;
}

StageResult RestoreClosed(LineStore& store, RecognitionHost& host) {
    const std::uint32_t total = store.cplines.count;
    std::uint32_t moved = 0;
    try {
        for (; moved < total; ++moved) {
            if (host.PumpAndTestBreak()) break;
            TVertexArray* a = store.cplines.at(moved).vertices;
            store.plines.Add()->vertices = a;
        }
    } catch (...) {
        DropFirstSlots(store.cplines, moved);
        throw;
    }
    DropFirstSlots(store.cplines, moved);
    return moved == total ? StageResult::Done : StageResult::Broken;
}

std::size_t SimplifyPolyline(TPixVertex* v, std::size_t n, double tol) {
    if (n < 3) return n;
    static thread_local DeviationWindow window;
    std::size_t out = 1; // v[0] stays; kept vertices are packed at v[0..out-1]
    std::size_t a = 0;   // original index of the anchor
    for (;;) {
        if (a + 2 > n - 1) {
            for (std::size_t i = a + 1; i < n; ++i) v[out++] = v[i];
            return out;
        }
        window.Reset(v[out - 1]);
        window.Add(v[a + 1]);
        for (std::size_t h = a + 2;; ++h) {
            if (window.Fails(v[h], tol)) {
                v[out++] = v[h - 1];
                a = h - 1;
                break;
            }
            if (h == n - 1) {
                v[out++] = v[n - 1];
                return out;
            }
            window.Add(v[h]);
        }
    }
}

StageResult SimplifyPolylines(LineStore& store, double tol, RecognitionHost& host) {
    for (std::uint32_t i = 0; i < store.plines.count; ++i) {
        if (host.PumpAndTestBreak()) return StageResult::Broken;
        TVertexArray* a = store.plines.at(i).vertices;
        ShrinkTo(*a, SimplifyPolyline(a->poi, a->count, tol));
    }
    return StageResult::Done;
}
