// What a conversion will take of memory, told from a picture's size before
// the picture is read, and what the machine has.
#pragma once

#include <cstdint>
#include <string>

#include "libs/pixbank3/PixBank3.h"

// The cap on a picture's pixels unless the user sets another: an A0 sheet at
// 600 dpi has 557 megapixels.
inline constexpr std::uint64_t kDefaultMaxMegapixels = 1000;

// Bytes that opening a width x height picture of this depth and converting
// it in either mode will take at the most that can be told beforehand:
//
//   loading    = picture block + its two-colour copy with the border
//   converting = two two-colour blocks (the picture, the copy kept for the
//                end of the run) + per pixel of the bordered picture:
//                1 byte of midline state, 2 bytes for the stages' lists and
//                the lines of an ordinary drawing, and in the window 3 bytes
//                for the 24-bit picture the midline run paints on
//   and in the window both hold the picture as read, kept for choosing its
//   threshold again (ThresholdSource.h: at most 8 bits per pixel)
//   need       = the larger of the two + 32 MB for the program itself.
//
// Outline mode keeps stripes of 100 rows and needs less than midline mode,
// so the larger mode counts. Lines grow with the ink, not with the size:
// a picture of pure noise can take more, which the run reports when memory
// actually runs out.
std::uint64_t ConversionMemoryNeed(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                                   bool showsPicture);

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
std::uint64_t MemoryAvailableBytes();
// The same from the text of a meminfo file (tests give their own).
std::uint64_t MemoryAvailableFromMeminfo(const std::string& meminfo);

// Bytes as people read them: "9.4 GB", "512.0 MB", with a point whatever the locale.
std::string ByteSizeText(std::uint64_t bytes);
