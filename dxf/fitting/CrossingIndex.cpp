/*
 * Answers whether fitted arcs would touch any other line of the drawing. The constructor files
 * every polyline segment, numbered through per-polyline offsets, into a uniform grid held as one
 * counting-sorted cell list. Crosses tests each arc only against the segments and earlier arcs
 * filed in the cells its bounding box covers. Replace marks a run's segments removed and files its
 * arcs in a separate cell map; Restore unmarks them and flags the arcs gone. Until construction
 * finishes (ready_), every query does nothing and reports no contact.
 */
#include "dxf/fitting/CrossingIndex.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dxf/fitting/ArcDistance.h"
#include "recognize/StopQuestion.h"

namespace arcfit {

namespace {

bool Ignored(Pt p, const Pt *ends, bool samePoly, double tol) {
    if (!samePoly)
        return false;
    const double eps = tol * 1e-3;
    return Len(p.x - ends[0].x, p.y - ends[0].y) <= eps || Len(p.x - ends[1].x, p.y - ends[1].y) <= eps;
}

// The slack of a millionth of tol, a length, becomes an angle by dividing by the radius; with the
// start angle unset (no Anchor) the sweep test compares against NaN and fails.
bool OnArc(const FittedArc &arc, Pt p, double tol) {
    return InSweep(arc, std::atan2(p.y - arc.cy, p.x - arc.cx), tol * 1e-6 / arc.r);
}

} // namespace

bool ArcMeetsSegment(const FittedArc &arc, Pt p, Pt q, const Pt *ends, bool samePoly, double tol) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double a = dx * dx + dy * dy;
    const double fx = p.x - arc.cx, fy = p.y - arc.cy;
    if (!(a > 0)) {
        const Pt x = p;
        return std::fabs(Len(fx, fy) - arc.r) <= tol * 1e-6 && OnArc(arc, x, tol) &&
               !Ignored(x, ends, samePoly, tol);
    }
    // Points p + t (q - p) on the circle solve a t^2 + b t + c = 0; t in 0 .. 1 is the segment
    // itself.
    const double b = 2 * (fx * dx + fy * dy);
    const double c = fx * fx + fy * fy - arc.r * arc.r;
    double disc = b * b - 4 * a * c;
    double roots[2];
    int rootCount;
    if (disc < 0) {
        // Tangent within rounding: the nearest point of the line.
        const double t = -b / (2 * a);
        const Pt x{p.x + t * dx, p.y + t * dy};
        if (!(std::fabs(Len(x.x - arc.cx, x.y - arc.cy) - arc.r) <= tol * 1e-6))
            return false;
        roots[0] = t;
        rootCount = 1;
    } else {
        disc = std::sqrt(disc);
        roots[0] = (-b - disc) / (2 * a);
        roots[1] = (-b + disc) / (2 * a);
        rootCount = 2;
    }
    // The slack in t is a millionth of tol along the segment: length 10 and tol 0.01 give 1e-8 /
    // 10 = 1e-9.
    const double slack = tol * 1e-6 / std::sqrt(a);
    for (int k = 0; k < rootCount; ++k) {
        const double t = roots[k];
        if (t < -slack || t > 1 + slack)
            continue;
        // A root just outside 0 .. 1 is clamped onto the segment's end, so the sweep and joint
        // tests see a point of the segment.
        const Pt x{p.x + std::clamp(t, 0.0, 1.0) * dx, p.y + std::clamp(t, 0.0, 1.0) * dy};
        if (OnArc(arc, x, tol) && !Ignored(x, ends, samePoly, tol))
            return true;
    }
    return false;
}

bool ArcMeetsArc(const FittedArc &u, const FittedArc &v, const Pt *ends, bool samePoly, double tol) {
    const double dx = v.cx - u.cx, dy = v.cy - u.cy;
    const double d = Len(dx, dy);
    const double eps = tol * 1e-6;
    if (d <= eps) {
        if (std::fabs(u.r - v.r) > eps)
            return false;
        // One circle: the arcs meet where their sweeps overlap.
        for (const auto &[one, other] : {std::pair{&u, &v}, std::pair{&v, &u}}) {
            // The middle of one arc lying on the other shows an overlap wherever it is, so it
            // escapes the joint rule; the end points do not.
            const double mid = one->start + one->extent / 2;
            const Pt m{one->cx + one->r * std::cos(mid), one->cy + one->r * std::sin(mid)};
            if (OnArc(*other, m, tol))
                return true;
            for (Pt e : {Pt{one->ax, one->ay}, Pt{one->bx, one->by}})
                if (OnArc(*other, e, tol) && !Ignored(e, ends, samePoly, tol))
                    return true;
        }
        return false;
    }
    if (d > u.r + v.r + eps || d < std::fabs(u.r - v.r) - eps)
        return false;
    // a is the distance from u's centre along the line of centres to the common chord, and h is
    // half that chord. For example, u.r = v.r = 5 and d = 6 give a = 3, h = 4. The max keeps a
    // tangency that rounding pushes past r from giving NaN.
    const double a = (d * d + u.r * u.r - v.r * v.r) / (2 * d);
    const double h = std::sqrt(std::max(0.0, u.r * u.r - a * a));
    const double ex = dx / d, ey = dy / d;
    for (double s : {-1.0, 1.0}) {
        const Pt x{u.cx + a * ex - s * h * ey, u.cy + a * ey + s * h * ex};
        if (OnArc(u, x, tol) && OnArc(v, x, tol) && !Ignored(x, ends, samePoly, tol))
            return true;
    }
    return false;
}

CrossingIndex::Bounds CrossingIndex::Box(Pt a, Pt b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Besides the end points, the box takes in each axis extreme (0, pi/2, pi, 3 pi/2) that the sweep
// passes.
CrossingIndex::Bounds CrossingIndex::ArcBox(const FittedArc &arc) {
    Bounds box = Box({arc.ax, arc.ay}, {arc.bx, arc.by});
    for (int q = 0; q < 4; ++q) {
        const double angle = q * kPi / 2;
        if (InSweep(arc, angle)) {
            const double x = arc.cx + arc.r * std::cos(angle), y = arc.cy + arc.r * std::sin(angle);
            box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
        }
    }
    return box;
}

template <class F> void CrossingIndex::ForCells(const Bounds &box, F f) const {
    // Boxes grow by a hundredth of tol, so a line on a cell border is filed on both sides. Indices
    // are clamped, so anything beyond the grid lands in its edge cells.
    const double m = tol_ * 0.01;
    const int x0 = std::clamp(static_cast<int>(std::floor((box.x0 - m - ox_) / cell_)), 0, gx_ - 1);
    const int x1 = std::clamp(static_cast<int>(std::floor((box.x1 + m - ox_) / cell_)), 0, gx_ - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor((box.y0 - m - oy_) / cell_)), 0, gy_ - 1);
    const int y1 = std::clamp(static_cast<int>(std::floor((box.y1 + m - oy_) / cell_)), 0, gy_ - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            f(static_cast<std::size_t>(y) * gx_ + x);
}

CrossingIndex::CrossingIndex(const PolygonList &polys, int count, double tol) : tol_(tol) {
    double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    // Segment k of polyline pi gets id base_[pi] + k; base_[count] is the total.
    base_.resize(count + 1, 0);
    for (int pi = 0; pi < count; ++pi) {
        const tpoly &poly = polys.polys[pi];
        const int n = VertexCount(poly);
        base_[pi + 1] = base_[pi] + SegmentCount(poly, n);
        for (int v = 0; v < n; ++v) {
            minx = std::min(minx, poly.ps[v].x);
            maxx = std::max(maxx, poly.ps[v].x);
            miny = std::min(miny, poly.ps[v].y);
            maxy = std::max(maxy, poly.ps[v].y);
        }
    }
    const std::int64_t segments = base_[count];
    // Asked by the segments filed (the thread's stop question): the index of
    // a large sheet takes longer to make than a stop may wait.
    StopPacer stop(1u << 14);
    a_.resize(segments);
    b_.resize(segments);
    ref_.resize(segments);
    removed_.assign(segments, 0);
    for (int pi = 0; pi < count; ++pi) {
        const tpoly &poly = polys.polys[pi];
        const int n = VertexCount(poly);
        if (stop.Stop(1 + static_cast<std::size_t>(n))) {
            stopped_ = true;
            return;
        }
        for (int k = 0; k < SegmentCount(poly, n); ++k) {
            const std::int64_t id = base_[pi] + k;
            a_[id] = {poly.ps[k].x, poly.ps[k].y};
            b_[id] = {poly.ps[(k + 1) % n].x, poly.ps[(k + 1) % n].y};
            ref_[id] = {pi, k};
        }
    }
    // With no segment or no finite vertex, ready_ stays false.
    if (segments == 0 || !std::isfinite(minx) || !std::isfinite(maxx))
        return;
    ox_ = minx;
    oy_ = miny;
    const double w = std::max(maxx - minx, 1e-300), h = std::max(maxy - miny, 1e-300);
    // The cell side is twice sqrt(area / segments), never below 4 tol. For example, w 1000, h 500
    // and 20000 segments give 2 * sqrt(25) = 10, so gx = 101 and gy = 51.
    cell_ = std::max(std::sqrt(w * h / static_cast<double>(segments)) * 2, tol * 4);
    gx_ = static_cast<int>(std::min(4096.0, std::floor(w / cell_) + 1));
    gy_ = static_cast<int>(std::min(4096.0, std::floor(h / cell_) + 1));
    // When a side is capped at 4096 cells, the cell grows so the grid still spans the drawing: w =
    // 1e6 with cell 10 becomes 1e6 / 4095.5, about 244.2.
    cell_ = std::max(cell_, std::max(w / (gx_ - 0.5), h / (gy_ - 0.5)));
    // The first pass counts each cell's entries into start_[c + 1], and prefix sums make start_[c]
    // .. start_[c + 1] cell c's slice of items_. Both passes call the same ForCells, so the counts
    // and the fill agree.
    start_.assign(static_cast<std::size_t>(gx_) * gy_ + 1, 0);
    for (std::int64_t id = 0; id < segments; ++id) {
        if (stop.Stop(1)) {
            stopped_ = true;
            return;
        }
        ForCells(Box(a_[id], b_[id]), [&](std::size_t c) { ++start_[c + 1]; });
    }
    for (std::size_t c = 1; c < start_.size(); ++c)
        start_[c] += start_[c - 1];
    items_.resize(start_.back());
    std::vector<std::int64_t> fill(start_.begin(), start_.end() - 1);
    for (std::int64_t id = 0; id < segments; ++id) {
        if (stop.Stop(1)) {
            stopped_ = true;
            return;
        }
        ForCells(Box(a_[id], b_[id]), [&](std::size_t c) { items_[fill[c]++] = id; });
    }
    ready_ = true;
}

bool CrossingIndex::Crosses(const FittedArc *arcs, int arcCount, int poly, int first, int count, int n,
                            bool wholePoly) {
    if (!ready_)
        return false;
    const Pt ends[2] = {{arcs[0].ax, arcs[0].ay}, {arcs[arcCount - 1].bx, arcs[arcCount - 1].by}};
    for (int h = 0; h < arcCount; ++h) {
        const FittedArc &arc = arcs[h];
        bool hit = false;
        // A fresh stamp per arc means a segment filed in several cells is tested once for that
        // arc.
        ++stamp_;
        if (stampOf_.size() < a_.size())
            stampOf_.assign(a_.size(), 0);
        ForCells(ArcBox(arc), [&](std::size_t c) {
            if (hit)
                return;
            for (std::int64_t e = start_[c]; e < start_[c + 1]; ++e) {
                const std::int64_t id = items_[e];
                // Removed segments were replaced by earlier arcs, which are tested through
                // arcCells_.
                if (removed_[id] || stampOf_[id] == stamp_)
                    continue;
                stampOf_[id] = stamp_;
                const SegmentRef &r = ref_[id];
                // This is the cyclic offset from first. With n = 10, first = 8 and count = 4,
                // segments 8, 9, 0 and 1 are skipped (k = 1 gives (1 - 8) % 10 + 10 = 3).
                if (r.poly == poly && ((r.k - first) % n + n) % n < count)
                    continue; // replaced by the arcs
                if (ArcMeetsSegment(arc, a_[id], b_[id], ends, r.poly == poly, tol_)) {
                    hit = true;
                    return;
                }
            }
            auto it = arcCells_.find(c);
            if (it == arcCells_.end())
                return;
            for (int other : it->second) {
                const ArcItem &item = arcItems_[other];
                if (item.gone || (wholePoly && item.poly == poly))
                    continue; // the arcs of a whole polyline: these
                if (ArcMeetsArc(arc, item.arc, ends, item.poly == poly, tol_)) {
                    hit = true;
                    return;
                }
            }
        });
        if (hit)
            return true;
    }
    return false;
}

// Arcs stay filed in arcCells_ and are only flagged gone. Their ids are their places in arcItems_,
// as NextArc gave them before the Replace.
void CrossingIndex::Restore(int firstArc, int arcCount, int poly, int first, int count, int n) {
    if (!ready_)
        return;
    for (int s = 0; s < count; ++s)
        removed_[base_[poly] + (first + s) % n] = 0;
    for (int h = 0; h < arcCount; ++h)
        arcItems_[firstArc + h].gone = true;
}

bool CrossingIndex::NarrowAt(int poly, int k, int n, double limit) const {
    if (!ready_)
        return false;
    const Pt p = a_[base_[poly] + k];
    bool near = false;
    ForCells({p.x - limit, p.y - limit, p.x + limit, p.y + limit}, [&](std::size_t c) {
        for (std::int64_t e = start_[c]; e < start_[c + 1] && !near; ++e) {
            const std::int64_t id = items_[e];
            const SegmentRef &r = ref_[id];
            // Skips segments k-3 .. k+2 of the same polyline, three on each side of vertex k (the
            // start of segment k): for k = 5, segments 2 to 7.
            if (r.poly == poly && (((r.k - (k - 3)) % n) + n) % n < 6)
                continue;
            // Once near is set, this loop and those of all later cells stop at once.
            near = SegmentDistance(p, a_[id], b_[id]) < limit;
        }
    });
    return near;
}

void CrossingIndex::Replace(const FittedArc *arcs, int arcCount, int poly, int first, int count, int n) {
    if (!ready_)
        return;
    // Later Crosses calls skip these segments; the arcs are filed in every cell their box covers,
    // under ids continuing from NextArc.
    for (int s = 0; s < count; ++s)
        removed_[base_[poly] + (first + s) % n] = 1;
    for (int h = 0; h < arcCount; ++h) {
        const int id = static_cast<int>(arcItems_.size());
        arcItems_.push_back({arcs[h], poly});
        std::vector<std::size_t> cells;
        ForCells(ArcBox(arcs[h]), [&](std::size_t c) { cells.push_back(c); });
        for (std::size_t c : cells)
            arcCells_[c].push_back(id);
    }
}

} // namespace arcfit
