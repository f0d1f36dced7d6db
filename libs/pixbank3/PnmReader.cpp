// Netpbm pictures, read by hand: PBM, PGM and PPM, plain (P1-P3) and raw
// (P4-P6), maxval up to 65535, comments in the header. Only the first picture
// of a file is read.
#include "libs/pixbank3/PixBankInternal.h"

namespace pixbank {
namespace {

struct Cursor {
    const uint8_t* p;
    const uint8_t* end;

    static bool space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    void skipSpaceAndComments() {
        while (p < end) {
            if (*p == '#') {
                while (p < end && *p != '\n' && *p != '\r')
                    ++p;
            } else if (space(*p)) {
                ++p;
            } else {
                return;
            }
        }
    }
    // A decimal number of at most `limit`; false when there is none or it is larger.
    bool number(int64_t limit, int64_t& value) {
        skipSpaceAndComments();
        if (p >= end || *p < '0' || *p > '9')
            return false;
        value = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            if (value > limit)
                return false;
        }
        return true;
    }
    size_t left() const { return static_cast<size_t>(end - p); }
};

uint8_t scaled(int64_t v, int64_t maxval) {
    if (v > maxval)
        v = maxval;
    return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
}

} // namespace

void readPnm(dib& d, const uint8_t* data, size_t size) {
    Cursor c{data + 2, data + size};
    const int kind = data[1] - '0';
    const bool plain = kind <= 3;
    const bool bitmap = kind == 1 || kind == 4;
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    if (c.left() == 0 || !Cursor::space(*c.p))
        return;
    int64_t width = 0, height = 0, maxval = 1;
    if (!c.number(INT32_MAX, width) || !c.number(INT32_MAX, height) || width == 0 || height == 0)
        return;
    if (!bitmap && (!c.number(65535, maxval) || maxval == 0))
        return;
    const int depth = bitmap ? 1 : channels == 3 ? 24 : 8;
    if (!admit(width, height, depth))
        return;

    // Count the bytes the samples need at the least before allocating anything.
    const uint64_t samples = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * channels;
    uint64_t needed = 0;
    if (!plain) {
        // Exactly one white-space character separates the header from raw data.
        if (c.left() == 0 || !Cursor::space(*c.p))
            return;
        ++c.p;
        needed = bitmap ? static_cast<uint64_t>((width + 7) / 8) * static_cast<uint64_t>(height)
                        : samples * (maxval > 255 ? 2 : 1);
    } else {
        // A plain bit may stand without a separator; numbers need one between them.
        needed = bitmap ? samples : samples * 2 - 1;
    }
    if (needed > c.left())
        return;

    newdib(&d, static_cast<int32_t>(width), static_cast<int32_t>(height), depth, nullptr, 0);
    if (!d.poi)
        return;
    const int sampleBytes = maxval > 255 ? 2 : 1;
    for (int64_t y = 0; y < height; ++y) {
        // A sheet of a hundred million pixels takes longer to read than a stop may wait.
        if ((y & 63) == 0 && stopRequested()) {
            freedib(&d);
            return;
        }
        uint8_t* out = dibrow(&d, static_cast<int32_t>(y));
        if (kind == 4) {
            // PBM marks ink with 1; the picture keeps ink at index 0 (black).
            const int64_t bytes = (width + 7) / 8;
            for (int64_t i = 0; i < bytes; ++i)
                out[i] = static_cast<uint8_t>(~c.p[i]);
            c.p += bytes;
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            uint8_t v[3];
            for (int ch = 0; ch < channels; ++ch) {
                int64_t s = 0;
                if (kind == 1) {
                    c.skipSpaceAndComments();
                    if (c.p >= c.end || (*c.p != '0' && *c.p != '1')) {
                        freedib(&d);
                        return;
                    }
                    s = *c.p++ - '0';
                } else if (plain) {
                    if (!c.number(INT32_MAX, s)) {
                        freedib(&d);
                        return;
                    }
                } else {
                    s = sampleBytes == 2 ? (c.p[0] << 8) | c.p[1] : c.p[0];
                    c.p += sampleBytes;
                }
                v[ch] = kind == 1 ? static_cast<uint8_t>(s) : scaled(s, maxval);
            }
            if (kind == 1) {
                if (!v[0])
                    out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            } else if (channels == 1) {
                out[x] = v[0];
            } else {
                out[3 * x] = v[2];
                out[3 * x + 1] = v[1];
                out[3 * x + 2] = v[0];
            }
        }
    }
}

} // namespace pixbank
