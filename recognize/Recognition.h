// The recognition run without its window: the saved copy of the picture, the
// stage order of either mode, and the restoring of the picture at the end.
#pragma once

#include "libs/pixbank3/PixBank3.h"
#include "recognize/CornerTouches.h"
#include "recognize/LineStore.h"
#include "recognize/OutlineRecognition.h"
#include "recognize/RecognitionHost.h"

// One run over di (a two-colour picture, 0 = ink):
//  - empties the store, makes the saved copy of di, sets
//    store.wasmidlines = midlines, repaints;
//  - runs the stages of the mode with tol = |tolerance| fixed for the run;
//  - on Done shows progress message 12;
//  - in every case ends with di equal to the picture from before the run
//    (the saved copy) and no other picture held.
// OutOfMemory: the saved copy could not be made (the caller shows message 5); di is
// then unchanged and the store empty.
// pruneSpurs: midlines lose the short side branches a rough edge gives them
// (PruneSpurs), as fitted arcs want them; outline mode ignores it.
StageResult RunRecognition(dib& di, LineStore& store, bool midlines, double tolerance, RecognitionHost& host,
                           bool pruneSpurs = false);

// The outline run of RunRecognition over a picture whose rows arrive while
// it goes (see RunOutlineStages): the same store, the same progress, but no
// saved copy, since the outline stages only read the picture.
StageResult RunOutlineRecognition(const dib& di, LineStore& store, double tolerance, RecognitionHost& host,
                                  ArrivingRows& arriving);

// The run as fitted arcs want the lines: outlines recognised at tolerance 0,
// joined where ink touches only at a pixel corner and simplified within
// |tolerance| keeping their shapes (JoinCornersAndSimplify; joined, when not
// null, gets its counts); midlines without the spurs of rough edges
// (pruneSpurs), connected (ConnectMidlines). The DXF file writes such
// midlines' rings with the closed flag.
StageResult RecognizeForFittedArcs(dib& di, LineStore& store, bool midlines, double tolerance, RecognitionHost& host,
                                   CornerJoinCount* joined = nullptr);
