// The crossing index of the fitted arcs against the plain check it speeds up:
// every arc tested against every segment and every arc put in, one by one.
// Random polylines and random arcs (many of them joined to the polylines, as
// the search makes them), arcs put in and taken back as the search does:
// the index gives the same answer as the plain check every time.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dxf/fitting/ArcDistance.h"
#include "dxf/fitting/CrossingIndex.h"

namespace {

using arcfit::Pt;

struct Drawing {
    double size; // the polylines lie in a square of this side
    int polylines;
    int vertices; // at most, per polyline
    double tol;
    unsigned seed;
    double origin = 0; // the square's lower left corner, on both axes
};

PolygonList RandomPolylines(const Drawing &d, std::mt19937 &rng) {
    std::uniform_real_distribution<double> at(0, d.size), step(-d.size / 8, d.size / 8);
    std::uniform_int_distribution<int> count(2, d.vertices);
    PolygonList polys;
    for (int k = 0; k < d.polylines; ++k) {
        tpoly &poly = polys.polys.emplace_back();
        poly.isclosed = rng() % 2 == 0;
        Pt p{d.origin + at(rng), d.origin + at(rng)};
        const int n = count(rng);
        for (int v = 0; v < n; ++v) {
            Tmypoi &vertex = poly.ps.emplace_back();
            vertex.x = p.x;
            vertex.y = p.y;
            p = {p.x + step(rng), p.y + step(rng)};
        }
        poly.anzp = n;
    }
    polys.anzpoly = d.polylines;
    return polys;
}

struct ArcPut {
    FittedArc arc;
    int poly;
    bool gone = false;
};

// The plain form: the same questions answered by looking at everything.
class PlainCrossings {
  public:
    PlainCrossings(const PolygonList &polys, double tol) : polys_(polys), tol_(tol) {
        for (std::size_t pi = 0; pi < polys.polys.size(); ++pi)
            removed_.emplace_back(polys.polys[pi].ps.size(), false);
    }

    bool Crosses(const FittedArc *arcs, int arcCount, int poly, int first, int count, int n,
                 bool wholePoly) const {
        const Pt ends[2] = {{arcs[0].ax, arcs[0].ay}, {arcs[arcCount - 1].bx, arcs[arcCount - 1].by}};
        for (int h = 0; h < arcCount; ++h) {
            for (int pi = 0; pi < static_cast<int>(polys_.polys.size()); ++pi) {
                const tpoly &line = polys_.polys[pi];
                const int m = arcfit::VertexCount(line);
                for (int k = 0; k < arcfit::SegmentCount(line, m); ++k) {
                    if (removed_[pi][k])
                        continue;
                    if (pi == poly && ((k - first) % n + n) % n < count)
                        continue;
                    const Pt a{line.ps[k].x, line.ps[k].y}, b{line.ps[(k + 1) % m].x, line.ps[(k + 1) % m].y};
                    if (arcfit::ArcMeetsSegment(arcs[h], a, b, ends, pi == poly, tol_))
                        return true;
                }
            }
            for (const ArcPut &other : arcs_)
                if (!other.gone && !(wholePoly && other.poly == poly) &&
                    arcfit::ArcMeetsArc(arcs[h], other.arc, ends, other.poly == poly, tol_))
                    return true;
        }
        return false;
    }

    void Replace(const FittedArc *arcs, int arcCount, int poly, int first, int count, int n) {
        for (int s = 0; s < count; ++s)
            removed_[poly][(first + s) % n] = true;
        for (int h = 0; h < arcCount; ++h)
            arcs_.push_back({arcs[h], poly});
    }

    void Restore(int firstArc, int arcCount, int poly, int first, int count, int n) {
        for (int s = 0; s < count; ++s)
            removed_[poly][(first + s) % n] = false;
        for (int h = 0; h < arcCount; ++h)
            arcs_[firstArc + h].gone = true;
    }

    bool NarrowAt(int poly, int k, int n, double limit) const {
        const Pt p{polys_.polys[poly].ps[k].x, polys_.polys[poly].ps[k].y};
        for (int pi = 0; pi < static_cast<int>(polys_.polys.size()); ++pi) {
            const tpoly &line = polys_.polys[pi];
            const int m = arcfit::VertexCount(line);
            for (int j = 0; j < arcfit::SegmentCount(line, m); ++j) {
                if (pi == poly && (((j - (k - 3)) % n) + n) % n < 6)
                    continue;
                const Pt a{line.ps[j].x, line.ps[j].y}, b{line.ps[(j + 1) % m].x, line.ps[(j + 1) % m].y};
                if (arcfit::SegmentDistance(p, a, b) < limit)
                    return true;
            }
        }
        return false;
    }

  private:
    const PolygonList &polys_;
    double tol_;
    std::vector<std::vector<bool>> removed_;
    std::vector<ArcPut> arcs_;
};

// An arc from a to b bulging by up to a half circle either way.
FittedArc ArcBetween(Pt a, Pt b, std::mt19937 &rng) {
    std::uniform_real_distribution<double> bulge(0.05, 1.0);
    const double beta = bulge(rng);
    const bool clockwise = rng() % 2 == 0;
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy), h = len / 2, s = beta * h;
    const double r = (h * h + s * s) / (2 * s);
    const double side = clockwise ? 1 : -1;
    const double wx = -dy / len * side, wy = dx / len * side;
    FittedArc arc =
        arcfit::MakeArc((a.x + b.x) / 2 - wx * (r - s), (a.y + b.y) / 2 - wy * (r - s), a, b, clockwise);
    arcfit::Anchor(arc);
    return arc;
}

class CrossingIndexTest : public testing::TestWithParam<Drawing> {};

TEST_P(CrossingIndexTest, AnswersAsThePlainCheck) {
    const Drawing d = GetParam();
    std::mt19937 rng(d.seed);
    const PolygonList polys = RandomPolylines(d, rng);
    arcfit::CrossingIndex index(polys, d.polylines, d.tol);
    PlainCrossings plain(polys, d.tol);
    std::uniform_real_distribution<double> at(0, d.size);

    struct Done {
        int firstArc, arcs, poly, first, count, n;
    };
    std::vector<Done> done;
    int crossings = 0, clear = 0;
    for (int query = 0; query < 600; ++query) {
        const int poly = static_cast<int>(rng() % d.polylines);
        const tpoly &line = polys.polys[poly];
        const int n = arcfit::VertexCount(line);
        const int segments = arcfit::SegmentCount(line, n);
        // On an open polyline the segments replaced lie within it; on a
        // closed one they may run on past its last vertex.
        const int count = 1 + static_cast<int>(rng() % std::max(1, segments));
        const int first = static_cast<int>(rng() % (line.isclosed ? n : std::max(1, segments - count + 1)));
        // Mostly arcs in place of segments of the polyline, ending on its
        // vertices (their joints are no crossings); else anywhere.
        FittedArc arcs[3];
        int arcCount = 1 + static_cast<int>(rng() % 3);
        if (rng() % 4 != 0 && segments > 0) {
            std::vector<Pt> ends;
            for (int h = 0; h <= arcCount; ++h) {
                const int v = (first + count * h / arcCount) % n;
                ends.push_back({line.ps[v].x, line.ps[v].y});
            }
            for (int h = 0; h < arcCount; ++h)
                if (ends[h].x == ends[h + 1].x && ends[h].y == ends[h + 1].y)
                    ends[h + 1].x += d.tol;
            for (int h = 0; h < arcCount; ++h)
                arcs[h] = ArcBetween(ends[h], ends[h + 1], rng);
        } else {
            Pt a{d.origin + at(rng), d.origin + at(rng)};
            for (int h = 0; h < arcCount; ++h) {
                const Pt b{d.origin + at(rng), d.origin + at(rng)};
                arcs[h] = ArcBetween(a, b, rng);
                a = b;
            }
        }
        const bool whole = rng() % 8 == 0;
        const bool expected = plain.Crosses(arcs, arcCount, poly, first, count, n, whole);
        ASSERT_EQ(index.Crosses(arcs, arcCount, poly, first, count, n, whole), expected)
            << "query " << query << " on polyline " << poly;
        ++(expected ? crossings : clear);
        // Put in what does not cross, as the search does; now and then take
        // back an earlier one, as the circles are.
        if (!expected && segments > 0 && count <= segments) {
            done.push_back({index.NextArc(), arcCount, poly, first, count, n});
            index.Replace(arcs, arcCount, poly, first, count, n);
            plain.Replace(arcs, arcCount, poly, first, count, n);
        }
        if (!done.empty() && rng() % 10 == 0) {
            const std::size_t k = rng() % done.size();
            const Done r = done[k];
            index.Restore(r.firstArc, r.arcs, r.poly, r.first, r.count, r.n);
            plain.Restore(r.firstArc, r.arcs, r.poly, r.first, r.count, r.n);
            done.erase(done.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    // Both answers came up often enough for the comparison to mean something.
    EXPECT_GT(crossings, 50);
    EXPECT_GT(clear, 50);

    int narrow = 0, wide = 0;
    for (int poly = 0; poly < d.polylines; ++poly) {
        const tpoly &line = polys.polys[poly];
        const int n = arcfit::VertexCount(line);
        if (!line.isclosed || n < 3)
            continue;
        for (int k = 0; k < n; ++k) {
            const double limit = d.size / 40;
            const bool expected = plain.NarrowAt(poly, k, n, limit);
            ASSERT_EQ(index.NarrowAt(poly, k, n, limit), expected)
                << "vertex " << k << " of polyline " << poly;
            ++(expected ? narrow : wide);
        }
    }
    EXPECT_GT(narrow, 0);
    EXPECT_GT(wide, 0);
}

INSTANTIATE_TEST_SUITE_P(RandomDrawings, CrossingIndexTest,
                         testing::Values(Drawing{100, 40, 12, 0.01, 1}, Drawing{100, 150, 6, 0.05, 2},
                                         Drawing{1e4, 60, 12, 1, 3}, Drawing{1, 60, 10, 1e-4, 4},
                                         // Far from the origin, where rounding is coarse.
                                         Drawing{50, 80, 8, 0.01, 5, 1e6}));

} // namespace
