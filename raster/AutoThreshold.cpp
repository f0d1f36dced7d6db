#include "raster/AutoThreshold.h"

#include <cstdlib>
#include <cstring>

#include "raster/Threshold.h"

namespace {

// How often each byte value occurs in the pixels of an 8-bit picture, added
// to count. Eight bytes are read at once and counted in eight lanes, so that
// a run of one value does not wait on one counter; eight equal bytes of the
// value seen last in such a block (paper, mostly) only add to a register.
void CountBytes(const dib& d, std::array<std::uint64_t, 256>& count) {
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    std::array<std::array<std::uint64_t, 256>, 8> lanes{};
    constexpr std::uint64_t kEveryByte = 0x0101010101010101;
    std::uint64_t same = 0;      // 8 x the last value of a block of eight equal bytes
    std::uint64_t sameCount = 0; // pixels of that value not yet in the lanes
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = dibrow(&d, y);
        std::int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            std::uint64_t v;
            std::memcpy(&v, row + x, 8);
            if (v == same) {
                sameCount += 8;
                continue;
            }
            if (v == (v & 0xFF) * kEveryByte) {
                lanes[0][same & 0xFF] += sameCount;
                same = v;
                sameCount = 8;
                continue;
            }
            ++lanes[0][v & 0xFF];
            ++lanes[1][(v >> 8) & 0xFF];
            ++lanes[2][(v >> 16) & 0xFF];
            ++lanes[3][(v >> 24) & 0xFF];
            ++lanes[4][(v >> 32) & 0xFF];
            ++lanes[5][(v >> 40) & 0xFF];
            ++lanes[6][(v >> 48) & 0xFF];
            ++lanes[7][v >> 56];
        }
        for (; x < w; ++x) ++lanes[0][row[x]];
    }
    lanes[0][same & 0xFF] += sameCount;
    for (int i = 0; i < 256; ++i)
        for (const auto& lane : lanes) count[i] += lane[i];
}

} // namespace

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
    if (bits == 8) {
        CountBytes(d, indexCount);
    } else {
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint8_t* row = dibrow(&d, y);
            for (std::int32_t x = 0; x < w; ++x) {
                const int i = bits == 4 ? (row[x >> 1] >> ((~x & 1) << 2)) & 0x0F
                                        : (row[x >> 2] >> (6 - 2 * (x & 3))) & 0x03;
                ++indexCount[i];
            }
        }
    }
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& e = d.pal.rgb0[i];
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

RowHistogram::RowHistogram() {
    sink_.begin = Begin;
    sink_.row = Row;
    sink_.context = this;
}

int32_t RowHistogram::Begin(void* context, int32_t width, int32_t height, int32_t bits) {
    auto& self = *static_cast<RowHistogram*>(context);
    self.histogram_ = {};
    // The depths the row threshold takes (Threshold.h).
    self.took_ = (bits == 24 || bits == 8 || bits == 4) && width > 0 && height > 0;
    return self.took_ ? 1 : 0;
}

void RowHistogram::Row(void* context, const dib* row, int32_t) {
    auto& self = *static_cast<RowHistogram*>(context);
    const std::array<std::uint64_t, 256> counts = GreyHistogram(*row);
    for (int g = 0; g < 256; ++g) self.histogram_[g] += counts[g];
}

int RowHistogram::Percent() const { return ThresholdPercentFor(OtsuThreshold(histogram_)); }
