// Ink that touches only at a pixel corner.
//
// The outline tracing keeps two ink areas apart where they meet only at a
// corner (a 2 x 2 block of two ink pixels on one diagonal and two paper
// pixels on the other): each gets its own outline, and both pass through
// that corner. A line one pixel wide drawn at a slant therefore comes out as
// a chain of small outlines, one per run of pixels that share a side, and a
// thin circle as dozens of pieces that no arc can fit.
//
// JoinCornerTouches reconnects the outlines at every such corner the other
// way, as if the two ink pixels touched: the pieces of a slanting line become
// one outline, a thin ring its outer and its inner edge. The segments stay
// exactly the ones traced, so the same area is filled (by the even-odd rule
// or the nonzero one); only which segment follows which at those corners
// changes, and the outlines touch there without crossing.
#pragma once

#include <cstdint>

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"

struct CornerJoinCount {
    std::uint32_t corners = 0; // corners reconnected
    std::uint32_t removed = 0; // outlines taken into another one
    std::uint32_t added = 0;   // outlines split off (put at the end of store.plines)
};

// store.plines must hold the outlines of picture (0 = ink) before any
// simplification (tolerance 0): closed polylines with their first vertex
// repeated at the end, vertices at pixel corners. Open polylines are left
// alone. An outline that changes starts where it did, or at the first of its
// vertices not taken into an earlier one.
CornerJoinCount JoinCornerTouches(LineStore &store, const dib &picture);

// The outlines for fitted arcs, from a run at tolerance 0 over picture:
// joined at corners (JoinCornerTouches), then simplified within tol keeping
// their shapes, so that they touch only at shared vertices
// (SimplifyKeepingShapes with touching), every vertex at a corner between
// diagonal ink kept.
CornerJoinCount JoinCornersAndSimplify(LineStore &store, const dib &picture, double tol);
