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

// The rows of a picture that is still being read, for a run beside the
// reading: rows are complete from the top down.
class ArrivingRows {
public:
    virtual ~ArrivingRows() = default;
    // Returns once rows 0..last of the picture are complete (true), or when
    // the reading stopped before they were (false).
    virtual bool WaitForRows(std::int32_t last) = 0;
};

// The same run over a picture whose rows arrive while it goes: each stripe
// waits for its rows and the row below it. A reading that stops ends the run
// Broken. The lines are those of the run over the whole picture; closed
// polylines are simplified as they are set aside, while rows still arrive,
// instead of all at the end. The edges of each stripe are grown into
// polylines on a second thread, ahead of the joining on this one: host hears
// of no piece, and its break is not asked during the growth (a host that
// shows nothing and never breaks, as the batch's).
StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host,
                             ArrivingRows& arriving);
