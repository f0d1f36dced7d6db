// Windows and OS/2 bitmap files, read by hand: 1/2/4/8-bit palette pictures
// (uncompressed, RLE4, RLE8), 16/24/32-bit pictures (uncompressed or with
// bit-field masks), bottom-up and top-down.
#include "libs/pixbank3/PixBankInternal.h"

#include <cstring>

namespace pixbank {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
    }
    uint8_t operator()(uint32_t v) const {
        if (!max)
            return 0;
        const uint64_t c = (v & mask) >> shift;
        return static_cast<uint8_t>((c * 255 + max / 2) / max);
    }
};

struct Header {
    int64_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = kRgb;
    uint32_t colorsUsed = 0;
    uint32_t masks[3] = {0, 0, 0};
    size_t paletteAt = 0;
    int paletteEntrySize = 4;
    size_t pixelsAt = 0;
};

bool parseHeader(const uint8_t* data, size_t size, Header& h) {
    if (size < 14 + 12)
        return false;
    const uint32_t offBits = le32(data + 10);
    const uint32_t hs = le32(data + 14);
    const uint8_t* ih = data + 14;
    if (hs == 12) {
        h.width = le16(ih + 4);
        h.height = le16(ih + 6);
        h.bits = le16(ih + 10);
        h.paletteEntrySize = 3;
    } else if (hs >= 40 && hs <= 124) {
        if (size < 14 + static_cast<size_t>(hs))
            return false;
        h.width = static_cast<int32_t>(le32(ih + 4));
        const int32_t height = static_cast<int32_t>(le32(ih + 8));
        if (height == INT32_MIN)
            return false;
        h.topDown = height < 0;
        h.height = height < 0 ? -static_cast<int64_t>(height) : height;
        h.bits = le16(ih + 14);
        h.compression = le32(ih + 16);
        h.colorsUsed = le32(ih + 32);
        // OS/2 2.x headers number their compressions differently; only the common ones are shared.
        if (hs == 64 && h.compression > kRle4)
            return false;
    } else {
        return false;
    }
    size_t end = 14 + static_cast<size_t>(hs);
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
        if (h.bits != 16 && h.bits != 32)
            return false;
        const uint8_t* m = ih + 40;
        if (hs == 40) {
            // The masks follow a plain info header.
            const size_t maskBytes = h.compression == kAlphaBitFields ? 16 : 12;
            if (size < end + maskBytes)
                return false;
            end += maskBytes;
        } else if (hs < 52) {
            return false;
        }
        for (int i = 0; i < 3; ++i)
            h.masks[i] = le32(m + 4 * i);
    } else if (h.compression == kRle8) {
        if (h.bits != 8)
            return false;
    } else if (h.compression == kRle4) {
        if (h.bits != 4)
            return false;
    } else if (h.compression != kRgb) {
        return false;
    }
    switch (h.bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    if (h.width <= 0 || h.height <= 0)
        return false;
    h.paletteAt = end;
    if (h.bits <= 8) {
        const uint32_t full = 1u << h.bits;
        if (h.colorsUsed == 0 || h.colorsUsed > full)
            h.colorsUsed = full;
        end += static_cast<size_t>(h.colorsUsed) * h.paletteEntrySize;
        if (end > size) {
            // Old writers put fewer entries than the depth has; take what lies before the pixels.
            if (offBits <= h.paletteAt || offBits > size)
                return false;
            h.colorsUsed = static_cast<uint32_t>((offBits - h.paletteAt) / h.paletteEntrySize);
            end = h.paletteAt + static_cast<size_t>(h.colorsUsed) * h.paletteEntrySize;
        }
    } else {
        h.colorsUsed = 0; // a colour table beside true-colour pixels is only a display hint
    }
    h.pixelsAt = offBits != 0 ? offBits : end;
    return h.pixelsAt < size;
}

int outputDepth(int bits) { return bits == 1 ? 1 : bits <= 4 ? 4 : bits == 8 ? 8 : 24; }

// Row y counted from the top for the n-th row stored in the file.
int32_t pictureRow(const Header& h, int64_t stored) {
    return static_cast<int32_t>(h.topDown ? stored : h.height - 1 - stored);
}

// A sheet of a hundred million pixels takes longer to read than a stop may
// wait: the readers ask every so many rows.
bool stopDue(int64_t row) { return (row & 63) == 0 && stopRequested(); }

// False when the caller of the open asked it to stop.
bool readUncompressed(dib& d, const Header& h, const uint8_t* src) {
    const int64_t stride = rowBytes(h.width, h.bits);
    Channel r, g, b;
    if (h.bits == 16 || h.bits == 32) {
        const bool fields = h.compression != kRgb;
        r = Channel(fields ? h.masks[0] : h.bits == 16 ? 0x7C00 : 0xFF0000);
        g = Channel(fields ? h.masks[1] : h.bits == 16 ? 0x03E0 : 0x00FF00);
        b = Channel(fields ? h.masks[2] : h.bits == 16 ? 0x001F : 0x0000FF);
    }
    for (int64_t n = 0; n < h.height; ++n, src += stride) {
        if (stopDue(n))
            return false;
        uint8_t* out = dibrow(&d, pictureRow(h, n));
        switch (h.bits) {
        case 1: case 4: case 8: std::memcpy(out, src, static_cast<size_t>(stride)); break;
        case 2:
            for (int64_t x = 0; x < h.width; ++x) {
                const int v = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                out[x >> 1] = static_cast<uint8_t>(out[x >> 1] | ((x & 1) ? v : v << 4));
            }
            break;
        case 24: std::memcpy(out, src, static_cast<size_t>(h.width * 3)); break;
        default:
            for (int64_t x = 0; x < h.width; ++x) {
                const uint32_t v = h.bits == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
                out[3 * x] = b(v);
                out[3 * x + 1] = g(v);
                out[3 * x + 2] = r(v);
            }
            break;
        }
    }
    return true;
}

void putIndex(dib& d, const Header& h, int64_t x, int64_t stored, int value) {
    if (x >= h.width || stored >= h.height)
        return;
    uint8_t* out = dibrow(&d, pictureRow(h, stored));
    if (h.bits == 8)
        out[x] = static_cast<uint8_t>(value);
    else
        out[x >> 1] = static_cast<uint8_t>((x & 1) ? (out[x >> 1] & 0xF0) | (value & 0x0F)
                                                   : (out[x >> 1] & 0x0F) | ((value & 0x0F) << 4));
}

// Run-length data; false when it ends before the end-of-bitmap mark and
// before the last row, or when the caller of the open asked it to stop.
bool readRle(dib& d, const Header& h, const uint8_t* p, const uint8_t* end) {
    const bool four = h.compression == kRle4;
    int64_t x = 0, row = 0, asked = -1;
    while (row < h.height) {
        // Once for each row reached (a delta may skip some).
        if (row != asked) {
            if (stopDue(row))
                return false;
            asked = row;
        }
        if (end - p < 2)
            return false;
        const int count = p[0], code = p[1];
        p += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i, ++x)
                putIndex(d, h, x, row, four ? ((i & 1) ? code & 0x0F : code >> 4) : code);
        } else if (code == 0) {
            x = 0;
            ++row;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            if (end - p < 2)
                return false;
            x += p[0];
            row += p[1];
            p += 2;
        } else {
            const int64_t bytes = four ? (code + 1) / 2 : code;
            const int64_t padded = (bytes + 1) & ~int64_t{1};
            if (end - p < padded)
                return false;
            for (int i = 0; i < code; ++i, ++x)
                putIndex(d, h, x, row, four ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
            p += padded;
        }
    }
    return true;
}

} // namespace

void readBmp(dib& d, const uint8_t* data, size_t size) {
    Header h;
    if (!parseHeader(data, size, h))
        return;
    const int depth = outputDepth(h.bits);
    if (!admit(h.width, h.height, depth))
        return;
    const size_t available = size - h.pixelsAt;
    if (h.compression == kRgb || h.compression == kBitFields || h.compression == kAlphaBitFields) {
        // The pixel rows must all be there before anything is allocated for them.
        const uint64_t stride = static_cast<uint64_t>(rowBytes(h.width, h.bits));
        if (stride > available || static_cast<uint64_t>(h.height) > available / stride)
            return;
    }
    newdib(&d, static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), depth, nullptr, 0);
    if (!d.poi)
        return;
    for (uint32_t i = 0; i < h.colorsUsed; ++i) {
        const uint8_t* e = data + h.paletteAt + static_cast<size_t>(i) * h.paletteEntrySize;
        setColor(d, static_cast<int>(i), e[2], e[1], e[0]);
    }
    bool ok = true;
    if (h.compression == kRle4 || h.compression == kRle8)
        ok = readRle(d, h, data + h.pixelsAt, data + size);
    else
        ok = readUncompressed(d, h, data + h.pixelsAt);
    if (!ok)
        freedib(&d);
}

} // namespace pixbank
