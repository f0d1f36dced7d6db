/*
 * Turns a two-colour picture into outline polylines, 100 rows at a time. For each stripe,
 * ExtractEdges fills store.ilines with one list per column of unit edges, each lying between an
 * ink pixel (value 0) and paper or the picture edge. GrowOutlines chains those edges end to end
 * into store.plines, and MergeStraightRuns drops vertices inside straight runs. SetAsideClosed
 * then moves closed polylines to store.cplines, and JoinPolylines splices open ones that share an
 * end, including ones left from earlier stripes. After the last stripe the closed ones return to
 * plines and SimplifyPolylines thins every polyline against tol; any stage that sees
 * host.PumpAndTestBreak return true stops, and the run reports Broken.
 */
#include "OutlineOracle.h"

#include <cmath>
#include <memory>

namespace outline_oracle {
namespace {

// Neighbour offsets in the order of the side codes 0..3.
const int kDx[4] = {-1, 1, 0, 0};
const int kDy[4] = {0, 0, -1, 1};

bool Same(const TPixVertex& v, std::int32_t x, std::int32_t y) { return v.x == x && v.y == y; }
bool Same(const TPixVertex& a, const TPixVertex& b) { return a.x == b.x && a.y == b.y; }

void AddVertex(VertexArray& a, std::int32_t x, std::int32_t y) {
    TPixVertex* v = a.Add();
    v->x = x;
    v->y = y;
}

void InsertFirst(VertexArray& a, std::int32_t x, std::int32_t y) {
    TPixVertex* v = a.Insert(0);
    v->x = x;
    v->y = y;
}

// True when the first and last vertices coincide, so a one-vertex array counts as closed; needs at
// least one vertex.
bool Closed(VertexArray& a) { return Same(*a.GetObject(0), *a.GetObject(a.count - 1)); }

} // namespace

// Every piece stored in column x has its ends at x or x+1, which GrowOutlines relies on. The
// neighbour test uses the whole picture height, not the stripe, so no edge is made where a stripe
// boundary cuts through ink. Replacing the lists also drops any pieces left from the last call.
void ExtractEdges(const dib& work, int s, int e, LineStore& store, RecognitionHost& host) {
    const int width = dibwidth(work), height = dibheight(work);
    store.ilines.clear();
    for (int x = 0; x < width; ++x)
        store.ilines.push_back(std::make_unique<TDynaArray<TLinePiece>>(&store.alineinf));
    for (int y = s; y < e; ++y) {
        for (int x = 0; x < width; ++x) {
            if (getpixel(work, x, y) != 0) continue;
            for (int d = 0; d < 4; ++d) {
                const int nx = x + kDx[d], ny = y + kDy[d];
                const bool inside = nx >= 0 && nx <= width - 1 && ny >= 0 && ny <= height - 1;
                if (inside && getpixel(work, nx, ny) == 0) continue;
                TLinePiece* p = store.ilines[static_cast<std::size_t>(x)]->Add();
                switch (d) {
                case 0:
                    *p = {x, y, x, y + 1, 1};
                    break;
                case 1:
                    *p = {x + 1, y + 1, x + 1, y, 1};
                    break;
                case 2:
                    *p = {x, y, x + 1, y, 1};
                    break;
                default:
                    *p = {x, y + 1, x + 1, y + 1, 1};
                    break;
                }
                host.PieceStored(*p);
            }
        }
    }
}

bool GrowOutlines(LineStore& store, RecognitionHost& host) {
    const int width = static_cast<int>(store.ilines.size());
    bool start = true;
    VertexArray* cur = nullptr;
    for (;;) {
        if (host.PumpAndTestBreak()) return false;
        bool attached = false;
        int lo = 0, hi = width - 1;
        if (!start) {
            // Only columns c-1 and c can hold a piece with an end at x = c. The range is clamped
            // to the lists: c = 0 scans column 0 only, and c = width scans column width-1 only.
            const int c = store.avex->x;
            lo = c - 1 < 0 ? 0 : c - 1;
            hi = c > width - 1 ? width - 1 : c;
        }
        for (int col = lo; col <= hi; ++col) {
            TDynaArray<TLinePiece>& list = *store.ilines[static_cast<std::size_t>(col)];
            // Walking each list from its end means Delete(m) shifts only entries already visited.
            for (int m = static_cast<int>(list.count) - 1; m >= 0; --m) {
                const TLinePiece e = *list.GetObject(static_cast<std::uint32_t>(m));
                if (start) {
                    cur = store.AddPolyline(store.plines, 1000);
                    AddVertex(*cur, e.x1, e.y1);
                    AddVertex(*cur, e.x2, e.y2);
                    list.Delete(m);
                    start = false;
                    // continue keeps scanning the same column, now matching against the polyline
                    // just opened.
                    continue;
                }
                const TPixVertex last = *cur->GetObject(cur->count - 1);
                if (Same(last, e.x1, e.y1)) {
                    AddVertex(*cur, e.x2, e.y2);
                } else if (Same(last, e.x2, e.y2)) {
                    AddVertex(*cur, e.x1, e.y1);
                } else {
                    const TPixVertex first = *cur->GetObject(0);
                    if (Same(first, e.x1, e.y1))
                        InsertFirst(*cur, e.x2, e.y2);
                    else if (Same(first, e.x2, e.y2))
                        InsertFirst(*cur, e.x1, e.y1);
                    else
                        continue;
                }
                list.Delete(m);
                attached = true;
            }
        }
        if (attached) continue;
        std::uint64_t remaining = 0;
        for (const auto& list : store.ilines) remaining += list->count;
        // The test includes zero, so the last pass of every call shows message 8. For example,
        // 1600 waiting pieces taken four per polyline pass through 1000 and 0, giving two
        // messages.
        if (remaining % 1000 == 0) host.ShowProgress(8);
        if (remaining == 0) return true;
        start = true;
    }
}

// Compares each three consecutive vertices from the end backwards and deletes the middle one when
// all three share x or share y. Going backwards lets a whole run collapse: (0,0),(0,1),(0,2),(0,3)
// loses (0,2) at m = 3, then (0,1) at m = 2. The first and last vertices are never deleted.
void MergeStraightRuns(LineStore& store) {
    store.plines.First();
    while (store.plines.WhileNext()) {
        VertexArray& v = *store.apline->vertices;
        const int n = static_cast<int>(v.count);
        if (n < 3) continue;
        for (int m = n - 1; m >= 2; --m) {
            const TPixVertex a = *v.GetObject(m), b = *v.GetObject(m - 1), c = *v.GetObject(m - 2);
            if ((a.x == b.x && a.x == c.x) || (a.y == b.y && a.y == c.y)) v.Delete(m - 1);
        }
    }
}

// i is not advanced after a removal because the next slot has moved into position i. Moved
// polylines keep their order in cplines.
bool SetAsideClosed(LineStore& store, RecognitionHost& host) {
    std::uint32_t i = 0;
    while (i < store.plines.count) {
        if (host.PumpAndTestBreak()) return false;
        VertexArray* src = store.plines.GetObject(i)->vertices;
        if (Closed(*src)) {
            VertexArray* dst = store.AddPolyline(store.cplines, 100);
            for (std::uint32_t k = 0; k < src->count; ++k) {
                const TPixVertex v = *src->GetObject(k);
                AddVertex(*dst, v.x, v.y);
            }
            delete src;
            store.plines.Delete(static_cast<std::int32_t>(i));
        } else {
            ++i;
        }
    }
    return true;
}

// After each join the search over all ordered pairs restarts from the first pair, so index shifts
// from the removal do no harm. The call returns true once a full search finds no pair. A closed
// polyline left in plines would match any polyline touching its start.
bool JoinPolylines(LineStore& store, RecognitionHost& host) {
    for (;;) {
        if (host.PumpAndTestBreak()) return false;
        bool joined = false;
        const int count = static_cast<int>(store.plines.count);
        for (int m = 0; m < count && !joined; ++m) {
            for (int h = 0; h < count && !joined; ++h) {
                if (h == m) continue;
                VertexArray& pm = *store.plines.GetObject(static_cast<std::uint32_t>(m))->vertices;
                VertexArray& ph = *store.plines.GetObject(static_cast<std::uint32_t>(h))->vertices;
                const TPixVertex a0 = *pm.GetObject(0), a1 = *pm.GetObject(pm.count - 1);
                const TPixVertex b0 = *ph.GetObject(0), b1 = *ph.GetObject(ph.count - 1);
                const int hn = static_cast<int>(ph.count);
                // Inserting h's vertices one by one at the front reverses them, so h's last vertex
                // ends up first. The Same(a0, b1) case inserts from h's last vertex down, which
                // keeps h's order.
                if (Same(a0, b0)) {
                    for (int i = 0; i < hn; ++i) {
                        const TPixVertex v = *ph.GetObject(static_cast<std::uint32_t>(i));
                        InsertFirst(pm, v.x, v.y);
                    }
                } else if (Same(a0, b1)) {
                    for (int i = hn - 1; i >= 0; --i) {
                        const TPixVertex v = *ph.GetObject(static_cast<std::uint32_t>(i));
                        InsertFirst(pm, v.x, v.y);
                    }
                } else if (Same(a1, b0)) {
                    for (int i = 0; i < hn; ++i) {
                        const TPixVertex v = *ph.GetObject(static_cast<std::uint32_t>(i));
                        AddVertex(pm, v.x, v.y);
                    }
                } else if (Same(a1, b1)) {
                    for (int i = hn - 1; i >= 0; --i) {
                        const TPixVertex v = *ph.GetObject(static_cast<std::uint32_t>(i));
                        AddVertex(pm, v.x, v.y);
                    }
                } else {
                    continue;
                }
                delete &ph;
                store.plines.Delete(h);
                joined = true;
            }
        }
        if (!joined) return true;
    }
}

// Appends each closed polyline to plines, oldest first, copying its vertices and freeing the old
// array.
bool RestoreClosed(LineStore& store, RecognitionHost& host) {
    while (store.cplines.count > 0) {
        if (host.PumpAndTestBreak()) return false;
        VertexArray* src = store.cplines.GetObject(0)->vertices;
        VertexArray* dst = store.AddPolyline(store.plines, 100);
        for (std::uint32_t k = 0; k < src->count; ++k) {
            const TPixVertex v = *src->GetObject(k);
            AddVertex(*dst, v.x, v.y);
        }
        delete src;
        store.cplines.Delete(0);
    }
    return true;
}

// Each kept vertex m in turn is an anchor, and the chord m..h is extended while every vertex
// strictly between has |LineDeviation| below tol. When chord m..h fails, the vertices strictly
// between m and h-1 are deleted; if the chord reaches the last vertex, everything strictly between
// m and the last vertex goes. For example, m = 0 failing at h = 4 deletes two vertices at index 1,
// leaving v0, v3, v4. With tol 0 every finite test fails at h = m+2 and nothing is removed.
bool SimplifyPolylines(LineStore& store, double tol, RecognitionHost& host) {
    for (std::uint32_t p = 0; p < store.plines.count; ++p) {
        if (host.PumpAndTestBreak()) return false;
        VertexArray& v = *store.plines.GetObject(p)->vertices;
        const int n0 = static_cast<int>(v.count);
        if (n0 < 3) continue;
        for (int m = 0; m < n0 - 2; ++m) {
            const int n = static_cast<int>(v.count);
            // The anchor bound uses the count before deletions; this skips anchors that no longer
            // have two vertices after them.
            if (n - 1 < m + 2) continue;
            for (int h = m + 2; h <= n - 1; ++h) {
                const TPixVertex a = *v.GetObject(static_cast<std::uint32_t>(m));
                const TPixVertex b = *v.GetObject(static_cast<std::uint32_t>(h));
                bool failed = false;
                for (int i = m + 1; i <= h - 1 && !failed; ++i) {
                    const TPixVertex c = *v.GetObject(static_cast<std::uint32_t>(i));
                    failed = std::fabs(LineDeviation(a.x, a.y, b.x, b.y, c.x, c.y)) >= tol;
                }
                if (failed) {
                    for (int k = 0; k < h - m - 2; ++k) v.Delete(m + 1);
                    break;
                }
                if (h == n - 1) {
                    for (int k = 0; k < h - m - 1; ++k) v.Delete(m + 1);
                    break;
                }
            }
        }
    }
    return true;
}

// Stripes are rows [s, min(s+100, height)), so height 101 gives [0,100) and [100,101). plines and
// cplines persist across stripes, which lets JoinPolylines link a stripe's open polylines to those
// from earlier stripes. The final SetAsideClosed catches polylines closed by the last join.
StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host) {
    const int maxy = dibheight(work) - 1;
    int s = 0;
    do {
        int e = s + 100;
        if (maxy + 1 < e) e = maxy + 1;
        ExtractEdges(work, s, e, store, host);
        if (!GrowOutlines(store, host)) return StageResult::Broken;
        host.ShowProgress(9);
        MergeStraightRuns(store);
        store.ilines.clear();
        if (!SetAsideClosed(store, host)) return StageResult::Broken;
        host.ShowProgress(10);
        if (!JoinPolylines(store, host)) return StageResult::Broken;
        host.ShowProgress(11);
        s = e;
    } while (s <= maxy);
    if (!SetAsideClosed(store, host)) return StageResult::Broken;
    if (!RestoreClosed(store, host)) return StageResult::Broken;
    if (!SimplifyPolylines(store, tol, host)) return StageResult::Broken;
    return StageResult::Done;
}

} // namespace outline_oracle
