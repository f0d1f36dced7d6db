// The outline stages in their plain form, as a reference for the fast engine:
// per-column record lists in store.ilines walked from the last record down,
// pixels read with getpixel, every vertex added, inserted or deleted one at a
// time, joins found by rescanning all pairs from the start after every join,
// simplification testing every vertex between anchor and chord end. Slow on
// purpose; only the tests use it.
#pragma once

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"

namespace outline_oracle {

// Sizes store.ilines to the picture width (one list per column) and fills it
// with the boundary edges of rows s..e-1.
void ExtractEdges(const dib& work, int s, int e, LineStore& store, RecognitionHost& host);
// false: the break request was seen.
bool GrowOutlines(LineStore& store, RecognitionHost& host);
void MergeStraightRuns(LineStore& store);
bool SetAsideClosed(LineStore& store, RecognitionHost& host);
bool JoinPolylines(LineStore& store, RecognitionHost& host);
bool RestoreClosed(LineStore& store, RecognitionHost& host);
bool SimplifyPolylines(LineStore& store, double tol, RecognitionHost& host);
StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host);

} // namespace outline_oracle
