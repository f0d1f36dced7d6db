#include "raster/Skew.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace {

struct InkPoint {
    float x, y; // reduced pixels, y downward
};

// Bins per reduced pixel of the profiles.
constexpr int kSubBins = 4;

// Adds the squares of the profile smoothed by a tent one reduced pixel wide
// either side, and empties it.
double SmoothedEnergy(std::vector<double> &bins) {
    constexpr double kTent[] = {1, 2, 3, 4, 3, 2, 1};
    double sum = 0;
    const std::size_t n = bins.size();
    for (std::size_t i = 0; i + 6 < n; ++i) {
        double v = 0;
        for (std::size_t k = 0; k < 7; ++k)
            v += kTent[k] * bins[i + k];
        sum += v * v;
    }
    std::fill(bins.begin(), bins.end(), 0.0);
    return sum;
}

// The sharpness of the profiles of the points turned by -angle: the sum of
// squares of both profiles. Each point falls in the nearest of kSubBins
// bins a pixel, and the profile is smoothed before it is squared: a line's
// score then does not depend on where it lies between two bins (with plain
// pixel bins a level line between two bins scores less than one turned a
// little, and the angle found was off by about a bin across the picture).
double Sharpness(const std::vector<InkPoint> &points, double angle, double half, std::vector<double> &rows,
                 std::vector<double> &columns) {
    const double c = std::cos(angle), s = std::sin(angle);
    const auto n = static_cast<std::ptrdiff_t>(rows.size());
    const auto put = [n](std::vector<double> &bins, double at) {
        const auto i = static_cast<std::ptrdiff_t>(at * kSubBins + 0.5) + 3; // at is positive
        if (i >= 0 && i < n)
            bins[static_cast<std::size_t>(i)] += 1.0;
    };
    for (const InkPoint &p : points) {
        // y upward for the angle's sense: a line rising to the right, turned
        // back by the angle, lies level.
        const double x = p.x, y = -p.y;
        put(rows, (y * c - x * s) + half);
        put(columns, (x * c + y * s) + half);
    }
    return SmoothedEnergy(rows) + SmoothedEnergy(columns);
}

} // namespace

double PageSkewDegrees(const dib &d) {
    if (d.poi == nullptr || dibbitcount(d) != 1)
        return 0;
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    if (w <= 0 || h <= 0)
        return 0;
    const std::int32_t step = std::max<std::int32_t>(1, (std::max(w, h) + kSkewSide - 1) / kSkewSide);
    const std::int32_t rw = (w + step - 1) / step, rh = (h + step - 1) / step;
    std::vector<InkPoint> points;
    try {
        std::vector<std::uint8_t> reduced(static_cast<std::size_t>(rw), 0);
        for (std::int32_t ry = 0; ry < rh; ++ry) {
            std::fill(reduced.begin(), reduced.end(), 0);
            for (std::int32_t y = ry * step; y < std::min(h, (ry + 1) * step); ++y) {
                const std::uint8_t *row = dibrow(&d, y);
                for (std::int32_t b = 0; b < (w + 7) / 8; ++b) {
                    if (row[b] == 0xFF) // eight pixels of paper
                        continue;
                    for (std::int32_t x = 8 * b; x < std::min(w, 8 * b + 8); ++x)
                        if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0)
                            reduced[static_cast<std::size_t>(x / step)] = 1;
                }
            }
            for (std::int32_t rx = 0; rx < rw; ++rx)
                if (reduced[static_cast<std::size_t>(rx)] != 0)
                    points.push_back({static_cast<float>(rx) + 0.5f - rw / 2.0f,
                                      static_cast<float>(ry) + 0.5f - rh / 2.0f});
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // A handful of pixels gives no direction worth turning a drawing by.
    if (points.size() < 64)
        return 0;
    const double half = std::hypot(rw, rh) / 2 + 2;
    std::vector<double> rows(static_cast<std::size_t>(2 * half * kSubBins) + 8), columns(rows.size());
    constexpr double kDegree = 3.14159265358979323846 / 180;
    const auto score = [&](double degrees) {
        return Sharpness(points, degrees * kDegree, half, rows, columns);
    };

    // The peak of a line across n reduced pixels is about 1/n radians wide:
    // the whole range is searched on a coarser gathering (steps of half a
    // peak of that), then the best is climbed to on all the points in
    // halving steps.
    const std::int32_t side = std::max(rw, rh);
    const std::int32_t group = std::max<std::int32_t>(1, (side + 499) / 500);
    std::vector<InkPoint> coarsePoints;
    std::int32_t cw = rw, ch = rh;
    if (group == 1) {
        coarsePoints = points;
    } else {
        cw = (rw + group - 1) / group;
        ch = (rh + group - 1) / group;
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch), 0);
        for (const InkPoint &p : points) {
            const auto cx = static_cast<std::int32_t>((p.x + rw / 2.0f) / group);
            const auto cy = static_cast<std::int32_t>((p.y + rh / 2.0f) / group);
            std::uint8_t &mark =
                seen[static_cast<std::size_t>(std::clamp(cy, 0, ch - 1)) * static_cast<std::size_t>(cw) +
                     static_cast<std::size_t>(std::clamp(cx, 0, cw - 1))];
            if (mark == 0) {
                mark = 1;
                coarsePoints.push_back(
                    {static_cast<float>(cx) + 0.5f - cw / 2.0f, static_cast<float>(cy) + 0.5f - ch / 2.0f});
            }
        }
    }
    const double coarse = 0.5 / kDegree / std::max(cw, ch);
    double best = 0;
    {
        const double halfCoarse = std::hypot(cw, ch) / 2 + 2;
        std::vector<double> rowsCoarse(static_cast<std::size_t>(2 * halfCoarse * kSubBins) + 8),
            columnsCoarse(rowsCoarse.size());
        double bestCoarse = Sharpness(coarsePoints, 0, halfCoarse, rowsCoarse, columnsCoarse);
        for (double a = -kSkewSearchDegrees; a <= kSkewSearchDegrees + 1e-9; a += coarse) {
            const double s = Sharpness(coarsePoints, a * kDegree, halfCoarse, rowsCoarse, columnsCoarse);
            if (s > bestCoarse) {
                bestCoarse = s;
                best = a;
            }
        }
    }
    double bestScore = score(best);
    double step2 = coarse;
    for (int round = 0; round < 8; ++round, step2 /= 2) {
        const double left = score(best - step2), right = score(best + step2);
        if (left > bestScore && left >= right) {
            best -= step2;
            bestScore = left;
        } else if (right > bestScore) {
            best += step2;
            bestScore = right;
        }
    }
    // The parabola through the best and its two neighbours.
    const double e = step2 * 2;
    const double l = score(best - e), r = score(best + e);
    const double denom = l - 2 * bestScore + r;
    if (denom < 0) {
        const double shift = 0.5 * (l - r) / denom * e;
        if (std::fabs(shift) < e)
            best += shift;
    }
    // A drawing without long level and upright lines (curves, slanted
    // edges of a graph) has no sharp peak: the best angle must stand out
    // from the picture as it lies.
    if (!(bestScore > kSkewPeakGain * score(0)))
        return 0;
    return std::clamp(best, -kSkewSearchDegrees, kSkewSearchDegrees);
}
