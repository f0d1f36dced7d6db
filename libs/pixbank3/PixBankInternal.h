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
// Allocates the picture the reader fills: the whole block, or, when the
// caller of the open takes the rows as they come, one row (see DibRowSink).
// False when there is no memory for it; d is then empty.
bool beginPicture(dib& d, int64_t width, int64_t height, int bits);
// The memory the reader writes row y of the picture to, zero-filled: the
// row of the whole block, or the one row handed on.
uint8_t* rowOf(dib& d, int32_t y);
// Row y is complete: handed on when the rows are taken as they come. False
// when the caller of the open asked it to stop (stopRequested): the reader
// then gives up as it does on damage.
bool rowDone(dib& d, int32_t y);
// Whether the caller of the open asked it to stop; the open's status is
// then DIBOPEN_CANCELLED.
bool stopRequested();
// Whether the picture begun last is handed on a row at a time.
bool rowsHandedOn();
// The reader is done with the file's bytes before position: where they are
// a map of the file, its pages are given back (they count as the program's
// memory while held), so that a big compressed picture does not hold its
// whole file beside what is made of it. A reader that comes back to them
// reads them again from the file.
void readUpTo(const uint8_t* position);
// Records the decoder's words about damage (the first report counts).
void damaged(const char* detail);
// The library that decodes the format could not be loaded: why says so.
void noDecoder(const char* why);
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
