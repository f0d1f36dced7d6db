// The generated drawing sheet of the outline tests as a two-colour picture
// (0 = ink), for the benchmarks.
#pragma once

#include "tests/pixbank3/TwoColourPicture.h"
#include "tests/recognize/OutlinePictures.h"

inline DibOwner SheetPicture(int w, int h, unsigned seed) {
    const outline_test::Bits bits = outline_test::DrawingSheet(w, h, seed);
    return TwoColourPicture(w, h, [&](int x, int y) { return bits.at(x, y); });
}
