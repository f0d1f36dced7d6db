#include "dxf/fitting/CircleFit.h"

#include <vector>

namespace arcfit {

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

namespace {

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

} // namespace

bool CircleFit(const Pt *pts, int count, double &cx, double &cy, double &r, double tol) {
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

bool FitCircle(const Pt *pts, int count, double &cx, double &cy, double &r, double tol) {
    return KasaFit(pts, count, cx, cy) && CircleFit(pts, count, cx, cy, r, tol);
}

bool FitArc(const Pt *pts, int count, bool clockwise, double tol, FittedArc &arc, bool geometric) {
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
        geometric ? FitMiddle(a, b, fitPoints.data(), static_cast<int>(fitPoints.size()), mu0, tol * 1e-2)
                  : mu0;
    const double t = (mu * mu - h2) / (2 * mu);
    if (!std::isfinite(t))
        return false;
    arc = MakeArc((a.x + b.x) / 2 + t * nx, (a.y + b.y) / 2 + t * ny, a, b, clockwise);
    if (!std::isfinite(arc.r) || !(arc.r > 0))
        return false;
    return true;
}

FittedArc ArcWithBulge(Pt a, Pt b, double beta, bool clockwise) {
    const double dx = b.x - a.x, dy = b.y - a.y, len = Len(dx, dy), h = len / 2;
    const double s = beta * h;
    const double r = (h * h + s * s) / (2 * s);
    // Towards the arc: left of a-b for a clockwise arc.
    const double side = clockwise ? 1 : -1;
    const double wx = -dy / len * side, wy = dx / len * side;
    return MakeArc((a.x + b.x) / 2 - wx * (r - s), (a.y + b.y) / 2 - wy * (r - s), a, b, clockwise);
}

} // namespace arcfit
