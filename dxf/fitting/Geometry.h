// The plane geometry the arc fitting is built on: points, circles, arcs
// about a centre, and the small linear algebra of the least-squares fits.
// Everything here is inline: these run in the innermost loops of the search.
//
// The fitting is split over dxf/fitting/: Geometry.h (this), CircleFit.h
// (circles and arcs fitted to points), ArcDistance.h (exact distances between
// an arc and a run of segments), RunFitter.h (whether one run of vertices
// fits as arcs), CrossingIndex.h (whether arcs cross the drawing), RunMemo.h
// (outcomes kept between passes), Parallel.h (polylines on all cores) and
// RunSearch.h (the greedy search over one polyline). dxf/ArcFitting.cpp puts
// them together (MarkFittedArcs).
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dxf/fitting/FittedArcTypes.h"

namespace arcfit {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2 * kPi;
// The largest sweep of one arc: a run that would sweep more is split.
inline constexpr double kMaxExtent = 359.0 * kPi / 180.0;

struct Pt {
    double x, y;
};

// A circle fitted to points.
struct FittedCircle {
    double cx = 0, cy = 0, r = 0;
};

inline double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0)
        a += kTwoPi;
    return a;
}

inline double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The length of (dx, dy): the plain square root, several times faster than
// hypot, and exact enough for coordinates far from overflow.
inline double Len(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// How far p lies off the circle c, either way.
inline double OffCircle(Pt p, const FittedCircle &c) { return std::fabs(Len(p.x - c.cx, p.y - c.cy) - c.r); }

inline bool InSweep(const FittedArc &arc, double angle, double slack = 0) {
    const double w = Wrap(angle - arc.start + slack);
    return w <= arc.extent + 2 * slack;
}

// The arc from a to b about c; r is the mean of the two end distances (equal
// but for rounding, since c lies on the perpendicular bisector of a-b). Its
// start angle is left for Anchor: most arcs made are only measured, for
// which the extent suffices.
inline FittedArc MakeArc(double cx, double cy, Pt a, Pt b, bool clockwise) {
    FittedArc arc;
    arc.cx = cx;
    arc.cy = cy;
    const double ux = a.x - cx, uy = a.y - cy, vx = b.x - cx, vy = b.y - cy;
    arc.r = (Len(ux, uy) + Len(vx, vy)) / 2;
    arc.ax = a.x;
    arc.ay = a.y;
    arc.bx = b.x;
    arc.by = b.y;
    arc.clockwise = clockwise;
    // Counter-clockwise from a to b: the angle from u to v, 0 .. 2 pi.
    const double ccw = Wrap(std::atan2(ux * vy - uy * vx, ux * vx + uy * vy));
    arc.extent = clockwise ? Wrap(kTwoPi - ccw) : ccw;
    arc.start = NAN;
    return arc;
}

// Sets the arc's start angle: its counter-clockwise start is a, or b when it
// runs clockwise.
inline void Anchor(FittedArc &arc) {
    arc.start = arc.clockwise ? std::atan2(arc.by - arc.cy, arc.bx - arc.cx)
                              : std::atan2(arc.ay - arc.cy, arc.ax - arc.cx);
}

inline double Sagitta(const FittedArc &arc) {
    return arc.extent >= kPi ? arc.r : arc.r * (1 - std::cos(arc.extent / 2));
}

// Sums over points: their number, x, y, x^2, x y, y^2.
struct Moments {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    void Add(Pt p) {
        n += 1;
        sx += p.x;
        sy += p.y;
        sxx += p.x * p.x;
        sxy += p.x * p.y;
        syy += p.y * p.y;
    }
    Moments Minus(const Moments &o) const {
        return {n - o.n, sx - o.sx, sy - o.sy, sxx - o.sxx, sxy - o.sxy, syy - o.syy};
    }
    // The matrix of the normal equations of a fit linear in x, y and 1.
    void Matrix(double a[3][3]) const {
        a[0][0] = sxx;
        a[0][1] = a[1][0] = sxy;
        a[1][1] = syy;
        a[0][2] = a[2][0] = sx;
        a[1][2] = a[2][1] = sy;
        a[2][2] = n;
    }
    // The least sum of squared distances of the points from a line.
    double LineResidual() const {
        if (n < 2.5)
            return 0;
        const double xx = sxx - sx * sx / n, xy = sxy - sx * sy / n, yy = syy - sy * sy / n;
        return std::max(0.0, (xx + yy) / 2 - std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy));
    }
};

// The determinant of a 3 x 3 matrix, expanded along its first row.
inline double Det3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Component u of the solution of a x = b (Cramer's rule), det being Det3(a).
inline double Cramer3(const double a[3][3], const double b[3], double det, int u) {
    double m[3][3];
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            m[x][y] = y == u ? b[x] : a[x][y];
    return Det3(m) / det;
}

// Algebraic circle fit (Kasa): minimises sum (x^2 + y^2 + D x + E y + F)^2,

} // namespace arcfit
