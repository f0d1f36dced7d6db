// Tracing the thinned midline picture into chains of straight pieces, and
// turning the pieces into polylines. Vertices are pixel positions, y downward.
#pragma once

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/MidlineThinning.h"
#include "recognize/RecognitionHost.h"

// Scans pic row by row (host.PumpAndTestBreak() before each row; Broken when
// it asks to stop, with the pieces traced so far left in store.lines). Each
// ink pixel not yet visited starts a chain that always steps to the first ink
// neighbour in the order (-1,0) (1,0) (0,-1) (0,1) (-1,-1) (1,1) (1,-1)
// (-1,1); every visited pixel turns white, so a chain never comes back. A
// segment runs from its start S while every point gathered since S lies
// closer than tol to the line from S to the newest point N
// (|LineDeviation(S, N, Q)| < tol); when one does not, the piece S -> current
// pixel is stored and the current pixel becomes the new start. The chain's
// first piece has newpoly 1, the others 0. Each piece goes to
// host.PieceStored. When shown is not null (the picture the view shows,
// ShownPicture.h, of pic's size), visited pixels are painted white there as well.
StageResult TraceChains(MidlinePicture &pic, double tol, LineStore &store, RecognitionHost &host, dib *shown);

// One polyline per chain appended to store.plines (vertex arrays with growth
// step 1000): the first piece's start, then the end of every piece. Clears
// store.lines.
void PiecesToPolylines(LineStore &store);
