// The straightforward arc marking, kept as the reference that MarkArcs must
// match bit for bit: every candidate run is tested by searching, for each of
// its sample points, the arc samples from the first one on until one lies
// closer than the tolerance, and then, for each arc sample, the segments of
// the run until one lies closer than the tolerance. Costs up to (j - i) x
// (lineSamples + 1) x (arcSamples + 1) distances, each with a cosine and a
// sine, per candidate.
// Also included by bench/ArcBench.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "dxf/ArcRecognition.h"
#include "dxf/DxfPolys.h"

namespace plain {

inline bool RunCovered(const Tmypoi *p, int i, int j, const ArcFit &fit, double tol, int nArc, int nLine) {
    const double a1 = fit.arcwinkel1;
    // Counter-clockwise from a1: through +pi when the end angle is smaller.
    const double a2 = fit.arcwinkel2 < a1 ? fit.arcwinkel2 + 2 * std::numbers::pi : fit.arcwinkel2;
    for (int k = i; k <= j - 1; ++k) {
        for (int t = 0; t <= nLine; ++t) {
            const double px = p[k].x + (p[k + 1].x - p[k].x) / nLine * t;
            const double py = p[k].y + (p[k + 1].y - p[k].y) / nLine * t;
            bool covered = false;
            for (int u = 0; u <= nArc && !covered; ++u) {
                const double w = a1 + u * (a2 - a1) / nArc;
                const double qx = fit.arcmx + fit.arcradius * std::cos(w);
                const double qy = fit.arcmy + fit.arcradius * std::sin(w);
                const double dx = px - qx;
                const double dy = py - qy;
                covered = std::sqrt(dx * dx + dy * dy) < tol;
            }
            if (!covered)
                return false;
        }
    }
    return true;
}

inline double SegmentDistance(double qx, double qy, const Tmypoi &a, const Tmypoi &b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((qx - a.x) * dx + (qy - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = qx - a.x - t * dx, ey = qy - a.y - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

// Every arc sample lies closer than tol to one of the segments i .. j - 1.
inline bool ArcNearRun(const Tmypoi *p, int i, int j, const ArcFit &fit, double tol, int nArc) {
    const double a1 = fit.arcwinkel1;
    const double a2 = fit.arcwinkel2 < a1 ? fit.arcwinkel2 + 2 * std::numbers::pi : fit.arcwinkel2;
    for (int u = 0; u <= nArc; ++u) {
        const double w = a1 + u * (a2 - a1) / nArc;
        const double qx = fit.arcmx + fit.arcradius * std::cos(w);
        const double qy = fit.arcmy + fit.arcradius * std::sin(w);
        bool covered = false;
        for (int k = i; k <= j - 1 && !covered; ++k)
            covered = SegmentDistance(qx, qy, p[k], p[k + 1]) < tol;
        if (!covered)
            return false;
    }
    return true;
}

inline void MarkArcs(PolygonList &polys, const ArcParameters &params, ArcFit &fit) {
    const int nArc = params.arcSamples;
    const int nLine = params.lineSamples;
    const int count = std::min<std::int64_t>(std::max(polys.anzpoly, 0), polys.polys.size());
    for (int pi = 0; pi < count; ++pi) {
        tpoly &poly = polys.polys[pi];
        const int n = std::min<std::int64_t>(std::max(poly.anzp, 0), poly.ps.size());
        Tmypoi *p = poly.ps.data();
        for (int v = 0; v < n; ++v)
            p[v].delit = false;
        int i = 0;
        do {
            int j = i + 3;
            bool ok = true;
            while (ok && j <= n - 1) {
                const int m = i + (j - i) / 2;
                if (!ArcThrough3Points(fit, p[i].x, p[i].y, p[m].x, p[m].y, p[j].x, p[j].y) || fit.bulge == 0)
                    ok = false;
                else
                    ok = nArc >= 1 && nLine >= 1 && RunCovered(p, i, j, fit, params.tolerance, nArc, nLine) &&
                         ArcNearRun(p, i, j, fit, params.tolerance, nArc);
                if (ok)
                    j = j + 1;
            }
            if (j > n - 1)
                j = n - 1;
            if (!ok)
                j = j - 1;
            if (j < i + 3) {
                i = i + 1;
            } else if (!ArcThrough3Points(fit, p[i].x, p[i].y, p[i + (j - i) / 2].x, p[i + (j - i) / 2].y,
                                          p[j].x, p[j].y)) {
                i = i + 1;
            } else {
                for (int v = i + 1; v <= j - 1; ++v)
                    p[v].delit = true;
                p[i].writebulge = true;
                p[i].bulge = fit.bulge;
                i = j;
            }
        } while (i + 3 <= n - 1);
    }
}

} // namespace plain
