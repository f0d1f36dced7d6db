#include "dxf/ArcRecognition.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dxf/BulgeWriter.h"
#include "dxf/DxfReader.h"
#include "recognize/StopQuestion.h"

bool ArcThrough3Points(ArcFit &fit, double x1, double y1, double x2, double y2, double x3, double y3) {
    const double d = x1 * y2 + x2 * y3 + x3 * y1 - x1 * y3 - x2 * y1 - x3 * y2;
    if (std::fabs(d) <= 1e-8) {
        fit.arcwinkel1 = 0;
        fit.arcwinkel2 = 0;
        fit.bulge = 0;
        fit.arcradius = 0;
        return false;
    }
    const double s1 = x1 * x1 + y1 * y1;
    const double s2 = x2 * x2 + y2 * y2;
    const double s3 = x3 * x3 + y3 * y3;
    fit.arcmx = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) * 0.5 / d;
    fit.arcmy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) * 0.5 / d;
    const double r = std::sqrt((x1 - fit.arcmx) * (x1 - fit.arcmx) + (y1 - fit.arcmy) * (y1 - fit.arcmy));
    const double a1 = AngleAtCentre(fit, x1, y1);
    const double a3 = AngleAtCentre(fit, x3, y3);
    const double phi = -std::atan2(y2 - y1, x2 - x1);
    const double side = std::sin(phi) * (x3 - x1) + std::cos(phi) * (y3 - y1);
    double sign;
    if (side > 0) {
        fit.arcwinkel1 = a1;
        fit.arcwinkel2 = a3;
        sign = 1;
    } else {
        fit.arcwinkel1 = a3;
        fit.arcwinkel2 = a1;
        sign = -1;
    }
    const double c = std::sqrt((x1 - x3) * (x1 - x3) + (y1 - y3) * (y1 - y3));
    bool result;
    if (c / (2 * r) > 1) {
        fit.bulge = 0;
        result = false;
    } else {
        double sweep = fit.arcwinkel2 - fit.arcwinkel1;
        if (sweep < 0)
            sweep += 2 * std::numbers::pi;
        // The chord of an arc of more than half a circle is also the chord of
        // the smaller arc on the other side; only the sweep tells them apart.
        if (sweep > std::numbers::pi)
            fit.bulge = sign * std::tan(sweep / 4);
        else
            fit.bulge = sign * std::tan(std::asin(c / (2 * r)) / 2);
        result = true;
    }
    // Set on the rounding failure too: the fit keeps its radius either way.
    fit.arcradius = r;
    return result;
}

double AngleAtCentre(const ArcFit &fit, double x, double y) {
    return std::atan2(y - fit.arcmy, x - fit.arcmx);
}

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Decides for each sample point P of a run whether one of the arc samples Q(u)
// lies closer than the tolerance, with the same boolean as testing every u.
//
// The answer "covered" always comes from the exact predicate on some Q(u),
// computed with the very expressions of the full search. The answer "not
// covered" for the arc samples left out rests on two bounds for a point of the
// circle at angle w, with P at distance d and angle th from the centre:
//   |P - C(w)| >= |d - r|  and  |P - C(w)| >= 2 sqrt(d r) |sin((th - w) / 2)|.
// Both are applied with a margin (1e-10 of the magnitudes involved) that dwarfs
// the rounding of Q(u) and of the computed distance, some 1e-15 of the same
// magnitudes; whatever the bounds cannot settle falls back to testing every u.
class RunTester {
  public:
    RunTester(double tolerance, int arcSamples, int lineSamples)
        : tol_(tolerance), nArc_(arcSamples), nLine_(lineSamples), qx_(arcSamples + 1), qy_(arcSamples + 1),
          stamp_(arcSamples + 1, 0) {}

    // Whether the fit covers every sample point of the segments i .. j - 1.
    bool RunCovered(const Tmypoi *p, int i, int j, const ArcFit &fit) {
        if (!(tol_ > 0))
            return false; // no distance is below a tolerance of 0 or less
        mx_ = fit.arcmx;
        my_ = fit.arcmy;
        r_ = fit.arcradius;
        a1_ = fit.arcwinkel1;
        // The arc runs counter-clockwise: past +pi when it ends at a smaller angle.
        a2_ = fit.arcwinkel2 < fit.arcwinkel1 ? fit.arcwinkel2 + kTwoPi : fit.arcwinkel2;
        step_ = (a2_ - a1_) / nArc_;
        if (++generation_ == 0) { // after 2^32 fits: no stamp may pass for current
            std::fill(stamp_.begin(), stamp_.end(), 0);
            generation_ = 1;
        }
        uPrev_ = -1;
        // The segment just added is the one most likely to fail; the order
        // does not change the answer.
        if (!SegmentCovered(p[j - 1], p[j]))
            return false;
        for (int k = i; k < j - 1; ++k)
            if (!SegmentCovered(p[k], p[k + 1]))
                return false;
        return true;
    }

    // Whether every arc sample of the fit of the last RunCovered lies closer
    // than the tolerance to one of the segments i .. j - 1.
    //
    // "Covered" again always comes from the exact predicate, SegmentDistance
    // of a computed sample Q(u) and some segment. Samples are skipped only
    // where that predicate must hold: distance to a segment changes at most
    // as fast as the point moves, and Q(v) lies within r |w(v) - w(u)| of
    // Q(u), so once Q(u) is at d from a segment, the samples within
    // (tol - d - margin) / r of its angle are closer than tol to it too.
    bool ArcNearRun(const Tmypoi *p, int i, int j) {
        double scale = std::fabs(mx_) + std::fabs(my_) + r_ + tol_;
        for (int k = i; k <= j; ++k)
            scale = std::max(scale, std::fabs(p[k].x) + std::fabs(p[k].y) + std::fabs(mx_) + std::fabs(my_) +
                                        r_ + tol_);
        const double reach = r_ * std::fabs(step_); // at least the distance between neighbouring samples
        const bool canSkip = std::isfinite(scale) && std::isfinite(reach);
        const double inner = tol_ - scale * 1e-10;
        int near = i; // the segment that covered the last sample
        int u = 0;
        while (u <= nArc_) {
            Sample(u);
            const double qx = qx_[u], qy = qy_[u];
            double d = SegmentDistance(qx, qy, p[near], p[near + 1]);
            // Outward from the last covering segment: the samples walk along the run.
            for (int off = 1; !(d < tol_) && off < j - i; ++off) {
                if (near + off < j &&
                    (d = SegmentDistance(qx, qy, p[near + off], p[near + off + 1])) < tol_) {
                    near += off;
                    break;
                }
                if (near - off >= i &&
                    (d = SegmentDistance(qx, qy, p[near - off], p[near - off + 1])) < tol_) {
                    near -= off;
                    break;
                }
            }
            if (!(d < tol_))
                return false;
            if (!canSkip || !(inner - d > 0)) {
                ++u;
            } else if (!(reach > 0)) {
                return true; // every sample is this one
            } else {
                const double skip = std::floor((inner - d) / reach);
                u = skip >= nArc_ ? nArc_ + 1 : u + 1 + static_cast<int>(skip);
            }
        }
        return true;
    }

    // The distance from (qx, qy) to the segment a-b; the plain search
    // (tests/dxf/PlainArcMarking.h) computes it with the same expressions.
    static double SegmentDistance(double qx, double qy, const Tmypoi &a, const Tmypoi &b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((qx - a.x) * dx + (qy - a.y) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = qx - a.x - t * dx, ey = qy - a.y - t * dy;
        return std::sqrt(ex * ex + ey * ey);
    }

  private:
    // Once a point P(t) lies well inside the disk of tolerance radius around
    // its covering sample Q, the points up to the last t whose P(t) is also
    // well inside are covered too: the distance to Q is convex along the
    // segment. That last t is estimated from the quadratic and confirmed by
    // the computed distance.
    bool SegmentCovered(const Tmypoi &a, const Tmypoi &b) {
        const double ex = (b.x - a.x) / nLine_;
        const double ey = (b.y - a.y) / nLine_;
        const double scale = std::fabs(mx_) + std::fabs(my_) + r_ + std::fabs(a.x) + std::fabs(a.y) +
                             std::fabs(b.x) + std::fabs(b.y) + tol_;
        const double inner = tol_ - scale * 1e-10;
        const bool canSkip = std::isfinite(scale) && inner > 0;
        for (int t = 0; t <= nLine_; ++t) {
            const double px = a.x + ex * t;
            const double py = a.y + ey * t;
            if (!PointCovered(px, py))
                return false;
            if (!canSkip || t == nLine_)
                continue;
            const double qx = qx_[uPrev_], qy = qy_[uPrev_];
            if (!(Distance(px, py, qx, qy) < inner))
                continue;
            const double fx = a.x - qx, fy = a.y - qy;
            const double qa = ex * ex + ey * ey;
            const double qb = fx * ex + fy * ey;
            const double disc = qb * qb - qa * (fx * fx + fy * fy - inner * inner);
            double last = nLine_;
            if (qa > 0) {
                if (!(disc >= 0))
                    continue;
                last = std::min(last, std::floor((-qb + std::sqrt(disc)) / qa));
            }
            if (!(last > t))
                continue;
            const int end = static_cast<int>(last);
            if (Distance(a.x + ex * end, a.y + ey * end, qx, qy) < inner)
                t = end;
        }
        return true;
    }

    static double Distance(double px, double py, double qx, double qy) {
        const double dx = px - qx;
        const double dy = py - qy;
        return std::sqrt(dx * dx + dy * dy);
    }

    void Sample(int u) {
        if (stamp_[u] == generation_)
            return;
        const double w = a1_ + u * (a2_ - a1_) / nArc_;
        qx_[u] = mx_ + r_ * std::cos(w);
        qy_[u] = my_ + r_ * std::sin(w);
        stamp_[u] = generation_;
    }

    bool Hits(int u, double px, double py) {
        Sample(u);
        if (Distance(px, py, qx_[u], qy_[u]) < tol_) {
            uPrev_ = u;
            return true;
        }
        return false;
    }

    bool AnyHits(int ulo, int uhi, double px, double py) {
        for (int u = ulo; u <= uhi; ++u)
            if (Hits(u, px, py))
                return true;
        return false;
    }

    bool PointCovered(double px, double py) {
        // Neighbouring points are mostly covered by the same arc sample or the
        // next one.
        if (uPrev_ >= 0) {
            const int last = uPrev_;
            if (Hits(last, px, py) || (last < nArc_ && Hits(last + 1, px, py)) ||
                (last > 0 && Hits(last - 1, px, py)))
                return true;
        }
        const double scale = std::fabs(mx_) + std::fabs(my_) + r_ + std::fabs(px) + std::fabs(py) + tol_;
        if (!std::isfinite(scale))
            return AnyHits(0, nArc_, px, py);
        const double margin = scale * 1e-10;
        const double ex = px - mx_;
        const double ey = py - my_;
        const double d = std::sqrt(ex * ex + ey * ey);
        if (std::fabs(d - r_) >= tol_ + margin)
            return false;
        const double s = (tol_ + margin) / (2 * std::sqrt(d * r_));
        if (!(s <= 0.5) || !(std::fabs(step_) >= 1e-9))
            return AnyHits(0, nArc_, px, py);
        const double halfWidth = 2 * std::asin(s) * (1 + 1e-9) + 1e-9;
        const double th = std::atan2(ey, ex);
        // Sample angles lie in a1 .. a1 + 2 pi, within -pi .. 3 pi.
        for (int k = -1; k <= 2; ++k) {
            const double c = th + k * kTwoPi;
            double lo = (c - halfWidth - a1_) / step_;
            double hi = (c + halfWidth - a1_) / step_;
            if (hi < -1 || lo > nArc_ + 1)
                continue;
            // Clamped before the conversion so that it cannot overflow.
            lo = std::max(lo, -2.0);
            hi = std::min(hi, nArc_ + 2.0);
            const int ulo = std::max(0, static_cast<int>(std::floor(lo)) - 1);
            const int uhi = std::min(nArc_, static_cast<int>(std::ceil(hi)) + 1);
            if (AnyHits(ulo, uhi, px, py))
                return true;
        }
        return false;
    }

    double tol_;
    int nArc_, nLine_;
    double mx_ = 0, my_ = 0, r_ = 0, a1_ = 0, a2_ = 0, step_ = 0;
    std::vector<double> qx_, qy_;
    std::vector<std::uint32_t> stamp_;
    std::uint32_t generation_ = 0;
    int uPrev_ = -1;
};

} // namespace

void MarkArcs(PolygonList &polys, const ArcParameters &params, ArcFit &fit) {
    const bool testable = params.arcSamples >= 1 && params.lineSamples >= 1;
    RunTester tester(params.tolerance, std::max(params.arcSamples, 1), std::max(params.lineSamples, 1));
    const int count = std::min<std::int64_t>(std::max(polys.anzpoly, 0), polys.polys.size());
    // A test of a run costs about its length: the question is asked after
    // so many vertices tested, within a long polyline too.
    StopPacer stop(1u << 8);
    for (int pi = 0; pi < count; ++pi) {
        tpoly &poly = polys.polys[pi];
        const int n = std::min<std::int64_t>(std::max(poly.anzp, 0), poly.ps.size());
        if (stop.Stop(1))
            return;
        Tmypoi *p = poly.ps.data();
        for (int v = 0; v < n; ++v)
            p[v].delit = false;
        int i = 0;
        do {
            int j = i + 3;
            bool ok = true;
            while (ok && j <= n - 1) {
                if (stop.Stop(static_cast<std::size_t>(j - i)))
                    return;
                const int m = i + (j - i) / 2;
                if (!ArcThrough3Points(fit, p[i].x, p[i].y, p[m].x, p[m].y, p[j].x, p[j].y) || fit.bulge == 0)
                    ok = false;
                else
                    ok = testable && tester.RunCovered(p, i, j, fit) && tester.ArcNearRun(p, i, j);
                if (ok)
                    ++j;
            }
            if (j > n - 1)
                j = n - 1;
            if (!ok)
                --j;
            if (j < i + 3) {
                ++i;
            } else {
                const int m = i + (j - i) / 2;
                if (!ArcThrough3Points(fit, p[i].x, p[i].y, p[m].x, p[m].y, p[j].x, p[j].y)) {
                    ++i;
                } else {
                    for (int v = i + 1; v < j; ++v)
                        p[v].delit = true;
                    p[i].writebulge = true;
                    p[i].bulge = fit.bulge;
                    i = j;
                }
            }
        } while (i + 3 <= n - 1);
    }
}

KreisBogenResult MarkArcsInDxf(const std::string &fromname, const std::string &toname, PolygonList &polys,
                               const std::function<void(PolygonList &)> &mark, bool lines) {
    KreisBogenResult result;
    errno = 0;
    if (!LoadDxf(fromname, polys, lines)) {
        result.status = KreisBogenResult::InputUnreadable;
        result.error = errno;
        return result;
    }
    if (polys.anzpoly == 0) {
        result.status = KreisBogenResult::NoPolylines;
        return result;
    }
    mark(polys);
    const SaveDxfResult saved = savedxf(fromname, toname, polys);
    if (!saved.ok()) {
        result.status = saved.status == SaveDxfResult::InputUnreadable ? KreisBogenResult::InputUnreadable
                                                                       : KreisBogenResult::OutputFailed;
        result.error = saved.error;
    }
    return result;
}

KreisBogenResult KreisBogen(const std::string &fromname, const std::string &toname,
                            const ArcParameters &params, ArcFit &fit, PolygonList &polys) {
    return MarkArcsInDxf(fromname, toname, polys, [&](PolygonList &p) { MarkArcs(p, params, fit); });
}
