// The stages after the growth of outline polylines: straight-run merge,
// setting aside closed polylines, joining polylines end to end, moving the
// closed ones back, and the final simplification within a tolerance.
//
// Vertices are pixel corners, y downward. A polyline is closed when its last
// vertex equals its first. Each stage exists in two forms: on the line store
// (plines / cplines, the lists the window draws and the DXF writer reads) and,
// for the stages a run repeats per stripe, on the run's working list of
// WorkPolyline, which stands for plines while the stripes are processed.
// Both forms give the same polylines in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"
#include "recognize/WorkPolyline.h"

// Straight-run merge of v[0..n-1] in place: for m from n-1 down to 2, drops
// v[m-1] when v[m-2], v[m-1] and v[m] share x or share y, where v[m] is the
// vertex after v[m-1] in the sequence as it stands at that step (so a whole
// run collapses to its two ends). The first and last vertex stay. Returns the
// new count.
std::size_t MergeStraightRuns(TPixVertex* v, std::size_t n);
// The same on one working polyline, stepping over the part that an earlier
// merge left without three vertices on one axis line (see coreBegin).
void MergeStraightRuns(WorkPolyline& polyline);
void MergeStraightRuns(std::vector<WorkPolyline>& polylines);
// On every polyline of store.plines.
void MergeStraightRuns(LineStore& store);

// Moves every closed polyline, in order, to the end of store.cplines; the
// open ones keep their order.
// Pumps before each polyline examined; Broken leaves the unexamined ones in
// place.
StageResult SetAsideClosed(std::vector<WorkPolyline>& open, LineStore& store, RecognitionHost& host);
StageResult SetAsideClosed(LineStore& store, RecognitionHost& host);

// Joins polylines that share an end until no two do. Each join takes the pair
// (m, h) with the lowest m, then the lowest h != m, then the first of the
// cases (A0/A1: first/last vertex of m, B0/B1 of h)
//   1  A0 = B0   m := h reversed, then m
//   2  A0 = B1   m := h, then m
//   3  A1 = B0   m := m, then h
//   4  A1 = B1   m := m, then h reversed
// and deletes h; the shared vertex stands twice in a row. Pumps before each
// search (one more than there are joins). Broken leaves the joins made so far.
//
// This is the result of rescanning all pairs from the start after every join,
// found through an index of the end vertices instead: list order is kept
// (deleting h only closes the gap, so positions compare like the stable
// indices used here), a join changes only m's ends and removes h's, so only
// the polylines with an end on one of those at most four vertices can gain or
// lose a partner; the polylines with a partner are kept in a bit set whose
// lowest member is checked lazily.
StageResult JoinPolylines(std::vector<WorkPolyline>& open, RecognitionHost& host);
StageResult JoinPolylines(LineStore& store, RecognitionHost& host);

// Moves every polyline of store.cplines, in order, to the end of
// store.plines; cplines ends empty. Pumps before each polyline moved; Broken
// leaves the ones not yet moved in cplines.
StageResult RestoreClosed(LineStore& store, RecognitionHost& host);

// Simplification of v[0..n-1] in place within tol (pixels): from each kept
// anchor, the chord goes to the farthest following vertex such that every
// vertex in between has |LineDeviation(anchor, end, vertex)| < tol; the
// vertex before the first chord that fails is kept and becomes the next
// anchor. First and last vertex stay; tol 0 keeps everything. Returns the new
// count.
std::size_t SimplifyPolyline(TPixVertex* v, std::size_t n, double tol);
// The same from src[0..n-1] into dst (room for n vertices; dst may be src).
std::size_t SimplifyPolyline(const TPixVertex* src, std::size_t n, double tol, TPixVertex* dst);
// After vertices were dropped from the end of a's block (n <= a.count): a
// count of n and an exact block again.
void ShrinkTo(VertexArray& a, std::size_t n);
// On every polyline of store.plines; pumps before each polyline.
StageResult SimplifyPolylines(LineStore& store, double tol, RecognitionHost& host);

// Adds a polyline with the given vertices to list: a new vertex array (owner
// variable store.avex) whose block holds exactly its vertices.
//
// The vertex arrays the outline stages hand to the line store are sized
// exactly (growth step = vertex count, and again after the simplification
// removed vertices) instead of in steps of 100 or 1000 vertices: a noisy
// A0 scan gives over a million outlines of a few vertices each, and blocks
// of 100 vertices would take 800 bytes each, over 1 GB in all. The
// vertices are the same either way.
// The vertices of every polyline of store.plines, in store order, as plain vectors.
std::vector<std::vector<TPixVertex>> CopyPolylines(const LineStore& store);

VertexArray* AddPolylineCopy(LineStore& store, TDynaArray<PolySlot>& list, const TPixVertex* v,
                              std::size_t n);
// Gives a the vertices v[0..n-1] in a block of exactly n (v must not lie in a's block).
void ReplaceVertices(VertexArray& a, const TPixVertex* v, std::size_t n);
// Cuts list to its first kept slots (their vertex arrays are the caller's).
void ShrinkSlotList(TDynaArray<PolySlot>& list, std::uint32_t kept);

struct RewiredCount {
    std::uint32_t removed = 0; // involved outlines no new ring starts from
    std::uint32_t added = 0;   // rings put at the end of the store
};

// Closed outlines of store.plines rewired where they meet: the distinct
// vertices of outline involved[t] (in ascending order) are the nodes
// base[t] .. base[t + 1] - 1 of one array, succ gives each node's successor
// after the rewiring, and nodeAt(node) its vertex. Walks the new rings, each
// from the first node not yet taken of an involved outline and closed by
// repeating its first vertex; the first ring walked from an outline takes
// its place, any further ones go to the end of the store, and an involved
// outline that no ring starts from goes. nodeAt is read before the store
// changes.
template <class NodeAt>
RewiredCount RewireOutlines(LineStore& store, const std::vector<std::uint32_t>& involved,
                            const std::vector<std::size_t>& base, const std::vector<std::size_t>& succ,
                            NodeAt&& nodeAt) {
    const std::uint32_t polylines = store.plines.count;
    std::vector<std::vector<TPixVertex>> made;
    std::vector<std::uint32_t> from;
    std::vector<std::uint8_t> seen(base.back(), 0);
    for (std::size_t t = 0; t < involved.size(); ++t)
        for (std::size_t v = base[t]; v < base[t + 1]; ++v) {
            if (seen[v]) continue;
            std::vector<TPixVertex> outline;
            for (std::size_t w = v; !seen[w]; w = succ[w]) {
                seen[w] = 1;
                outline.push_back(nodeAt(w));
            }
            outline.push_back(outline.front());
            made.push_back(std::move(outline));
            from.push_back(involved[t]);
        }
    std::vector<std::uint8_t> taken(polylines, 0), isInvolved(polylines, 0);
    for (const std::uint32_t i : involved) isInvolved[i] = 1;
    std::vector<std::size_t> extra;
    for (std::size_t m = 0; m < made.size(); ++m) {
        if (taken[from[m]]) {
            extra.push_back(m);
            continue;
        }
        taken[from[m]] = 1;
        ReplaceVertices(*store.plines.at(from[m]).vertices, made[m].data(), made[m].size());
    }
    RewiredCount count;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < polylines; ++i) {
        VertexArray* a = store.plines.at(i).vertices;
        if (isInvolved[i] && !taken[i]) {
            delete a;
            ++count.removed;
            continue;
        }
        store.plines.at(kept++).vertices = a;
    }
    ShrinkSlotList(store.plines, kept);
    for (const std::size_t m : extra) AddPolylineCopy(store, store.plines, made[m].data(), made[m].size());
    count.added = static_cast<std::uint32_t>(extra.size());
    return count;
}
