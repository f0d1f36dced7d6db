// The generated drawing sheet of the outline tests as a two-colour picture
// (0 = ink), for the benchmarks.
#pragma once

#include <cstdint>
#include <cstring>

#include "libs/pixbank3/DibOwner.h"
#include "tests/recognize/OutlinePictures.h"

inline DibOwner SheetPicture(int w, int h, unsigned seed) {
    const outline_test::Bits bits = outline_test::DrawingSheet(w, h, seed);
    dib d;
    newdib(&d, w, h, 1, nullptr, 0);
    DibOwner pic(d);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = dibrow(&pic.get(), y);
        std::memset(row, 0xFF, static_cast<std::size_t>(pic->bytew));
        for (int x = 0; x < w; ++x)
            if (bits.at(x, y)) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7)));
    }
    return pic;
}
