// The two halves of Convert (Linograph.h) for a caller that keeps the lines
// between them: the window recognises into its own line store, shows the
// lines, and makes the drawing of the same lines when it saves.
#pragma once

#include "engine/Linograph.h"
#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"

namespace linograph {

// The recognition Convert runs, on picture (two-colour, 0 = ink; as it was
// afterwards) into store, for options.midlines, tolerance, keepShapes and
// connect; with options.arcFit the lines are prepared for fitted arcs
// instead (outlines joined at corners, midlines without spurs, connected).
StageResult RecognizeLines(dib &picture, LineStore &store, const ConversionOptions &options,
                           RecognitionHost &host);

// What Convert knows of the picture the lines were recognised on.
struct PictureFacts {
    int width = 0, height = 0; // pixels, the border included
    double dpiX = 0, dpiY = 0; // 0: unknown
    int border = 0;
};

// The drawing of the lines RecognizeLines left in store, as Convert gives
// it: units, scale, closed flags and arcs as the options say. keepLines:
// the store stays as it is; otherwise its lines go as the drawing is made
// (less memory). Progress: stage 13 once the drawing is begun; with arcs 15
// and 19 once their temporary file is written.
ConversionResult DrawingOfLines(LineStore &store, bool keepLines, const PictureFacts &picture,
                                const ConversionOptions &options, const Progress *progress = nullptr);

} // namespace linograph
