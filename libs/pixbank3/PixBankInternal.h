// Shared pieces of the picture readers; not part of the library interface.
#pragma once

#include "libs/pixbank3/PixBank3.h"

#include <cstddef>
#include <cstdint>

namespace pixbank {

// Pixel-block limit in force (PIXBANK_MAX_BLOCK unless lowered).
size_t blockLimit();
// Bytes of one stored row: 4-byte aligned.
int64_t rowBytes(int64_t width, int bits);
// Whether a width x height picture at this depth fits one pixel block.
bool fitsBlock(int64_t width, int64_t height, int bits);
// Checks a picture's size as its header claims it, before anything is
// allocated for it: the pixel block, and the limits of the open in progress.
// Records the reason when it refuses.
bool admit(int64_t width, int64_t height, int bits);
// Records the decoder's words about damage (the first report counts).
void damaged(const char* detail);
// Records that memory ran out for a picture that was admitted.
void outOfMemory();
// Sets colour-table entry and logical-palette entry together.
void setColor(dib& d, int index, uint8_t r, uint8_t g, uint8_t b);
// The grey value the threshold uses for a palette colour.
int greyOf(uint8_t r, uint8_t g, uint8_t b);
// Puts the darker colour of a 1-bit picture at index 0, inverting the bits
// when the entries have to be swapped.
void darkFirst(dib& d);

// The readers: each fills d (already zeroed) or leaves it empty with nothing held.
void readPng(dib& d, const uint8_t* data, size_t size);
void readJpeg(dib& d, const uint8_t* data, size_t size);
void readTiff(dib& d, const uint8_t* data, size_t size);
void readGif(dib& d, const uint8_t* data, size_t size);
void readBmp(dib& d, const uint8_t* data, size_t size);
void readPnm(dib& d, const uint8_t* data, size_t size);
// The resolution the file states, into biXPelsPerMeter/biYPelsPerMeter (0: unknown).
void readResolution(dib& d, const uint8_t* data, size_t size);

// Composites an 8-bit sample with alpha over white paper.
inline uint8_t overWhite(unsigned value, unsigned alpha) {
    return static_cast<uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

} // namespace pixbank
