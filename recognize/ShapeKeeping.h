// Simplification that keeps the shapes of closed outlines.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "recognize/LineStore.h"

struct ShapeKeepingCount {
    std::uint32_t refined = 0;   // polylines that kept more vertices than the plain simplification
    std::uint32_t uncrossed = 0; // corners where outlines crossed at tolerance 0 (UncrossStraightPassages)
};

// store.plines must hold the outlines of a run at tolerance 0. Where two of
// their segments, one along x and one along y, cross at a point inside both
// (the tracing went straight on through a pixel corner between diagonal ink
// in both directions, so that an outline crosses itself or another one
// there), both get a vertex at that corner and the two passages are
// reconnected so that each turns there and they touch without crossing: the
// same segments in the same directions, so the same area is filled. A ring
// may split in two there, or two rings become one. An outline that changes
// starts where it did, or at the first of its vertices not taken into an
// earlier one; the rings split off go to the end. Outlines that cross nowhere
// stay as they are. With only (indexes of store.plines, ascending), only the
// crossings among those polylines. Returns the number of such corners.
std::uint32_t UncrossStraightPassages(LineStore& store, const std::vector<std::uint32_t>* only = nullptr);

// store.plines must hold the outlines of a run at tolerance 0 (unsimplified).
// Each polyline is simplified as SimplifyPolyline does at tol. A closed one
// (last vertex = first) that is then not a valid shape: fewer than 3
// distinct vertices, no area, crossing itself, or crossing another polyline,
// is simplified again from its unsimplified vertices with half the
// tolerance, and so on (below tol / 32 the tolerance is 0, which keeps every
// vertex), until it is valid. Every polyline that is valid at tol stays
// exactly what the plain simplification gives. Where outlines cross even at
// tolerance 0 (the tracing went straight on through a corner between
// diagonal ink both ways), those that still cross at the end are turned
// there (UncrossStraightPassages) and simplified anew, so that no closed
// polyline crosses. Crossings are proper ones
// (the segments' interiors cross) and overlaps along a length (two segments
// on one line sharing a stretch, such as a spike that runs back along
// itself), and two passages through a vertex they share that pass through
// each other there (one comes in on one side of the other and leaves on its
// other side); touching at a vertex is no crossing.
// With touching, a vertex lying inside a segment (of the same polyline or
// another one, not at its ends) counts as a crossing too: outlines joined
// at pixel corners (CornerTouches.h) touch themselves there, and a vertex
// that the simplification leaves on another segment may cross it once
// written with rounding.
// With keep, a closed polyline that is no valid shape at tol is simplified
// again at tol keeping the vertices for which keep is true (the stretches
// between them each on its own: the corners where outlines joined at pixel
// corners touch, so that they touch at shared vertices); then only the
// stretches with a segment that crosses are simplified again at half their
// tolerance and so on (all of them when the polyline crosses nowhere but
// encloses no area), the others staying as they are. Between two such
// corners the two sides of a one-pixel diagonal lie on one line at any
// tolerance from 1/sqrt(2) pixel on: they keep their pixel steps there, and
// the rest of the outline what the full tolerance gives.
using KeptVertex = std::function<bool(const TPixVertex&)>;
ShapeKeepingCount SimplifyKeepingShapes(LineStore& store, double tol, bool touching = false,
                                        const KeptVertex& keep = {});

// The checks on their own, for tests and the quality script: how many of
// the closed polylines enclose no area (fewer than 3 distinct vertices or
// area 0), and how many cross themselves or another polyline (properly,
// along a length, or passing through each other at a shared vertex).
struct ShapeDefects {
    std::uint32_t closed = 0, noArea = 0, crossing = 0;
};
ShapeDefects CountShapeDefects(const LineStore& store);
