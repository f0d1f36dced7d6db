// The fits of the CAD stage (CadDrawing.h): straight lines by total least
// squares and circles by the algebraic fit refined geometrically, each with
// the largest distance of its points, in picture pixels.
#pragma once

#include <cstddef>
#include <span>

#include "recognize/CadPieces.h"

// A straight line through `point` along the unit vector (dx, dy).
struct CadLineFit {
    CadPoint point;
    double dx = 1, dy = 0;
    double worst = 0; // the largest distance of a point from the line
    bool ok = false;  // at least two distinct points
};

struct CadCircleFit {
    CadPoint centre;
    double radius = 0;
    double worst = 0; // the largest | |p - centre| - radius |
    bool ok = false;  // three points or more, not all on one line
};

// The line nearest to the points in the sum of squared distances.
CadLineFit FitLine(std::span<const CadPoint> points);
// The same over two runs of points together.
CadLineFit FitLine(std::span<const CadPoint> a, std::span<const CadPoint> b);
// The circle of the algebraic fit (least squares of x² + y² + Dx + Ey + F);
// refine: then a few Gauss-Newton steps on the true distances.
CadCircleFit FitCircle(std::span<const CadPoint> points, bool refine);
CadCircleFit FitCircle(std::span<const CadPoint> a, std::span<const CadPoint> b, bool refine);

// The largest distance of the points from the line through p along (dx, dy)
// (a unit vector); stops early, returning a value above limit, as soon as
// one point lies farther than limit.
double WorstLineDistance(std::span<const CadPoint> points, CadPoint p, double dx, double dy, double limit);
