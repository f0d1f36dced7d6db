/*
 * Fits straight lines and circles to one or two runs of points taken as one. Both fits read moment
 * sums gathered in one pass about the first point, so the two runs are never joined into one
 * array. The line is the points' principal axis. The circle solves the least squares of x² + y² +
 * Dx + Ey + F by Cramer's rule, and Gauss-Newton steps can then refine it on the true distances.
 * The worst distance is measured last, over both runs.
 */
#include "recognize/CadFitting.h"

#include <cmath>

namespace {

// std::hypot guards against overflow, which pixel distances never near, at
// several times the cost.
double Distance(const CadPoint &p, const CadPoint &q) {
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
}

// Sums of the moments of points about an origin near them, which keeps the
// sums of squares and cubes exact enough for pictures of any size.
struct Moments {
    CadPoint origin;
    double n = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
    double xxx = 0, xyy = 0, xxy = 0, yyy = 0;

    void Add(std::span<const CadPoint> points) {
        for (const CadPoint &p : points) {
            const double u = p.x - origin.x, v = p.y - origin.y;
            n += 1;
            x += u;
            y += v;
            xx += u * u;
            yy += v * v;
            xy += u * v;
            xxx += u * u * u;
            xyy += u * v * v;
            xxy += u * u * v;
            yyy += v * v * v;
        }
    }
};

Moments MomentsOf(std::span<const CadPoint> a, std::span<const CadPoint> b) {
    Moments m;
    // With both runs empty the origin keeps its default and n stays zero, so either fit returns
    // not ok.
    if (!a.empty())
        m.origin = a.front();
    else if (!b.empty())
        m.origin = b.front();
    m.Add(a);
    m.Add(b);
    return m;
}

CadLineFit LineOfMoments(const Moments &m) {
    CadLineFit fit;
    if (m.n < 2)
        return fit;
    const double mx = m.x / m.n, my = m.y / m.n;
    // These are the points' covariances; half the angle of atan2(2cxy, cxx - cyy) is their
    // principal axis. For (0,0) and (2,2): cxx = cyy = cxy = 1 and the angle is π/4, so dx = dy ≈
    // 0.707.
    const double cxx = m.xx / m.n - mx * mx, cyy = m.yy / m.n - my * my, cxy = m.xy / m.n - mx * my;
    // When all the points lie on one spot there is no direction, so the fit stays not ok.
    if (cxx + cyy <= 1e-12)
        return fit;
    const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    fit.point = {m.origin.x + mx, m.origin.y + my};
    fit.dx = std::cos(angle);
    fit.dy = std::sin(angle);
    fit.ok = true;
    return fit;
}

// Solves the 3x3 system a * s = b by Cramer's rule; false when singular.
bool Solve3(const double a[3][3], const double b[3], double s[3]) {
    const auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    // A determinant near zero or not finite would make the quotients meaningless, so the caller
    // gets false.
    if (!std::isfinite(d) || std::fabs(d) < 1e-12)
        return false;
    for (int c = 0; c < 3; ++c) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                m[r][k] = k == c ? b[r] : a[r][k];
        s[c] = det(m) / d;
    }
    return true;
}

CadCircleFit CircleOfMoments(const Moments &m) {
    CadCircleFit fit;
    if (m.n < 3)
        return fit;
    // These are the normal equations of x² + y² + Dx + Ey + F = 0 over the shifted points, with s
    // = (D, E, F). Collinear points make them singular.
    const double a[3][3] = {{m.xx, m.xy, m.x}, {m.xy, m.yy, m.y}, {m.x, m.y, m.n}};
    const double b[3] = {-(m.xxx + m.xyy), -(m.xxy + m.yyy), -(m.xx + m.yy)};
    double s[3];
    if (!Solve3(a, b, s))
        return fit;
    // The centre is (-D/2, -E/2) and r² = cx² + cy² - F. For x² + y² - 25 = 0 that gives centre
    // (0, 0) and radius 5.
    const double cx = -s[0] / 2, cy = -s[1] / 2;
    const double r2 = cx * cx + cy * cy - s[2];
    if (!(r2 > 0) || !std::isfinite(r2))
        return fit;
    fit.centre = {m.origin.x + cx, m.origin.y + cy};
    fit.radius = std::sqrt(r2);
    fit.ok = true;
    return fit;
}

// Gauss-Newton steps on sum (|p - c| - r)^2.
void Refine(CadCircleFit &fit, std::span<const CadPoint> a, std::span<const CadPoint> b) {
    for (int step = 0; step < 4; ++step) {
        double h[3][3] = {}, g[3] = {};
        const auto add = [&](std::span<const CadPoint> points) {
            for (const CadPoint &p : points) {
                // The residual is |p - c| - r; its derivatives by (cx, cy, r) are -u/|u| and -1,
                // and H s = -g gives the step. A point on the centre has no derivative, so it is
                // skipped.
                const double ux = p.x - fit.centre.x, uy = p.y - fit.centre.y;
                const double d = std::sqrt(ux * ux + uy * uy);
                if (d < 1e-9)
                    continue;
                const double j[3] = {-ux / d, -uy / d, -1};
                const double res = d - fit.radius;
                for (int r = 0; r < 3; ++r) {
                    g[r] += j[r] * res;
                    for (int c = 0; c < 3; ++c)
                        h[r][c] += j[r] * j[c];
                }
            }
        };
        add(a);
        add(b);
        const double minus[3] = {-g[0], -g[1], -g[2]};
        double s[3];
        if (!Solve3(h, minus, s))
            return;
        fit.centre.x += s[0];
        fit.centre.y += s[1];
        fit.radius += s[2];
        // There are at most four steps, and the loop stops sooner once a step moves less than 1e-6
        // in all.
        if (std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2]) < 1e-6)
            return;
    }
}

double WorstCircleDistance(std::span<const CadPoint> points, const CadCircleFit &fit) {
    double worst = 0;
    for (const CadPoint &p : points)
        worst = std::max(worst, std::fabs(Distance(p, fit.centre) - fit.radius));
    return worst;
}

} // namespace

double WorstLineDistance(std::span<const CadPoint> points, CadPoint p, double dx, double dy, double limit) {
    double worst = 0;
    for (const CadPoint &q : points) {
        // The cross product with the unit direction gives the perpendicular distance: from p = (0,
        // 0) along (1, 0), the point q = (3, 2) lies |3·0 - 2·1| = 2 away.
        const double d = std::fabs((q.x - p.x) * dy - (q.y - p.y) * dx);
        if (d > worst) {
            worst = d;
            if (worst > limit)
                return worst;
        }
    }
    return worst;
}

CadLineFit FitLine(std::span<const CadPoint> points) { return FitLine(points, {}); }

CadLineFit FitLine(std::span<const CadPoint> a, std::span<const CadPoint> b) {
    CadLineFit fit = LineOfMoments(MomentsOf(a, b));
    if (fit.ok) {
        // An infinite limit never stops early, so worst covers every point.
        const double inf = HUGE_VAL;
        fit.worst = std::max(WorstLineDistance(a, fit.point, fit.dx, fit.dy, inf),
                             WorstLineDistance(b, fit.point, fit.dx, fit.dy, inf));
    }
    return fit;
}

CadCircleFit FitCircle(std::span<const CadPoint> points, bool refine) { return FitCircle(points, {}, refine); }

CadCircleFit FitCircle(std::span<const CadPoint> a, std::span<const CadPoint> b, bool refine) {
    CadCircleFit fit = CircleOfMoments(MomentsOf(a, b));
    if (!fit.ok)
        return fit;
    if (refine)
        Refine(fit, a, b);
    // Gauss-Newton steps can leave the radius at zero, negative or non-finite, which no circle
    // has, so the fit is refused.
    if (!(fit.radius > 0) || !std::isfinite(fit.radius)) {
        fit.ok = false;
        return fit;
    }
    fit.worst = std::max(WorstCircleDistance(a, fit), WorstCircleDistance(b, fit));
    return fit;
}
