// The picture the view shows while the midline stages run (when somebody
// looks): ink black, paper white, and the stages paint it white where they
// remove ink and blue where a sweep keeps it. A two-colour picture becomes
// 8 bits a pixel with those three colours: a third of the memory of its 24-bit
// form, one byte written a pixel, the same colours drawn. Other depths become
// 24 bits (DepthUpTo), as before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/pixbank3/PixBank3.h"

namespace shown {
// The colour indices of the 8-bit form: a two-colour pixel's bit is its index.
inline constexpr std::uint8_t kInk = 0, kPaper = 1, kBlue = 2;
} // namespace shown

// Raises d to the form shown during the run; a 24-bit picture stays as it
// is. False when memory ran out (d then as it was).
bool RaiseForShowing(dib &d);

// Paints pixel x of row, a row of the shown picture (8 or 24 bits), white
// (removed) or pure blue (kept).
inline void ShowPixelInRow(std::uint8_t *row, bool eightBits, std::int32_t x, bool white) {
    if (eightBits) {
        row[x] = white ? shown::kPaper : shown::kBlue;
        return;
    }
    std::uint8_t *px = row + 3 * static_cast<std::size_t>(x);
    px[0] = 255;
    px[1] = white ? 255 : 0;
    px[2] = white ? 255 : 0;
}

// The same for pixel (x, y), y downward.
inline void ShowPixel(dib &picture, std::int32_t x, std::int32_t y, bool white) {
    ShowPixelInRow(dibrow(&picture, y), picture.pmi->bmiHeader.biBitCount == 8, x, white);
}
