#include "raster/AdaptiveThreshold.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int B = kAdaptiveBlock;
constexpr int R = kAdaptiveRadius;
// Thresholds are kept times 16, and interpolated times B * B on top.
constexpr int kScale = 16;

std::uint8_t *RingRow(std::vector<std::uint8_t> &band, std::int32_t width, std::int32_t y) {
    return band.data() + static_cast<std::size_t>(y % kAdaptiveBandRows) * static_cast<std::size_t>(width);
}

// The grids of the blocks are rings of this many block rows: a threshold row
// needs the blocks' extremes 3R rows above the newest, the interpolation
// the threshold rows 2R + 1 above it.
constexpr int kGridRows = 3 * R + 2;

} // namespace

std::size_t AdaptiveBand::Slot(std::int32_t row) const {
    return static_cast<std::size_t>(row % kGridRows) * static_cast<std::size_t>(blocksX_);
}

bool AdaptiveBand::Begin(std::int32_t width, std::int32_t height, int bits, bool border, RowOut out) {
    if (!(bits == 24 || bits == 8 || bits == 4 || bits == 2) || width <= 0 || height <= 0 ||
        width > INT32_MAX - 2)
        return false;
    width_ = width;
    height_ = height;
    bits_ = bits;
    border_ = border;
    received_ = emitted_ = 0;
    haveLut_ = false;
    blocksX_ = (width + B - 1) / B;
    blocksY_ = (height + B - 1) / B;
    out_ = std::move(out);
    try {
        const auto blocks = static_cast<std::size_t>(blocksX_) * kGridRows;
        band_.assign(static_cast<std::size_t>(kAdaptiveBandRows) * static_cast<std::size_t>(width), 0);
        hi_.assign(blocks, 0);
        lo_.assign(blocks, 255);
        dilated_.assign(blocks, 0);
        threshold_.assign(blocks, 0);
        rowThreshold_.assign(static_cast<std::size_t>(blocksX_), 0);
        bitsRow_.assign((static_cast<std::size_t>(width) + 2 + 7) / 8 + 1, 0);
        light_.assign(static_cast<std::size_t>(width) + 16, 0);
        columnHi_.assign(static_cast<std::size_t>(width), 0);
        columnLo_.assign(static_cast<std::size_t>(width), 255);
        pixelThreshold_.assign(static_cast<std::size_t>(width), 0);
    } catch (const std::bad_alloc &) {
        band_ = {};
        hi_ = lo_ = dilated_ = {};
        threshold_ = {};
        return false;
    }
    return true;
}

void AdaptiveBand::Row(const dib &d, std::int32_t rowIndex) {
    if (received_ >= height_ || band_.empty())
        return;
    if (bits_ != 24 && !haveLut_) {
        // The colour table is complete once rows come.
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry &e = d.pal.rgb0[i];
            lut_[i] = static_cast<std::uint8_t>((30 * e.peRed + 59 * e.peGreen + 11 * e.peBlue) / 100);
        }
        haveLut_ = true;
    }
    const std::uint8_t *in = dibrow(&d, rowIndex);
    std::uint8_t *v = RingRow(band_, width_, received_);
    switch (bits_) {
    case 24:
        for (std::int32_t x = 0; x < width_; ++x, in += 3)
            v[x] = std::min(in[0], std::min(in[1], in[2]));
        break;
    case 8:
        for (std::int32_t x = 0; x < width_; ++x)
            v[x] = lut_[in[x]];
        break;
    case 4:
        for (std::int32_t x = 0; x < width_; ++x)
            v[x] = lut_[(in[x >> 1] >> ((~x & 1) << 2)) & 0x0F];
        break;
    default:
        for (std::int32_t x = 0; x < width_; ++x)
            v[x] = lut_[(in[x >> 2] >> (6 - 2 * (x & 3))) & 0x03];
        break;
    }
    Push();
}

// Takes the ink values of row received_ (in the band) into its blocks.
void AdaptiveBand::Push() {
    const std::int32_t y = received_;
    const std::int32_t by = y / B;
    const std::uint8_t *v = RingRow(band_, width_, y);
    // Each column's extremes over the block row's rows first (one long
    // loop a row), each block's from its columns once the block row is in.
    std::uint8_t *columnHi = columnHi_.data(), *columnLo = columnLo_.data();
    if (y % B == 0) {
        std::memcpy(columnHi, v, static_cast<std::size_t>(width_));
        std::memcpy(columnLo, v, static_cast<std::size_t>(width_));
    } else {
        for (std::int32_t x = 0; x < width_; ++x) {
            columnHi[x] = std::max(columnHi[x], v[x]);
            columnLo[x] = std::min(columnLo[x], v[x]);
        }
    }
    ++received_;
    if (received_ % B == 0 || received_ == height_) {
        std::uint8_t *hi = hi_.data() + Slot(by);
        std::uint8_t *lo = lo_.data() + Slot(by);
        for (std::int32_t bx = 0; bx < blocksX_; ++bx) {
            const std::int32_t from = bx * B, to = std::min(width_, from + B);
            std::uint8_t h = 0, l = 255;
            for (std::int32_t x = from; x < to; ++x) {
                h = std::max(h, columnHi[x]);
                l = std::min(l, columnLo[x]);
            }
            hi[bx] = h;
            lo[bx] = l;
        }
        BlockRowDone(by);
    }
}

void AdaptiveBand::End() {
    if (band_.empty())
        return;
    while (received_ < height_) {
        std::memset(RingRow(band_, width_, received_), 255, static_cast<std::size_t>(width_));
        Push();
    }
}

void AdaptiveBand::BlockRowDone(std::int32_t k) {
    const bool last = k == blocksY_ - 1;
    // A dilated row needs the raw rows R below it; a threshold row the
    // dilated rows R below it.
    for (std::int32_t m = std::max(0, k - R); m <= (last ? k : k - R); ++m)
        if (m >= 0 && (last || m == k - R))
            DilateRow(m);
    for (std::int32_t j = std::max(0, k - 2 * R); j <= (last ? k : k - 2 * R); ++j)
        if (j >= 0 && (last || j == k - 2 * R))
            GridRow(j);
    if (last)
        EmitUpTo(height_);
    else if (k - 2 * R >= 1)
        // Rows are interpolated between the block centres above and below
        // them; those above the first centre from the first two.
        EmitUpTo(std::min<std::int32_t>(height_, (k - 2 * R) * B + B / 2));
}

namespace {

// Each block's extreme (std::max or std::min) over the rows y0..y1 of grid,
// then over the blocks within R either side: a square window done in two
// passes.
template <class T, class Pick>
void SquareWindow(const std::vector<T> &grid, std::int32_t blocksX, std::int32_t y0, std::int32_t y1,
                  Pick pick, std::vector<int> &column, std::vector<int> &out) {
    const auto slot = [blocksX](std::int32_t row) {
        return static_cast<std::size_t>(row % kGridRows) * static_cast<std::size_t>(blocksX);
    };
    column.resize(static_cast<std::size_t>(blocksX));
    for (std::int32_t bx = 0; bx < blocksX; ++bx) {
        int v = grid[slot(y0) + static_cast<std::size_t>(bx)];
        for (std::int32_t yy = y0 + 1; yy <= y1; ++yy)
            v = pick(v, static_cast<int>(grid[slot(yy) + static_cast<std::size_t>(bx)]));
        column[static_cast<std::size_t>(bx)] = v;
    }
    out.resize(static_cast<std::size_t>(blocksX));
    for (std::int32_t bx = 0; bx < blocksX; ++bx) {
        const std::int32_t x0 = std::max(0, bx - R), x1 = std::min(blocksX - 1, bx + R);
        int v = column[static_cast<std::size_t>(x0)];
        for (std::int32_t xx = x0 + 1; xx <= x1; ++xx)
            v = pick(v, column[static_cast<std::size_t>(xx)]);
        out[static_cast<std::size_t>(bx)] = v;
    }
}

const auto kMax = [](int a, int b) { return std::max(a, b); };
const auto kMin = [](int a, int b) { return std::min(a, b); };

} // namespace

void AdaptiveBand::DilateRow(std::int32_t m) {
    SquareWindow(hi_, blocksX_, std::max(0, m - R), std::min(blocksY_ - 1, m + R), kMax, column_, window_);
    std::uint8_t *out = dilated_.data() + Slot(m);
    for (std::int32_t bx = 0; bx < blocksX_; ++bx)
        out[bx] = static_cast<std::uint8_t>(window_[static_cast<std::size_t>(bx)]);
}

void AdaptiveBand::GridRow(std::int32_t j) {
    const std::int32_t y0 = std::max(0, j - R), y1 = std::min(blocksY_ - 1, j + R);
    SquareWindow(dilated_, blocksX_, y0, y1, kMin, column_, window_);
    SquareWindow(lo_, blocksX_, y0, y1, kMin, column_, inkWindow_);
    std::uint16_t *out = threshold_.data() + Slot(j);
    for (std::int32_t bx = 0; bx < blocksX_; ++bx) {
        const int paper = window_[static_cast<std::size_t>(bx)],
                  ink = inkWindow_[static_cast<std::size_t>(bx)];
        const double contrast = kAdaptiveMinContrast * paper;
        const double t = paper - ink >= contrast ? 0.5 * (paper + ink) : paper - contrast;
        out[bx] = static_cast<std::uint16_t>(t * kScale + 0.5);
    }
}

void AdaptiveBand::EmitUpTo(std::int32_t endRow) {
    for (; emitted_ < endRow; ++emitted_) {
        const std::int32_t y = emitted_;
        // The block centres above and below the row, and the row's weight;
        // beyond the outer centres the slope of the outer two goes on (the
        // light of a vignette keeps falling to the page's edge).
        const std::int32_t c = y - B / 2;
        std::int32_t by0 = c < 0 ? 0 : std::min(c / B, std::max(0, blocksY_ - 2));
        const std::int32_t by1 = std::min(by0 + 1, blocksY_ - 1);
        const std::int32_t wy = by1 == by0 ? 0 : c - by0 * B;
        const std::uint16_t *t0 = threshold_.data() + Slot(by0);
        const std::uint16_t *t1 = threshold_.data() + Slot(by1);
        for (std::int32_t bx = 0; bx < blocksX_; ++bx)
            rowThreshold_[bx] = std::max(0, t0[bx] * (B - wy) + t1[bx] * wy); // times kScale * B

        const std::uint8_t *v = RingRow(band_, width_, y);
        // Each pixel's verdict (1 paper) into light_, after the light border
        // pixel when there is one, then packed eight to a byte.
        std::uint8_t *light = light_.data() + (border_ ? 1 : 0);
        light_[0] = 1;
        // Each stretch between two block centres (and the half blocks
        // beyond the outer ones) steps its threshold along by a constant.
        // It is capped a little above the least of the four centres round
        // it: across a shadow's edge the interpolation would carry the lit
        // paper's threshold over the shadowed paper. Whatever is darker
        // than kAdaptiveInkFloor is ink wherever it lies: a filled area
        // wider than the closing's window is no paper.
        const auto cap = [&](std::int32_t a, std::int32_t b) {
            const int least = std::min({t0[a], t0[b], t1[a], t1[b]});
            return std::max(kAdaptiveInkFloor * (kScale * B * B),
                            static_cast<std::int32_t>(least * kAdaptiveCapFactor) * (B * B));
        };
        constexpr std::int32_t floor = kAdaptiveInkFloor * (kScale * B * B);
        std::int32_t x = 0;
        std::int32_t *threshold = pixelThreshold_.data();
        const auto stretch = [&](std::int32_t to, std::int32_t start, std::int32_t step, std::int32_t most) {
            const std::int32_t from = x;
            for (std::int32_t i = from; i < to; ++i)
                threshold[i] = std::max(floor, std::min(start + (i - from) * step, most));
            x = std::max(x, to);
        };
        if (blocksX_ == 1) {
            stretch(width_, rowThreshold_[0] * B, 0, cap(0, 0));
        } else {
            const std::int32_t first = rowThreshold_[1] - rowThreshold_[0];
            stretch(std::min<std::int32_t>(width_, B / 2), rowThreshold_[0] * B - (B / 2) * first, first,
                    cap(0, 0));
            for (std::int32_t bx = 0; bx + 1 < blocksX_ && x < width_; ++bx)
                stretch(bx + 2 == blocksX_ ? width_ : std::min<std::int32_t>(width_, (bx + 1) * B + B / 2),
                        rowThreshold_[bx] * B +
                            (x - (bx * B + B / 2)) * (rowThreshold_[bx + 1] - rowThreshold_[bx]),
                        rowThreshold_[bx + 1] - rowThreshold_[bx], cap(bx, bx + 1));
        }
        for (std::int32_t i = 0; i < width_; ++i)
            light[i] =
                static_cast<std::uint8_t>(static_cast<std::int32_t>(v[i]) * (kScale * B * B) >= threshold[i]);
        const std::int32_t n = width_ + (border_ ? 2 : 0);
        if (border_)
            light_[static_cast<std::size_t>(n - 1)] = 1;
        std::fill(light_.begin() + n, light_.end(), 0);
        std::uint8_t *bits = bitsRow_.data();
        for (std::int32_t i = 0; i < n; i += 8) {
            // Eight 0/1 bytes to one byte, the first in bit 7.
            std::uint64_t eight = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&eight, light_.data() + i, 8);
            } else {
                for (int k = 7; k >= 0; --k)
                    eight = (eight << 8) | light_[static_cast<std::size_t>(i + k)];
            }
            bits[i / 8] = static_cast<std::uint8_t>((eight * 0x8040201008040201ull) >> 56);
        }
        out_(y, bitsRow_.data());
    }
}

namespace {

void LightBits(std::uint8_t *out, std::int32_t n) {
    std::memset(out, 0xFF, static_cast<std::size_t>(n / 8));
    if (n % 8 != 0)
        out[n / 8] = static_cast<std::uint8_t>(0xFF00u >> (n % 8));
}

} // namespace

bool AdaptiveDepthDown(dib &d, bool border) {
    if (d.poi == nullptr)
        return false;
    const int bits = dibbitcount(d);
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    if (!(bits == 24 || bits == 8 || bits == 4 || bits == 2) || w <= 0 || h <= 0 || w > INT32_MAX - 2 ||
        h > INT32_MAX - 2)
        return false;
    const std::int32_t frame = border ? 2 : 0;
    dib out{};
    newdib(&out, w + frame, h + frame, 1, nullptr, 0);
    if (out.poih == 0 || out.poi == nullptr)
        return false;
    const std::size_t rowBytes = (static_cast<std::size_t>(w + frame) + 7) / 8;
    AdaptiveBand band;
    if (!band.Begin(w, h, bits, border, [&](std::int32_t y, const std::uint8_t *row) {
            std::memcpy(dibrow(&out, y + frame / 2), row, rowBytes);
        })) {
        freedib(&out);
        return false;
    }
    if (border) {
        LightBits(dibrow(&out, 0), w + 2);
        LightBits(dibrow(&out, h + 1), w + 2);
    }
    for (std::int32_t y = 0; y < h; ++y)
        band.Row(d, y);
    band.End();
    freedib(&d);
    d = out;
    return true;
}

dib AdaptiveInkSource(const dib &d) {
    if (d.poi == nullptr || d.pmi == nullptr || dibbitcount(d) != 24)
        return dib{};
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    bool differs = false;
    for (std::int32_t y = 0; y < h && !differs; ++y) {
        const std::uint8_t *in = dibrow(&d, y);
        for (std::int32_t x = 0; x < w; ++x, in += 3)
            if (std::min(in[0], std::min(in[1], in[2])) != (in[0] + in[1] + in[2]) / 3) {
                differs = true;
                break;
            }
    }
    if (!differs)
        return dib{};
    dib ink{};
    newdib(&ink, w, h, 8, nullptr, 0);
    if (ink.poi == nullptr)
        return ink;
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t *in = dibrow(&d, y);
        std::uint8_t *out = dibrow(&ink, y);
        for (std::int32_t x = 0; x < w; ++x, in += 3)
            out[x] = std::min(in[0], std::min(in[1], in[2]));
    }
    return ink;
}
