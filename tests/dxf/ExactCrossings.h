// Whether the rings of a DXF file cross, decided exactly on the numbers as
// they are written: every coordinate and bulge is read as the decimal
// fraction it spells, and straight segments and arcs are tested against each
// other in rational arithmetic (GMP), square roots only ever compared, never
// rounded.
//
// The rule is the one the program promises for its outlines (see
// docs/drawings-for-cad.md): two pieces cross where their interiors cross,
// or where they run along each other for some length (two segments on one
// line sharing a stretch, two arcs on one circle sharing part of it), and at
// a shared vertex where they pass through each other: the two pieces of one
// passage there (in and out) have one piece of the other on either side. A
// touch at a single point is no crossing: a shared vertex where the passages
// keep to their own sides, a vertex lying on another piece, a segment or arc
// tangent to an arc.
#pragma once

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/DxfReader.h"

namespace exactcrossings {

// A decimal number as written ("-12.5", "0.41421356", "1.5E-5") as the
// fraction it spells; false for anything else.
inline bool ParseDecimal(std::string_view s, mpq_class &out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::string digits;
    long scale = 0; // digits after the point
    bool point = false, any = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
            if (point) ++scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNegative = s[i++] == '-';
        if (i == s.size()) return false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) exponent = exponent * 10 + (s[i] - '0');
        if (expNegative) exponent = -exponent;
    }
    if (i != s.size()) return false;
    mpz_class numerator(digits, 10), ten = 10, power;
    const long shift = exponent - scale;
    mpz_pow_ui(power.get_mpz_t(), ten.get_mpz_t(), static_cast<unsigned long>(shift < 0 ? -shift : shift));
    out = shift < 0 ? mpq_class(numerator, power) : mpq_class(numerator * power);
    out.canonicalize();
    if (negative) out = -out;
    return true;
}

struct P {
    mpq_class x, y;
    bool operator==(const P &o) const { return x == o.x && y == o.y; }
};

inline int Sign(const mpq_class &v) { return sgn(v); }

// (b - a) x (c - a): positive when c lies left of a -> b.
inline mpq_class Cross(const P &a, const P &b, const P &c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
inline int Orientation(const P &a, const P &b, const P &c) { return Sign(Cross(a, b, c)); }

// The sign of u + v * sqrt(d), d > 0.
inline int SignWithRoot(const mpq_class &u, const mpq_class &v, const mpq_class &d) {
    const int su = Sign(u), sv = Sign(v);
    if (sv == 0) return su;
    if (su == 0 || su == sv) return sv;
    const int c = cmp(u * u, v * v * d);
    return c > 0 ? su : (c < 0 ? sv : 0);
}

// One piece of a ring: the straight segment a -> b (bulge 0), or the arc from
// a to b whose bulge is tan(sweep / 4), positive counter-clockwise.
struct Piece {
    P a, b;
    mpq_class bulge;
    // For an arc: its circle, and the side of the chord a -> b it lies on
    // (the sign of Orientation(a, b, point) for its inner points).
    P centre;
    mpq_class radius2;
    int side = 0;
    // A box that holds the whole piece, rounded outward (for the quick test).
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::size_t ring = 0;
    // A straight segment between whole numbers below 2^60 (every vertex of a
    // drawing at one unit per pixel): tested in machine integers.
    bool whole = false;
    std::int64_t ix[2] = {0, 0}, iy[2] = {0, 0};

    bool IsArc() const { return bulge != 0 && !(a == b); }
    bool HasLength() const { return !(a == b); }
};

// The circle of an arc with chord a -> b and bulge: its centre lies off the
// chord's middle by (1 - bulge^2) / (4 bulge) of the chord turned a quarter
// counter-clockwise, and the arc lies on the chord's right for a
// counter-clockwise sweep, on its left for a clockwise one.
inline Piece MakePiece(const P &a, const P &b, const mpq_class &bulge, std::size_t ring) {
    Piece s{a, b, bulge, {}, 0, 0, 0, 0, 0, 0, ring};
    auto whole = [](const mpq_class &v, std::int64_t &out) {
        if (v.get_den() != 1 || !v.get_num().fits_slong_p()) return false;
        out = v.get_num().get_si();
        return out > -(std::int64_t{1} << 60) && out < (std::int64_t{1} << 60);
    };
    s.whole = bulge == 0 && whole(a.x, s.ix[0]) && whole(a.y, s.iy[0]) && whole(b.x, s.ix[1]) && whole(b.y, s.iy[1]);
    const double ax = a.x.get_d(), ay = a.y.get_d(), bx = b.x.get_d(), by = b.y.get_d();
    double grow = 0;
    if (s.IsArc()) {
        const mpq_class k = (1 - bulge * bulge) / (4 * bulge);
        s.centre = {(a.x + b.x) / 2 - k * (b.y - a.y), (a.y + b.y) / 2 + k * (b.x - a.x)};
        s.radius2 = (a.x - s.centre.x) * (a.x - s.centre.x) + (a.y - s.centre.y) * (a.y - s.centre.y);
        s.side = bulge > 0 ? -1 : 1;
        const double b0 = std::fabs(bulge.get_d()), chord = std::hypot(bx - ax, by - ay);
        // Within a half circle the arc keeps within its height (bulge * chord / 2)
        // of the chord; beyond, within a diameter of its ends.
        grow = b0 <= 1 ? b0 * chord / 2 : chord * (1 + b0 * b0) / (2 * b0);
    }
    const double slack = 1e-9 * (1 + std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)}));
    s.x0 = std::min(ax, bx) - grow - slack;
    s.x1 = std::max(ax, bx) + grow + slack;
    s.y0 = std::min(ay, by) - grow - slack;
    s.y1 = std::max(ay, by) + grow + slack;
    return s;
}

// ab and cd cross properly, or lie on one line and share a stretch of some
// length.
inline bool SegmentsCross(const P &a, const P &b, const P &c, const P &d) {
    const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d), o3 = Orientation(c, d, a),
              o4 = Orientation(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    if (a == b || c == d || o1 != 0 || o2 != 0) return false;
    // On one line: the two stretches measured along its direction.
    auto along = [&](const P &p) -> mpq_class { return (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y); };
    const mpq_class ac = along(c), ad = along(d);
    const mpq_class lo = std::max(mpq_class(0), std::min(ac, ad)), hi = std::min(along(b), std::max(ac, ad));
    return hi > lo;
}

// The point c + t * dir with t = (p + q sqrt(d)) / r (r > 0) lies strictly on
// the arc's side of its chord: inside the arc, not at its ends.
inline bool InsideArc(const Piece &arc, const P &c, const P &dir, const mpq_class &p, const mpq_class &q,
                      const mpq_class &r, const mpq_class &d) {
    // Orientation(a, b, c + t dir) = Cross(a, b, c) + t (b - a) x dir, times r.
    const mpq_class base = Cross(arc.a, arc.b, c);
    const mpq_class turn = (arc.b.x - arc.a.x) * dir.y - (arc.b.y - arc.a.y) * dir.x;
    return SignWithRoot(base * r + turn * p, turn * q, d) == arc.side;
}

// A straight segment pq (of some length) and an arc cross: the line meets the
// circle at two points, and one of them lies inside both. A tangent, or a
// meeting at an end of either, is a touch.
inline bool SegmentCrossesArc(const P &p, const P &q, const Piece &arc) {
    const P dir{q.x - p.x, q.y - p.y};
    const mpq_class ex = p.x - arc.centre.x, ey = p.y - arc.centre.y;
    // |p + t dir - centre|^2 = radius^2: a t^2 + 2 h t + c = 0.
    const mpq_class a = dir.x * dir.x + dir.y * dir.y, h = dir.x * ex + dir.y * ey;
    const mpq_class c = ex * ex + ey * ey - arc.radius2;
    const mpq_class disc = h * h - a * c;
    if (disc <= 0) return false;
    for (const int root : {-1, 1}) {
        // t = (-h + root sqrt(disc)) / a, strictly between 0 and 1.
        const mpq_class rq = root;
        if (SignWithRoot(-h, rq, disc) <= 0 || SignWithRoot(-h - a, rq, disc) >= 0) continue;
        if (InsideArc(arc, p, dir, -h, rq, a, disc)) return true;
    }
    return false;
}

// Two arcs cross: on two circles, one of the points where the circles meet
// lies inside both; on one circle, they share part of it.
inline bool ArcsCross(const Piece &u, const Piece &v) {
    if (u.centre == v.centre) {
        if (u.radius2 != v.radius2) return false;
        // One circle: the arcs share a stretch when an end of one lies inside
        // the other, or when both are the same arc.
        auto inside = [](const Piece &arc, const P &x) {
            return !(x == arc.a) && !(x == arc.b) && Orientation(arc.a, arc.b, x) == arc.side;
        };
        if (inside(u, v.a) || inside(u, v.b) || inside(v, u.a) || inside(v, u.b)) return true;
        if (u.a == v.a && u.b == v.b) return u.side == v.side;
        if (u.a == v.b && u.b == v.a) return u.side == -v.side;
        return false;
    }
    // The chord common to both circles: points x0 + t n, n the line between
    // the centres turned a quarter, t = +-sqrt(tt).
    const P d{v.centre.x - u.centre.x, v.centre.y - u.centre.y};
    const mpq_class dd = d.x * d.x + d.y * d.y;
    const mpq_class s = ((u.radius2 - v.radius2) / dd + 1) / 2;
    const P x0{u.centre.x + s * d.x, u.centre.y + s * d.y};
    const P n{-d.y, d.x};
    const mpq_class tt = (u.radius2 - s * s * dd) / dd;
    if (tt <= 0) return false;
    for (const int root : {-1, 1}) {
        const mpq_class rq = root;
        if (InsideArc(u, x0, n, 0, rq, 1, tt) && InsideArc(v, x0, n, 0, rq, 1, tt)) return true;
    }
    return false;
}

// SegmentsCross in machine integers.
inline bool WholeSegmentsCross(const Piece &s, const Piece &t) {
    auto orientation = [](std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t cx,
                          std::int64_t cy) {
        const __int128 v = static_cast<__int128>(bx - ax) * (cy - ay) - static_cast<__int128>(by - ay) * (cx - ax);
        return (v > 0) - (v < 0);
    };
    const std::int64_t ax = s.ix[0], ay = s.iy[0], bx = s.ix[1], by = s.iy[1];
    const std::int64_t cx = t.ix[0], cy = t.iy[0], dx = t.ix[1], dy = t.iy[1];
    const int o1 = orientation(ax, ay, bx, by, cx, cy), o2 = orientation(ax, ay, bx, by, dx, dy);
    const int o3 = orientation(cx, cy, dx, dy, ax, ay), o4 = orientation(cx, cy, dx, dy, bx, by);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    if ((ax == bx && ay == by) || (cx == dx && cy == dy) || o1 != 0 || o2 != 0) return false;
    auto along = [&](std::int64_t px, std::int64_t py) {
        return static_cast<__int128>(px - ax) * (bx - ax) + static_cast<__int128>(py - ay) * (by - ay);
    };
    const __int128 ac = along(cx, cy), ad = along(dx, dy);
    const __int128 lo = std::max<__int128>(0, std::min(ac, ad)), hi = std::min(along(bx, by), std::max(ac, ad));
    return hi > lo;
}

inline bool PiecesCross(const Piece &s, const Piece &t) {
    if (s.whole && t.whole) return WholeSegmentsCross(s, t);
    if (!s.HasLength() || !t.HasLength()) return false;
    if (s.IsArc() && t.IsArc()) return ArcsCross(s, t);
    if (s.IsArc()) return SegmentCrossesArc(t.a, t.b, s);
    if (t.IsArc()) return SegmentCrossesArc(s.a, s.b, t);
    return SegmentsCross(s.a, s.b, t.a, t.b);
}

// A way out of a point along a piece: its direction there (the tangent, for
// an arc) and how it bends to the left (the signed curvature, compared as
// sign * 1 / radius^2; zero for a straight piece), which orders ways leaving
// in one direction: the one bending more to the left lies counter-clockwise
// of the other next to the point.
struct Way {
    P dir;
    int bend = 0;
    mpq_class radius2; // of the arc, when bend != 0
};

// The way out of p.a along p (forward), or out of p.b back along it.
inline Way WayOut(const Piece &p, bool forward) {
    const mpq_class cx = p.b.x - p.a.x, cy = p.b.y - p.a.y;
    if (!p.IsArc()) return forward ? Way{{cx, cy}, 0, 0} : Way{{-cx, -cy}, 0, 0};
    // The tangents make half the sweep (4 atan(bulge)) with the chord: turned
    // by -+phi with cos phi ~ 1 - bulge^2 and sin phi ~ 2 bulge.
    const mpq_class c = 1 - p.bulge * p.bulge, s = 2 * p.bulge;
    // A counter-clockwise arc bends left going forward, right going back.
    const int bend = (p.bulge > 0 ? 1 : -1) * (forward ? 1 : -1);
    if (forward) return Way{{c * cx + s * cy, -s * cx + c * cy}, bend, p.radius2};
    return Way{{-(c * cx - s * cy), -(s * cx + c * cy)}, bend, p.radius2};
}

// The half of the turn a direction lies in: 0 from the positive x axis up to
// (not including) the negative one, 1 for the rest.
inline int HalfTurn(const P &d) { return (d.y > 0 || (d.y == 0 && d.x > 0)) ? 0 : 1; }

// Counter-clockwise order of ways out of one point, from the positive x axis:
// negative, zero (the same way, or ways that run along each other for some
// length) or positive.
inline int CompareWays(const Way &u, const Way &v) {
    const int hu = HalfTurn(u.dir), hv = HalfTurn(v.dir);
    if (hu != hv) return hu < hv ? -1 : 1;
    const int turn = Sign(u.dir.x * v.dir.y - u.dir.y * v.dir.x);
    if (turn != 0) return -turn;
    // One direction: the signed curvatures, bend / sqrt(radius2).
    if (u.bend != v.bend) return u.bend < v.bend ? -1 : 1;
    if (u.bend == 0) return 0;
    const int c = cmp(v.radius2, u.radius2); // a smaller radius bends more
    return u.bend > 0 ? c : -c;
}

// Two passages through one point, each the way back along the piece that
// comes in and the way out along the piece that leaves: they pass through
// each other when one way of b lies strictly between a's two ways, on either
// side of a, and the other on the other side. Ways that coincide run along each
// other for some length, which the pieces' own test finds.
inline bool PassagesCross(const Way &aIn, const Way &aOut, const Way &bIn, const Way &bOut) {
    if (CompareWays(aIn, aOut) == 0 || CompareWays(bIn, bOut) == 0) return false;
    for (const Way *w : {&bIn, &bOut})
        if (CompareWays(*w, aIn) == 0 || CompareWays(*w, aOut) == 0) return false;
    // Whether w lies on the counter-clockwise sweep from aIn to aOut.
    auto between = [&](const Way &w) {
        const int inOut = CompareWays(aIn, aOut), inW = CompareWays(aIn, w), wOut = CompareWays(w, aOut);
        return inOut < 0 ? (inW < 0 && wOut < 0) : (inW < 0 || wOut < 0);
    };
    return between(bIn) != between(bOut);
}

// A ring: its vertices with the bulge of the piece that leaves each, the
// first vertex again at the end.
struct Vertex {
    P p;
    mpq_class bulge;
};
using Ring = std::vector<Vertex>;

// The closed polylines of a DXF text as the program writes them (POLYLINE,
// VERTEX with groups 10, 20 and 42, SEQEND): those with flag 70 = 1 and those
// that return to their first vertex. A number that is no decimal makes
// readable false.
inline std::vector<Ring> ReadRings(std::string_view text, bool *readable = nullptr) {
    std::vector<Ring> rings;
    Ring poly;
    bool inPoly = false, closed = false, inVertex = false, ok = true;
    DxfPairReader reader(text);
    while (!reader.AtEnd()) {
        const DxfPair pair = reader.Read();
        if (pair.code == "0") {
            inVertex = inPoly && pair.value == "VERTEX";
            if (inVertex) poly.emplace_back();
            if (pair.value == "POLYLINE") {
                inPoly = true;
                closed = false;
                poly.clear();
            } else if (pair.value == "SEQEND" && inPoly) {
                inPoly = false;
                if (poly.size() < 2) continue;
                if (closed && !(poly.front().p == poly.back().p)) poly.push_back({poly.front().p, 0});
                if (poly.front().p == poly.back().p) rings.push_back(poly);
            }
        } else if (inPoly && !inVertex && pair.code == "70") {
            closed = (std::atoi(std::string(pair.value).c_str()) & 1) != 0;
        } else if (inVertex && (pair.code == "10" || pair.code == "20" || pair.code == "42")) {
            mpq_class &field = pair.code == "10" ? poly.back().p.x : (pair.code == "20" ? poly.back().p.y : poly.back().bulge);
            ok = ParseDecimal(pair.value, field) && ok;
        }
    }
    if (readable != nullptr) *readable = ok;
    return rings;
}

// For each ring, whether it crosses itself or another ring: every pair of
// pieces whose boxes meet.
inline std::vector<bool> CrossingRingFlags(const std::vector<Ring> &rings) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < rings.size(); ++i)
        for (std::size_t k = 0; k + 1 < rings[i].size(); ++k)
            pieces.push_back(MakePiece(rings[i][k].p, rings[i][k + 1].p, rings[i][k].bulge, i));
    std::sort(pieces.begin(), pieces.end(), [](const Piece &s, const Piece &t) { return s.x0 < t.x0; });
    std::vector<bool> crossing(rings.size(), false);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (std::size_t j = i + 1; j < pieces.size() && pieces[j].x0 <= pieces[i].x1; ++j) {
            const Piece &s = pieces[i], &t = pieces[j];
            if (t.y0 > s.y1 || s.y0 > t.y1 || (crossing[s.ring] && crossing[t.ring])) continue;
            if (PiecesCross(s, t)) crossing[s.ring] = crossing[t.ring] = true;
        }
    return crossing;
}

// For each ring, whether it passes through itself or another ring at a
// vertex they share (see PassagesCross).
inline std::vector<bool> PassingRingFlags(const std::vector<Ring> &rings) {
    struct Passage {
        const P *at;
        std::size_t ring;
        Way in, out;
    };
    std::vector<Passage> passages;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const Ring &r = rings[i];
        const std::size_t n = r.size() - 1; // distinct vertices (the first again at the end)
        if (n < 2) continue;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t prev = (k + n - 1) % n;
            const Piece in = MakePiece(r[prev].p, r[k].p, r[prev].bulge, i);
            const Piece out = MakePiece(r[k].p, r[k + 1].p, r[k].bulge, i);
            if (!in.HasLength() || !out.HasLength()) continue;
            passages.push_back({&r[k].p, i, WayOut(in, false), WayOut(out, true)});
        }
    }
    auto before = [](const P &u, const P &v) { return u.x != v.x ? u.x < v.x : u.y < v.y; };
    std::sort(passages.begin(), passages.end(),
              [&](const Passage &u, const Passage &v) { return before(*u.at, *v.at); });
    std::vector<bool> passing(rings.size(), false);
    for (std::size_t i = 0; i < passages.size(); ++i)
        for (std::size_t j = i + 1; j < passages.size() && *passages[j].at == *passages[i].at; ++j) {
            const Passage &a = passages[i], &b = passages[j];
            if (PassagesCross(a.in, a.out, b.in, b.out)) passing[a.ring] = passing[b.ring] = true;
        }
    return passing;
}

inline int CrossingRings(const std::vector<Ring> &rings) {
    std::vector<bool> flags = CrossingRingFlags(rings);
    const std::vector<bool> passing = PassingRingFlags(rings);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = flags[i] || passing[i];
    return static_cast<int>(std::count(flags.begin(), flags.end(), true));
}

} // namespace exactcrossings
