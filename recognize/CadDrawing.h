// The CAD stage: the midlines of a run made into the drawing a draftsman
// would have drawn (straight runs as lines, circles and arcs as such, one
// entity through the junctions that split it, shared ends where lines meet,
// near-axis lines exactly axis-parallel), in picture pixels (CadPieces.h).
#pragma once

#include "libs/pixbank3/PixBank3.h"
#include "recognize/CadPieces.h"
#include "recognize/LineStore.h"

struct CadParameters {
    // Lines within this angle of horizontal or vertical become exactly so
    // where their ink allows (0: none snapped).
    double snapAngleDegrees = 2.0;
};

// The tolerance of the midline tracing that the CAD stage wants: dense
// enough for the fits to see the skeleton's shape, not every pixel step.
inline constexpr double kCadTraceTolerance = 0.6;

// Makes store.cad from store.plines (a midline run traced at
// kCadTraceTolerance, connected: ConnectMidlines), reading
// picture (the two-colour picture the run read, 0 ink, as it is after the
// run) for the stroke widths. The polylines stay as they are.
void MakeCadDrawing(LineStore &store, const dib &picture, const CadParameters &parameters);
