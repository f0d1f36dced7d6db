// The parts of the fitted arcs on their own: circles fitted to points of
// known circles, distances to an arc against a plain computation by angles
// and by dense sampling, the outcome memo against a standard map, and the
// polylines' work spread over cores.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "dxf/fitting/ArcDistance.h"
#include "dxf/fitting/CircleFit.h"
#include "dxf/fitting/Parallel.h"
#include "dxf/fitting/RunMemo.h"

namespace {

using arcfit::kPi;
using arcfit::kTwoPi;
using arcfit::Pt;

struct KnownCircle {
    double cx, cy, r;
    double from, sweep; // the points' angles, radians
    int count;
    double noise; // each point moved along its radius by up to this much
};

std::vector<Pt> PointsOn(const KnownCircle &k, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> off(-k.noise, k.noise);
    std::vector<Pt> pts;
    for (int i = 0; i < k.count; ++i) {
        const double a = k.from + k.sweep * i / (k.count - 1);
        const double r = k.r + (k.noise > 0 ? off(rng) : 0.0);
        pts.push_back({k.cx + r * std::cos(a), k.cy + r * std::sin(a)});
    }
    return pts;
}

class KnownCircleTest : public testing::TestWithParam<KnownCircle> {};

TEST_P(KnownCircleTest, FitCircleFindsIt) {
    const KnownCircle k = GetParam();
    const std::vector<Pt> pts = PointsOn(k, 7);
    double cx = 0, cy = 0, r = 0;
    ASSERT_TRUE(arcfit::FitCircle(pts.data(), k.count, cx, cy, r, 1e-3 * k.r));
    // Exact points give the circle to rounding; noisy ones within the noise
    // (the fit spreads it over all points), the centre a little more loosely
    // on a short arc, where it is pinned less well.
    const double slack = k.noise > 0 ? 3 * k.noise / std::min(1.0, k.sweep / kPi) : 1e-9 * k.r;
    EXPECT_NEAR(r, k.r, slack);
    EXPECT_NEAR(cx, k.cx, slack);
    EXPECT_NEAR(cy, k.cy, slack);

    // The algebraic fit alone is exact on exact points.
    if (k.noise == 0) {
        double kx = 0, ky = 0;
        ASSERT_TRUE(arcfit::KasaFit(pts.data(), k.count, kx, ky));
        EXPECT_NEAR(kx, k.cx, 1e-7 * k.r);
        EXPECT_NEAR(ky, k.cy, 1e-7 * k.r);
    }
}

// The sum of squared distances of the points from a circle.
double SquaredOff(const std::vector<Pt> &pts, double cx, double cy, double r) {
    double sum = 0;
    for (const Pt &p : pts) {
        const double d = std::hypot(p.x - cx, p.y - cy) - r;
        sum += d * d;
    }
    return sum;
}

TEST_P(KnownCircleTest, FitCircleIsTheLeastSquaresCircle) {
    // Points off the circle by more than rounding, so that the least-squares
    // circle is one of its own; the algebraic fit only comes near it.
    KnownCircle k = GetParam();
    k.noise = std::max(k.noise, 0.02 * k.r);
    const std::vector<Pt> pts = PointsOn(k, 3);
    double cx = 0, cy = 0, r = 0;
    ASSERT_TRUE(arcfit::FitCircle(pts.data(), k.count, cx, cy, r, 1e-3 * k.r));
    const double best = SquaredOff(pts, cx, cy, r);
    // Moving the circle any way makes the sum larger.
    const double step = 1e-3 * k.r;
    for (const auto &[dx, dy, dr] : std::vector<std::array<double, 3>>{
             {step, 0, 0}, {-step, 0, 0}, {0, step, 0}, {0, -step, 0}, {0, 0, step}, {0, 0, -step}})
        EXPECT_GT(SquaredOff(pts, cx + dx, cy + dy, r + dr), best) << dx << " " << dy << " " << dr;
    // And no worse than the algebraic circle it started from.
    double kx = 0, ky = 0;
    ASSERT_TRUE(arcfit::KasaFit(pts.data(), k.count, kx, ky));
    double mean = 0;
    for (const Pt &p : pts)
        mean += std::hypot(p.x - kx, p.y - ky) / k.count;
    EXPECT_LE(best, SquaredOff(pts, kx, ky, mean));
}

TEST_P(KnownCircleTest, FitArcFindsItThroughTheEnds) {
    const KnownCircle k = GetParam();
    if (k.sweep > arcfit::kMaxExtent)
        GTEST_SKIP() << "one arc sweeps less than a whole circle";
    const std::vector<Pt> pts = PointsOn(k, 11);
    for (const bool reversed : {false, true}) {
        std::vector<Pt> run = pts;
        if (reversed)
            std::reverse(run.begin(), run.end());
        FittedArc arc;
        // Counter-clockwise in angle order, so clockwise when reversed.
        ASSERT_TRUE(arcfit::FitArc(run.data(), k.count, reversed, 1e-3 * k.r, arc));
        EXPECT_EQ(arc.clockwise, reversed);
        EXPECT_EQ(arc.ax, run.front().x);
        EXPECT_EQ(arc.by, run.back().y);
        // The circle runs between the vertices and the middles of the
        // segments, which lie inside the known circle by a segment's
        // sagitta: it follows all of them about as closely as that circle.
        const double sagitta = k.r * (1 - std::cos(k.sweep / (k.count - 1) / 2));
        const double slack = 1.5 * sagitta + 3 * k.noise + 1e-9 * k.r;
        for (int v = 0; v < k.count; ++v) {
            const Pt middle =
                v + 1 < k.count ? Pt{(run[v].x + run[v + 1].x) / 2, (run[v].y + run[v + 1].y) / 2} : run[v];
            for (const Pt p : {run[v], middle})
                EXPECT_LE(std::fabs(std::hypot(p.x - arc.cx, p.y - arc.cy) - arc.r), slack) << "vertex " << v;
        }
        EXPECT_NEAR(arc.r, k.r, 10 * slack / std::min(1.0, k.sweep / kPi));
    }
}

INSTANTIATE_TEST_SUITE_P(Circles, KnownCircleTest,
                         testing::Values(KnownCircle{0, 0, 1, 0, kTwoPi * 0.9, 40, 0},
                                         KnownCircle{100, -50, 10, 1, kPi / 2, 12, 0},
                                         KnownCircle{1e5, 2e5, 3000, -2, kPi / 6, 30, 0},
                                         KnownCircle{5, 5, 0.01, 0.3, kPi, 8, 0},
                                         KnownCircle{0, 0, 50, 0, kTwoPi * 0.8, 200, 0.2},
                                         KnownCircle{20, 30, 200, 2, kPi / 3, 60, 0.3},
                                         KnownCircle{-7, 4, 8, 3, kPi * 1.2, 25, 0.05}));

TEST(CircleFitTest, RefusesPointsOnALine) {
    const std::vector<Pt> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    double cx = 0, cy = 0;
    EXPECT_FALSE(arcfit::KasaFit(line.data(), 5, cx, cy));
    FittedArc arc;
    EXPECT_FALSE(arcfit::FitArc(line.data(), 5, false, 0.01, arc));
}

// An arc from its centre, radius, start and extent (counter-clockwise),
// walked clockwise from b to a when clockwise.
FittedArc ArcOf(double cx, double cy, double r, double start, double extent, bool clockwise) {
    const Pt s{cx + r * std::cos(start), cy + r * std::sin(start)};
    const Pt e{cx + r * std::cos(start + extent), cy + r * std::sin(start + extent)};
    FittedArc arc = clockwise ? arcfit::MakeArc(cx, cy, e, s, true) : arcfit::MakeArc(cx, cy, s, e, false);
    arcfit::Anchor(arc);
    return arc;
}

// The distance to the arc by angles: off the circle where the point's angle
// lies within the sweep, else to the nearer end.
double PlainDistance(const FittedArc &arc, double x, double y) {
    const double angle = std::atan2(y - arc.cy, x - arc.cx);
    double along = std::fmod(angle - arc.start, kTwoPi);
    if (along < 0)
        along += kTwoPi;
    if (along <= arc.extent)
        return std::fabs(std::hypot(x - arc.cx, y - arc.cy) - arc.r);
    return std::min(std::hypot(x - arc.ax, y - arc.ay), std::hypot(x - arc.bx, y - arc.by));
}

struct RandomArcs {
    unsigned seed;
    double scale;
};

class ArcDistanceTest : public testing::TestWithParam<RandomArcs> {
  protected:
    FittedArc NextArc() {
        std::uniform_real_distribution<double> at(-GetParam().scale, GetParam().scale), angle(-kPi, kPi),
            extent(0.05, arcfit::kMaxExtent), radius(0.05, 1.0);
        return ArcOf(at(rng_), at(rng_), radius(rng_) * GetParam().scale, angle(rng_), extent(rng_),
                     rng_() % 2 == 0);
    }
    Pt Near(const FittedArc &arc) {
        std::uniform_real_distribution<double> off(-2 * arc.r, 2 * arc.r);
        return {arc.cx + off(rng_), arc.cy + off(rng_)};
    }
    std::mt19937 rng_{GetParam().seed};
};

TEST_P(ArcDistanceTest, DistanceAsByAngles) {
    for (int k = 0; k < 2000; ++k) {
        const FittedArc arc = NextArc();
        const Pt p = Near(arc);
        EXPECT_NEAR(arc.Distance(p.x, p.y), PlainDistance(arc, p.x, p.y), 1e-9 * GetParam().scale);
    }
}

TEST_P(ArcDistanceTest, SegmentDistanceIsTheLargestAlongIt) {
    constexpr int kSamples = 4000;
    for (int k = 0; k < 300; ++k) {
        const FittedArc arc = NextArc();
        const Pt p = Near(arc), q = Near(arc);
        const double exact = arcfit::MaxSegmentDistance(arc, p, q);
        double sampled = 0;
        for (int s = 0; s <= kSamples; ++s) {
            const double t = static_cast<double>(s) / kSamples;
            sampled = std::max(sampled, PlainDistance(arc, p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)));
        }
        // No sample lies farther; and the distance changes no faster than
        // the way along the segment, so none lies between two samples much
        // farther than they do.
        const double step = std::hypot(q.x - p.x, q.y - p.y) / kSamples;
        EXPECT_LE(sampled, exact + 1e-9 * GetParam().scale);
        EXPECT_LE(exact, sampled + step / 2 + 1e-9 * GetParam().scale);

        const Pt run[2] = {p, q};
        EXPECT_EQ(arcfit::RunWithin(arc, run, 2, exact * 1.000001), true);
        EXPECT_EQ(arcfit::RunWithin(arc, run, 2, exact * 0.999), false);
        EXPECT_EQ(arcfit::WorstDistance(run, 2, arc), exact);
    }
}

TEST_P(ArcDistanceTest, ArcNearRunAsSampled) {
    // A run of vertices near an arc, some close enough, some not.
    std::uniform_real_distribution<double> wobble(-1, 1);
    int near = 0, far = 0;
    for (int k = 0; k < 300; ++k) {
        const FittedArc arc = NextArc();
        const double tol = arc.r * 0.02;
        const int count = 3 + static_cast<int>(rng_() % 12);
        std::vector<Pt> run;
        const double a0 = arc.clockwise ? std::atan2(arc.ay - arc.cy, arc.ax - arc.cx) : arc.start;
        const double sign = arc.clockwise ? -1 : 1;
        const double spread = (k % 3 + 1) * tol;
        for (int v = 0; v < count; ++v) {
            const double a = a0 + sign * arc.extent * v / (count - 1);
            const double r = arc.r + (v == 0 || v == count - 1 ? 0 : wobble(rng_) * spread);
            run.push_back({arc.cx + r * std::cos(a), arc.cy + r * std::sin(a)});
        }
        run.front() = {arc.ax, arc.ay};
        run.back() = {arc.bx, arc.by};
        // The largest distance of the arc from the run, sampled densely.
        constexpr int kSamples = 20000;
        double worst = 0;
        for (int s = 0; s <= kSamples; ++s) {
            const double a = arc.start + arc.extent * s / kSamples;
            const Pt p{arc.cx + arc.r * std::cos(a), arc.cy + arc.r * std::sin(a)};
            double d = INFINITY;
            for (int v = 0; v + 1 < count; ++v)
                d = std::min(d, arcfit::SegmentDistance(p, run[v], run[v + 1]));
            worst = std::max(worst, d);
        }
        const double step = arc.r * arc.extent / kSamples;
        if (arcfit::ArcNearRun(arc, run.data(), count, tol)) {
            EXPECT_LE(worst, tol + 1e-9 * arc.r) << "arc " << k;
            ++near;
        } else {
            EXPECT_GT(worst, tol - step) << "arc " << k;
            ++far;
        }
    }
    EXPECT_GT(near, 20);
    EXPECT_GT(far, 20);
}

INSTANTIATE_TEST_SUITE_P(Scales, ArcDistanceTest,
                         testing::Values(RandomArcs{1, 1}, RandomArcs{2, 1000}, RandomArcs{3, 0.001}));

TEST(RunMemoTest, KeepsWhatAMapKeeps) {
    for (const int vertices : {0, 3, 100, 5000}) {
        std::mt19937_64 rng(static_cast<unsigned>(vertices) + 1);
        arcfit::RunMemo memo;
        std::unordered_map<std::uint64_t, int> plain;
        EXPECT_EQ(memo.Find(1), nullptr); // nothing before Reset
        memo.Reset(vertices);
        // Keys drawn from a small range repeat (overwrites) and, beyond the
        // first capacity, make it grow.
        const std::uint64_t range = 16 * static_cast<std::uint64_t>(vertices) + 64;
        for (int k = 0; k < 40 * vertices + 500; ++k) {
            const std::uint64_t key = rng() % range;
            if (rng() % 3 == 0) {
                const int value = static_cast<int>(rng() % 1000) - 500;
                memo.Put(key, value);
                plain[key] = value;
            } else {
                const int *found = memo.Find(key);
                const auto it = plain.find(key);
                ASSERT_EQ(found != nullptr, it != plain.end()) << "key " << key;
                if (found != nullptr) {
                    ASSERT_EQ(*found, it->second) << "key " << key;
                }
            }
        }
        for (const auto &[key, value] : plain) {
            const int *found = memo.Find(key);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, value);
        }
        memo.Release();
        EXPECT_EQ(memo.Find(range / 2), nullptr);
        memo.Reset(vertices);
        for (const auto &[key, value] : plain)
            EXPECT_EQ(memo.Find(key), nullptr);
    }
}

TEST(OnCoresTest, DoesEveryPolylineOnce) {
    for (const int workers : {1, 2, 5}) {
        for (const auto &[from, to] :
             std::vector<std::pair<int, int>>{{0, 0}, {0, 7}, {3, 400}, {100, 5000}}) {
            std::vector<std::atomic<int>> done(static_cast<std::size_t>(to));
            std::vector<std::atomic<int>> byWorker(static_cast<std::size_t>(workers));
            arcfit::OnCores(from, to, workers, [&](int pi, int w) {
                ++done[static_cast<std::size_t>(pi)];
                ++byWorker[static_cast<std::size_t>(w)];
            });
            for (int pi = 0; pi < to; ++pi)
                ASSERT_EQ(done[static_cast<std::size_t>(pi)].load(), pi >= from ? 1 : 0) << pi;
            int total = 0;
            for (auto &w : byWorker)
                total += w.load();
            EXPECT_EQ(total, to - from);
        }
    }
}

TEST(OnCoresTest, ThrowsAFailureHereOnceAllStopped) {
    std::atomic<int> after{0};
    EXPECT_THROW(arcfit::OnCores(0, 5000, 3,
                                 [&](int pi, int) {
                                     if (pi == 1234)
                                         throw std::runtime_error("no memory");
                                     ++after;
                                 }),
                 std::runtime_error);
    // The others stopped early rather than doing all the rest.
    EXPECT_LT(after.load(), 4999);
}

} // namespace
