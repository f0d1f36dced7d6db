// Outline mode: the boundaries of the black areas as closed polylines along
// the pixel edges (vertices are pixel corners, y downward).
#pragma once

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"

// The outline part of a run: the stripes of 100 rows (edge extraction,
// growth, straight-run merge, setting aside closed polylines, joining, with
// progress messages 8 to 11), then setting aside once more, moving the closed
// polylines back, and the final simplification within tol.
// work is the two-colour working copy (0 = ink); it is only read.
// Stops at the first pump that finds the break request (Broken), leaving in
// the store what was built so far.
StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host);
