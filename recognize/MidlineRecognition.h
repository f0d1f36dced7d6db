// Midline mode: black areas thinned to one-pixel skeletons and traced into
// open polylines (vertices are pixel positions, y downward).
#pragma once

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"

// The midline part of a run: ring table, thinning passes, chain tracing into
// lines, lines turned into plines. When host.ShowsPicture(), di is raised to
// the shown form (ShownPicture.h: 8 bits for a two-colour picture, else 24)
// and shows each sweep's result and the tracing's progress; otherwise
// di is left as it came. No working copy is needed: work may come empty, and
// one that comes is released.
// On entry di is the two-colour picture the view shows, owned by the caller.
// On return, whatever the result, work is either released (poi empty) or
// shares di's pixels (work.poi == di.poi); di holds a valid picture that the
// caller releases.
StageResult RunMidlineStages(dib& di, dib& work, LineStore& store, double tol, RecognitionHost& host);
// The same, the skeleton losing its spurs (PruneSpurs) before it is traced
// when spursOf is not null (the two-colour picture di was before the run).
StageResult RunMidlineStages(dib& di, dib& work, LineStore& store, double tol, RecognitionHost& host,
                             const dib* spursOf);
