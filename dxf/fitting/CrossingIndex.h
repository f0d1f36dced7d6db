// Whether arcs would cross the drawing: every segment of the polylines in a
// grid of cells, and the arcs put in so far (see Geometry.h for how the
// fitting is laid out).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dxf/DxfPolys.h"
#include "dxf/fitting/Geometry.h"

namespace arcfit {

// The vertices of a polyline in use, and its segments (a closed polyline's
// last one returns to its first vertex).
inline int VertexCount(const tpoly &poly) {
    return static_cast<int>(std::min<std::int64_t>(std::max(poly.anzp, 0), poly.ps.size()));
}
inline int SegmentCount(const tpoly &poly, int n) { return n < 2 ? 0 : (poly.isclosed ? n : n - 1); }

// The tests of one arc against one line, with a tolerance tol that sets the
// rounding slack (a millionth of it). ends are the end points of the arcs
// tested; with samePoly (the line belongs to their polyline) a contact
// within a thousandth of tol of either end point is a joint, not a crossing.
bool ArcMeetsSegment(const FittedArc &arc, Pt p, Pt q, const Pt *ends, bool samePoly, double tol);
bool ArcMeetsArc(const FittedArc &u, const FittedArc &v, const Pt *ends, bool samePoly, double tol);

class CrossingIndex {
  public:
    // The segments of the first count polylines of polys.
    CrossingIndex(const PolygonList &polys, int count, double tol);

    // Whether the arcs, which replace the segments first .. first + count - 1
    // of polyline poly (cyclic on a closed polyline of n vertices; within an
    // open one, which has n - 1 segments), touch any
    // other line of the drawing (a segment not replaced, or an arc put in);
    // contacts at the run's own end points with lines of the same polyline
    // are the joints the run had already. With wholePoly, the arcs put in
    // for poly itself do not count.
    bool Crosses(const FittedArc *arcs, int arcCount, int poly, int first, int count, int n,
                 bool wholePoly = false);

    // Puts the arcs in, in place of the segments they replace (as Crosses).
    void Replace(const FittedArc *arcs, int arcCount, int poly, int first, int count, int n);

    // Takes back a Replace whose arcs were numbered from firstArc on.
    void Restore(int firstArc, int arcCount, int poly, int first, int count, int n);

    // Whether the making of the index stopped, asked to by the thread's stop
    // question (StopQuestion.h); the index is then unusable.
    bool Stopped() const { return stopped_; }

    // The number the next arc put in gets.
    int NextArc() const { return static_cast<int>(arcItems_.size()); }

    // Whether a line of the drawing passes within limit of vertex k of the
    // closed polyline poly (n vertices), leaving out the three segments
    // either side of it: the other side of a thin stroke, or a line beside
    // it. Lines taken out for arcs count as they were.
    bool NarrowAt(int poly, int k, int n, double limit) const;

  private:
    struct SegmentRef {
        int poly;
        int k; // the segment from vertex k to the next
    };
    struct ArcItem {
        FittedArc arc;
        int poly;
        bool gone = false; // taken back (Restore)
    };
    struct Bounds {
        double x0, y0, x1, y1;
    };
    static Bounds Box(Pt a, Pt b);
    static Bounds ArcBox(const FittedArc &arc);
    template <class F> void ForCells(const Bounds &box, F f) const;

    double tol_;
    bool ready_ = false;
    bool stopped_ = false;
    double ox_ = 0, oy_ = 0, cell_ = 1;
    int gx_ = 1, gy_ = 1;
    std::vector<std::int64_t> base_;
    std::vector<Pt> a_, b_;
    std::vector<SegmentRef> ref_;
    std::vector<std::uint8_t> removed_;
    std::vector<std::int64_t> start_, items_;
    std::vector<std::uint32_t> stampOf_;
    std::uint32_t stamp_ = 0;
    std::vector<ArcItem> arcItems_;
    std::unordered_map<std::size_t, std::vector<int>> arcCells_;
};

} // namespace arcfit
