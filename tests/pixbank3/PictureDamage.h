// Picture files damaged late in their pixel data, the way a broken transfer
// or a faulty disk damages them: for the tests of what a reading that fails
// after many rows leaves behind.
#pragma once

#include "PictureWriters.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testpics {

// The first `fraction` of the file.
inline Bytes cutAt(const Bytes& b, double fraction) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(b.size()) * fraction));
}

// count bytes from `fraction` of the file on, each flipped in several bits.
inline Bytes spoiltAt(Bytes b, double fraction, std::size_t count) {
    const std::size_t at = static_cast<std::size_t>(static_cast<double>(b.size()) * fraction);
    for (std::size_t i = at; i < at + count && i < b.size(); ++i) b[i] = static_cast<uint8_t>(b[i] ^ 0xA5);
    return b;
}

inline std::size_t be32At(const Bytes& b, std::size_t at) {
    return (std::size_t{b[at]} << 24) | (std::size_t{b[at + 1]} << 16) | (std::size_t{b[at + 2]} << 8) | b[at + 3];
}

// The offsets of a PNG's IDAT chunks.
inline std::vector<std::size_t> pngIdatChunks(const Bytes& png) {
    static const uint8_t idat[4] = {'I', 'D', 'A', 'T'};
    std::vector<std::size_t> found;
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32At(png, at))
        if (std::equal(idat, idat + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4))) found.push_back(at);
    return found;
}

// The IDAT chunk three quarters into a PNG (written in small chunks) with its
// CRC wrong; the file as it was when it has too few chunks for that.
inline Bytes wrongLateIdatCrc(Bytes png) {
    const std::vector<std::size_t> idats = pngIdatChunks(png);
    if (idats.size() < 4) return png;
    const std::size_t late = idats[idats.size() * 3 / 4];
    png[late + 8 + be32At(png, late)] ^= 0x5A;
    return png;
}

// A second start of image late in a JPEG's scan data: the decoder meets it
// only once every row was decoded.
inline Bytes secondStartOfImage(Bytes jpeg) {
    const std::size_t at = jpeg.size() * 97 / 100;
    jpeg[at] = 0xFF;
    jpeg[at + 1] = 0xD8;
    return jpeg;
}

// A JPEG whose scan data stop at `fraction` of the file, followed at once by
// its end marker, as a transfer that lost its middle leaves it: the decoder
// hits the marker before its data end.
inline Bytes scanEndsAtMarker(const Bytes& jpeg, double fraction) {
    Bytes cut = cutAt(jpeg, fraction);
    while (!cut.empty() && cut.back() == 0xFF) cut.pop_back(); // no marker cut in two
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    return cut;
}

// The strip (or tile) offsets (LONG values) and byte counts (LONG or SHORT
// values) of a little-endian TIFF's first directory, as libtiff writes them.
struct TiffStrips {
    std::size_t offsets = 0, counts = 0; // where their arrays are; 0: not found
    unsigned countBytes = 4;
    std::size_t strips = 0;
};

inline uint32_t le32At(const Bytes& b, std::size_t at) {
    return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

inline TiffStrips tiffStrips(const Bytes& tif) {
    TiffStrips s;
    if (tif.size() < 8 || tif[0] != 'I') return s;
    const std::size_t ifd = le32At(tif, 4);
    if (ifd + 2 > tif.size()) return s;
    const std::size_t entries = tif[ifd] | (std::size_t{tif[ifd + 1]} << 8);
    for (std::size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= tif.size(); ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const unsigned tag = tif[e] | (unsigned{tif[e + 1]} << 8), type = tif[e + 2] | (unsigned{tif[e + 3]} << 8);
        const uint32_t count = le32At(tif, e + 4);
        if ((tag == 273 || tag == 324) && type == 4 && count > 1) {
            s.strips = count;
            s.offsets = le32At(tif, e + 8);
        }
        if ((tag == 279 || tag == 325) && (type == 4 || type == 3) && count > 2) {
            s.countBytes = type == 4 ? 4 : 2;
            s.counts = le32At(tif, e + 8);
        }
    }
    return s;
}

// The strip (or tile) at 70 % of a TIFF's picture starts beyond the end of the file.
inline Bytes lateStripBeyondTheFile(Bytes tif) {
    const TiffStrips s = tiffStrips(tif);
    if (s.offsets == 0) return tif;
    const std::size_t at = s.offsets + 4 * (s.strips * 7 / 10);
    const uint32_t beyond = static_cast<uint32_t>(tif.size() + 4096);
    for (int k = 0; k < 4; ++k) tif[at + k] = static_cast<uint8_t>(beyond >> (8 * k));
    return tif;
}

// The strip (or tile) at 70 % of a TIFF's picture cut to a third of its bytes.
inline Bytes lateStripCutOff(Bytes tif) {
    const TiffStrips s = tiffStrips(tif);
    if (s.counts == 0) return tif;
    const std::size_t at = s.counts + s.countBytes * (s.strips * 7 / 10);
    const uint32_t count = (s.countBytes == 4 ? le32At(tif, at) : tif[at] | (uint32_t{tif[at + 1]} << 8)) / 3;
    for (unsigned k = 0; k < s.countBytes; ++k) tif[at + k] = static_cast<uint8_t>(count >> (8 * k));
    return tif;
}

// A taker of rows that only counts them.
struct RowCount {
    int32_t height = -1;
    int32_t rows = 0;
    bool inOrder = true;
};

inline int32_t CountBegin(void* context, int32_t, int32_t height, int32_t) {
    static_cast<RowCount*>(context)->height = height;
    return 1;
}

inline void CountRow(void* context, const dib*, int32_t y) {
    auto& count = *static_cast<RowCount*>(context);
    count.inOrder = count.inOrder && y == count.rows;
    ++count.rows;
}

// The rows the reader hands on before it ends (or fails), and whether it
// read the picture.
inline RowCount RowsHandedOn(const Bytes& bytes, bool* opened = nullptr) {
    RowCount count;
    DibRowSink sink{};
    sink.begin = CountBegin;
    sink.row = CountRow;
    sink.context = &count;
    DibOpenLimits limits{};
    limits.rowSink = &sink;
    DibOwner d;
    const int32_t status = OpenDibFromMemoryChecked(d.fill(), bytes.data(), bytes.size(), &limits, nullptr);
    if (opened != nullptr) *opened = status == DIBOPEN_OK;
    return count;
}

} // namespace testpics
