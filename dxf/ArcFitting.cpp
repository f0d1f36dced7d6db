#include "dxf/ArcFitting.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <numbers>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dxf/BulgeWriter.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;
constexpr double kMaxExtent = 359.0 * kPi / 180.0;
constexpr double kMinSagittaPerTolerance = 2.0;
constexpr double kMaxTurnPerSegment = 45.0 * kPi / 180.0;
constexpr double kMaxTurnPerSegmentLong = 60.0 * kPi / 180.0; // for runs of kLongRun vertices or more
constexpr int kLongRun = 6;
// How far past the last run that fitted a run that still follows a circle
// keeps growing (RunFitter::StillRound): a staircase along a quarter of a
// large circle.
constexpr int kRoundAhead = 256;
// Ends of such a run tried with the refined arc (RunFitter::RoundEnd).
constexpr std::size_t kRoundEndsTried = 3;
// An accepted run takes in the vertices either side within kWidenSlack
// tolerances of its circle, fitted again up to kWidenPasses times (widen in
// MarkFittedArcs).
constexpr double kWidenSlack = 1.5;
constexpr int kWidenPasses = 3;
// Ends tried on either side besides the widest and the run's own: the
// kWidenEnds taken in that lie nearest the circle; at most kWidenTries runs.
constexpr std::size_t kWidenEnds = 2;
constexpr std::size_t kWidenTries = 6;

struct Pt {
    double x, y;
};

// A circle fitted to points.
struct FittedCircle {
    double cx = 0, cy = 0, r = 0;
};

double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0)
        a += kTwoPi;
    return a;
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The length of (dx, dy): the plain square root, several times faster than
// hypot, and exact enough for coordinates far from overflow.
double Len(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// How far p lies off the circle c, either way.
double OffCircle(Pt p, const FittedCircle &c) { return std::fabs(Len(p.x - c.cx, p.y - c.cy) - c.r); }

// The count vertices of pts[first .. last] that lie nearest the circle c,
// nearest first (of those equally near, the farther from vertex away
// first), appended to out. An arc passes through its end vertices: the
// ends to try for a run that follows c.
void NearestToCircle(const Pt *pts, int first, int last, const FittedCircle &c, std::size_t count, int away,
                     std::vector<int> &out) {
    thread_local std::vector<int> taken;
    taken.clear();
    for (int k = first; k <= last; ++k)
        taken.push_back(k);
    const std::size_t kept = std::min(taken.size(), count);
    std::partial_sort(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(kept), taken.end(), [&](int x, int y) {
        return std::pair(OffCircle(pts[x], c), -std::abs(x - away)) < std::pair(OffCircle(pts[y], c), -std::abs(y - away));
    });
    out.insert(out.end(), taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(kept));
}

bool InSweep(const FittedArc &arc, double angle, double slack = 0) {
    const double w = Wrap(angle - arc.start + slack);
    return w <= arc.extent + 2 * slack;
}

// The arc from a to b about c; r is the mean of the two end distances (equal
// but for rounding, since c lies on the perpendicular bisector of a-b). Its
// start angle is left for Anchor: most arcs made are only measured, for
// which the extent suffices.
FittedArc MakeArc(double cx, double cy, Pt a, Pt b, bool clockwise) {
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
void Anchor(FittedArc &arc) {
    arc.start = arc.clockwise ? std::atan2(arc.by - arc.cy, arc.bx - arc.cx)
                              : std::atan2(arc.ay - arc.cy, arc.ax - arc.cx);
}

double Sagitta(const FittedArc &arc) {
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
double Det3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Component u of the solution of a x = b (Cramer's rule), det being Det3(a).
double Cramer3(const double a[3][3], const double b[3], double det, int u) {
    double m[3][3];
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            m[x][y] = y == u ? b[x] : a[x][y];
    return Det3(m) / det;
}

// Algebraic circle fit (Kasa): minimises sum (x^2 + y^2 + D x + E y + F)^2,
// in coordinates relative to the first point. False when the points are
// (nearly) collinear.
bool KasaFit(const Pt *pts, int count, double &cx, double &cy) {
    const double ox = pts[0].x, oy = pts[0].y;
    Moments m;
    double sxz = 0, syz = 0, sz = 0;
    for (int k = 0; k < count; ++k) {
        const double x = pts[k].x - ox, y = pts[k].y - oy, z = x * x + y * y;
        m.Add({x, y});
        sxz += x * z;
        syz += y * z;
        sz += z;
    }
    // [sxx sxy sx; sxy syy sy; sx sy n] (D E F) = -(sxz syz sz)
    double a[3][3];
    m.Matrix(a);
    const double b[3] = {-sxz, -syz, -sz};
    const double det = Det3(a);
    const double scale = (m.sxx + m.syy) * (m.sxx + m.syy) * m.n;
    if (!(std::fabs(det) > 1e-12 * scale) || !std::isfinite(det))
        return false;
    cx = ox - Cramer3(a, b, det, 0) / 2;
    cy = oy - Cramer3(a, b, det, 1) / 2;
    return std::isfinite(cx) && std::isfinite(cy);
}

// The circle through a and b that minimises the sum of squared true
// distances of the points inner[0 .. count-1] from it, found by Gauss-Newton
// on mu, the offset of the arc's middle from the chord's middle along the
// chord's left normal n (the centre lies at t = (mu^2 - h^2) / (2 mu) along
// n, h half the chord). Near a straight run the distances are nearly linear
// in mu (they are not in the centre's offset, which runs off to infinity),
// so a step or two is enough. mu keeps its sign, the side of the chord the
// arc lies on; the iteration ends once a step moves the arc's middle by less
// than precision.
double FitMiddle(Pt a, Pt b, const Pt *inner, int count, double mu, double precision) {
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    const double len = Len(b.x - a.x, b.y - a.y);
    const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
    const double h2 = len * len / 4;
    for (int iter = 0; iter < 5 && count > 0; ++iter) {
        const double t = (mu * mu - h2) / (2 * mu), r = (h2 + mu * mu) / (2 * std::fabs(mu));
        const double dt = (mu * mu + h2) / (2 * mu * mu); // dt / dmu
        const double dr = t / r * dt;
        const double cx = mx + t * nx, cy = my + t * ny;
        double num = 0, den = 0;
        for (int k = 0; k < count; ++k) {
            const double ex = inner[k].x - cx, ey = inner[k].y - cy;
            const double d = Len(ex, ey);
            if (!(d > 0))
                continue;
            const double f = d - r;
            const double fp = -(ex * nx + ey * ny) / d * dt - dr;
            num += f * fp;
            den += fp * fp;
        }
        if (!(den > 0))
            break;
        const double step = num / den;
        if (!std::isfinite(step))
            break;
        double next = mu - step;
        if (!(next * mu > 0)) // never across the chord: the arc's side is given
            next = mu / 4;
        const double moved = std::fabs(next - mu);
        mu = next;
        if (moved <= precision)
            break;
    }
    return mu;
}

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

// The distance of (x, y) from the run's segments pts[0 .. count-1]; near is
// the segment tried first and becomes the nearest one found. When exact is
// false, any segment within the tolerance ends the search: the result is then
// an upper bound.
double SegmentDistance(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return Len(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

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

// Whether every point of the arc lies within tol of the run. The distance to
// the run changes along the arc no faster than the arc length, so between two
// points at distances da and db an arc piece of length L stays within
// (da + db + L) / 2; pieces where that bound exceeds tol are halved until it
// holds or a point beyond tol is found. Distances above tol are exact, so a
// refusal is always real; an acceptance is a proof.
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

enum class Outcome { Fits, Misfit, TooStraight, Refused };

// A run as one arc or as up to four arcs in a row; arc h runs from vertex
// at[h] to vertex at[h + 1] of the run.
struct Candidate {
    int arcs = 0;
    int at[5] = {};
    FittedArc arc[4];
};

// The arc from pts[0] to pts[count-1] fitted to all of them by least
// squares: the algebraic fit among the circles through its end points and,
// with geometric, that refined on the true distances (FitMiddle). False when
// all lie on the chord.
bool FitArc(const Pt *pts, int count, bool clockwise, double tol, FittedArc &arc, bool geometric = true) {
    const Pt a = pts[0], b = pts[count - 1];
    const double len = Len(b.x - a.x, b.y - a.y);
    if (!(len > 0))
        return false;
    const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
    // The vertices of a traced outline lie on one side of the edge they
    // follow and the segments between them cut across to the other: the
    // circle is fitted to the inner vertices and the middles of all
    // segments alike, so that it runs between them.
    thread_local std::vector<Pt> fitPoints;
    fitPoints.clear();
    for (int k = 0; k + 1 < count; ++k) {
        if (k > 0)
            fitPoints.push_back(pts[k]);
        fitPoints.push_back({(pts[k].x + pts[k + 1].x) / 2, (pts[k].y + pts[k + 1].y) / 2});
    }
    // The start: the algebraic fit held to the bisector, in closed form. With
    // the centre at m + t n and r^2 = h^2 + t^2, the algebraic residual
    // |p - c|^2 - r^2 = |p - m|^2 - h^2 - 2 t (p - m).n is linear in t.
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2, h2 = len * len / 4;
    double suw = 0, sww = 0;
    for (const Pt &f : fitPoints) {
        const double ex = f.x - mx, ey = f.y - my;
        const double w = ex * nx + ey * ny;
        suw += (ex * ex + ey * ey - h2) * w;
        sww += w * w;
    }
    if (!(sww > 0)) // all on the chord
        return false;
    const double tAlg = suw / (2 * sww);
    // The arc's middle for that centre, on the side the arc runs (left of
    // a-b for a clockwise arc), without cancellation: (r + t)(r - t) = h^2.
    const double r0 = Len(std::sqrt(h2), tAlg);
    const double mu0 = clockwise ? h2 / (r0 - tAlg) : -h2 / (r0 + tAlg);
    if (!std::isfinite(mu0) || mu0 == 0)
        return false;
    const double mu =
        geometric ? FitMiddle(a, b, fitPoints.data(), static_cast<int>(fitPoints.size()), mu0, tol * 1e-2) : mu0;
    const double t = (mu * mu - h2) / (2 * mu);
    if (!std::isfinite(t))
        return false;
    arc = MakeArc((a.x + b.x) / 2 + t * nx, (a.y + b.y) / 2 + t * ny, a, b, clockwise);
    if (!std::isfinite(arc.r) || !(arc.r > 0))
        return false;
    return true;
}

// The arc from a to b whose sagitta is beta times half the chord (the
// bulge's magnitude), on the side of the chord where a clockwise (or
// counter-clockwise) arc from a to b runs.
FittedArc ArcWithBulge(Pt a, Pt b, double beta, bool clockwise) {
    const double dx = b.x - a.x, dy = b.y - a.y, len = Len(dx, dy), h = len / 2;
    const double s = beta * h;
    const double r = (h * h + s * s) / (2 * s);
    // Towards the arc: left of a-b for a clockwise arc.
    const double side = clockwise ? 1 : -1;
    const double wx = -dy / len * side, wy = dx / len * side;
    return MakeArc((a.x + b.x) / 2 - wx * (r - s), (a.y + b.y) / 2 - wy * (r - s), a, b, clockwise);
}

class RunFitter {
  public:
    explicit RunFitter(const FittedArcParameters &p) : p_(p) {}

    // Fits and tests the run pts[0 .. count-1] (the cheap tests: the run
    // within the tolerance of its arc, and the radius rules).
    // With refine, a run that the least-squares arc misses gets the search
    // of CheckOrRefine; without, it is a misfit (cheaper, for growing runs).
    Outcome Try(const Pt *pts, int count, Candidate &c, bool refine = true) const {
        Outcome o = Fit(pts, count, c, refine);
        // A few vertices that turn far are a corner or a stroke's rounded
        // end, not an arc: an arc of n vertices may sweep 45 degrees for
        // each of its segments but one (a quarter circle needs four
        // vertices, a half circle six). A run traced within a tolerance
        // turns that little per segment from a radius of about 13
        // tolerances on. A run of kLongRun vertices or more, longer than a
        // letter's corner, may turn 60 degrees a segment (from a radius of
        // 7.5 tolerances on: the midline of a small arc of a drawing).
        // Smaller arcs need more vertices than the tracing gives them and
        // stay straight, but for circles and loops (two arcs or more, and
        // TryCircle, TryLoop), which the rule leaves alone.
        if (o == Outcome::Fits && c.arcs == 1 &&
            c.arc[0].extent > (count - 2) * (count >= kLongRun ? kMaxTurnPerSegmentLong : kMaxTurnPerSegment))
            o = Outcome::Refused;
        if (o == Outcome::Fits)
            for (int h = 0; h < c.arcs; ++h)
                Anchor(c.arc[h]);
        return o;
    }

    // The last tests of a run's arc, once it fits. Its arc is no corner:
    // two straight sides meeting at one of its vertices do not follow the
    // run as closely as the arc does (a rough stroke's corner, rounded off
    // within the tolerance, has enough vertices to make a run); the arcs of
    // circles and loops are spared this. And every point of its arcs lies
    // within the tolerance of the run (ArcsNearRun).
    bool Accepts(const Pt *pts, const Candidate &c) const {
        if (c.arcs == 1 && CornerFitsAsWell(pts, c.at[1] + 1, c.arc[0]))
            return false;
        return ArcsNearRun(pts, c);
    }

    // The expensive test: every point of the arcs within the tolerance of the run.
    bool ArcsNearRun(const Pt *pts, const Candidate &c) const {
        for (int h = 0; h < c.arcs; ++h)
            if (!ArcCoverage(c.arc[h], pts + c.at[h], c.at[h + 1] - c.at[h] + 1, p_.tolerance).Covered())
                return false;
        return true;
    }

  private:
    Outcome Fit(const Pt *pts, int count, Candidate &c, bool refine) const {
        const Pt a = pts[0], b = pts[count - 1];
        double minx = a.x, maxx = a.x, miny = a.y, maxy = a.y;
        for (int k = 1; k < count; ++k) {
            minx = std::min(minx, pts[k].x);
            maxx = std::max(maxx, pts[k].x);
            miny = std::min(miny, pts[k].y);
            maxy = std::max(maxy, pts[k].y);
        }
        const double size = Len(maxx - minx, maxy - miny);
        if (!(size > 0))
            return Outcome::TooStraight;
        const double chord = Len(b.x - a.x, b.y - a.y);
        if (chord > 1e-9 * size) {
            double side = 0;
            for (int k = 1; k < count - 1; ++k)
                side += Cross(b.x - a.x, b.y - a.y, pts[k].x - a.x, pts[k].y - a.y);
            if (side == 0)
                return Outcome::TooStraight;
            c.arcs = 1;
            c.at[0] = 0;
            c.at[1] = count - 1;
            if (!FitArc(pts, count, side > 0, p_.tolerance, c.arc[0], false))
                return Outcome::TooStraight;
            if (c.arc[0].extent <= kMaxExtent) {
                Outcome single = Check(pts, count, c.arc[0], chord);
                // The algebraic arc tells straight and far-off runs; one that
                // fits or misses by a little is decided by the arc that fits
                // the true distances best.
                if (single == Outcome::Fits ||
                    (single == Outcome::Misfit && Worst(pts, count, c.arc[0], 2 * p_.tolerance) <= 2 * p_.tolerance)) {
                    FittedArc geometric;
                    if (FitArc(pts, count, side > 0, p_.tolerance, geometric) && geometric.extent <= kMaxExtent) {
                        c.arc[0] = geometric;
                        single = refine ? CheckOrRefine(pts, count, c.arc[0], chord)
                                        : Check(pts, count, c.arc[0], chord);
                    }
                }
                // Through two end points close together the circle is poorly
                // pinned: a run of more than half a circle may still fit as two arcs.
                if (single != Outcome::Misfit || c.arc[0].extent <= kPi)
                    return single;
            }
        }
        // The run closes a circle or comes close to it: two arcs, split at
        // the vertex farthest from the first.
        int split = 1;
        double far = -1;
        for (int k = 1; k < count - 1; ++k) {
            const double d = Len(pts[k].x - a.x, pts[k].y - a.y);
            if (d > far) {
                far = d;
                split = k;
            }
        }
        double area = 0; // twice the signed area enclosed by the run and its chord
        for (int k = 0; k < count - 1; ++k)
            area += Cross(pts[k].x, pts[k].y, pts[k + 1].x, pts[k + 1].y);
        area += Cross(b.x, b.y, a.x, a.y);
        if (area == 0)
            return Outcome::TooStraight;
        const bool clockwise = area < 0;
        c.arcs = 2;
        c.at[0] = 0;
        c.at[1] = split;
        c.at[2] = count - 1;
        if (!FitArc(pts, split + 1, clockwise, p_.tolerance, c.arc[0]) ||
            !FitArc(pts + split, count - split, clockwise, p_.tolerance, c.arc[1]))
            return Outcome::TooStraight;
        for (int h = 0; h < 2; ++h) {
            const FittedArc arc = c.arc[h];
            if (arc.extent > kMaxExtent)
                return Outcome::Misfit;
            const double chord = Len(arc.bx - arc.ax, arc.by - arc.ay);
            const int from = h == 0 ? 0 : split, n = h == 0 ? split + 1 : count - split;
            const Outcome o = refine ? CheckOrRefine(pts + from, n, c.arc[h], chord) : Check(pts + from, n, c.arc[h], chord);
            if (o != Outcome::Fits)
                return o;
        }
        return Outcome::Fits;
    }

  public:
    double Tolerance() const { return p_.tolerance; }

    // Whether the run pts[0 .. count-1] still follows a circle: the circle
    // fitted to its vertices alone, no end held, lies within the tolerance
    // of every one of them. Where a curved edge runs aslant to the pixels
    // its vertices lie on the corners of a staircase, a little to either
    // side of the edge: a run that ends on such a corner misfits (its arc
    // must pass through that corner and cannot turn to the next one across
    // the edge), yet a longer run that ends beyond the staircase may fit.
    // circle gets that circle.
    bool StillRound(const Pt *pts, int count, FittedCircle &circle) const {
        FittedCircle fitted;
        if (count < 4 || !FitCircle(pts, count, fitted.cx, fitted.cy, fitted.r, p_.tolerance))
            return false;
        for (int k = 0; k < count; ++k)
            if (!(OffCircle(pts[k], fitted) <= p_.tolerance))
                return false;
        circle = fitted;
        return true;
    }

    // The end of the run from pts[0] that still follows its circle beyond
    // fitted (the longest run that fitted as an arc without the refinement)
    // up to round (StillRound held up to there, circle the one it fitted to
    // pts[0 .. round]), refined (CheckOrRefine) so that it fits: of the ends
    // fitted + 1 .. round, the kRoundEndsTried nearest that circle are
    // tried, nearest first. Such a run missed the least-squares arc by a
    // little, and a run that ends on the edge rather than on a staircase
    // corner beside it fits best.
    // The end (an index into pts), c its arcs; -1 when none fits.
    int RoundEnd(const Pt *pts, int fitted, int round, const FittedCircle &circle, Candidate &c) const {
        thread_local std::vector<int> ends;
        ends.clear();
        NearestToCircle(pts, fitted + 1, round, circle, kRoundEndsTried, fitted, ends); // nearest, then longest
        for (const int j : ends)
            if (Try(pts, j + 1, c, true) == Outcome::Fits)
                return j;
        return -1;
    }

    // An open run pts[0 .. count-1] that goes nearly once round a circle and
    // ends near its start (a ring traced as a midline leaves such a gap) as
    // two to four arcs from its first to its last vertex, split at the
    // vertices closest to the circle fitted to all of it, as evenly round it
    // as they come (as TryCircle does for a closed polyline).
    bool TryLoop(const Pt *pts, int count, Candidate &c) const {
        if (count < 5)
            return false;
        const Pt a = pts[0], b = pts[count - 1];
        thread_local std::vector<Pt> fitPoints;
        fitPoints.clear();
        for (int k = 0; k + 1 < count; ++k) {
            fitPoints.push_back(pts[k]);
            fitPoints.push_back({(pts[k].x + pts[k + 1].x) / 2, (pts[k].y + pts[k + 1].y) / 2});
        }
        fitPoints.push_back(b);
        const int m = static_cast<int>(fitPoints.size());
        double cx, cy, r;
        if (!FitCircle(fitPoints.data(), m, cx, cy, r, p_.tolerance))
            return false;
        // Nearly round: the ends lie within a sixth of the circle (a chord of
        // r), and the run is long enough to go three quarters round.
        double length = 0;
        for (int k = 0; k + 1 < count; ++k)
            length += Len(pts[k + 1].x - pts[k].x, pts[k + 1].y - pts[k].y);
        if (!(r >= p_.minRadiusPerTolerance * p_.tolerance) || !(Len(b.x - a.x, b.y - a.y) <= r) ||
            !(length >= 1.5 * kPi * r))
            return false;
        double area = 0;
        for (int k = 0; k + 1 < count; ++k)
            area += Cross(pts[k].x - a.x, pts[k].y - a.y, pts[k + 1].x - a.x, pts[k + 1].y - a.y);
        if (area == 0)
            return false;
        const bool clockwise = area < 0;
        thread_local std::vector<double> off, along;
        off.resize(count);
        along.resize(count);
        const double a0 = std::atan2(a.y - cy, a.x - cx);
        for (int k = 0; k < count; ++k) {
            off[k] = std::fabs(Len(pts[k].x - cx, pts[k].y - cy) - r);
            if (off[k] > 3 * p_.tolerance)
                return false;
            const double ak = std::atan2(pts[k].y - cy, pts[k].x - cx);
            along[k] = clockwise ? Wrap(a0 - ak) : Wrap(ak - a0);
        }
        // The sweep from the first vertex to the last, the last taken as
        // past the first when the ends overlap.
        const double sweep = along[count - 1] < kPi ? along[count - 1] + kTwoPi : along[count - 1];
        if (sweep < 1.5 * kPi)
            return false;
        // The ends of a loop are where its tracing began and stopped, and a
        // long chord there may stray from the circle: besides splits evenly
        // round, a short first or last arc of two or three segments, which
        // may take a radius of its own, is tried.
        for (int arcs = 2; arcs <= 4; ++arcs) {
            for (int shortFirst : {0, 2, 3}) {
                for (int shortLast : {0, 2, 3}) {
                    if ((shortFirst > 0) + (shortLast > 0) > arcs - 1)
                        continue;
                    int at[5] = {0};
                    at[arcs] = count - 1;
                    int from = 0, to = arcs; // the splits between at[from] and at[to] are free
                    if (shortFirst > 0)
                        at[++from] = shortFirst;
                    if (shortLast > 0)
                        at[--to] = count - 1 - shortLast;
                    bool ok = at[from] < at[to];
                    const double lo = along[at[from]], hi = to == arcs ? sweep : along[at[to]];
                    for (int h = from + 1; h < to && ok; ++h) {
                        const double target = lo + (hi - lo) * (h - from) / (to - from);
                        const double window = (hi - lo) / (4 * (to - from));
                        int best = -1;
                        for (int k = at[h - 1] + 1; k < at[to]; ++k)
                            if (std::fabs(along[k] - target) <= window && (best < 0 || off[k] < off[best]))
                                best = k;
                        ok = best > 0;
                        at[h] = best;
                    }
                    if (!ok)
                        continue;
                    c.arcs = arcs;
                    for (int h = 0; h <= arcs; ++h)
                        c.at[h] = at[h];
                    for (int h = 0; h < arcs && ok; ++h) {
                        const int n = at[h + 1] - at[h] + 1;
                        FittedArc &arc = c.arc[h];
                        ok = n >= 2 && FitArc(pts + at[h], n, clockwise, p_.tolerance, arc) &&
                             arc.extent <= kMaxExtent &&
                             CheckOrRefine(pts + at[h], n, arc, Len(arc.bx - arc.ax, arc.by - arc.ay), true) ==
                                 Outcome::Fits;
                    }
                    if (!ok)
                        continue;
                    for (int h = 0; h < arcs; ++h)
                        Anchor(c.arc[h]);
                    if (ArcsNearRun(pts, c))
                        return true;
                }
            }
        }
        return false;
    }

    // A closed polyline of n vertices (ring[n] repeating ring[0]) as a
    // circle of two to four arcs. The circle fitted to all of it by least
    // squares says where its vertices lie; the arcs start at the vertices
    // that lie closest to that circle, as evenly round it as they come,
    // since an arc must pass through its end vertices and the closer they
    // lie to the circle, the more room the rest of the run has. Gives the
    // vertex the arcs start from, or -1.
    int TryCircle(const Pt *ring, int n, std::vector<Pt> &rotated, Candidate &c) const {
        if (n < 3)
            return -1;
        double cx, cy, r;
        thread_local std::vector<Pt> fitPoints;
        fitPoints.clear();
        for (int k = 0; k < n; ++k) {
            fitPoints.push_back(ring[k]);
            fitPoints.push_back({(ring[k].x + ring[k + 1].x) / 2, (ring[k].y + ring[k + 1].y) / 2});
        }
        // Most closed polylines are no circle at all (letters, boxes): the
        // algebraic circle, whose radius is the mean distance of the points,
        // tells them at once. For points within a few tolerances of a circle
        // it lies within a small fraction of that of the geometric one, so
        // twice the limit below is ample.
        if (!KasaFit(fitPoints.data(), 2 * n, cx, cy))
            return -1;
        {
            double sum = 0;
            for (int k = 0; k < 2 * n; ++k)
                sum += Len(fitPoints[k].x - cx, fitPoints[k].y - cy);
            const double mean = sum / (2 * n);
            if (mean < p_.minRadiusPerTolerance * p_.tolerance / 4)
                return -1;
            for (int k = 0; k < 2 * n; k += 2)
                if (std::fabs(Len(fitPoints[k].x - cx, fitPoints[k].y - cy) - mean) > 6 * p_.tolerance)
                    return -1;
        }
        if (!CircleFit(fitPoints.data(), 2 * n, cx, cy, r, p_.tolerance))
            return -1;
        double area = 0;
        for (int k = 0; k < n; ++k)
            area += Cross(ring[k].x, ring[k].y, ring[k + 1].x, ring[k + 1].y);
        if (area == 0)
            return -1;
        const bool clockwise = area < 0;
        thread_local std::vector<double> off, angle;
        off.resize(n);
        angle.resize(n);
        for (int k = 0; k < n; ++k) {
            off[k] = std::fabs(Len(ring[k].x - cx, ring[k].y - cy) - r);
            angle[k] = std::atan2(ring[k].y - cy, ring[k].x - cx);
            // Arcs of a circle pass within the tolerance of every vertex;
            // this one is so far off that no few arcs can.
            if (off[k] > 3 * p_.tolerance || r < p_.minRadiusPerTolerance * p_.tolerance / 2)
                return -1;
        }
        thread_local std::vector<int> order;
        order.resize(n);
        for (int k = 0; k < n; ++k)
            order[k] = k;
        std::partial_sort(order.begin(), order.begin() + std::min(n, 3), order.end(),
                          [&](int a, int b) { return off[a] < off[b]; });
        for (int arcs = 2; arcs <= 4; ++arcs) {
            for (int t = 0; t < std::min(n, 3); ++t) {
                const int start = order[t];
                int at[5] = {0};
                bool ok = true;
                for (int m = 1; m < arcs && ok; ++m) {
                    const double target = kTwoPi * m / arcs;
                    int best = -1;
                    for (int k = 0; k < n; ++k) {
                        double along = clockwise ? angle[start] - angle[k] : angle[k] - angle[start];
                        if (along < 0) // the angles lie in -pi .. pi
                            along += kTwoPi;
                        if (std::fabs(along - target) <= kPi / (2 * arcs) && (best < 0 || off[k] < off[best]))
                            best = k;
                    }
                    const int offset = best < 0 ? -1 : (best - start + n) % n;
                    ok = best >= 0 && offset > at[m - 1];
                    at[m] = offset;
                }
                if (!ok)
                    continue;
                at[arcs] = n;
                rotated.resize(n + 1);
                for (int k = 0; k <= n; ++k)
                    rotated[k] = ring[(start + k) % n];
                c.arcs = arcs;
                for (int h = 0; h <= arcs && ok; ++h) {
                    c.at[h] = at[h];
                    if (h == arcs)
                        break;
                    const int count = at[h + 1] - at[h] + 1;
                    ok = count >= 2 && FitArc(rotated.data() + at[h], count, clockwise, p_.tolerance, c.arc[h]) &&
                         c.arc[h].extent <= kMaxExtent &&
                         CheckOrRefine(rotated.data() + at[h], count, c.arc[h],
                                       Len(c.arc[h].bx - c.arc[h].ax, c.arc[h].by - c.arc[h].ay), true) ==
                             Outcome::Fits;
                }
                if (!ok)
                    continue;
                for (int h = 0; h < arcs; ++h)
                    Anchor(c.arc[h]);
                if (ArcsNearRun(rotated.data(), c))
                    return start;
            }
        }
        return -1;
    }

  private:
    // The circle that fits the points by least squares, from nothing: the
    // algebraic fit (KasaFit), refined by CircleFit.
    static bool FitCircle(const Pt *pts, int count, double &cx, double &cy, double &r, double tol) {
        return KasaFit(pts, count, cx, cy) && CircleFit(pts, count, cx, cy, r, tol);
    }

    // The circle that fits the points by least squares: the algebraic fit,
    // refined by Gauss-Newton on the true distances.
    // Starts from the algebraic circle (cx, cy); the refinement stops once a
    // step moves the circle by less than a millionth of the tolerance.
    static bool CircleFit(const Pt *pts, int count, double &cx, double &cy, double &r, double tol) {
        r = 0;
        for (int k = 0; k < count; ++k)
            r += Len(pts[k].x - cx, pts[k].y - cy);
        r /= count;
        for (int iter = 0; iter < 20; ++iter) {
            Moments m;
            double gx = 0, gy = 0, gr = 0;
            for (int k = 0; k < count; ++k) {
                const double dx = pts[k].x - cx, dy = pts[k].y - cy, d = Len(dx, dy);
                if (!(d > 0))
                    continue;
                // The Jacobian row (-dx / d, -dy / d, -1), sign folded in.
                const double ux = dx / d, uy = dy / d, f = d - r;
                m.Add({ux, uy});
                gx += ux * f;
                gy += uy * f;
                gr += f;
            }
            double a[3][3];
            m.Matrix(a);
            const double g[3] = {-gx, -gy, -gr};
            const double det = Det3(a);
            if (!(std::fabs(det) > 0))
                break;
            const double step[3] = {Cramer3(a, g, det, 0), Cramer3(a, g, det, 1), Cramer3(a, g, det, 2)};
            if (!std::isfinite(step[0]) || !std::isfinite(step[1]) || !std::isfinite(step[2]))
                break;
            cx -= step[0];
            cy -= step[1];
            r -= step[2];
            if (std::fabs(step[0]) + std::fabs(step[1]) + std::fabs(step[2]) <= 1e-6 * tol)
                break;
        }
        return std::isfinite(cx) && std::isfinite(cy) && std::isfinite(r) && r > 0;
    }

    // The largest distance of the run from the arc; once it exceeds cap, the
    // distance found so far (a lower bound above cap).
    static double Worst(const Pt *pts, int count, const FittedArc &arc, double cap = INFINITY) {
        double worst = 0;
        for (int k = 0; k + 1 < count && !(worst > cap); ++k)
            worst = std::max(worst, MaxSegmentDistance(arc, pts[k], pts[k + 1]));
        return worst;
    }

    // The least-squares arc follows the vertices; where the segments between
    // them stray (a pixel staircase simplified within a pixel has its
    // vertices on one side of the edge and its chords on the other), the arc
    // between the same end points that keeps the largest distance smallest
    // may still fit. Its bulge is searched within two tolerances of
    // sagitta either side of the least-squares one (golden section on the
    // exact largest distance).
    Outcome CheckOrRefine(const Pt *pts, int count, FittedArc &arc, double chord, bool whole = false) const {
        const Outcome o = Check(pts, count, arc, chord, whole);
        if (o != Outcome::Misfit || count < 3)
            return o;
        // Beyond twice the tolerance no bulge within the searched range helps
        // (the range moves the arc's middle by two tolerances at most).
        if (!(Worst(pts, count, arc, 2 * p_.tolerance) <= 2 * p_.tolerance))
            return o;
        const Pt a = pts[0], b = pts[count - 1];
        const double h = chord / 2;
        const double beta0 = std::tan(arc.extent / 4);
        double lo = std::max(beta0 - 2 * p_.tolerance / h, 1e-9);
        double hi = std::min(beta0 + 2 * p_.tolerance / h, std::tan(kMaxExtent / 4));
        if (!(lo < hi))
            return o;
        const double g = (std::sqrt(5.0) - 1) / 2;
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        // Each new probe only has to be told from the one kept: its distance
        // is cut short once it exceeds that one's (the kept one's is exact).
        double f1 = Worst(pts, count, ArcWithBulge(a, b, x1, arc.clockwise));
        double f2 = Worst(pts, count, ArcWithBulge(a, b, x2, arc.clockwise), f1);
        for (int iter = 0; iter < 24 && std::min(f1, f2) > p_.tolerance; ++iter) {
            if (f1 < f2) {
                hi = x2;
                x2 = x1;
                f2 = f1;
                x1 = hi - g * (hi - lo);
                f1 = Worst(pts, count, ArcWithBulge(a, b, x1, arc.clockwise), f2);
            } else {
                lo = x1;
                x1 = x2;
                f1 = f2;
                x2 = lo + g * (hi - lo);
                f2 = Worst(pts, count, ArcWithBulge(a, b, x2, arc.clockwise), f1);
            }
        }
        const FittedArc best = ArcWithBulge(a, b, f1 < f2 ? x1 : x2, arc.clockwise);
        if (!(best.r > 0) || !std::isfinite(best.r))
            return o;
        arc = best;
        return Check(pts, count, arc, chord, whole);
    }

    // With whole, the arc is one of a circle or a loop, which the rules for a
    // run that must bend (against a straight stroke's staircase) leave alone.
    Outcome Check(const Pt *pts, int count, const FittedArc &arc, double chord, bool whole = false) const {
        const double tol = p_.tolerance;
        for (int k = 0; k + 1 < count; ++k)
            if (!(MaxSegmentDistance(arc, pts[k], pts[k + 1]) <= tol))
                return Outcome::Misfit;
        if (!(arc.r <= p_.maxRadiusPerChord * chord))
            return Outcome::TooStraight;
        if (!(arc.r >= p_.minRadiusPerTolerance * tol))
            return Outcome::Refused;
        // A run must bend: a straight stroke's staircase wanders up to a
        // tolerance either way, and a scan's rough edge further, so a shallow
        // arc with a sagitta of up to twice the tolerance fits them too.
        if (!whole && !(Sagitta(arc) >= kMinSagittaPerTolerance * tol))
            return Outcome::Refused;
        return Outcome::Fits;
    }


    // Over the vertices and the segment middles of the run: the sum of
    // squared distances from the arc's circle against the least one from
    // two lines, each fitted to one side of a corner vertex by total least
    // squares (the corner on both sides).
    static bool CornerFitsAsWell(const Pt *pts, int count, const FittedArc &arc) {
        if (count < 4)
            return false;
        thread_local std::vector<Moments> upTo; // upTo[k]: the points before vertex k
        upTo.assign(static_cast<std::size_t>(count) + 1, Moments{});
        double arcResidual = 0;
        for (int k = 0; k < count; ++k) {
            Moments s = upTo[static_cast<std::size_t>(k)];
            const Pt points[2] = {pts[k], k + 1 < count ? Pt{(pts[k].x + pts[k + 1].x) / 2, (pts[k].y + pts[k + 1].y) / 2}
                                                        : pts[k]};
            for (int e = 0; e < (k + 1 < count ? 2 : 1); ++e) {
                const double d = Len(points[e].x - arc.cx, points[e].y - arc.cy) - arc.r;
                arcResidual += d * d;
                s.Add(points[e]);
            }
            upTo[static_cast<std::size_t>(k) + 1] = s;
        }
        const Moments &all = upTo[static_cast<std::size_t>(count)];
        for (int corner = 1; corner + 1 < count; ++corner) {
            Moments first = upTo[static_cast<std::size_t>(corner)];
            first.Add(pts[corner]);
            const Moments second = all.Minus(upTo[static_cast<std::size_t>(corner)]);
            if (first.LineResidual() + second.LineResidual() <= arcResidual)
                return true;
        }
        return false;
    }

    FittedArcParameters p_;
};

// ---------------------------------------------------------------------------
// Crossings: every segment of the drawing in a grid, and the arcs made so far.

struct SegmentRef {
    int poly;
    int k; // the segment from vertex k to the next
};

struct ArcItem {
    FittedArc arc;
    int poly;
    bool gone = false; // taken back (Restore)
};

class CrossingIndex {
  public:
    explicit CrossingIndex(const PolygonList &polys, int count, double tol) : tol_(tol) {
        double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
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
        a_.resize(segments);
        b_.resize(segments);
        ref_.resize(segments);
        removed_.assign(segments, 0);
        for (int pi = 0; pi < count; ++pi) {
            const tpoly &poly = polys.polys[pi];
            const int n = VertexCount(poly);
            for (int k = 0; k < SegmentCount(poly, n); ++k) {
                const std::int64_t id = base_[pi] + k;
                a_[id] = {poly.ps[k].x, poly.ps[k].y};
                b_[id] = {poly.ps[(k + 1) % n].x, poly.ps[(k + 1) % n].y};
                ref_[id] = {pi, k};
            }
        }
        if (segments == 0 || !std::isfinite(minx) || !std::isfinite(maxx))
            return;
        ox_ = minx;
        oy_ = miny;
        const double w = std::max(maxx - minx, 1e-300), h = std::max(maxy - miny, 1e-300);
        cell_ = std::max(std::sqrt(w * h / static_cast<double>(segments)) * 2, tol * 4);
        gx_ = static_cast<int>(std::min(4096.0, std::floor(w / cell_) + 1));
        gy_ = static_cast<int>(std::min(4096.0, std::floor(h / cell_) + 1));
        cell_ = std::max(cell_, std::max(w / (gx_ - 0.5), h / (gy_ - 0.5)));
        start_.assign(static_cast<std::size_t>(gx_) * gy_ + 1, 0);
        for (std::int64_t id = 0; id < segments; ++id)
            ForCells(Box(a_[id], b_[id]), [&](std::size_t c) { ++start_[c + 1]; });
        for (std::size_t c = 1; c < start_.size(); ++c)
            start_[c] += start_[c - 1];
        items_.resize(start_.back());
        std::vector<std::int64_t> fill(start_.begin(), start_.end() - 1);
        for (std::int64_t id = 0; id < segments; ++id)
            ForCells(Box(a_[id], b_[id]), [&](std::size_t c) { items_[fill[c]++] = id; });
        ready_ = true;
    }

    static int VertexCount(const tpoly &poly) {
        return static_cast<int>(std::min<std::int64_t>(std::max(poly.anzp, 0), poly.ps.size()));
    }
    static int SegmentCount(const tpoly &poly, int n) { return n < 2 ? 0 : (poly.isclosed ? n : n - 1); }

    // Whether the arcs, which replace the segments first .. first + count - 1
    // (cyclic on a closed polyline of n vertices) of polyline poly, touch any
    // other line of the drawing; contacts at the run's own end points with
    // lines of the same polyline are the joints the run had already.
    bool Crosses(const FittedArc *arcs, int arcCount, int poly, int first, int count, int n, bool wholePoly = false) {
        if (!ready_)
            return false;
        const Pt ends[2] = {{arcs[0].ax, arcs[0].ay}, {arcs[arcCount - 1].bx, arcs[arcCount - 1].by}};
        for (int h = 0; h < arcCount; ++h) {
            const FittedArc &arc = arcs[h];
            bool hit = false;
            ++stamp_;
            if (stampOf_.size() < a_.size())
                stampOf_.assign(a_.size(), 0);
            ForCells(ArcBox(arc), [&](std::size_t c) {
                if (hit)
                    return;
                for (std::int64_t e = start_[c]; e < start_[c + 1]; ++e) {
                    const std::int64_t id = items_[e];
                    if (removed_[id] || stampOf_[id] == stamp_)
                        continue;
                    stampOf_[id] = stamp_;
                    const SegmentRef &r = ref_[id];
                    if (r.poly == poly && ((r.k - first) % n + n) % n < count)
                        continue; // replaced by the arcs
                    if (ArcMeetsSegment(arc, a_[id], b_[id], ends, r.poly == poly)) {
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
                    if (ArcMeetsArc(arc, item.arc, ends, item.poly == poly)) {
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

    // Takes back a Replace whose arcs were numbered from firstArc on.
    void Restore(int firstArc, int arcCount, int poly, int first, int count, int n) {
        if (!ready_)
            return;
        for (int s = 0; s < count; ++s)
            removed_[base_[poly] + (first + s) % n] = 0;
        for (int h = 0; h < arcCount; ++h)
            arcItems_[firstArc + h].gone = true;
    }

    // The number the next arc put in gets.
    int NextArc() const { return static_cast<int>(arcItems_.size()); }

    // Whether a line of the drawing passes within limit of vertex k of the
    // closed polyline poly (n vertices), leaving out the three segments
    // either side of it: the other side of a thin stroke, or a line beside
    // it. Lines taken out for arcs count as they were.
    bool NarrowAt(int poly, int k, int n, double limit) const {
        if (!ready_)
            return false;
        const Pt p = a_[base_[poly] + k];
        bool near = false;
        ForCells({p.x - limit, p.y - limit, p.x + limit, p.y + limit}, [&](std::size_t c) {
            for (std::int64_t e = start_[c]; e < start_[c + 1] && !near; ++e) {
                const std::int64_t id = items_[e];
                const SegmentRef &r = ref_[id];
                if (r.poly == poly && (((r.k - (k - 3)) % n) + n) % n < 6)
                    continue;
                near = SegmentDistance(p, a_[id], b_[id]) < limit;
            }
        });
        return near;
    }

    void Replace(const FittedArc *arcs, int arcCount, int poly, int first, int count, int n) {
        if (!ready_)
            return;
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

  private:
    struct Bounds {
        double x0, y0, x1, y1;
    };
    static Bounds Box(Pt a, Pt b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    static Bounds ArcBox(const FittedArc &arc) {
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
    template <class F> void ForCells(const Bounds &box, F f) const {
        const double m = tol_ * 0.01;
        const int x0 = std::clamp(static_cast<int>(std::floor((box.x0 - m - ox_) / cell_)), 0, gx_ - 1);
        const int x1 = std::clamp(static_cast<int>(std::floor((box.x1 + m - ox_) / cell_)), 0, gx_ - 1);
        const int y0 = std::clamp(static_cast<int>(std::floor((box.y0 - m - oy_) / cell_)), 0, gy_ - 1);
        const int y1 = std::clamp(static_cast<int>(std::floor((box.y1 + m - oy_) / cell_)), 0, gy_ - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                f(static_cast<std::size_t>(y) * gx_ + x);
    }

    bool Ignored(Pt p, const Pt *ends, bool samePoly) const {
        if (!samePoly)
            return false;
        const double eps = tol_ * 1e-3;
        return Len(p.x - ends[0].x, p.y - ends[0].y) <= eps ||
               Len(p.x - ends[1].x, p.y - ends[1].y) <= eps;
    }

    bool OnArc(const FittedArc &arc, Pt p) const {
        return InSweep(arc, std::atan2(p.y - arc.cy, p.x - arc.cx), tol_ * 1e-6 / arc.r);
    }

    bool ArcMeetsSegment(const FittedArc &arc, Pt p, Pt q, const Pt *ends, bool samePoly) const {
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double a = dx * dx + dy * dy;
        const double fx = p.x - arc.cx, fy = p.y - arc.cy;
        if (!(a > 0)) {
            const Pt x = p;
            return std::fabs(Len(fx, fy) - arc.r) <= tol_ * 1e-6 && OnArc(arc, x) &&
                   !Ignored(x, ends, samePoly);
        }
        const double b = 2 * (fx * dx + fy * dy);
        const double c = fx * fx + fy * fy - arc.r * arc.r;
        double disc = b * b - 4 * a * c;
        double roots[2];
        int rootCount;
        if (disc < 0) {
            // Tangent within rounding: the nearest point of the line.
            const double t = -b / (2 * a);
            const Pt x{p.x + t * dx, p.y + t * dy};
            if (!(std::fabs(Len(x.x - arc.cx, x.y - arc.cy) - arc.r) <= tol_ * 1e-6))
                return false;
            roots[0] = t;
            rootCount = 1;
        } else {
            disc = std::sqrt(disc);
            roots[0] = (-b - disc) / (2 * a);
            roots[1] = (-b + disc) / (2 * a);
            rootCount = 2;
        }
        const double slack = tol_ * 1e-6 / std::sqrt(a);
        for (int k = 0; k < rootCount; ++k) {
            const double t = roots[k];
            if (t < -slack || t > 1 + slack)
                continue;
            const Pt x{p.x + std::clamp(t, 0.0, 1.0) * dx, p.y + std::clamp(t, 0.0, 1.0) * dy};
            if (OnArc(arc, x) && !Ignored(x, ends, samePoly))
                return true;
        }
        return false;
    }

    bool ArcMeetsArc(const FittedArc &u, const FittedArc &v, const Pt *ends, bool samePoly) const {
        const double dx = v.cx - u.cx, dy = v.cy - u.cy;
        const double d = Len(dx, dy);
        const double eps = tol_ * 1e-6;
        if (d <= eps) {
            if (std::fabs(u.r - v.r) > eps)
                return false;
            // One circle: the arcs meet where their sweeps overlap.
            for (const auto &[one, other] : {std::pair{&u, &v}, std::pair{&v, &u}}) {
                const double mid = one->start + one->extent / 2;
                const Pt m{one->cx + one->r * std::cos(mid), one->cy + one->r * std::sin(mid)};
                if (OnArc(*other, m))
                    return true;
                for (Pt e : {Pt{one->ax, one->ay}, Pt{one->bx, one->by}})
                    if (OnArc(*other, e) && !Ignored(e, ends, samePoly))
                        return true;
            }
            return false;
        }
        if (d > u.r + v.r + eps || d < std::fabs(u.r - v.r) - eps)
            return false;
        const double a = (d * d + u.r * u.r - v.r * v.r) / (2 * d);
        const double h = std::sqrt(std::max(0.0, u.r * u.r - a * a));
        const double ex = dx / d, ey = dy / d;
        for (double s : {-1.0, 1.0}) {
            const Pt x{u.cx + a * ex - s * h * ey, u.cy + a * ey + s * h * ex};
            if (OnArc(u, x) && OnArc(v, x) && !Ignored(x, ends, samePoly))
                return true;
        }
        return false;
    }

    double tol_;
    bool ready_ = false;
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

// The outcomes of the runs tried on one polyline, by key (first vertex and
// length): open addressing, no allocation per run.
class RunMemo {
  public:
    void Release() {
        std::vector<std::uint64_t>().swap(keys_);
        std::vector<int>().swap(values_);
        used_ = 0;
    }
    void Reset(int vertices) {
        std::size_t capacity = 64;
        while (capacity < 8 * static_cast<std::size_t>(vertices))
            capacity *= 2;
        keys_.assign(capacity, kEmpty);
        values_.resize(capacity);
        used_ = 0;
    }
    const int *Find(std::uint64_t key) const {
        if (keys_.empty())
            return nullptr;
        for (std::size_t at = Slot(key);; at = (at + 1) & (keys_.size() - 1)) {
            if (keys_[at] == key)
                return &values_[at];
            if (keys_[at] == kEmpty)
                return nullptr;
        }
    }
    void Put(std::uint64_t key, int value) {
        if (2 * (used_ + 1) > keys_.size()) {
            std::vector<std::uint64_t> keys = std::move(keys_);
            std::vector<int> values = std::move(values_);
            keys_.assign(std::max<std::size_t>(64, 2 * keys.size()), kEmpty);
            values_.resize(keys_.size());
            used_ = 0;
            for (std::size_t k = 0; k < keys.size(); ++k)
                if (keys[k] != kEmpty)
                    Put(keys[k], values[k]);
        }
        std::size_t at = Slot(key);
        while (keys_[at] != kEmpty && keys_[at] != key)
            at = (at + 1) & (keys_.size() - 1);
        used_ += keys_[at] == kEmpty;
        keys_[at] = key;
        values_[at] = value;
    }

  private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::size_t Slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (keys_.size() - 1);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<int> values_;
    std::size_t used_ = 0;
};

// The turn at vertex k of a closed polyline, 0 .. pi.
double TurnAt(const Tmypoi *p, int n, int k) {
    const Tmypoi &a = p[(k + n - 1) % n], &b = p[k], &c = p[(k + 1) % n];
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    return std::fabs(std::atan2(Cross(ux, uy, vx, vy), ux * vx + uy * vy));
}

// Whether a closed polyline is on average narrower than minWidthPerTolerance
// tolerances (its width: twice its area over its perimeter): a sliver of paper between
// two strokes, or a hairline. Moving its sides by up to the tolerance would
// change it out of all proportion.
bool Thin(const Tmypoi *p, int n, double tol, double minWidthPerTolerance) {
    double area = 0, perimeter = 0;
    for (int k = 0; k < n; ++k) {
        const Tmypoi &a = p[k], &b = p[(k + 1) % n];
        area += Cross(a.x - p[0].x, a.y - p[0].y, b.x - p[0].x, b.y - p[0].y);
        perimeter += Len(b.x - a.x, b.y - a.y);
    }
    return std::fabs(area) < minWidthPerTolerance * tol * perimeter; // area is twice the area here
}

// Polylines worked on together (what the cores prepare before the arcs of
// those polylines are put in), and the fewest for which more cores help.
constexpr int kBlock = 4096;
constexpr int kPolylinesForCores = 512;

// The cores to work on, at most 8.
int Cores() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

// Calls work(pi, worker) once for every pi in from .. to - 1, on workers
// threads (worker 0 .. workers - 1, this thread being 0). An exception in
// any of them is thrown here once all have stopped.
template <class Work> void OnCores(int from, int to, int workers, Work work) {
    std::atomic<int> next{from};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&](int worker) {
        try {
            for (int pi; (pi = next.fetch_add(16)) < to;)
                for (int k = pi; k < std::min(to, pi + 16); ++k)
                    work(k, worker);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
            next = to; // the others stop too
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int w = 1; w < workers && to - from > 16 * w; ++w)
            threads.emplace_back(run, w);
    } catch (...) {
        // No thread to be had: the ones started and this one do the work.
    }
    run(0);
    for (std::thread &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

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

FittedArcCounts MarkFittedArcs(PolygonList &polys, const FittedArcParameters &params) {
    FittedArcCounts counts;
    const int count = static_cast<int>(std::min<std::int64_t>(std::max(polys.anzpoly, 0), polys.polys.size()));
    for (int pi = 0; pi < count; ++pi) {
        tpoly &poly = polys.polys[pi];
        const int n = CrossingIndex::VertexCount(poly);
        for (int v = 0; v < n; ++v)
            poly.ps[v].delit = false;
    }
    if (!(params.tolerance > 0) || !std::isfinite(params.tolerance))
        return counts;
    CrossingIndex index(polys, count, params.tolerance);
    const RunFitter fitter(params);
    // What reads only a polyline and the drawing as traced (whether a closed
    // polyline is a circle; where the search on a closed one starts, found
    // by dry passes; its narrow vertices; the runs of the whole search) is
    // done on all cores at once, a block of polylines at a time; what puts
    // arcs in follows polyline by polyline in their order, since each is
    // tested for crossings with the arcs put in before, and where one would
    // cross, the search goes on from there as it puts arcs in. Each
    // polyline's outcome is the same whichever core works on it.
    const int workers = count < kPolylinesForCores ? 1 : params.cores > 0 ? std::min(params.cores, 64) : Cores();
    struct Scratch {
        std::vector<Pt> q, ring;
        std::vector<std::pair<int, Candidate>> passed;
        std::vector<int> nextNarrow;
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(workers));
    // Closed polylines that are circles first, all together: the two edges
    // of a thin ring lie closer than the tolerance, and each one's arcs would
    // cross the other's segments but not its arcs. Every circle is put in,
    // then each is tested against all the others as arcs; those that cross
    // are taken back until none does.
    struct Circle {
        int poly, start, firstArc;
        Candidate c;
        bool in = true;
    };
    std::vector<Circle> circles, block;
    std::vector<std::uint8_t> isCircle(count, 0);
    // Closed polylines too thin for arcs (Thin), for both searches.
    std::vector<std::uint8_t> thin(count, 0);
    for (int from = 0; from < count; from += kBlock) {
        const int to = std::min(count, from + kBlock);
        block.assign(static_cast<std::size_t>(to - from), Circle{});
        OnCores(from, to, workers, [&](int pi, int w) {
            const tpoly &poly = polys.polys[pi];
            const int n = CrossingIndex::VertexCount(poly);
            Circle &circle = block[static_cast<std::size_t>(pi - from)];
            circle.start = -1;
            if (!poly.isclosed || n < 3)
                return;
            thin[pi] = Thin(poly.ps.data(), n, params.tolerance, params.minWidthPerTolerance);
            if (thin[pi])
                return;
            Scratch &sc = scratch[static_cast<std::size_t>(w)];
            sc.q.resize(n + 1);
            for (int k = 0; k <= n; ++k)
                sc.q[k] = {poly.ps[k % n].x, poly.ps[k % n].y};
            circle.start = fitter.TryCircle(sc.q.data(), n, sc.ring, circle.c);
        });
        for (int pi = from; pi < to; ++pi) {
            Circle circle = block[static_cast<std::size_t>(pi - from)];
            if (circle.start < 0)
                continue;
            const int n = CrossingIndex::VertexCount(polys.polys[pi]);
            circle.poly = pi;
            circle.firstArc = index.NextArc();
            index.Replace(circle.c.arc, circle.c.arcs, pi, circle.start, n, n);
            circles.push_back(circle);
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (Circle &circle : circles) {
            if (!circle.in)
                continue;
            const int n = CrossingIndex::VertexCount(polys.polys[circle.poly]);
            if (index.Crosses(circle.c.arc, circle.c.arcs, circle.poly, circle.start, n, n, true)) {
                index.Restore(circle.firstArc, circle.c.arcs, circle.poly, circle.start, n, n);
                circle.in = false;
                changed = true;
                ++counts.refusedCrossing;
            }
        }
    }
    for (const Circle &circle : circles) {
        if (!circle.in)
            continue;
        tpoly &poly = polys.polys[circle.poly];
        const int n = CrossingIndex::VertexCount(poly);
        for (int k = 0; k < n; ++k)
            poly.ps[k].delit = true;
        for (int h = 0; h < circle.c.arcs; ++h) {
            Tmypoi &v = poly.ps[(circle.start + circle.c.at[h]) % n];
            v.delit = false;
            v.writebulge = true;
            v.bulge = circle.c.arc[h].Bulge();
        }
        counts.arcs += circle.c.arcs;
        ++counts.circles;
        isCircle[circle.poly] = 1;
    }

    // The greedy search on every other polyline, from its start vertex s.
    // A run the search makes: the search stood at i, the last run having
    // ended at previous, and put in arcs over b .. j (in the walk from s),
    // arc h from vertex b + at[h] to b + at[h + 1]; the arcs are kept apart
    // (most runs have one of up to four).
    struct Planned {
        int i, previous, b, j;
        int arcs, at[5], firstArc;
    };
    struct Plan {
        bool skip = true;
        int s = 0;
        int narrowVertices = 0;
        std::vector<std::uint8_t> narrow;
        RunMemo tried; // outcome -1 - o, or the index in fitted of the candidate that fits
        std::vector<Candidate> fitted;
        std::vector<Planned> planned; // the runs of the whole search, no crossings tested
        std::vector<FittedArc> plannedArcs;
    };
    // The passes of the search over a polyline. Start and Whole are dry:
    // they neither mark nor test crossings (nor touch anything but plan and
    // sc), and run on all cores. Start stops after two runs (where a closed
    // polyline's search starts); Whole records every run in plan.planned,
    // the runs that Mark makes unless one of them would cross a line. Mark
    // puts arcs in and tests crossings.
    enum class Pass { Start, Whole, Mark };
    // Puts the arcs c over b .. j of polyline pi (in the walk from s) in.
    auto put = [&](int pi, int s, int b, int j, const Candidate &c) {
        tpoly &poly = polys.polys[pi];
        const int n = CrossingIndex::VertexCount(poly);
        index.Replace(c.arc, c.arcs, pi, (s + b) % n, j - b, n);
        for (int v = b + 1; v < j; ++v)
            poly.ps[(s + v) % n].delit = true;
        for (int h = 0; h < c.arcs; ++h) {
            Tmypoi &v = poly.ps[(s + b + c.at[h]) % n];
            v.delit = false;
            v.writebulge = true;
            v.bulge = c.arc[h].Bulge();
        }
        counts.circles += c.arcs > 1;
        counts.arcs += c.arcs;
    };
    // One pass of the greedy search over polyline pi from vertex plan.s,
    // standing at i0 with the last run ended at previous0; the runs it
    // would make (b, j in the walk from s).
    auto walk = [&](int pi, Plan &plan, Scratch &sc, Pass pass, int i0 = 0, int previous0 = 0) {
        const bool dry = pass != Pass::Mark;
        std::vector<std::pair<int, int>> runs;
        tpoly &poly = polys.polys[pi];
        const int n = CrossingIndex::VertexCount(poly);
        Tmypoi *p = poly.ps.data();
        const bool cyclic = poly.isclosed && n >= 3;
        const int last = cyclic ? n : n - 1, s = plan.s;
        std::vector<Pt> &q = sc.q;
        q.resize(last + 1);
        for (int k = 0; k <= last; ++k)
            q[k] = {p[(s + k) % n].x, p[(s + k) % n].y};
        // The first narrow vertex at or after k of the walk (last + 1: none).
        sc.nextNarrow.assign(last + 2, last + 1);
        for (int k = last; k >= 0; --k)
            sc.nextNarrow[k] = plan.narrow[(s + k) % n] ? k : sc.nextNarrow[k + 1];
        std::vector<std::pair<int, Candidate>> &passed = sc.passed;
        // An accepted run i .. j often stops a few vertices short of where
        // its edge goes on: the growth began past the vertices before it,
        // too few or too rough to fit alone (a stroke's square end, the
        // staircase where an edge runs nearly along the pixels), and may
        // have passed over those after it in a long step. The vertices
        // either side that still lie near its circle (within kWidenSlack
        // tolerances), back to where the last run ended (from) and on to
        // where runs from i end (to), are taken in, and the circle fitted
        // again to all of them, up to kWidenPasses times while it follows
        // them (StillRound). Then runs to the widest ends, to the ends
        // among the vertices taken in that lie nearest the circle (an arc
        // passes through its end vertices) and to the run's own are tried
        // refined, longest first, up to kWidenTries of them. The first that
        // fits and is accepted gives b .. e and its arcs; false when none.
        auto widen = [&](int from, int i, int j, int to, const Candidate &c, int &b, int &e, Candidate &wide) {
            if (c.arcs != 1)
                return false;
            FittedCircle circle{c.arc[0].cx, c.arc[0].cy, c.arc[0].r};
            auto near = [&](int k) { return OffCircle(q[k], circle) <= kWidenSlack * fitter.Tolerance(); };
            int lo = i, hi = j;
            for (int pass = 0; pass < kWidenPasses; ++pass) {
                const int lo0 = lo, hi0 = hi;
                while (lo > from && !plan.narrow[(s + lo - 1) % n] && near(lo - 1))
                    --lo;
                while (hi < to && near(hi + 1))
                    ++hi;
                if ((lo == lo0 && hi == hi0) || !fitter.StillRound(q.data() + lo, hi - lo + 1, circle))
                    break;
            }
            // Ends to try on either side: the widest, the run's own, and the
            // kWidenEnds between them that lie nearest the circle.
            thread_local std::vector<int> starts, stops;
            starts.assign({lo, i});
            NearestToCircle(q.data(), lo + 1, i - 1, circle, kWidenEnds, i, starts);
            stops.assign({hi, j});
            NearestToCircle(q.data(), j + 1, hi - 1, circle, kWidenEnds, j, stops);
            // Longest first.
            thread_local std::vector<std::pair<int, int>> tries;
            tries.clear();
            for (const int bb : starts)
                for (const int ee : stops)
                    if ((bb != i || ee != j) && std::find(tries.begin(), tries.end(), std::pair(bb, ee)) == tries.end())
                        tries.emplace_back(bb, ee);
            std::stable_sort(tries.begin(), tries.end(),
                             [](const auto &x, const auto &y) { return x.second - x.first > y.second - y.first; });
            for (std::size_t t = 0; t < std::min(tries.size(), kWidenTries); ++t) {
                const auto [bb, ee] = tries[t];
                Candidate w;
                if (fitter.Try(q.data() + bb, ee - bb + 1, w, true) == Outcome::Fits && fitter.Accepts(q.data() + bb, w)) {
                    b = bb;
                    e = ee;
                    wide = w;
                    return true;
                }
            }
            return false;
        };
        int i = i0, previous = previous0; // previous: where the last accepted run ended
        while (i + 3 <= last) {
            passed.clear();
            int straight = 0;
            if (i == 0) {
                // The whole polyline at once, with the search that the
                // growing runs leave out: a closed one or one that ends
                // where it starts is a circle (two arcs) when it fits.
                Candidate c;
                if (fitter.Try(q.data(), last + 1, c) == Outcome::Fits || (!cyclic && fitter.TryLoop(q.data(), last + 1, c)))
                    passed.emplace_back(last, c);
            }
            // Runs grow one vertex at a time while they are short; a run
            // that keeps fitting grows in steps that double (an arc of a
            // few hundred vertices would otherwise be fitted a few hundred
            // times), and the end is then found again vertex by vertex
            // between the last length that fitted and the first that did not.
            const int end = sc.nextNarrow[i] == i ? i : sc.nextNarrow[i + 1] - 1; // runs from i end by here
            int good = -1, bad = end + 1, step = 1;
            int fitted = -1; // the end of the longest run so far that fitted as an arc
            int round = -1;  // the end of the longest run past it that StillRound passed
            FittedCircle roundCircle; // the circle StillRound fitted to that run
            auto tryEnd = [&](int j) {
                // Both passes over a closed polyline try mostly the same
                // runs: each run's outcome is kept for the second.
                const std::uint64_t key =
                    static_cast<std::uint64_t>((s + i) % n) * static_cast<std::uint64_t>(n + 2) + (j - i + 1);
                if (const int *seen = cyclic ? plan.tried.Find(key) : nullptr) {
                    if (*seen >= 0) {
                        passed.emplace_back(j, plan.fitted[*seen]);
                        return Outcome::Fits;
                    }
                    return static_cast<Outcome>(-1 - *seen);
                }
                Candidate c;
                const Outcome o = fitter.Try(q.data() + i, j - i + 1, c, false);
                if (o == Outcome::Fits)
                    passed.emplace_back(j, c);
                if (cyclic) {
                    if (o == Outcome::Fits) {
                        plan.tried.Put(key, static_cast<int>(plan.fitted.size()));
                        plan.fitted.push_back(c);
                    } else {
                        plan.tried.Put(key, -1 - static_cast<int>(o));
                    }
                }
                return o;
            };
            for (int j = i + 3; j <= end;) {
                const Outcome o = tryEnd(j);
                if (o == Outcome::Misfit) {
                    // A run that still follows a circle misfits for its last
                    // vertex alone (StillRound): once a run has fitted as an
                    // arc, the growth goes on vertex by vertex, up to
                    // kRoundAhead vertices past it.
                    if (fitted >= 0 && j - fitted < kRoundAhead &&
                        fitter.StillRound(q.data() + i, j - i + 1, roundCircle)) {
                        round = j;
                        step = 1;
                        ++j;
                        continue;
                    }
                    bad = j;
                    break;
                }
                good = j;
                if (o == Outcome::Fits) {
                    fitted = j;
                    straight = 0;
                } else if (o == Outcome::TooStraight && ++straight >= 3) {
                    bad = j + 1; // a straight run only gets straighter
                    break;
                }
                if (j - i >= 16)
                    step *= 2;
                j += step;
            }
            if (good >= 0 && bad > good + 1 && bad <= end + 1 && straight < 3) {
                while (bad - good > 1) {
                    const int mid = good + (bad - good) / 2;
                    if (tryEnd(mid) == Outcome::Misfit)
                        bad = mid;
                    else
                        good = mid;
                }
            }
            // Runs still round past the last fit end where their refined arc fits.
            if (round > fitted) {
                Candidate c;
                const int j = fitter.RoundEnd(q.data() + i, fitted - i, round - i, roundCircle, c);
                if (j >= 0)
                    passed.emplace_back(i + j, c);
            }
            int accepted = -1;
            // Longest first; the whole circle, when it fits, is the longest.
            std::stable_sort(passed.begin(), passed.end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
            for (int t = static_cast<int>(passed.size()) - 1, tries = 0; t >= 0 && tries < 4; --t, ++tries) {
                const int narrowJ = passed[t].first;
                const Candidate &narrowC = passed[t].second;
                // The run widened, when it can be (widen accepts its arcs),
                // else as it grew, once its arcs are accepted.
                int b = i, j = narrowJ;
                Candidate wide;
                const bool widened = widen(previous, i, narrowJ, end, narrowC, b, j, wide);
                for (int form = widened ? 0 : 1; form < 2; ++form) {
                    if (form == 1) {
                        b = i;
                        j = narrowJ;
                        if (!fitter.Accepts(q.data() + i, narrowC))
                            break;
                        if (pass == Pass::Start && narrowJ == last && i == 0) {
                            runs.emplace_back(i, narrowJ); // a circle: no better start
                            return runs;
                        }
                    }
                    const Candidate &c = form == 0 ? wide : narrowC;
                    if (pass == Pass::Whole) {
                        Planned r{i, previous, b, j, c.arcs, {}, static_cast<int>(plan.plannedArcs.size())};
                        std::copy(c.at, c.at + c.arcs + 1, r.at);
                        plan.planned.push_back(r);
                        plan.plannedArcs.insert(plan.plannedArcs.end(), c.arc, c.arc + c.arcs);
                    }
                    if (!dry) {
                        if (index.Crosses(c.arc, c.arcs, pi, (s + b) % n, j - b, n)) {
                            ++counts.refusedCrossing;
                            continue;
                        }
                        put(pi, s, b, j, c);
                    }
                    runs.emplace_back(b, j);
                    accepted = j;
                    break;
                }
                if (accepted >= 0)
                    break;
            }
            // Where the second run starts is all that Start needs.
            if (pass == Pass::Start && runs.size() >= 2)
                return runs;
            if (accepted >= 0)
                previous = accepted;
            i = accepted >= 0 ? accepted : i + 1;
        }
        return runs;
    };
    // Whether polyline pi gets the search, and from where.
    auto prepare = [&](int pi, Plan &plan, Scratch &sc) {
        plan.skip = true;
        plan.narrowVertices = 0;
        if (isCircle[pi])
            return;
        const tpoly &poly = polys.polys[pi];
        const int n = CrossingIndex::VertexCount(poly);
        const Tmypoi *p = poly.ps.data();
        // A closed polyline is walked once round from its sharpest corner,
        // its first vertex repeated at the end.
        const bool cyclic = poly.isclosed && n >= 3;
        if (n < (cyclic ? 3 : 4))
            return;
        if (cyclic && thin[pi])
            return;
        int s = 0;
        if (cyclic) {
            double sharpest = -1;
            for (int k = 0; k < n; ++k) {
                const double t = TurnAt(p, n, k);
                if (t > sharpest) {
                    sharpest = t;
                    s = k;
                }
            }
            plan.tried.Reset(n);
        }
        plan.s = s;
        plan.fitted.clear();
        // The vertices of an outline along a stroke narrower than
        // minWidthPerTolerance tolerances (as Thin, locally): no arc starts,
        // ends or passes there, since it could move that side by half the
        // stroke. Midlines have no width; whole circles are tested apart.
        // They are found once a first dry pass without them finds a run
        // (they only take runs away, and most outlines have none).
        plan.narrow.assign(n, 0);
        if (cyclic) {
            // The start vertex of a closed polyline cuts whatever run passes
            // it: start where a run of a first pass begins that the start
            // did not cut.
            // No run in the first pass, none in the second: it would try the
            // same runs and differ only in leaving some out for crossings.
            if (walk(pi, plan, sc, Pass::Start).empty())
                return;
            for (int k = 0; k < n; ++k)
                if (index.NarrowAt(pi, k, n, params.minWidthPerTolerance * params.tolerance)) {
                    plan.narrow[k] = 1;
                    ++plan.narrowVertices;
                }
            const std::vector<std::pair<int, int>> runs = walk(pi, plan, sc, Pass::Start);
            if (runs.empty())
                return;
            const int from = runs[0].first > 0 ? runs[0].first : (runs.size() >= 2 ? runs[1].first : 0);
            plan.s = (s + from) % n;
        }
        // The whole search, here on all cores: what it puts in follows in
        // order, each run tested for crossings.
        plan.planned.clear();
        plan.plannedArcs.clear();
        walk(pi, plan, sc, Pass::Whole);
        // The outcomes kept for the passes are not needed to put the runs
        // in (and where one would cross, Mark finds them again).
        plan.tried.Release();
        std::vector<Candidate>().swap(plan.fitted);
        plan.skip = plan.planned.empty();
    };
    // The runs planned for polyline pi put in, in order, while none would
    // cross a line; from the first that would, the search goes on as Mark
    // (which tests it again, counts it and finds what else fits there).
    auto putPlanned = [&](int pi, Plan &plan, Scratch &sc) {
        const int n = CrossingIndex::VertexCount(polys.polys[pi]);
        for (const Planned &r : plan.planned) {
            Candidate c;
            c.arcs = r.arcs;
            std::copy(r.at, r.at + r.arcs + 1, c.at);
            std::copy(plan.plannedArcs.begin() + r.firstArc, plan.plannedArcs.begin() + r.firstArc + r.arcs, c.arc);
            if (index.Crosses(c.arc, c.arcs, pi, (plan.s + r.b) % n, r.j - r.b, n)) {
                walk(pi, plan, sc, Pass::Mark, r.i, r.previous);
                return;
            }
            put(pi, plan.s, r.b, r.j, c);
        }
    };
    std::vector<Plan> plans;
    for (int from = 0; from < count; from += kBlock) {
        const int to = std::min(count, from + kBlock);
        plans.resize(static_cast<std::size_t>(to - from));
        OnCores(from, to, workers,
                [&](int pi, int w) { prepare(pi, plans[static_cast<std::size_t>(pi - from)], scratch[static_cast<std::size_t>(w)]); });
        for (int pi = from; pi < to; ++pi) {
            Plan &plan = plans[static_cast<std::size_t>(pi - from)];
            counts.narrowVertices += plan.narrowVertices;
            if (!plan.skip)
                putPlanned(pi, plan, scratch[0]);
        }
    }
    return counts;
}

KreisBogenResult FitArcsInDxf(const std::string &fromname, const std::string &toname,
                              const FittedArcParameters &params, PolygonList &polys, FittedArcCounts *counts) {
    // The marks need the coordinates alone: the lines are taken from the
    // file again when it is written.
    return MarkArcsInDxf(
        fromname, toname, polys,
        [&](PolygonList &p) {
            const FittedArcCounts made = MarkFittedArcs(p, params);
            if (counts != nullptr)
                *counts = made;
        },
        false);
}

namespace {

// A pixel's place on one axis of frame, when coordinate v lies on the
// frame's pixel grid (within a millionth of a pixel: the file keeps 15
// significant digits).
bool PixelOf(double v, double unitsPerPixel, double offset, double &pixel) {
    const double exact = v / unitsPerPixel - offset;
    pixel = std::nearbyint(exact);
    return std::isfinite(exact) && std::fabs(exact - pixel) <= 1e-6 && std::fabs(pixel) < 1e12;
}

// v as the plain file writes it and the reader reads it back.
double AsWritten(double v) {
    char text[kGeneralNumberMaxLength];
    double read = v;
    ParseDxfNumber(std::string_view(text, FormatGeneralTo(text, v)), read);
    return read;
}

// Moves every vertex of polys to where the plain file has it; false, with
// polys unchanged, when a vertex is not on the frame's grid.
bool ToPlainFile(PolygonList &polys, const DxfPixelFrame &frame) {
    std::vector<Pt> moved;
    for (std::int32_t k = 0; k < polys.anzpoly; ++k) {
        const tpoly &poly = polys.polys[static_cast<std::size_t>(k)];
        for (std::int32_t i = 0; i < poly.anzp; ++i) {
            const Tmypoi &v = poly.ps[static_cast<std::size_t>(i)];
            Pt pixel{};
            if (!PixelOf(v.x, frame.unitsPerPixelX, frame.offsetX, pixel.x) ||
                !PixelOf(v.y, frame.unitsPerPixelY, frame.offsetY, pixel.y))
                return false;
            moved.push_back({AsWritten(pixel.x * frame.plainUnitsPerPixel), AsWritten(pixel.y * frame.plainUnitsPerPixel)});
        }
    }
    std::size_t next = 0;
    for (std::int32_t k = 0; k < polys.anzpoly; ++k) {
        tpoly &poly = polys.polys[static_cast<std::size_t>(k)];
        for (std::int32_t i = 0; i < poly.anzp; ++i, ++next) {
            poly.ps[static_cast<std::size_t>(i)].x = moved[next].x;
            poly.ps[static_cast<std::size_t>(i)].y = moved[next].y;
        }
    }
    return true;
}

} // namespace

KreisBogenResult FitArcsInDxf(const std::string &fromname, const std::string &toname, double tolerancePixels,
                              const DxfPixelFrame &frame, const FittedArcParameters &params, PolygonList &polys,
                              FittedArcCounts *counts) {
    return MarkArcsInDxf(
        fromname, toname, polys,
        [&](PolygonList &p) {
            FittedArcParameters fit = params;
            const bool square = frame.unitsPerPixelX == frame.unitsPerPixelY && frame.plainUnitsPerPixel > 0;
            // The file's coordinates are written again from the file itself:
            // moving the records' vertices changes only where the fit sees them.
            if (square && ToPlainFile(p, frame))
                fit.tolerance = tolerancePixels * frame.plainUnitsPerPixel;
            else
                fit.tolerance = tolerancePixels * std::min(std::fabs(frame.unitsPerPixelX), std::fabs(frame.unitsPerPixelY));
            const FittedArcCounts made = MarkFittedArcs(p, fit);
            if (counts != nullptr)
                *counts = made;
        },
        false);
}
