// Threshold and colour-depth conversions.
//
// The rule is per pixel (a 24-bit pixel is dark when the mean of its three
// components, rounded down, is below t; a palette pixel when its grey
// (30 R + 59 G + 11 B) div 100 is below t), but the work is done a row at a
// time on the pixel memory: the tests keep a getpixel/setpixel form of each
// conversion and require identical bitmaps, padding bits included.
// Speed: bench/ThresholdBench.cpp, an A0 picture at 300 dpi against a memcpy
// of the same bytes.
#include "raster/Threshold.h"

#include "raster/AdaptiveThreshold.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Light is 1, dark 0: the bit stored in the two-colour picture.
using LightTable = std::uint8_t[256];

int ClampThreshold(int t) { return t < 0 ? 0 : t > 256 ? 256 : t; }

// Grey of every palette entry against t. Entries beyond the picture's colour
// count are computed too; no pixel refers to them.
void BuildPaletteLightTable(const dib &d, int t, LightTable &light) {
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry &e = d.pal.rgb0[i];
        const int grey = (30 * e.peRed + 59 * e.peGreen + 11 * e.peBlue) / 100;
        light[i] = grey < t ? 0 : 1;
    }
}

// Collects the bits of one row of a 1-bit picture, leftmost pixel first
// (bit 7 of each byte); Finish pads the last byte with zero bits, as newdib
// leaves the padding and setpixel never touches it.
class BitWriter {
  public:
    explicit BitWriter(std::uint8_t *out) : out_(out) {}
    // The low count bits of bits, the first pixel in the highest of them; count <= 32.
    void Put(std::uint32_t bits, int count) {
        acc_ = (acc_ << count) | bits;
        n_ += count;
        while (n_ >= 8) {
            n_ -= 8;
            *out_++ = static_cast<std::uint8_t>(acc_ >> n_);
        }
    }
    void Finish() {
        if (n_ != 0)
            *out_ = static_cast<std::uint8_t>(acc_ << (8 - n_));
    }

  private:
    std::uint8_t *out_;
    std::uint64_t acc_ = 0;
    int n_ = 0;
};

// Pixels from .. to - 1, eight at a time where it can.
template <class Light> void PutPixels(BitWriter &bits, std::int32_t from, std::int32_t to, Light light) {
    std::int32_t x = from;
    for (; x + 8 <= to; x += 8) {
        unsigned b = 0;
        for (int k = 0; k < 8; ++k)
            b = (b << 1) | light(x + k);
        bits.Put(b, 8);
    }
    for (; x < to; ++x)
        bits.Put(light(x), 1);
}

#if defined(__x86_64__) || defined(__i386__)
// 24-bit pixels 32 at a time, as two groups of 16 (48 bytes each), one group
// per 128-bit half: the bytes are sorted into blue, green and red, widened to
// 16 bits, summed and compared with 3t. Within each group of eight the lanes
// hold the pixels in reverse order, so that the movemask comes out with the
// leftmost pixel of each output byte in its bit 7.
struct ChannelMasks {
    alignas(16) std::uint8_t m[3][3][16]; // [channel][source vector][lane]
};

constexpr ChannelMasks MakeChannelMasks() {
    ChannelMasks masks{};
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 3; ++s)
            for (int lane = 0; lane < 16; ++lane) {
                const int pixel = lane < 8 ? 7 - lane : 23 - lane;
                const int k = 3 * pixel + c;
                masks.m[c][s][lane] = static_cast<std::uint8_t>(k / 16 == s ? k % 16 : 0x80);
            }
    return masks;
}

constexpr ChannelMasks kChannelMasks = MakeChannelMasks();

constexpr std::uintptr_t kPrefetchAhead = 4096;

// Returns how many pixels it handled, a multiple of 32.
__attribute__((target("avx2"))) std::int32_t PutLight24Avx2(BitWriter &writer, const std::uint8_t *row,
                                                            std::int32_t w, int t3) {
    // A local copy stays in registers; through the reference, every byte
    // stored would force the writer's state back to memory.
    BitWriter bits = writer;
    __m256i m[3][3];
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 3; ++s)
            m[c][s] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i *>(kChannelMasks.m[c][s])));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i below = _mm256_set1_epi16(static_cast<short>(t3 - 1));
    std::int32_t x = 0;
    for (; x + 32 <= w; x += 32) {
        const std::uint8_t *p = row + 3 * static_cast<std::ptrdiff_t>(x);
        // The hardware prefetcher alone leaves this loop waiting on memory
        // (ThresholdBench, A0 sheet, CPU time of the whole conversion: 95 ms
        // without, 71 ms with; the memcpy of the same bytes takes 42 ms).
        // Rows are walked in ascending addresses, so what lies ahead is read next.
        const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(p) + kPrefetchAhead;
        _mm_prefetch(reinterpret_cast<const char *>(ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(ahead + 64), _MM_HINT_T0);
        __m256i v[3];
        for (int s = 0; s < 3; ++s)
            v[s] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * s))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48 + 16 * s)), 1);
        __m256i c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(v[0], m[k][0]), _mm256_shuffle_epi8(v[1], m[k][1])),
                _mm256_shuffle_epi8(v[2], m[k][2]));
        const __m256i lo = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpacklo_epi8(c[0], zero), _mm256_unpacklo_epi8(c[1], zero)),
            _mm256_unpacklo_epi8(c[2], zero));
        const __m256i hi = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpackhi_epi8(c[0], zero), _mm256_unpackhi_epi8(c[1], zero)),
            _mm256_unpackhi_epi8(c[2], zero));
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_packs_epi16(_mm256_cmpgt_epi16(lo, below), _mm256_cmpgt_epi16(hi, below))));
        // Byte 0 of the mask is the first output byte: put it first.
        bits.Put(__builtin_bswap32(mask), 32);
    }
    writer = bits;
    return x;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// A whole row of n light pixels (the top and bottom border).
void LightRow(std::uint8_t *out, std::int32_t n) {
    std::memset(out, 0xFF, static_cast<std::size_t>(n / 8));
    if (n % 8 != 0)
        out[n / 8] = static_cast<std::uint8_t>(0xFF00u >> (n % 8));
}

// One source row into one row of the 1-bit picture, with the light border
// pixel before and after it when asked.
void ThresholdRow(const dib &src, int bits, std::int32_t y, const LightTable &light, int t3,
                  std::uint8_t *out, bool border) {
    const std::int32_t w = dibwidth(src);
    const std::uint8_t *row = dibrow(&src, y);
    BitWriter writer(out);
    if (border)
        writer.Put(1, 1);
    switch (bits) {
    case 24: {
        std::int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (HasAvx2())
            x = PutLight24Avx2(writer, row, w, t3);
#endif
        PutPixels(writer, x, w, [row, t3](std::int32_t i) -> unsigned {
            const std::uint8_t *p = row + 3 * static_cast<std::ptrdiff_t>(i);
            // (c0 + c1 + c2) div 3 < t  <=>  c0 + c1 + c2 < 3t
            return static_cast<unsigned>(p[0] + p[1] + p[2] >= t3);
        });
        break;
    }
    case 8:
        PutPixels(writer, 0, w, [row, &light](std::int32_t x) -> unsigned { return light[row[x]]; });
        break;
    case 4:
        PutPixels(writer, 0, w, [row, &light](std::int32_t x) -> unsigned {
            return light[(row[x >> 1] >> ((~x & 1) << 2)) & 0x0F];
        });
        break;
    case 2:
        PutPixels(writer, 0, w, [row, &light](std::int32_t x) -> unsigned {
            return light[(row[x >> 2] >> (6 - 2 * (x & 3))) & 0x03];
        });
        break;
    default:
        break;
    }
    if (border)
        writer.Put(1, 1);
    writer.Finish();
}

bool Threshold(dib &d, double percent, bool border) {
    if (d.poi == nullptr)
        return false;
    const int bits = dibbitcount(d);
    if (!(bits == 24 || bits == 8 || bits == 4 || (border && bits == 2)))
        return false;
    const std::int32_t w = dibwidth(d);
    const std::int32_t h = dibheight(d);
    const std::int64_t frame = border ? 2 : 0;
    if (static_cast<std::int64_t>(w) + frame > INT32_MAX || static_cast<std::int64_t>(h) + frame > INT32_MAX)
        return false;
    const std::int32_t outW = w + static_cast<std::int32_t>(frame);
    const std::int32_t outH = h + static_cast<std::int32_t>(frame);

    dib out;
    newdib(&out, outW, outH, 1, nullptr, 0);
    if (out.poih == 0 || out.poi == nullptr)
        return false;

    const int t = ClampThreshold(ThresholdValue(percent));
    LightTable light{};
    if (bits != 24)
        BuildPaletteLightTable(d, t, light);
    const int t3 = 3 * t;

    // Bottom row first: both pictures are stored bottom-up, so this walks
    // their memory in ascending order.
    if (border)
        LightRow(dibrow(&out, outH - 1), outW);
    for (std::int32_t y = h - 1; y >= 0; --y)
        ThresholdRow(d, bits, y, light, t3, dibrow(&out, y + (border ? 1 : 0)), border);
    if (border)
        LightRow(dibrow(&out, 0), outW);

    freedib(&d);
    d = out;
    return true;
}

} // namespace

int ThresholdValue(double percent) {
    const long double v = static_cast<long double>(percent) * 255.0L / 100.0L;
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<long double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<long double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

RowThreshold::RowThreshold(double percent, bool adaptive)
    : t_(ClampThreshold(ThresholdValue(percent))), adaptive_(adaptive) {
    sink_.begin = Begin;
    sink_.row = Row;
    sink_.context = this;
}

RowThreshold::~RowThreshold() { freedib(&out_); }

int32_t RowThreshold::Begin(void *context, int32_t width, int32_t height, int32_t bits) {
    auto &self = *static_cast<RowThreshold *>(context);
    freedib(&self.out_);
    self.haveLight_ = false;
    // The depths DepthDownToAddBorder converts (the readers deliver no 2-bit pictures).
    if (!(bits == 24 || bits == 8 || bits == 4) || width <= 0 || height <= 0 || width > INT32_MAX - 2 ||
        height > INT32_MAX - 2)
        return 0;
    newdib(&self.out_, width + 2, height + 2, 1, nullptr, 0);
    if (self.out_.poi == nullptr) {
        std::memset(&self.out_, 0, sizeof self.out_);
        return 0;
    }
    self.bits_ = bits;
    self.rowsDone_ = 0;
    self.height_ = height;
    LightRow(dibrow(&self.out_, height + 1), width + 2);
    LightRow(dibrow(&self.out_, 0), width + 2);
    if (self.adaptive_) {
        self.band_ = std::make_unique<AdaptiveBand>();
        const std::size_t rowBytes = (static_cast<std::size_t>(width) + 2 + 7) / 8;
        dib *out = &self.out_;
        if (!self.band_->Begin(width, height, bits, true, [out, rowBytes](std::int32_t y, const std::uint8_t *bits) {
                std::memcpy(dibrow(out, y + 1), bits, rowBytes);
            })) {
            self.band_.reset();
            freedib(&self.out_);
            return 0;
        }
    }
    return 1;
}

void RowThreshold::Row(void *context, const dib *row, int32_t y) {
    auto &self = *static_cast<RowThreshold *>(context);
    if (self.out_.poi == nullptr || y < 0 || y + 2 >= dibheight(self.out_) ||
        dibwidth(*row) + 2 != dibwidth(self.out_))
        return;
    if (self.band_ != nullptr) {
        self.band_->Row(*row, 0);
        self.rowsDone_ = self.band_->RowsOut();
        return;
    }
    // The colour table is complete once rows come.
    if (self.bits_ != 24 && !self.haveLight_) {
        BuildPaletteLightTable(*row, self.t_, self.light_);
        self.haveLight_ = true;
    }
    ThresholdRow(*row, self.bits_, 0, self.light_, 3 * self.t_, dibrow(&self.out_, y + 1), true);
    self.rowsDone_ = y + 1;
}

std::int32_t RowThreshold::RowsDone() const { return rowsDone_; }

bool RowThreshold::Into(dib &d) {
    if (out_.poi == nullptr)
        return false;
    // Rows that never came (a reader that stopped early) are paper.
    if (band_ != nullptr) {
        band_->End();
        band_.reset();
    }
    freedib(&d);
    d = out_;
    out_ = dib{};
    return true;
}

bool DepthDownTo(dib &d, double percent) { return Threshold(d, percent, false); }

bool DepthDownToAddBorder(dib &d, double percent) { return Threshold(d, percent, true); }

bool DepthUpTo(int nbpp, dib &d) {
    if (nbpp != 24 || d.poi == nullptr)
        return false;
    const int bits = dibbitcount(d);
    // Other depths are left alone before anything is allocated.
    if (bits != 1 && bits != 4 && bits != 8)
        return false;
    const std::int32_t w = dibwidth(d);
    const std::int32_t h = dibheight(d);

    dib out;
    newdib(&out, w, h, 24, nullptr, 0);
    if (out.poih == 0 || out.poi == nullptr)
        return false;

    if (bits == 1) {
        // The bit, not the palette: 0 is ink (black) whatever colour it shows
        // as, 1 is white. Eight pixels of a source byte at once from a table.
        std::uint8_t expand[256][24];
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                std::memset(expand[b] + 3 * k, ((b >> (7 - k)) & 1) ? 0xFF : 0x00, 3);
        for (std::int32_t y = h - 1; y >= 0; --y) { // ascending addresses, as above
            const std::uint8_t *src = dibrow(&d, y);
            std::uint8_t *dst = dibrow(&out, y);
            const std::int32_t whole = w / 8;
            for (std::int32_t i = 0; i < whole; ++i)
                std::memcpy(dst + 24 * static_cast<std::ptrdiff_t>(i), expand[src[i]], 24);
            if (w % 8 != 0)
                std::memcpy(dst + 24 * static_cast<std::ptrdiff_t>(whole), expand[src[whole]],
                            3 * static_cast<std::size_t>(w % 8));
        }
    } else {
        // Palette colours as stored 24-bit pixels: blue, green, red.
        std::uint8_t colour[256][3];
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry &e = d.pal.rgb0[i];
            colour[i][0] = e.peBlue;
            colour[i][1] = e.peGreen;
            colour[i][2] = e.peRed;
        }
        for (std::int32_t y = h - 1; y >= 0; --y) {
            const std::uint8_t *src = dibrow(&d, y);
            std::uint8_t *dst = dibrow(&out, y);
            for (std::int32_t x = 0; x < w; ++x, dst += 3) {
                const int i = bits == 8 ? src[x] : (src[x >> 1] >> ((~x & 1) << 2)) & 0x0F;
                dst[0] = colour[i][0];
                dst[1] = colour[i][1];
                dst[2] = colour[i][2];
            }
        }
    }

    freedib(&d);
    d = out;
    return true;
}
