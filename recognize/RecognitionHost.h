// What a recognition run needs from its window, and nothing more.
#pragma once

#include "recognize/LineStore.h"

// The steps of a run that a window names while they go.
enum class RecognitionStep {
    OutlineStripes,     // outlines traced and joined stripe by stripe
    OutlineFinishing,   // closed outlines set aside and back, simplified
    KeepingShapes,      // outlines simplified keeping their shapes
    JoiningCorners,     // outlines joined where ink touches at a corner
    MidlineThinning,    // the ink thinned to its skeleton, pass by pass
    MidlineSpurs,       // the skeleton's spurs pruned
    MidlineTracing,     // the skeleton traced row by row into pieces
    MidlinePolylines,   // the pieces made polylines
    MidlineConnecting,  // midlines connected where they meet
};

class RecognitionHost {
public:
    virtual ~RecognitionHost() = default;
    // Lets the window process pending events; true when the user asked to stop.
    virtual bool PumpAndTestBreak() = 0;
    // Shows progress message n (8 to 12) as the window title.
    virtual void ShowProgress(int messageNumber) = 0;
    // How far the run has got: step, and the fraction of it done (0 to 1),
    // or -1 for a step that cannot tell (the thinning's passes). Called at
    // each step's start and as it goes, at most about once a row.
    virtual void StepProgress(RecognitionStep /*step*/, double /*fraction*/) {}
    // A piece was just stored (live drawing). The window records it and draws
    // it at its next paint; it never paints from here.
    virtual void PieceStored(const TLinePiece& piece) = 0;
    // The picture or the line store changed: schedule a repaint.
    virtual void Repaint() = 0;
    // False when nobody looks at the picture between pumps (batch mode,
    // tests): stages may then skip keeping intermediate pictures up to date.
    // The result is the same either way.
    virtual bool ShowsPicture() const { return true; }
};

// Batch mode and tests: never breaks, shows nothing.
class QuietRecognitionHost : public RecognitionHost {
public:
    bool PumpAndTestBreak() override { return false; }
    void ShowProgress(int) override {}
    void PieceStored(const TLinePiece&) override {}
    void Repaint() override {}
    bool ShowsPicture() const override { return false; }
};

enum class StageResult {
    Done,        // the stage ran to its end
    Broken,      // a pump found the break request
    OutOfMemory, // a picture copy or a list could not get memory
};
