// The resolution a picture file states, read from its header bytes into the
// dib header's pixels per metre. The codecs leave it alone; this reads only
// the few bytes where each format keeps it:
//   PNG   pHYs chunk with unit 1 (metre)
//   JPEG  JFIF APP0 density (unit 1 dots per inch, 2 per centimetre), else
//         the EXIF APP1 XResolution/YResolution with ResolutionUnit
//   TIFF  XResolution/YResolution of the first directory with ResolutionUnit
//         (2 inch, the default; 3 centimetre; 1 none: no resolution)
//   BMP   biXPelsPerMeter/biYPelsPerMeter of the info header
//   PNM, GIF: none.
// A value of 0, a negative or absurd one (above 100000 dots per inch), or a
// damaged field leaves both at 0: unknown.
#include "libs/pixbank3/PixBankInternal.h"

#include <cmath>
#include <cstring>

namespace pixbank {
namespace {

constexpr double kMaxDpi = 100000;
constexpr double kMetresPerInch = 0.0254;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

struct PerMetre {
    double x = 0, y = 0;
};

// Only sensible values count; a missing y takes x's value.
bool store(dib& d, PerMetre r) {
    if (!(r.y > 0)) r.y = r.x;
    const double maxPerMetre = kMaxDpi / kMetresPerInch;
    if (!(r.x > 0) || !(r.y > 0) || r.x > maxPerMetre || r.y > maxPerMetre) return false;
    const long x = std::lround(r.x), y = std::lround(r.y);
    if (x <= 0 || y <= 0) return false;
    d.pmi->bmiHeader.biXPelsPerMeter = static_cast<int32_t>(x);
    d.pmi->bmiHeader.biYPelsPerMeter = static_cast<int32_t>(y);
    return true;
}

double perMetre(double value, int unit /* 2 inch, 3 cm */) {
    if (unit == 2) return value / kMetresPerInch;
    if (unit == 3) return value * 100;
    return 0;
}

void fromPng(dib& d, const uint8_t* data, size_t size) {
    size_t at = 8;
    while (at + 12 <= size) {
        const uint32_t length = be32(data + at);
        const uint8_t* type = data + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return;
        if (length > size - at - 12) return;
        if (std::memcmp(type, "pHYs", 4) == 0) {
            if (length != 9 || data[at + 16] != 1) return;
            store(d, {static_cast<double>(be32(data + at + 8)), static_cast<double>(be32(data + at + 12))});
            return;
        }
        at += 12 + static_cast<size_t>(length);
    }
}

// A TIFF structure (a whole file, or the block of an EXIF segment): the
// resolution of its first directory. Rationals only, as the format asks.
bool fromTiffBlock(dib& d, const uint8_t* t, size_t size) {
    if (size < 8) return false;
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M')) return false;
    auto u16 = [&](size_t at) { return little ? le16(t + at) : be16(t + at); };
    auto u32 = [&](size_t at) { return little ? le32(t + at) : be32(t + at); };
    if (u16(2) != 42) return false; // BigTIFF and others: no resolution read
    const uint32_t ifd = u32(4);
    if (ifd < 8 || ifd > size - 2) return false;
    const uint16_t entries = u16(ifd);
    if (static_cast<size_t>(entries) * 12 > size - ifd - 2) return false;
    double xres = 0, yres = 0;
    int unit = 2;
    for (uint16_t i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + static_cast<size_t>(i) * 12;
        const uint16_t tag = u16(e), type = u16(e + 2);
        const uint32_t count = u32(e + 4);
        if ((tag == 282 || tag == 283) && type == 5 && count >= 1) {
            const uint32_t off = u32(e + 8);
            if (off > size || size - off < 8) continue;
            const uint32_t num = u32(off), den = u32(off + 4);
            const double v = den == 0 ? 0 : static_cast<double>(num) / den;
            (tag == 282 ? xres : yres) = v;
        } else if (tag == 296 && type == 3) {
            unit = u16(e + 8);
        }
    }
    return store(d, {perMetre(xres, unit), perMetre(yres, unit)});
}

void fromJpeg(dib& d, const uint8_t* data, size_t size) {
    size_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const uint8_t marker = data[at + 1];
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return; // the picture data begins
        const size_t length = be16(data + at + 2);
        if (length < 2 || length > size - at - 2) return;
        const uint8_t* seg = data + at + 4;
        const size_t segSize = length - 2;
        if (marker == 0xE0 && segSize >= 12 && std::memcmp(seg, "JFIF\0", 5) == 0) {
            const int unit = seg[7];
            const double x = be16(seg + 8), y = be16(seg + 10);
            // Unit 0 gives only the aspect ratio: EXIF may still know more.
            if (unit != 0 && store(d, {perMetre(x, unit + 1), perMetre(y, unit + 1)})) return;
        } else if (marker == 0xE1 && segSize > 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            if (fromTiffBlock(d, seg + 6, segSize - 6)) return;
        }
        at += 2 + length;
    }
}

void fromBmp(dib& d, const uint8_t* data, size_t size) {
    if (size < 14 + 40) return;
    const uint32_t headerSize = le32(data + 14);
    if (headerSize < 40) return; // the OS/2 header has no resolution
    const auto x = static_cast<int32_t>(le32(data + 14 + 24));
    const auto y = static_cast<int32_t>(le32(data + 14 + 28));
    store(d, {static_cast<double>(x), static_cast<double>(y)});
}

} // namespace

void readResolution(dib& d, const uint8_t* data, size_t size) {
    if (d.pmi == nullptr || data == nullptr) return;
    d.pmi->bmiHeader.biXPelsPerMeter = 0;
    d.pmi->bmiHeader.biYPelsPerMeter = 0;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        fromPng(d, data, size);
    else if (size >= 3 && std::memcmp(data, "\xff\xd8\xff", 3) == 0)
        fromJpeg(d, data, size);
    else if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
        fromTiffBlock(d, data, size);
    else if (size >= 2 && std::memcmp(data, "BM", 2) == 0)
        fromBmp(d, data, size);
}

} // namespace pixbank
