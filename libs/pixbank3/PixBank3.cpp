// Bitmap records: allocation, release, single-pixel access and the helpers
// of the program side.
#include "libs/pixbank3/PixBank3.h"
#include "libs/pixbank3/PixBankInternal.h"

#include <cstdlib>
#include <cstring>

namespace {

size_t maxBlock = PIXBANK_MAX_BLOCK;

bool knownDepth(int32_t bits) {
    switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

DibInfo* infoOf(const dib& d) { return d.poi ? d.pmi : nullptr; }

} // namespace

namespace pixbank {

size_t blockLimit() { return maxBlock; }

// Rounds each row up to whole 32-bit words: width 10 at 1 bit is 10 bits, (10 + 31) / 32 = 1 word,
// 4 bytes; width 10 at 24 bits is 240 bits, 8 words, 32 bytes.
int64_t rowBytes(int64_t width, int bits) { return ((width * bits + 31) / 32) * 4; }

bool fitsBlock(int64_t width, int64_t height, int bits) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    const int64_t stride = rowBytes(width, bits);
    // Both factors are below 2^37, so the product cannot overflow before the test.
    if (stride > static_cast<int64_t>(maxBlock))
        return false;
    // Dividing instead of multiplying keeps the test exact: with a limit of 1000 and a stride of
    // 400, height 2 (800 bytes) passes and height 3 fails.
    return height <= static_cast<int64_t>(maxBlock) / stride;
}

// Keeps the colour table and the logical palette in step; index must lie within the 256 entries of
// both.
void setColor(dib& d, int index, uint8_t r, uint8_t g, uint8_t b) {
    RgbQuad& q = d.pmi->bmiColors[index];
    q.rgbRed = r;
    q.rgbGreen = g;
    q.rgbBlue = b;
    q.rgbReserved = 0;
    PaletteEntry& e = d.pal.rgb0[index];
    e.peRed = r;
    e.peGreen = g;
    e.peBlue = b;
    e.peFlags = 0;
}

// Weighted grey, rounded down: white gives 25500 / 100 = 255, pure green 255 gives 59 * 255 / 100
// = 150.
int greyOf(uint8_t r, uint8_t g, uint8_t b) { return (30 * r + 59 * g + 11 * b) / 100; }

// When colour 0 is strictly brighter, the entries are swapped and every stored byte is inverted,
// so each pixel still shows the same colour; equal greys stay as they are.
void darkFirst(dib& d) {
    if (!d.poi || d.pmi->bmiHeader.biBitCount != 1)
        return;
    const RgbQuad c0 = d.pmi->bmiColors[0];
    const RgbQuad c1 = d.pmi->bmiColors[1];
    if (greyOf(c0.rgbRed, c0.rgbGreen, c0.rgbBlue) <= greyOf(c1.rgbRed, c1.rgbGreen, c1.rgbBlue))
        return;
    setColor(d, 0, c1.rgbRed, c1.rgbGreen, c1.rgbBlue);
    setColor(d, 1, c0.rgbRed, c0.rgbGreen, c0.rgbBlue);
    // Counts every stored byte, the padding at the row ends included.
    const size_t n = static_cast<size_t>(d.bytew) * static_cast<size_t>(d.pmi->bmiHeader.biHeight);
    for (size_t i = 0; i < n; ++i)
        d.poi[i] = static_cast<uint8_t>(~d.poi[i]);
}

} // namespace pixbank

extern "C" {

// Zero or a value above the compile-time maximum restores the maximum; a limit of 4096 makes a
// later newdib with a stride of 6000 fail.
size_t PixBankSetMaxBlock(size_t limit) {
    const size_t old = maxBlock;
    maxBlock = (limit == 0 || limit > PIXBANK_MAX_BLOCK) ? PIXBANK_MAX_BLOCK : limit;
    return old;
}

void newdib(dib* d, int32_t width, int32_t height, int32_t bitsPerPixel, const DibInfo* palsrc,
            int32_t palcount) {
    if (!d)
        return;
    // Zeroing first gives every early return the all-zero record the header promises.
    std::memset(d, 0, sizeof *d);
    if (!knownDepth(bitsPerPixel) || !pixbank::fitsBlock(width, height, bitsPerPixel))
        return;
    const int64_t stride = pixbank::rowBytes(width, bitsPerPixel);
    // fitsBlock keeps this product within the block limit, so it also fits biSizeImage.
    const size_t pixelBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    auto* info = static_cast<DibInfo*>(std::calloc(1, sizeof(DibInfo)));
    auto* pixels = static_cast<uint8_t*>(std::calloc(1, pixelBytes));
    if (!info || !pixels) {
        std::free(info);
        std::free(pixels);
        // outOfMemory sets a status only while an open is in progress on this thread; a direct
        // caller just sees the zeroed record.
        pixbank::outOfMemory();
        return;
    }
    BitmapInfoHeader& h = info->bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bitsPerPixel);
    h.biCompression = 0;
    h.biSizeImage = static_cast<uint32_t>(pixelBytes);
    // Depths up to 8 get a table of 2^depth entries; 16, 24 and 32 bits get none and ispal 0.
    const int colors = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
    h.biClrUsed = static_cast<uint32_t>(colors);
    h.biClrImportant = 0;

    d->pmi = info;
    d->pmih = reinterpret_cast<uintptr_t>(info);
    d->poi = pixels;
    d->poih = reinterpret_cast<uintptr_t>(pixels);
    d->bytew = static_cast<int32_t>(stride);
    d->ispal = colors > 0 ? 1 : 0;
    d->pal.ver = 0x300;
    d->pal.num = static_cast<uint16_t>(colors);
    for (int i = 0; i < colors; ++i) {
        // Grey ramp over the table: 2 colours give 0 and 255, 4 colours 0, 85, 170, 255, 16
        // colours steps of 17.
        const int v = colors == 2 ? i * 255 : i * 255 / (colors - 1);
        pixbank::setColor(*d, i, static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
    }
    if (palsrc && colors > 0) {
        // palcount is clamped to 0..colors: negative takes nothing, more than the table takes all
        // of it; entries not taken keep the ramp.
        const int n = palcount < colors ? (palcount < 0 ? 0 : palcount) : colors;
        for (int i = 0; i < n; ++i) {
            const RgbQuad q = palsrc->bmiColors[i];
            pixbank::setColor(*d, i, q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
    }
}

// When the pixel handle equals the header handle, the shared block is freed once, through pmih.
void deldib(dib d) {
    if (d.poih != 0 && d.poih != d.pmih)
        std::free(reinterpret_cast<void*>(d.poih));
    if (d.pmih != 0)
        std::free(reinterpret_cast<void*>(d.pmih));
}

int32_t getpixel(dib d, int32_t x, int32_t y) {
    const DibInfo* info = infoOf(d);
    if (!info || x < 0 || y < 0 || x >= info->bmiHeader.biWidth || y >= info->bmiHeader.biHeight)
        return -1;
    // y counts from the top; dibrow turns it into the stored bottom-up row.
    const uint8_t* row = dibrow(&d, y);
    switch (info->bmiHeader.biBitCount) {
    // The leftmost pixel sits in the high bits: x = 10 reads byte 1, shifted by 7 - 2 = 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: {
        const uint8_t* p = row + 3 * static_cast<int64_t>(x);
        // Stored bytes 0x10, 0x20, 0x30 (blue, green, red) give 0x30 | 0x2000 | 0x100000 =
        // 0x102030.
        return p[2] | (p[1] << 8) | (p[0] << 16);
    }
    case 32: {
        const uint8_t* p = row + 4 * static_cast<int64_t>(x);
        return p[2] | (p[1] << 8) | (p[0] << 16);
    }
    default: return -1;
    }
}

void setpixel(dib d, int32_t x, int32_t y, int32_t value) {
    const DibInfo* info = infoOf(d);
    if (!info || x < 0 || y < 0 || x >= info->bmiHeader.biWidth || y >= info->bmiHeader.biHeight)
        return;
    uint8_t* row = dibrow(&d, y);
    // Masking keeps only the bits the depth holds: value 5 stores 1 at 1 bit and 1 at 2 bits.
    const auto v = static_cast<uint32_t>(value);
    switch (info->bmiHeader.biBitCount) {
    case 1: {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<uint8_t>((v & 1) ? row[x >> 3] | mask : row[x >> 3] & ~mask);
        break;
    }
    case 2: {
        const int shift = 6 - 2 * (x & 3);
        row[x >> 2] = static_cast<uint8_t>((row[x >> 2] & ~(3 << shift)) | ((v & 3) << shift));
        break;
    }
    case 4:
        row[x >> 1] = static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | (v & 0x0F)
                                                    : (row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16:
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        break;
    case 24:
    case 32: {
        // Writes the bytes in the reverse order of getpixel's read; at 32 bits the fourth byte is
        // left untouched.
        uint8_t* p = row + (info->bmiHeader.biBitCount / 8) * static_cast<int64_t>(x);
        p[0] = static_cast<uint8_t>(v >> 16);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v);
        break;
    }
    default: break;
    }
}

// A record without pixel memory is left as it is; otherwise the handles and pointers are cleared,
// so a second call returns at once.
void freedib(dib* d) {
    if (!d || !d->poi)
        return;
    if (d->poih != d->pmih && d->poih != 0)
        std::free(reinterpret_cast<void*>(d->poih));
    if (d->pmih != 0)
        std::free(reinterpret_cast<void*>(d->pmih));
    d->pmih = 0;
    d->pmi = nullptr;
    d->poih = 0;
    d->poi = nullptr;
}

int32_t dibwidth(dib d) { return d.pmi ? d.pmi->bmiHeader.biWidth : 0; }
int32_t dibheight(dib d) { return d.pmi ? d.pmi->bmiHeader.biHeight : 0; }
int32_t dibbitcount(dib d) { return d.pmi ? d.pmi->bmiHeader.biBitCount : 0; }

// A record without a header has depth 0 and so counts 1 colour.
int32_t dibcolorcount(dib d) {
    const int bits = dibbitcount(d);
    // 2^32 colours do not fit the result; any count above 256 means "no table" to the callers.
    return bits >= 31 ? INT32_MAX : static_cast<int32_t>(int64_t{1} << bits);
}

dib copydib(dib src) {
    dib result;
    std::memset(&result, 0, sizeof result);
    if (!src.poi)
        return result;
    int32_t n = dibcolorcount(src);
    // Only depths up to 8 pass their colour table; 16, 24 and 32 bits pass 0 entries.
    if (n > 256)
        n = 0;
    newdib(&result, dibwidth(src), dibheight(src), dibbitcount(src), src.pmi, n);
    if (!result.poi)
        return result;
    // Row by row: a record filled elsewhere (a scanner) may use a wider stride than ours.
    const size_t rowCopy = static_cast<size_t>(src.bytew < result.bytew ? src.bytew : result.bytew);
    // Both sides are walked in stored order, so row y of one buffer lands in row y of the other.
    for (int32_t y = 0; y < dibheight(src); ++y)
        std::memcpy(result.poi + static_cast<size_t>(y) * static_cast<size_t>(result.bytew),
                    src.poi + static_cast<size_t>(y) * static_cast<size_t>(src.bytew), rowCopy);
    return result;
}

} // extern "C"
