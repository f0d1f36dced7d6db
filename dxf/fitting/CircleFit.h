// Circles and arcs fitted to points by least squares (see Geometry.h for
// how the fitting is laid out).
#pragma once

#include "dxf/fitting/Geometry.h"

namespace arcfit {

// Algebraic circle fit (Kasa): minimises sum (x^2 + y^2 + D x + E y + F)^2,
// in coordinates relative to the first point; gives the centre. False when
// the points are (nearly) collinear.
bool KasaFit(const Pt *pts, int count, double &cx, double &cy);

// The circle that fits the points by least squares: from the algebraic
// circle (cx, cy), refined by Gauss-Newton on the true distances; the
// refinement stops once a step moves the circle by less than a millionth of
// tol. False when it ends on no finite circle of positive radius.
bool CircleFit(const Pt *pts, int count, double &cx, double &cy, double &r, double tol);

// The circle that fits the points by least squares, from nothing: KasaFit,
// refined by CircleFit.
bool FitCircle(const Pt *pts, int count, double &cx, double &cy, double &r, double tol);

// The arc from pts[0] to pts[count-1] fitted to all of them by least
// squares: the algebraic fit among the circles through its end points and,
// with geometric, that refined on the true distances (to a hundredth of
// tol). The circle is fitted to the inner vertices and the middles of all
// segments. The arc runs clockwise from pts[0] to pts[count-1] when
// clockwise is set; its start angle is left unset (Anchor). False when all
// lie on the chord.
bool FitArc(const Pt *pts, int count, bool clockwise, double tol, FittedArc &arc, bool geometric = true);

// The arc from a to b whose sagitta is beta times half the chord (the
// bulge's magnitude), on the side of the chord where a clockwise (or
// counter-clockwise) arc from a to b runs.
FittedArc ArcWithBulge(Pt a, Pt b, double beta, bool clockwise);

} // namespace arcfit
