// Reading the ink of a two-colour picture (0 = ink) pixel by pixel.
#pragma once

#include <cstdint>

#include "libs/pixbank3/PixBank3.h"

class InkPixels {
public:
    explicit InkPixels(const dib& d)
        : d_(d), ok_(d.poi != nullptr && d.pmi != nullptr), oneBit_(ok_ && dibbitcount(d) == 1),
          eightBit_(ok_ && dibbitcount(d) == 8),
          w_(ok_ ? dibwidth(d) : 0), h_(ok_ ? dibheight(d) : 0) {}
    // Outside the picture is paper.
    bool At(std::int32_t x, std::int32_t y) const {
        if (!ok_ || x < 0 || y < 0 || x >= w_ || y >= h_) return false;
        if (oneBit_) return ((dibrow(&d_, y)[x >> 3] >> (7 - (x & 7))) & 1) == 0;
        // A byte a pixel is read here: the library's call for every pixel
        // is the most of the time of the walks across the strokes.
        if (eightBit_) return dibrow(&d_, y)[x] == 0;
        return getpixel(d_, x, y) == 0;
    }
    const dib& Picture() const { return d_; }
    bool OneBit() const { return oneBit_; }
    std::int32_t Width() const { return w_; }
    std::int32_t Height() const { return h_; }

private:
    const dib& d_;
    bool ok_, oneBit_, eightBit_;
    std::int32_t w_, h_;
};
