// Picture files for the reader tests and the fuzzer's seeds, written by the
// real codec libraries (libpng, libtiff, libjpeg, giflib) and by small BMP
// and PNM writers of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testpics {

using Bytes = std::vector<uint8_t>;

// A picture in memory, rows from the top, pixels 0xAARRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;

    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
    void set(int x, int y, uint32_t c) { argb[static_cast<size_t>(y) * width + x] = c; }
};

constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

Image blankImage(int width, int height, uint32_t colour = kWhite);
// '#' is ink, anything else paper.
Image asciiImage(const std::vector<std::string>& rows, uint32_t ink = kBlack, uint32_t paper = kWhite);
// The grey value readers and tests agree on: (30 R + 59 G + 11 B) / 100.
int greyOf(uint32_t argb);

enum class PngKind { Grey1, Grey2, Grey4, Grey8, Grey16, GreyAlpha8, Rgb8, Rgb16, Rgba8, Palette1, Palette2, Palette4, Palette8 };
// How libpng is asked to write: filters: a PNG_FILTER_* mask (0: libpng's
// choice); idatBytes: the size of its IDAT chunks (0: libpng's).
// dpi: the resolution stated in a pHYs chunk (0: none).
struct PngWriteOptions {
    int filters = 0;
    size_t idatBytes = 0;
    double dpi = 0;
};
Bytes writePng(const Image& img, PngKind kind, bool interlaced = false, const PngWriteOptions& options = {});

enum class TiffKind { G4, G3, Lzw1, PackBits1, Raw1, DeflateGrey8, LzwGrey16, Palette4, Palette8, LzwRgb, Rgba, TiledRgb,
                      RawGrey8, LzwWhiteGrey8,
                      // Bilevel in tiles of 32 x 16 pixels: as G4 and as Raw1 in strips.
                      TiledG4, TiledRaw1 };
// dpi: the resolution stated in the directory (0: none).
Bytes writeTiff(const Image& img, TiffKind kind, double dpi = 0);

// dpi: the density stated in the JFIF header (0: an aspect ratio only).
Bytes writeJpeg(const Image& img, bool grey, int quality = 95, double dpi = 0);
// CMYK the way Adobe writes it (stored inverted: 255 is no ink), Adobe marker included.
Bytes writeJpegCmyk(const Image& img, int quality = 95);

// Palette of 2^bits entries; transparentColour (if not 0) marks one colour transparent.
Bytes writeGif(const Image& img, int bits, bool interlaced = false, uint32_t transparentColour = 0);

enum class BmpKind { Bits1, Bits2, Bits4, Bits8, Rle4, Rle8, Bits16, Bits16Fields565, Bits24, Bits32, Bits32Fields, Core8, Core24 };
Bytes writeBmp(const Image& img, BmpKind kind, bool topDown = false);

// kind 1..6 as in the magic number P1..P6.
Bytes writePnm(const Image& img, int kind, int maxval = 255);

} // namespace testpics
