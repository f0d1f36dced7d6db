// Joining midline pieces at their junctions, after the midline tracing.
#pragma once

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"

struct ConnectCount {
    std::uint32_t endsMoved = 0;  // piece ends moved onto another piece
    std::uint32_t joined = 0;     // joins of two pieces into one
    std::uint32_t ringsClosed = 0;
};

// Works on store.plines of a midline run (vertices are pixel positions of
// picture, y downward; picture is the two-colour picture the run read, 0 ink).
//  1. A piece whose two ends lie within reach pixels of each other, with a
//     way over ink between them as in 2. (and that is more than a stub: 3 or
//     more vertices) is closed: its first vertex is repeated at its end.
//  2. Every other piece end within reach pixels of another piece is moved
//     onto it: onto that piece's end when one is in reach (the end moved onto
//     stays where it is), else onto the nearest whole pixel position of its
//     nearest segment, which becomes a vertex of that piece. A stretch of the
//     end's own piece counts as another piece where the piece gets there only
//     by a long way round (at least twice the distance and one pixel more,
//     and reach): the loop of a 6, an e or a b closes onto its stem. Only
//     where the way from the end to that point runs over ink: the straight
//     way, or two pixel steps through an ink pixel next to both, round a
//     one-pixel hole or notch that the straight way crosses (the pixel then
//     becomes a vertex too). So both lie in one ink component, and the moved
//     end stays on the ink.
//  3. Pieces whose ends then meet, two at a point where no third piece ends
//     or passes, are joined into one polyline (a chain of them that comes
//     back to its start becomes a closed ring).
// Polylines keep the order of their first piece; a joined one takes the
// place of its first piece.
//
// The default reach is two pixel steps, straight or diagonal: the tracing
// leaves the ends of the pieces at a junction, and the two ends of a ring
// (the letter o at 1 or 2 pixels wide), up to a diagonal of two pixels
// (2.83) from the piece they belong to, often a knight's move (2.24), which
// a reach of 2 misses (bench/cad_quality.py --junctions: at 2, 69 % of the
// ends at a junction or a ring met another piece and 28 of 108 rings stayed
// open; at 2.83, 98 % and 1). No two whole pixel positions lie between 2.83
// and 3 apart.
inline constexpr double kConnectReach = 2.83;
ConnectCount ConnectMidlines(LineStore& store, const dib& picture, double reach = kConnectReach);
