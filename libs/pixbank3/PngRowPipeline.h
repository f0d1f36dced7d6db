// The pixel rows of a non-interlaced PNG with inflating on a second thread:
// one core inflates the image data while the calling thread unfilters the
// rows and hands them on. Not part of the library interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixbank {

struct PngRawRows {
    uint32_t width = 0, height = 0;
    size_t rowBytes = 0;     // stored bytes of a row, without its filter byte
    int bytesPerPixel = 1;   // of a whole pixel, at least 1: the distance of the filters
    uint32_t idatLimit = 0;  // the longest image-data chunk libpng accepts for this picture
    bool checkCrc = true;
    bool checkAdler = true;
};

// Takes row y, unfiltered, in the caller's thread; false stops the rows
// (the run then returns false, as on damage).
using PngRowTaker = bool (*)(void* context, uint32_t y, const uint8_t* row, const uint8_t* inputPosition);

// Reads the image data that starts at data + idatStart (the first byte of
// the first IDAT chunk's data, its header just before it), hands every row
// to take from the top down, and returns true only when the data is clean to
// its end as libpng reads it: every chunk's CRC right, the stream complete
// with its checksum and nothing left over. On anything else (damage, a cut,
// an odd layout, no thread) it returns false with *handed the rows already
// taken, and libpng, reading the same data from the same point, decides.
bool PngRowsAlongside(const uint8_t* data, size_t size, size_t idatStart, const PngRawRows& layout,
                      PngRowTaker take, void* context, uint32_t* handed);

} // namespace pixbank
