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

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Light is 1, dark 0: the bit stored in the two-colour picture.
using LightTable = std::uint8_t[256];

int ClampThreshold(int t) { return t < 0 ? 0 : t > 256 ? 256 : t; }

// Grey of every palette entry against t. Entries beyond the picture's colour
// count are computed too; no pixel refers to them.
void BuildPaletteLightTable(const dib& d, int t, LightTable& light) {
    for (int i = 0; i < 256; ++i) {
        const TPalEntry& e = d.pal.rgb0[i];
        const int grey = (30 * e.peRed + 59 * e.peGreen + 11 * e.peBlue) / 100;
        light[i] = grey < t ? 0 : 1;
    }
}

// Writes one row of a 1-bit picture, leftmost pixel in bit 7: an optional
// light border pixel, light(0) .. light(w - 1), the optional right border
// pixel, then zero bits up to the end of the last byte (the padding that
// newdib leaves and setpixel never touches).
template <class Light>
void PackRow(std::uint8_t* out, std::int32_t w, bool border, Light light) {
    std::int32_t x = 0;
    unsigned acc = 0;
    int n = 0;
    if (border) {
        acc = 1;
        n = 1;
        while (n < 8 && x < w) {
            acc = (acc << 1) | light(x++);
            ++n;
        }
        if (n == 8) {
            *out++ = static_cast<std::uint8_t>(acc);
            acc = 0;
            n = 0;
        }
    }
    if (n == 0) {
        for (; x + 8 <= w; x += 8) {
            unsigned b = 0;
            for (int k = 0; k < 8; ++k) b = (b << 1) | light(x + k);
            *out++ = static_cast<std::uint8_t>(b);
        }
        for (; x < w; ++x) {
            acc = (acc << 1) | light(x);
            ++n;
        }
    }
    if (border) {
        acc = (acc << 1) | 1u;
        if (++n == 8) {
            *out++ = static_cast<std::uint8_t>(acc);
            n = 0;
        }
    }
    if (n != 0) *out = static_cast<std::uint8_t>(acc << (8 - n));
}

// A whole row of n light pixels (the top and bottom border).
void LightRow(std::uint8_t* out, std::int32_t n) {
    std::memset(out, 0xFF, static_cast<std::size_t>(n / 8));
    if (n % 8 != 0) out[n / 8] = static_cast<std::uint8_t>(0xFF00u >> (n % 8));
}

void ThresholdRow(const dib& src, int bits, std::int32_t y, const LightTable& light, int t3,
                  std::uint8_t* out, bool border) {
    const std::int32_t w = dibwidth(src);
    const std::uint8_t* row = dibrow(&src, y);
    switch (bits) {
    case 24:
        PackRow(out, w, border, [row, t3](std::int32_t x) -> unsigned {
            const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
            // (c0 + c1 + c2) div 3 < t  <=>  c0 + c1 + c2 < 3t
            return static_cast<unsigned>(p[0] + p[1] + p[2] >= t3);
        });
        break;
    case 8:
        PackRow(out, w, border, [row, &light](std::int32_t x) -> unsigned { return light[row[x]]; });
        break;
    case 4:
        PackRow(out, w, border, [row, &light](std::int32_t x) -> unsigned {
            return light[(row[x >> 1] >> ((~x & 1) << 2)) & 0x0F];
        });
        break;
    case 2:
        PackRow(out, w, border, [row, &light](std::int32_t x) -> unsigned {
            return light[(row[x >> 2] >> (6 - 2 * (x & 3))) & 0x03];
        });
        break;
    default:
        break;
    }
}

bool Threshold(dib& d, double percent, bool border) {
    if (d.poi == nullptr) return false;
    const int bits = dibbitcount(d);
    if (!(bits == 24 || bits == 8 || bits == 4 || (border && bits == 2))) return false;
    const std::int32_t w = dibwidth(d);
    const std::int32_t h = dibheight(d);
    const std::int64_t frame = border ? 2 : 0;
    if (static_cast<std::int64_t>(w) + frame > INT32_MAX || static_cast<std::int64_t>(h) + frame > INT32_MAX)
        return false;
    const std::int32_t outW = w + static_cast<std::int32_t>(frame);
    const std::int32_t outH = h + static_cast<std::int32_t>(frame);

    dib out;
    newdib(&out, outW, outH, 1, nullptr, 0);
    if (out.poih == 0 || out.poi == nullptr) return false;

    const int t = ClampThreshold(ThresholdValue(percent));
    LightTable light{};
    if (bits != 24) BuildPaletteLightTable(d, t, light);
    const int t3 = 3 * t;

    if (border) LightRow(dibrow(&out, 0), outW);
    for (std::int32_t y = 0; y < h; ++y)
        ThresholdRow(d, bits, y, light, t3, dibrow(&out, y + (border ? 1 : 0)), border);
    if (border) LightRow(dibrow(&out, outH - 1), outW);

    freedib(&d);
    d = out;
    return true;
}

} // namespace

int ThresholdValue(double percent) {
    const long double v = static_cast<long double>(percent) * 255.0L / 100.0L;
    if (std::isnan(v)) return 0;
    if (v >= static_cast<long double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<long double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

bool DepthDownTo(dib& d, double percent) { return Threshold(d, percent, false); }

bool DepthDownToAddBorder(dib& d, double percent) { return Threshold(d, percent, true); }

bool DepthUpTo(int nbpp, dib& d) {
    if (nbpp != 24 || d.poi == nullptr) return false;
    const int bits = dibbitcount(d);
    // Other depths are left alone before anything is allocated.
    if (bits != 1 && bits != 4 && bits != 8) return false;
    const std::int32_t w = dibwidth(d);
    const std::int32_t h = dibheight(d);

    dib out;
    newdib(&out, w, h, 24, nullptr, 0);
    if (out.poih == 0 || out.poi == nullptr) return false;

    // Palette colours as stored 24-bit pixels: blue, green, red.
    std::uint8_t colour[256][3];
    for (int i = 0; i < 256; ++i) {
        const TPalEntry& e = d.pal.rgb0[i];
        colour[i][0] = e.peBlue;
        colour[i][1] = e.peGreen;
        colour[i][2] = e.peRed;
    }

    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = dibrow(&d, y);
        std::uint8_t* dst = dibrow(&out, y);
        for (std::int32_t x = 0; x < w; ++x, dst += 3) {
            if (bits == 1) {
                // The bit, not the palette: 0 is ink whatever colour it shows as.
                const std::uint8_t v = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFF : 0x00;
                dst[0] = dst[1] = dst[2] = v;
            } else {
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
