// Side branches that a rough edge gives a thinned stroke.
//
// Thinning keeps every stroke end, and a bump of a pixel or two on the edge
// of a stroke is such an end: its skeleton grows a short branch from the
// middle of the stroke out to the bump. On a scan these spurs sit all along
// the lines; each one splits a line at its junction, so a circle comes out
// as several pieces with short stubs on them and no arc fits it whole.
#pragma once

#include <cstdint>

#include "libs/pixbank3/PixBank3.h"
#include "recognize/MidlineThinning.h"

struct SpurCount {
    std::uint32_t spurs = 0;  // branches removed
    std::uint32_t pixels = 0; // their pixels
};

// pic holds a thinned picture (ThinPicture; ink cells are the skeleton), ink
// the two-colour picture it was thinned from (0 = ink), of the same size.
//
// A spur is a branch from a stroke end to the pixel where it meets the rest
// of its skeleton (a junction) whose end lies at most kSpurReach pixels
// further from that junction than the nearest paper does: it reaches no
// further than a bump on the stroke's edge. Its pixels are removed; the
// junction stays, so the skeleton stays connected. The branches are taken in
// raster order of their ends, each test on the skeleton as the ones before
// left it: of the two short arms that the square end of a wide stroke forks
// into, the first goes and the second becomes the stroke's end. A piece with
// no junction (a line on its own) is never removed.
//
// When shown is not null (the picture the view shows, ShownPicture.h, of pic's size),
// the removed pixels are painted white there too.
inline constexpr double kSpurReach = 1.5;
SpurCount PruneSpurs(MidlinePicture &pic, const dib &ink, dib *shown = nullptr);
