// Exact distances between an arc and the segments of a run of vertices
// (see Geometry.h for how the fitting is laid out).
#pragma once

#include <cmath>

#include "dxf/fitting/Geometry.h"

namespace arcfit {

// The largest distance of the segment p-q from the arc (FittedArc::Distance),
// exactly.
double MaxSegmentDistance(const FittedArc &arc, Pt p, Pt q);

// Whether every segment of the run pts[0 .. count-1] lies within tol of the
// arc, exactly.
bool RunWithin(const FittedArc &arc, const Pt *pts, int count, double tol);

// The largest distance of the run pts[0 .. count-1] from the arc; once it
// exceeds cap, the distance found so far (a lower bound above cap).
double WorstDistance(const Pt *pts, int count, const FittedArc &arc, double cap = INFINITY);

// The distance of p from the segment a-b.
inline double SegmentDistance(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return Len(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Whether every point of the arc lies within tol of the run pts[0 .. count-1]
// (the arc's start angle set, Anchor). The distance to the run changes along
// the arc no faster than the arc length, so between two points at distances
// da and db an arc piece of length L stays within (da + db + L) / 2; pieces
// where that bound exceeds tol are halved until it holds or a point beyond
// tol is found. Distances above tol are exact, so a refusal is always real;
// an acceptance is a proof.
bool ArcNearRun(const FittedArc &arc, const Pt *pts, int count, double tol);

} // namespace arcfit
