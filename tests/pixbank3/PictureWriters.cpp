/*
 * Builds test pictures from ARGB pixels and encodes them in memory as PNG, TIFF, JPEG, GIF, BMP or
 * PNM byte vectors. Each writer turns the Image into rows of samples for its format: greys through
 * the weighted greyOf, palettes through toIndexed in first-appearance order, and bilevel through
 * isInk. PNG, TIFF, JPEG and GIF rows go to libpng, libtiff, libjpeg or giflib, whose output
 * callbacks append to a Bytes vector; BMP and PNM files are assembled byte by byte. packInto ORs
 * sub-byte samples into rows that must start zeroed. The writers share no state between calls.
 */
#include "PictureWriters.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace testpics {
namespace {

// Channels sit in the ARGB word as alpha in bits 24–31, red 16–23, green 8–15 and blue 0–7.
uint8_t red(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
uint8_t green(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
uint8_t blue(uint32_t c) { return static_cast<uint8_t>(c); }
uint8_t alpha(uint32_t c) { return static_cast<uint8_t>(c >> 24); }
// A pixel is ink when its grey is below 128; mid grey 0xFF808080 gives (30+59+11)·128/100 = 128,
// so it counts as paper.
bool isInk(uint32_t c) { return greyOf(c) < 128; }

// Colours in order of first appearance (top-left first) and each pixel's index.
struct Indexed {
    // Holds distinct colours, at most 1 << bits of them, in the order they were first met.
    std::vector<uint32_t> palette;
    // Holds one palette index per pixel, in the same row-major order as img.argb.
    std::vector<uint8_t> index;
};

// For the pixels white, black, white the result is palette {white, black} and index {0, 1, 0};
// repeated colours reuse their index through `seen`. Throws once a colour would need more than 1
// << bits entries, e.g. a third colour when bits is 1.
Indexed toIndexed(const Image& img, int bits) {
    Indexed out;
    std::map<uint32_t, uint8_t> seen;
    for (uint32_t c : img.argb) {
        auto it = seen.find(c);
        if (it == seen.end()) {
            // The check runs only for a new colour, so the palette may fill exactly to 1 << bits
            // entries.
            if (static_cast<int>(out.palette.size()) >= (1 << bits))
                throw std::runtime_error("too many colours for the palette");
            it = seen.emplace(c, static_cast<uint8_t>(out.palette.size())).first;
            out.palette.push_back(c);
        }
        out.index.push_back(it->second);
    }
    return out;
}

// Packs values of `bits` bits, the leftmost in the highest bits of a byte.
void packInto(uint8_t* row, int x, int bits, unsigned v) {
    // With bits 2 and x 5: perByte is 4, shift is 8 − 2·2 = 4, so v lands in bits 4–5 of byte 1.
    // Because the value is ORed in, the row must be zeroed first and v must fit in `bits`.
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (v << shift));
}

// Writes the high byte first, the order PNG uses for 16-bit samples.
void put16be(std::vector<uint8_t>& row, unsigned v) {
    row.push_back(static_cast<uint8_t>(v >> 8));
    row.push_back(static_cast<uint8_t>(v));
}

// ---- PNG ----
void pngWrite(png_structp p, png_bytep d, size_t n) {
    // libpng write callback: appends every block to the Bytes given to png_set_write_fn.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
    out->insert(out->end(), d, d + n);
}
// Nothing to flush, since the output already lives in memory.
void pngFlush(png_structp) {}

// ---- TIFF into memory ----
struct MemOut {
    // Grows as libtiff writes; pos is the current offset and may be moved past the end by memSeek.
    Bytes buf;
    uint64_t pos = 0;
};
// Copies at most n bytes from pos, clamped to what is left, and returns 0 at or past the end.
tmsize_t memRead(thandle_t h, void* b, tmsize_t n) {
    auto* m = static_cast<MemOut*>(h);
    if (m->pos >= m->buf.size())
        return 0;
    const size_t c = std::min<size_t>(static_cast<size_t>(n), m->buf.size() - m->pos);
    std::memcpy(b, m->buf.data() + m->pos, c);
    m->pos += c;
    return static_cast<tmsize_t>(c);
}
tmsize_t memWrite(thandle_t h, void* b, tmsize_t n) {
    auto* m = static_cast<MemOut*>(h);
    // Writing beyond the end resizes the buffer, so any gap left by a seek past the end is filled
    // with zeros.
    if (m->pos + n > m->buf.size())
        m->buf.resize(m->pos + n);
    std::memcpy(m->buf.data() + m->pos, b, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemOut*>(h);
    // whence picks the base (0, the current pos, or the buffer's size), and off is added to it.
    m->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->buf.size()) + off;
    return m->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemOut*>(h)->buf.size(); }
// Returning 0 reports that no mapping is available.
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

// ---- GIF ----
int gifWrite(GifFileType* g, const GifByteType* d, int n) {
    // giflib output callback: appends to the Bytes given to EGifOpen and reports all n bytes as
    // written.
    auto* out = static_cast<Bytes*>(g->UserData);
    out->insert(out->end(), d, d + n);
    return n;
}

// ---- BMP ----
void le16(Bytes& b, unsigned v) {
    // Little-endian, the byte order of every BMP header field.
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(Bytes& b, uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

// RLE8 or RLE4 rows: runs of one value as (count, value); three or more
// differing values in absolute mode, padded to an even byte count.
void rleRow(Bytes& out, const uint8_t* v, int width, bool four) {
    int x = 0;
    while (x < width) {
        // A run is capped at 255 because its count must fit in one byte.
        int run = 1;
        while (x + run < width && run < 255 && v[x + run] == v[x])
            ++run;
        // Encoded mode writes the count, then the value. In RLE4 the value byte holds the index in
        // both nibbles, so the alternating nibbles all decode to that one index.
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(four ? static_cast<uint8_t>((v[x] << 4) | v[x]) : v[x]);
            x += run;
            continue;
        }
        // The literal stretch stops before two equal neighbours, which are left to start an
        // encoded run. For RLE8 input {5,5,5,2,3,4,4}, the output is 3,5, then 1,2 and 1,3, then
        // 2,4, then 0,0.
        int lit = 1;
        while (x + lit < width && lit < 255 && !(x + lit + 1 < width && v[x + lit] == v[x + lit + 1]))
            ++lit;
        // An escape 0 followed by 0, 1 or 2 means end of line, end of bitmap or delta, so absolute
        // mode needs at least 3 values. One or two stray values are instead written as runs of
        // length 1, with an RLE4 value in the high nibble.
        if (lit < 3) {
            for (int i = 0; i < lit; ++i) {
                out.push_back(1);
                out.push_back(four ? static_cast<uint8_t>(v[x + i] << 4) : v[x + i]);
            }
        } else {
            // Absolute mode is 0, the count, then the values; RLE4 packs two per byte and leaves
            // the last low nibble zero when the count is odd.
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(lit));
            size_t bytes = 0;
            if (four) {
                for (int i = 0; i < lit; i += 2, ++bytes)
                    out.push_back(static_cast<uint8_t>((v[x + i] << 4) | (i + 1 < lit ? v[x + i + 1] : 0)));
            } else {
                for (int i = 0; i < lit; ++i, ++bytes)
                    out.push_back(v[x + i]);
            }
            // Absolute data is padded to an even byte count. Three RLE8 values take 3 bytes plus 1
            // pad, while three RLE4 values take 2 bytes and no pad.
            if (bytes & 1)
                out.push_back(0);
        }
        x += lit;
    }
    // 0,0 ends the row.
    out.push_back(0);
    out.push_back(0);
}

} // namespace

Image blankImage(int width, int height, uint32_t colour) {
    Image img;
    img.width = width;
    img.height = height;
    // The pixel count is computed in size_t, so width·height is not limited by int.
    img.argb.assign(static_cast<size_t>(width) * height, colour);
    return img;
}

Image asciiImage(const std::vector<std::string>& rows, uint32_t ink, uint32_t paper) {
    // The width comes from the first row only. A shorter later row makes at(x) throw
    // std::out_of_range; '#' is ink and any other character is paper.
    Image img = blankImage(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()), paper);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (rows[y].at(x) == '#')
                img.set(x, y, ink);
    return img;
}

// The weights sum to 100 and alpha is ignored: white gives 255, and pure red gives 30·255/100 =
// 76.
int greyOf(uint32_t c) { return (30 * red(c) + 59 * green(c) + 11 * blue(c)) / 100; }

Bytes writePng(const Image& img, PngKind kind, bool interlaced, const PngWriteOptions& options) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    // A filters value of 0 leaves the filter choice to libpng.
    if (options.filters != 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filters);
    // libpng's compression buffer size bounds each IDAT chunk, so a small idatBytes yields many
    // IDAT chunks.
    if (options.idatBytes != 0)
        png_set_compression_buffer_size(png, options.idatBytes);
    // Kinds default to 8-bit grey, and each case below overrides only what differs.
    int colorType = PNG_COLOR_TYPE_GRAY, bitDepth = 8;
    switch (kind) {
    case PngKind::Grey1: bitDepth = 1; break;
    case PngKind::Grey2: bitDepth = 2; break;
    case PngKind::Grey4: bitDepth = 4; break;
    case PngKind::Grey8: break;
    case PngKind::Grey16: bitDepth = 16; break;
    case PngKind::GreyAlpha8: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PngKind::Rgb8: colorType = PNG_COLOR_TYPE_RGB; break;
    case PngKind::Rgb16: colorType = PNG_COLOR_TYPE_RGB; bitDepth = 16; break;
    case PngKind::Rgba8: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case PngKind::Palette1: colorType = PNG_COLOR_TYPE_PALETTE; bitDepth = 1; break;
    case PngKind::Palette2: colorType = PNG_COLOR_TYPE_PALETTE; bitDepth = 2; break;
    case PngKind::Palette4: colorType = PNG_COLOR_TYPE_PALETTE; bitDepth = 4; break;
    case PngKind::Palette8: colorType = PNG_COLOR_TYPE_PALETTE; break;
    }
    png_set_IHDR(png, info, img.width, img.height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    Indexed ix;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // toIndexed throws when the picture has more colours than the bit depth allows, e.g. 5
        // colours for Palette2.
        ix = toIndexed(img, bitDepth);
        std::vector<png_color> plte;
        std::vector<png_byte> trns;
        bool anyAlpha = false;
        for (uint32_t c : ix.palette) {
            plte.push_back(png_color{red(c), green(c), blue(c)});
            // trns takes every entry's alpha but is written only when some entry is not fully
            // opaque.
            trns.push_back(alpha(c));
            anyAlpha = anyAlpha || alpha(c) != 255;
        }
        png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
        if (anyAlpha)
            png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    }
    if (options.dpi > 0) {
        // pHYs counts pixels per metre: 300 dpi / 0.0254 ≈ 11811.02, which rounds to 11811.
        const auto perMetre = static_cast<png_uint_32>(options.dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    std::vector<Bytes> rows(img.height);
    for (int y = 0; y < img.height; ++y) {
        Bytes& row = rows[y];
        // Rows below 8 bits are pre-sized and zeroed for packInto; deeper rows grow by push_back.
        if (bitDepth < 8)
            row.assign((img.width * bitDepth + 7) / 8, 0);
        for (int x = 0; x < img.width; ++x) {
            const uint32_t c = img.at(x, y);
            const int grey = greyOf(c);
            switch (kind) {
            // Grey1 stores 1 (white) for grey ≥ 128. Grey2 and Grey4 scale down with truncation,
            // so grey 128 gives 128·3/255 = 1 and 128·15/255 = 7.
            case PngKind::Grey1: packInto(row.data(), x, 1, grey >= 128); break;
            case PngKind::Grey2: packInto(row.data(), x, 2, grey * 3 / 255); break;
            case PngKind::Grey4: packInto(row.data(), x, 4, grey * 15 / 255); break;
            case PngKind::Grey8: row.push_back(static_cast<uint8_t>(grey)); break;
            // Multiplying by 257 maps 255 exactly to 65535.
            case PngKind::Grey16: put16be(row, grey * 257); break;
            case PngKind::GreyAlpha8:
                row.push_back(static_cast<uint8_t>(grey));
                row.push_back(alpha(c));
                break;
            case PngKind::Rgb8: row.insert(row.end(), {red(c), green(c), blue(c)}); break;
            case PngKind::Rgb16:
                put16be(row, red(c) * 257);
                put16be(row, green(c) * 257);
                put16be(row, blue(c) * 257);
                break;
            case PngKind::Rgba8: row.insert(row.end(), {red(c), green(c), blue(c), alpha(c)}); break;
            case PngKind::Palette8: row.push_back(ix.index[static_cast<size_t>(y) * img.width + x]); break;
            // Reached by Palette1, Palette2 and Palette4, which all pack indices below 8 bits.
            default: packInto(row.data(), x, bitDepth, ix.index[static_cast<size_t>(y) * img.width + x]); break;
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (Bytes& r : rows)
        pointers.push_back(r.data());
    // png_write_image runs the Adam7 passes itself when interlacing was set, so full rows are
    // passed either way.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes writeTiff(const Image& img, TiffKind kind, double dpi) {
    MemOut mem;
    // libtiff reads, writes and seeks through the MemOut callbacks, so the whole file ends up in
    // mem.buf.
    TIFF* t = TIFFClientOpen("memory", "w", &mem, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    if (!t)
        throw std::runtime_error("TIFFClientOpen");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Kinds default to 1-bit, min-is-black and uncompressed. G3, G4 and PackBits1 switch to
    // min-is-white, which makes ink the 1 bits; Lzw1 and Raw1 keep paper as 1.
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
    switch (kind) {
    case TiffKind::G4: photometric = PHOTOMETRIC_MINISWHITE; compression = COMPRESSION_CCITTFAX4; break;
    case TiffKind::G3: photometric = PHOTOMETRIC_MINISWHITE; compression = COMPRESSION_CCITTFAX3; break;
    case TiffKind::Lzw1: compression = COMPRESSION_LZW; break;
    case TiffKind::PackBits1: photometric = PHOTOMETRIC_MINISWHITE; compression = COMPRESSION_PACKBITS; break;
    case TiffKind::Raw1: break;
    case TiffKind::DeflateGrey8: bps = 8; compression = COMPRESSION_ADOBE_DEFLATE; break;
    case TiffKind::LzwGrey16: bps = 16; compression = COMPRESSION_LZW; break;
    case TiffKind::Palette4: bps = 4; photometric = PHOTOMETRIC_PALETTE; compression = COMPRESSION_LZW; break;
    case TiffKind::Palette8: bps = 8; photometric = PHOTOMETRIC_PALETTE; compression = COMPRESSION_PACKBITS; break;
    case TiffKind::LzwRgb: bps = 8; spp = 3; photometric = PHOTOMETRIC_RGB; compression = COMPRESSION_LZW; break;
    case TiffKind::Rgba: bps = 8; spp = 4; photometric = PHOTOMETRIC_RGB; compression = COMPRESSION_ADOBE_DEFLATE; break;
    case TiffKind::TiledRgb: bps = 8; spp = 3; photometric = PHOTOMETRIC_RGB; break;
    case TiffKind::TiledG4: photometric = PHOTOMETRIC_MINISWHITE; compression = COMPRESSION_CCITTFAX4; break;
    case TiffKind::TiledRaw1: break;
    case TiffKind::RawGrey8: bps = 8; break;
    case TiffKind::LzwWhiteGrey8: bps = 8; photometric = PHOTOMETRIC_MINISWHITE; compression = COMPRESSION_LZW; break;
    }
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (dpi > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (kind == TiffKind::Rgba) {
        // Marks the fourth sample as unassociated alpha, which lets rowOf store alpha
        // unpremultiplied.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    Indexed ix;
    if (photometric == PHOTOMETRIC_PALETTE) {
        ix = toIndexed(img, bps);
        // The colour map always has 1 << bps entries; unused ones stay zero, and 8-bit channels
        // are scaled by 257 to 16 bits.
        std::vector<uint16_t> r(1u << bps), g(1u << bps), b(1u << bps);
        for (size_t i = 0; i < ix.palette.size(); ++i) {
            r[i] = static_cast<uint16_t>(red(ix.palette[i]) * 257);
            g[i] = static_cast<uint16_t>(green(ix.palette[i]) * 257);
            b[i] = static_cast<uint16_t>(blue(ix.palette[i]) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // Builds one row in the sample layout chosen above; the tiled branch calls it again for each
    // tile it crosses.
    auto rowOf = [&](int y) {
        Bytes row;
        if (bps < 8)
            row.assign((img.width * bps + 7) / 8, 0);
        for (int x = 0; x < img.width; ++x) {
            const uint32_t c = img.at(x, y);
            if (bps == 1) {
                const bool bit = photometric == PHOTOMETRIC_MINISWHITE ? isInk(c) : !isInk(c);
                packInto(row.data(), x, 1, bit);
            } else if (photometric == PHOTOMETRIC_PALETTE) {
                const uint8_t i = ix.index[static_cast<size_t>(y) * img.width + x];
                if (bps == 8)
                    row.push_back(i);
                else
                    packInto(row.data(), x, bps, i);
            } else if (bps == 16) {
                const uint16_t v = static_cast<uint16_t>(greyOf(c) * 257);
                row.push_back(static_cast<uint8_t>(v)); // libtiff writes native (little-endian) order
                row.push_back(static_cast<uint8_t>(v >> 8));
            } else if (spp == 1) {
                const int grey = greyOf(c);
                // Min-is-white greys are inverted, so white is stored as 0.
                row.push_back(static_cast<uint8_t>(photometric == PHOTOMETRIC_MINISWHITE ? 255 - grey : grey));
            } else {
                row.insert(row.end(), {red(c), green(c), blue(c)});
                if (spp == 4)
                    row.push_back(alpha(c));
            }
        }
        return row;
    };
    if (kind == TiffKind::TiledRgb || kind == TiffKind::TiledG4 || kind == TiffKind::TiledRaw1) {
        // Bilevel tiles 32 wide (a row of a tile is 4 bytes), colour ones 16.
        const int tileWidth = bps == 1 ? 32 : 16, tileLength = 16;
        // Bytes per tile row: 32·1·1/8 = 4 for bilevel tiles and 16·8·3/8 = 48 for TiledRgb.
        const size_t tileRow = static_cast<size_t>(tileWidth) * bps * spp / 8;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tileLength);
        Bytes buf(tileRow * tileLength);
        // Tiles are visited row by row, left to right; edge tiles are written at full size.
        for (int ty = 0; ty < img.height; ty += tileLength)
            for (int tx = 0; tx < img.width; tx += tileWidth) {
                // Beyond the picture's edge a tile holds zeros, as the rows of the strips do.
                std::fill(buf.begin(), buf.end(), 0);
                for (int y = ty; y < std::min(img.height, ty + tileLength); ++y) {
                    const Bytes row = rowOf(y);
                    uint8_t* into = &buf[(y - ty) * tileRow];
                    for (int x = tx; x < std::min(img.width, tx + tileWidth); ++x) {
                        if (bps == 1)
                            packInto(into, x - tx, 1, (row[x / 8] >> (7 - x % 8)) & 1);
                        else
                            std::memcpy(into + (x - tx) * 3, &row[x * 3], 3);
                    }
                }
                // A tile is addressed by its top-left pixel, tx and ty.
                if (TIFFWriteTile(t, buf.data(), tx, ty, 0, 0) < 0)
                    throw std::runtime_error("TIFFWriteTile");
            }
    } else {
        // A 50-row picture thus gets 8 strips, the last holding one row.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7u); // several strips even in small pictures
        for (int y = 0; y < img.height; ++y) {
            Bytes row = rowOf(y);
            if (TIFFWriteScanline(t, row.data(), y, 0) < 0)
                throw std::runtime_error("TIFFWriteScanline");
        }
    }
    // TIFFClose writes out the directory, which completes the file in mem.buf.
    TIFFClose(t);
    return mem.buf;
}

Bytes writeJpeg(const Image& img, bool grey, int quality, double dpi) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and reports its size on finish; it is copied and then
    // released with free.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = img.width;
    c.image_height = img.height;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    // Passing TRUE keeps the quantisation tables baseline-compatible.
    jpeg_set_quality(&c, quality, TRUE);
    if (dpi > 0) {
        c.density_unit = 1; // dots per inch
        // Rounds to the nearest whole dpi, so 299.6 becomes 300.
        c.X_density = c.Y_density = static_cast<UINT16>(dpi + 0.5);
    }
    jpeg_start_compress(&c, TRUE);
    Bytes row;
    for (int y = 0; y < img.height; ++y) {
        row.clear();
        for (int x = 0; x < img.width; ++x) {
            const uint32_t px = img.at(x, y);
            if (grey)
                row.push_back(static_cast<uint8_t>(greyOf(px)));
            else
                row.insert(row.end(), {red(px), green(px), blue(px)});
        }
        JSAMPROW r = row.data();
        // Hands libjpeg one row at a time, in order from the top.
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes writeJpegCmyk(const Image& img, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = img.width;
    c.image_height = img.height;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // The Adobe marker records the colour transform that readers use to interpret CMYK samples.
    c.write_Adobe_marker = TRUE;
    jpeg_start_compress(&c, TRUE);
    Bytes row;
    for (int y = 0; y < img.height; ++y) {
        row.clear();
        for (int x = 0; x < img.width; ++x) {
            const uint32_t px = img.at(x, y);
            // Full black through K alone; colours through C, M, Y. Stored inverted.
            const int k = std::min({255 - red(px), 255 - green(px), 255 - blue(px)});
            // Pure red inverts to 0,255,255, so k is 0, cc is 0 and mm and yy are 255, stored as
            // 255,0,0,255. Black takes the k == 255 branch and is stored as 255,255,255,0.
            const int cc = k == 255 ? 0 : (255 - red(px) - k) * 255 / (255 - k);
            const int mm = k == 255 ? 0 : (255 - green(px) - k) * 255 / (255 - k);
            const int yy = k == 255 ? 0 : (255 - blue(px) - k) * 255 / (255 - k);
            row.insert(row.end(), {static_cast<uint8_t>(255 - cc), static_cast<uint8_t>(255 - mm),
                                   static_cast<uint8_t>(255 - yy), static_cast<uint8_t>(255 - k)});
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes writeGif(const Image& img, int bits, bool interlaced, uint32_t transparentColour) {
    // toIndexed throws when the picture has more than 1 << bits colours.
    const Indexed ix = toIndexed(img, bits);
    Bytes out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, gifWrite, &err);
    // The colour table always has 1 << bits entries; unused ones stay black.
    std::vector<GifColorType> colours(1u << bits, GifColorType{0, 0, 0});
    int transparentIndex = -1;
    for (size_t i = 0; i < ix.palette.size(); ++i) {
        colours[i] = GifColorType{red(ix.palette[i]), green(ix.palette[i]), blue(ix.palette[i])};
        // A transparentColour of 0 means none, and the match compares the whole ARGB value, alpha
        // included.
        if (transparentColour && ix.palette[i] == transparentColour)
            transparentIndex = static_cast<int>(i);
    }
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    // Requests GIF89a, the version that carries the graphics control extension written below.
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, img.width, img.height, bits, 0, map);
    if (transparentIndex >= 0) {
        // Packed field 1 sets the transparency flag, the delay is 0, and the last byte is the
        // transparent index.
        const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(transparentIndex)};
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(g, 0, 0, img.width, img.height, interlaced, nullptr);
    std::vector<int> order;
    if (interlaced) {
        // Interlaced rows go out in four passes; a height of 10 gives the order
        // 0,8,4,2,6,1,3,5,7,9.
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = start[p]; y < img.height; y += step[p])
                order.push_back(y);
    } else {
        for (int y = 0; y < img.height; ++y)
            order.push_back(y);
    }
    std::vector<GifPixelType> line(img.width);
    for (int y : order) {
        for (int x = 0; x < img.width; ++x)
            line[x] = ix.index[static_cast<size_t>(y) * img.width + x];
        EGifPutLine(g, line.data(), img.width);
    }
    // Closing writes the trailer and ends the giflib handle, so out is complete only after this
    // call.
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out;
}

Bytes writeBmp(const Image& img, BmpKind kind, bool topDown) {
    // Kinds default to 8-bit uncompressed. Compression 1 is RLE8, 2 is RLE4 and 3 is bit fields
    // with masks.
    int bits = 8;
    uint32_t compression = 0;
    bool core = false;
    std::vector<uint32_t> masks;
    switch (kind) {
    case BmpKind::Bits1: bits = 1; break;
    case BmpKind::Bits2: bits = 2; break;
    case BmpKind::Bits4: bits = 4; break;
    case BmpKind::Bits8: break;
    case BmpKind::Rle4: bits = 4; compression = 2; break;
    case BmpKind::Rle8: compression = 1; break;
    case BmpKind::Bits16: bits = 16; break;
    case BmpKind::Bits16Fields565: bits = 16; compression = 3; masks = {0xF800, 0x07E0, 0x001F}; break;
    case BmpKind::Bits24: bits = 24; break;
    case BmpKind::Bits32: bits = 32; break;
    case BmpKind::Bits32Fields: bits = 32; compression = 3; masks = {0x000000FF, 0x0000FF00, 0x00FF0000}; break;
    case BmpKind::Core8: core = true; break;
    case BmpKind::Core24: bits = 24; core = true; break;
    }
    // RLE data and core headers are always stored bottom-up, so topDown is ignored for them.
    if (compression == 1 || compression == 2 || core)
        topDown = false;
    Indexed ix;
    if (bits <= 8)
        ix = toIndexed(img, bits);
    // Rows are padded to 4 bytes: 10 pixels at 24 bits is 30 bytes, and (240 + 31)/32·4 gives 32.
    const int stride = ((img.width * bits + 31) / 32) * 4;
    Bytes pixels;
    for (int n = 0; n < img.height; ++n) {
        // The first stored row is the bottom one unless topDown is set.
        const int y = topDown ? n : img.height - 1 - n;
        if (compression == 1 || compression == 2) {
            // Each RLE row is encoded straight from the palette indices, skipping the padded
            // stride.
            rleRow(pixels, &ix.index[static_cast<size_t>(y) * img.width], img.width, compression == 2);
            continue;
        }
        Bytes row(stride, 0);
        for (int x = 0; x < img.width; ++x) {
            const uint32_t c = img.at(x, y);
            if (bits <= 8) {
                packInto(row.data(), x, bits, ix.index[static_cast<size_t>(y) * img.width + x]);
            } else if (bits == 16) {
                // Without masks, 16 bits means 5-5-5 and white gives 0x7FFF; with the 565 masks
                // white gives 0xFFFF.
                const unsigned v = masks.empty() ? ((red(c) >> 3) << 10) | ((green(c) >> 3) << 5) | (blue(c) >> 3)
                                                 : ((red(c) >> 3) << 11) | ((green(c) >> 2) << 5) | (blue(c) >> 3);
                row[2 * x] = static_cast<uint8_t>(v);
                row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            } else if (bits == 24) {
                row[3 * x] = blue(c);
                row[3 * x + 1] = green(c);
                row[3 * x + 2] = red(c);
            } else if (masks.empty()) {
                // Plain 32-bit rows are blue, green, red, with the fourth byte left at 0.
                row[4 * x] = blue(c);
                row[4 * x + 1] = green(c);
                row[4 * x + 2] = red(c);
            } else {
                // The field masks put red in the lowest byte, so this layout stores R, G, B, then
                // 0xFF.
                row[4 * x] = red(c);
                row[4 * x + 1] = green(c);
                row[4 * x + 2] = blue(c);
                row[4 * x + 3] = 0xFF;
            }
        }
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    if (compression == 1 || compression == 2) {
        // 0,1 marks the end of the bitmap after the last RLE row.
        pixels.push_back(0);
        pixels.push_back(1);
    }
    const uint32_t headerSize = core ? 12 : 40;
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    const uint32_t entry = core ? 3 : 4;
    // Header bytes before the pixels: Bits8 gives 14 + 40 + 256·4 = 1078, Core8 gives 14 + 12 +
    // 256·3 = 794, and Bits16Fields565 gives 14 + 40 + 12 = 66.
    const uint32_t offBits = 14 + headerSize + static_cast<uint32_t>(masks.size() * 4) + colours * entry;
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    // This field is the file size, i.e. the header plus the pixel data.
    le32(out, offBits + static_cast<uint32_t>(pixels.size()));
    le32(out, 0);
    le32(out, offBits);
    le32(out, headerSize);
    if (core) {
        le16(out, img.width);
        le16(out, img.height);
        le16(out, 1);
        le16(out, bits);
    } else {
        le32(out, img.width);
        // A negative height is what marks a top-down bitmap.
        le32(out, static_cast<uint32_t>(topDown ? -img.height : img.height));
        le16(out, 1);
        le16(out, bits);
        le32(out, compression);
        le32(out, static_cast<uint32_t>(pixels.size()));
        // 3780 pixels per metre is about 96 dpi.
        le32(out, 3780);
        le32(out, 3780);
        le32(out, colours);
        le32(out, 0);
        for (uint32_t m : masks)
            le32(out, m);
    }
    // The palette always has 1 << bits entries in B, G, R order, with a fourth zero byte in info
    // headers; unused entries are black.
    for (uint32_t i = 0; i < colours; ++i) {
        const uint32_t c = i < ix.palette.size() ? ix.palette[i] : 0;
        out.insert(out.end(), {blue(c), green(c), red(c)});
        if (!core)
            out.push_back(0);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes writePnm(const Image& img, int kind, int maxval) {
    // kind is the P number: 1 to 3 are plain bitmap, grey and colour, 4 and 5 are raw bitmap and
    // grey, and any other kind is written as raw colour.
    std::string head(1, 'P');
    head += std::to_string(kind);
    head += "\n# written by the reader tests\n";
    head += std::to_string(img.width);
    head += ' ';
    head += std::to_string(img.height);
    head += '\n';
    // Bitmaps (P1 and P4) carry no maxval.
    if (kind != 1 && kind != 4)
        head += std::to_string(maxval) + "\n";
    Bytes out(head.begin(), head.end());
    // Rounds 0–255 onto 0–maxval; with maxval 15, 128 becomes (1920 + 127)/255 = 8.
    auto scale = [maxval](int v) { return (v * maxval + 127) / 255; };
    auto text = [&out](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
    for (int y = 0; y < img.height; ++y) {
        // Only P4 uses this buffer: one bit per pixel, padded to a whole byte per row.
        Bytes packed((img.width + 7) / 8, 0);
        for (int x = 0; x < img.width; ++x) {
            const uint32_t c = img.at(x, y);
            switch (kind) {
            case 1: out.push_back(isInk(c) ? '1' : '0'); break; // plain bits may stand together
            case 2: text(std::to_string(scale(greyOf(c))) + " "); break;
            case 3:
                text(std::to_string(scale(red(c))) + " " + std::to_string(scale(green(c))) + " " +
                     std::to_string(scale(blue(c))) + "  ");
                break;
            case 4: packInto(packed.data(), x, 1, isInk(c)); break;
            default:
                for (int v : kind == 5 ? std::vector<int>{greyOf(c)} : std::vector<int>{red(c), green(c), blue(c)}) {
                    const int s = scale(v);
                    // A maxval above 255 takes two bytes per sample, high byte first.
                    if (maxval > 255)
                        out.push_back(static_cast<uint8_t>(s >> 8));
                    out.push_back(static_cast<uint8_t>(s));
                }
                break;
            }
        }
        // P4 rows are emitted as packed bytes, plain rows end with a newline, and raw grey and
        // colour rows need no separator.
        if (kind == 4)
            out.insert(out.end(), packed.begin(), packed.end());
        else if (kind <= 3)
            out.push_back('\n');
    }
    return out;
}

} // namespace testpics
