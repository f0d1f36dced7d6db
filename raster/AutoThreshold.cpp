#include "raster/AutoThreshold.h"

#include <cstdlib>

#include "raster/Threshold.h"

std::array<std::uint64_t, 256> GreyHistogram(const dib& d) {
    std::array<std::uint64_t, 256> histogram{};
    if (d.poi == nullptr || d.pmi == nullptr) return histogram;
    const int bits = dibbitcount(d);
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    if (bits == 24) {
        // Sums first: one table lookup fewer per pixel; div 3 at the end.
        std::array<std::uint64_t, 766> sums{};
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint8_t* p = dibrow(&d, y);
            for (std::int32_t x = 0; x < w; ++x, p += 3) ++sums[p[0] + p[1] + p[2]];
        }
        for (int s = 0; s < 766; ++s) histogram[s / 3] += sums[s];
        return histogram;
    }
    if (bits != 8 && bits != 4 && bits != 2) return histogram;
    std::array<std::uint64_t, 256> indexCount{};
    std::array<std::array<std::uint64_t, 256>, 4> lanes{};
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = dibrow(&d, y);
        if (bits == 8) {
            // Four counters per value: runs of one grey do not wait on one counter.
            std::int32_t x = 0;
            for (; x + 4 <= w; x += 4) {
                ++lanes[0][row[x]];
                ++lanes[1][row[x + 1]];
                ++lanes[2][row[x + 2]];
                ++lanes[3][row[x + 3]];
            }
            for (; x < w; ++x) ++indexCount[row[x]];
            continue;
        }
        for (std::int32_t x = 0; x < w; ++x) {
            const int i = bits == 8   ? row[x]
                          : bits == 4 ? (row[x >> 1] >> ((~x & 1) << 2)) & 0x0F
                                      : (row[x >> 2] >> (6 - 2 * (x & 3))) & 0x03;
            ++indexCount[i];
        }
    }
    for (int i = 0; i < 256; ++i) {
        indexCount[i] += lanes[0][i] + lanes[1][i] + lanes[2][i] + lanes[3][i];
        const TPalEntry& e = d.pal.rgb0[i];
        histogram[(30 * e.peRed + 59 * e.peGreen + 11 * e.peBlue) / 100] += indexCount[i];
    }
    return histogram;
}

int OtsuThreshold(const std::array<std::uint64_t, 256>& histogram) {
    long double total = 0, sumAll = 0;
    int values = 0;
    for (int g = 0; g < 256; ++g) {
        total += histogram[g];
        sumAll += static_cast<long double>(g) * histogram[g];
        if (histogram[g] != 0) ++values;
    }
    if (values < 2) return 0;
    long double weightDark = 0, sumDark = 0, best = -1;
    int bestT = 0, lastBestT = 0;
    // t splits dark = [0, t) from light = [t, 255].
    for (int t = 1; t < 256; ++t) {
        weightDark += histogram[t - 1];
        sumDark += static_cast<long double>(t - 1) * histogram[t - 1];
        const long double weightLight = total - weightDark;
        if (weightDark == 0 || weightLight == 0) continue;
        const long double meanDark = sumDark / weightDark;
        const long double meanLight = (sumAll - sumDark) / weightLight;
        const long double between = weightDark * weightLight * (meanDark - meanLight) * (meanDark - meanLight);
        if (between > best * (1 + 1e-12L)) {
            best = between;
            bestT = lastBestT = t;
        } else if (between >= best * (1 - 1e-12L)) {
            lastBestT = t;
        }
    }
    // Empty grey values between the classes give the same split: the middle
    // of them, not the edge of the dark class.
    return (bestT + lastBestT + 1) / 2;
}

int ThresholdPercentFor(int t) {
    if (t <= 0) return 50;
    int bestPercent = 1, bestDistance = 1 << 30;
    for (int percent = 1; percent <= 99; ++percent) {
        const int distance = std::abs(ThresholdValue(percent) - t);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestPercent = percent;
        }
    }
    return bestPercent;
}

int AutoThresholdPercent(const dib& d) { return ThresholdPercentFor(OtsuThreshold(GreyHistogram(d))); }
