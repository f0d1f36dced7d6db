// A two-colour picture drawn from an ink rule, as the tests and benchmarks
// make their generated drawings: index 0 is ink, 1 paper, as the program
// reads two-colour pictures.
#pragma once

#include <cstdint>
#include <cstring>

#include "libs/pixbank3/DibOwner.h"

// w x h pixels, ink where ink(x, y) is true; an empty owner when there is no
// memory for the picture.
template <class InkAt>
DibOwner TwoColourPicture(int w, int h, InkAt&& ink) {
    dib d{};
    newdib(&d, w, h, 1, nullptr, 0);
    DibOwner pic(d);
    if (!pic) return pic;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = dibrow(&pic.get(), y);
        std::memset(row, 0xFF, static_cast<std::size_t>(pic->bytew));
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
    }
    return pic;
}
