#include "dxf/fitting/RunFitter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dxf/fitting/ArcDistance.h"
#include "dxf/fitting/CircleFit.h"

namespace arcfit {

namespace {

constexpr double kMinSagittaPerTolerance = 2.0;
constexpr double kMaxTurnPerSegment = 45.0 * kPi / 180.0;
constexpr double kMaxTurnPerSegmentLong = 60.0 * kPi / 180.0; // for runs of kLongRun vertices or more
constexpr int kLongRun = 6;
// Ends of such a run tried with the refined arc (RunFitter::RoundEnd).
constexpr std::size_t kRoundEndsTried = 3;

} // namespace

void NearestToCircle(const Pt *pts, int first, int last, const FittedCircle &c, std::size_t count, int away,
                     std::vector<int> &out) {
    thread_local std::vector<int> taken;
    taken.clear();
    for (int k = first; k <= last; ++k)
        taken.push_back(k);
    const std::size_t kept = std::min(taken.size(), count);
    std::partial_sort(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(kept), taken.end(),
                      [&](int x, int y) {
                          return std::pair(OffCircle(pts[x], c), -std::abs(x - away)) <
                                 std::pair(OffCircle(pts[y], c), -std::abs(y - away));
                      });
    out.insert(out.end(), taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(kept));
}

Outcome RunFitter::Try(const Pt *pts, int count, Candidate &c, bool refine) const {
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

bool RunFitter::Accepts(const Pt *pts, const Candidate &c) const {
    if (c.arcs == 1 && CornerFitsAsWell(pts, c.at[1] + 1, c.arc[0]))
        return false;
    return ArcsNearRun(pts, c);
}

bool RunFitter::ArcsNearRun(const Pt *pts, const Candidate &c) const {
    for (int h = 0; h < c.arcs; ++h)
        if (!ArcNearRun(c.arc[h], pts + c.at[h], c.at[h + 1] - c.at[h] + 1, p_.tolerance))
            return false;
    return true;
}

Outcome RunFitter::Fit(const Pt *pts, int count, Candidate &c, bool refine) const {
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
                (single == Outcome::Misfit &&
                 WorstDistance(pts, count, c.arc[0], 2 * p_.tolerance) <= 2 * p_.tolerance)) {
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
        const Outcome o =
            refine ? CheckOrRefine(pts + from, n, c.arc[h], chord) : Check(pts + from, n, c.arc[h], chord);
        if (o != Outcome::Fits)
            return o;
    }
    return Outcome::Fits;
}

bool RunFitter::StillRound(const Pt *pts, int count, FittedCircle &circle) const {
    FittedCircle fitted;
    if (count < 4 || !FitCircle(pts, count, fitted.cx, fitted.cy, fitted.r, p_.tolerance))
        return false;
    for (int k = 0; k < count; ++k)
        if (!(OffCircle(pts[k], fitted) <= p_.tolerance))
            return false;
    circle = fitted;
    return true;
}

int RunFitter::RoundEnd(const Pt *pts, int fitted, int round, const FittedCircle &circle,
                        Candidate &c) const {
    thread_local std::vector<int> ends;
    ends.clear();
    NearestToCircle(pts, fitted + 1, round, circle, kRoundEndsTried, fitted, ends); // nearest, then longest
    for (const int j : ends)
        if (Try(pts, j + 1, c, true) == Outcome::Fits)
            return j;
    return -1;
}

bool RunFitter::TryLoop(const Pt *pts, int count, Candidate &c) const {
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

int RunFitter::TryCircle(const Pt *ring, int n, std::vector<Pt> &rotated, Candidate &c) const {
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
                                   Len(c.arc[h].bx - c.arc[h].ax, c.arc[h].by - c.arc[h].ay),
                                   true) == Outcome::Fits;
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

Outcome RunFitter::CheckOrRefine(const Pt *pts, int count, FittedArc &arc, double chord, bool whole) const {
    const Outcome o = Check(pts, count, arc, chord, whole);
    if (o != Outcome::Misfit || count < 3)
        return o;
    // Beyond twice the tolerance no bulge within the searched range helps
    // (the range moves the arc's middle by two tolerances at most).
    if (!(WorstDistance(pts, count, arc, 2 * p_.tolerance) <= 2 * p_.tolerance))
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
    double f1 = WorstDistance(pts, count, ArcWithBulge(a, b, x1, arc.clockwise));
    double f2 = WorstDistance(pts, count, ArcWithBulge(a, b, x2, arc.clockwise), f1);
    for (int iter = 0; iter < 24 && std::min(f1, f2) > p_.tolerance; ++iter) {
        if (f1 < f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - g * (hi - lo);
            f1 = WorstDistance(pts, count, ArcWithBulge(a, b, x1, arc.clockwise), f2);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + g * (hi - lo);
            f2 = WorstDistance(pts, count, ArcWithBulge(a, b, x2, arc.clockwise), f1);
        }
    }
    const FittedArc best = ArcWithBulge(a, b, f1 < f2 ? x1 : x2, arc.clockwise);
    if (!(best.r > 0) || !std::isfinite(best.r))
        return o;
    arc = best;
    return Check(pts, count, arc, chord, whole);
}

Outcome RunFitter::Check(const Pt *pts, int count, const FittedArc &arc, double chord, bool whole) const {
    const double tol = p_.tolerance;
    if (!RunWithin(arc, pts, count, tol))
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

bool RunFitter::CornerFitsAsWell(const Pt *pts, int count, const FittedArc &arc) {
    if (count < 4)
        return false;
    thread_local std::vector<Moments> upTo; // upTo[k]: the points before vertex k
    upTo.assign(static_cast<std::size_t>(count) + 1, Moments{});
    double arcResidual = 0;
    for (int k = 0; k < count; ++k) {
        Moments s = upTo[static_cast<std::size_t>(k)];
        const Pt points[2] = {pts[k], k + 1 < count
                                          ? Pt{(pts[k].x + pts[k + 1].x) / 2, (pts[k].y + pts[k + 1].y) / 2}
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

} // namespace arcfit
