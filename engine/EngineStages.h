// The engine's stages behind Linograph.h: the two halves of Convert for a
// caller that keeps the lines between them (the window recognises into its
// own line store, shows the lines, and makes the drawing of the same lines
// when it saves), and what the reading (Linograph.cpp), the conversion
// (Conversion.cpp) and the DXF writer (DxfOutput.cpp) share.
#pragma once

#include <optional>
#include <string>

#include "dxf/DxfUnits.h"
#include "engine/Linograph.h"
#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/OutlineRecognition.h"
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
// and 19 once the polylines are drawn and their arcs are sought.
ConversionResult DrawingOfLines(LineStore &store, bool keepLines, const PictureFacts &picture,
                                const ConversionOptions &options, const Progress *progress = nullptr);

// The parts of a conversion that the reading, the conversion and the
// writers share.

inline Problem ProblemOf(Failure failure, Step step, int systemError = 0, std::string path = std::string()) {
    Problem p;
    p.failure = failure;
    p.step = step;
    p.systemError = systemError;
    p.path = std::move(path);
    return p;
}

// A run's host for the caller's Progress (none: a quiet run).
class ProgressHost : public RecognitionHost {
public:
    explicit ProgressHost(const Progress *p) : p_(p) {}
    bool PumpAndTestBreak() override { return p_ != nullptr && p_->cancelRequested && p_->cancelRequested(); }
    void ShowProgress(int n) override {
        if (p_ != nullptr && p_->stage)
            p_->stage(n);
    }
    void PieceStored(const TLinePiece &piece) override {
        if (p_ != nullptr && p_->pieceFound)
            p_->pieceFound(piece.x1, piece.y1, piece.x2, piece.y2);
    }
    void Repaint() override {
        if (p_ != nullptr && p_->repaint)
            p_->repaint();
    }
    bool ShowsPicture() const override { return p_ != nullptr && p_->showsPicture; }

private:
    const Progress *p_;
};

// The DXF unit of a drawing unit; none for Unit::None.
std::optional<DrawingUnit> UnitOf(Unit unit);

PictureFacts FactsOf(Picture &picture);
// Real units need the resolution: known before anything is recognised.
bool ResolutionKnown(const ConversionOptions &options, const PictureFacts &facts);
// The drawing of the lines a run left in store, or what stopped the run.
ConversionResult DrawingOfRun(StageResult result, LineStore &store, const PictureFacts &facts,
                              const ConversionOptions &options, const Progress *progress);
// RecognizeLines for outlines, over a picture whose rows arrive.
StageResult RecognizeArrivingOutlines(const dib &picture, LineStore &store, const ConversionOptions &options,
                                      RecognitionHost &host, ArrivingRows &arriving);

} // namespace linograph
