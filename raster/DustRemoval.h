// Dust removal on the two-colour picture (0 ink, 1 paper): small ink
// components (specks) removed and small paper holes filled.
#pragma once

#include <cstdint>

#include "libs/pixbank3/PixBank3.h"

struct DespeckleCount {
    std::uint64_t specks = 0; // ink components removed
    std::uint64_t holes = 0;  // paper holes filled
};

// Removes every ink component (8-connected) of fewer than area pixels, then
// fills every paper hole (4-connected paper component that does not touch
// the picture's edge) of fewer than area pixels. The components are those of
// the picture as it comes (the holes: after the specks went). area 0 or 1
// changes nothing. d must be a 1-bit picture; other depths are left alone.
// Works on runs of equal pixels, row by row: time and memory grow with the
// picture's size and its number of runs (bench/CleanupBench.cpp).
// False when memory ran out for the run lists (d may then have lost its
// specks but keep its holes).
bool Despeckle(dib& d, std::int64_t area, DespeckleCount* count = nullptr);
