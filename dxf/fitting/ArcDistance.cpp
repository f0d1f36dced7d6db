#include "dxf/fitting/ArcDistance.h"

#include <algorithm>

using arcfit::Cross;
using arcfit::kPi;
using arcfit::Len;

double FittedArc::Bulge() const {
    const double b = std::tan(extent / 4);
    return clockwise ? -b : b;
}

double FittedArc::Distance(double x, double y) const {
    const double dx = x - cx, dy = y - cy;
    const double d = Len(dx, dy);
    // Within the sweep, told by the side of the rays to the arc's
    // counter-clockwise start s and end e rather than by angles.
    const double sx = clockwise ? bx - cx : ax - cx, sy = clockwise ? by - cy : ay - cy;
    const double ex = clockwise ? ax - cx : bx - cx, ey = clockwise ? ay - cy : by - cy;
    bool inside;
    if (extent <= kPi)
        inside = Cross(sx, sy, dx, dy) >= 0 && Cross(dx, dy, ex, ey) >= 0;
    else
        inside = !(Cross(ex, ey, dx, dy) > 0 && Cross(dx, dy, sx, sy) > 0);
    if (d > 0 && inside)
        return std::fabs(d - r);
    return std::min(Len(x - ax, y - ay), Len(x - bx, y - by));
}

namespace arcfit {

// The largest distance of the segment p-q from the arc, exactly: the
// distance to the arc is one smooth function between the points where the
// segment crosses the lines through the centre and each end point, the
// perpendicular bisector of the end points and the foot of the perpendicular
// from the centre, and on each such piece it is largest at an end of it.
double MaxSegmentDistance(const FittedArc &arc, Pt p, Pt q) {
    double worst = std::max(arc.Distance(p.x, p.y), arc.Distance(q.x, q.y));
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double len2 = dx * dx + dy * dy;
    if (!(len2 > 0))
        return worst;
    auto at = [&](double t) {
        if (t > 0 && t < 1)
            worst = std::max(worst, arc.Distance(p.x + t * dx, p.y + t * dy));
    };
    const double cpx = arc.cx - p.x, cpy = arc.cy - p.y;
    at((cpx * dx + cpy * dy) / len2);
    const double dirs[3][2] = {{arc.ax - arc.cx, arc.ay - arc.cy},
                               {arc.bx - arc.cx, arc.by - arc.cy},
                               {-(arc.by - arc.ay), arc.bx - arc.ax}};
    for (const auto &u : dirs) {
        const double den = Cross(u[0], u[1], dx, dy);
        if (den != 0)
            at(Cross(u[0], u[1], cpx, cpy) / den);
    }
    return worst;
}

bool RunWithin(const FittedArc &arc, const Pt *pts, int count, double tol) {
    for (int k = 0; k + 1 < count; ++k)
        if (!(MaxSegmentDistance(arc, pts[k], pts[k + 1]) <= tol))
            return false;
    return true;
}

double WorstDistance(const Pt *pts, int count, const FittedArc &arc, double cap) {
    double worst = 0;
    for (int k = 0; k + 1 < count && !(worst > cap); ++k)
        worst = std::max(worst, MaxSegmentDistance(arc, pts[k], pts[k + 1]));
    return worst;
}

namespace {

// The distance of p from the run's segments pts[0 .. count-1]; near is the
// segment tried first and becomes the nearest one found. When none of the
// segments next to near lies within tol, all are searched.
double RunDistance(const Pt *pts, int count, Pt p, int &near, double tol) {
    const int segs = count - 1;
    double best = INFINITY;
    int bestK = near;
    for (int k = std::max(0, near - 1); k <= std::min(segs - 1, near + 1); ++k) {
        const double d = SegmentDistance(p, pts[k], pts[k + 1]);
        if (d < best) {
            best = d;
            bestK = k;
        }
    }
    if (!(best <= tol)) {
        for (int k = 0; k < segs; ++k) {
            const double d = SegmentDistance(p, pts[k], pts[k + 1]);
            if (d < best) {
                best = d;
                bestK = k;
            }
        }
    }
    near = bestK;
    return best;
}

class ArcCoverage {
  public:
    ArcCoverage(const FittedArc &arc, const Pt *pts, int count, double tol)
        : arc_(arc), pts_(pts), count_(count), tol_(tol) {
        near_ = arc.clockwise ? count - 2 : 0; // the arc's start angle is at b when it runs clockwise
    }

    bool Covered() {
        const double length = arc_.r * arc_.extent;
        const int pieces = std::max(1, static_cast<int>(std::min(1e6, std::ceil(length / tol_))));
        double prevAngle = arc_.start;
        double prev = At(prevAngle);
        if (!(prev <= tol_))
            return false;
        for (int k = 1; k <= pieces; ++k) {
            const double angle = arc_.start + arc_.extent * k / pieces;
            const double d = At(angle);
            if (!(d <= tol_) || !Piece(prevAngle, prev, angle, d, 0))
                return false;
            prevAngle = angle;
            prev = d;
        }
        return true;
    }

  private:
    double At(double angle) {
        const Pt p{arc_.cx + arc_.r * std::cos(angle), arc_.cy + arc_.r * std::sin(angle)};
        return RunDistance(pts_, count_, p, near_, tol_ * 0.75);
    }

    bool Piece(double a0, double d0, double a1, double d1, int depth) {
        if ((d0 + d1 + arc_.r * (a1 - a0)) / 2 <= tol_)
            return true;
        if (depth > 40)
            return false;
        const double am = (a0 + a1) / 2;
        const double dm = At(am);
        if (!(dm <= tol_))
            return false;
        return Piece(a0, d0, am, dm, depth + 1) && Piece(am, dm, a1, d1, depth + 1);
    }

    const FittedArc &arc_;
    const Pt *pts_;
    int count_;
    double tol_;
    int near_;
};

} // namespace

bool ArcNearRun(const FittedArc &arc, const Pt *pts, int count, double tol) {
    return ArcCoverage(arc, pts, count, tol).Covered();
}

} // namespace arcfit
