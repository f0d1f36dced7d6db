// The engine's stages behind Linograph.h: the two halves of Convert for a
// caller that keeps the lines between them (the window recognises into its
// own line store, shows the lines, and makes the drawing of the same lines
// when it saves), and what the reading (Linograph.cpp), the conversion
// (Conversion.cpp) and the DXF writer (DxfOutput.cpp) share.
#pragma once

#include <atomic>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "dxf/DxfUnits.h"
#include "engine/Linograph.h"
#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/OutlineRecognition.h"
#include "recognize/RecognitionHost.h"
#include "recognize/StopQuestion.h"

namespace linograph {

class RunProgress;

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
    double skewDegrees = 0; // the page's skew, when it is to be turned back (deskew)
};

// The drawing of the lines RecognizeLines left in store, as Convert gives
// it: units, scale, closed flags and arcs as the options say. keepLines:
// the store stays as it is; otherwise its lines go as the drawing is made
// (less memory). Progress: stage 13 once the drawing is begun; with arcs 15
// and 19 once the polylines are drawn and their arcs are sought.
ConversionResult DrawingOfLines(LineStore &store, bool keepLines, const PictureFacts &picture,
                                const ConversionOptions &options, const Progress *progress = nullptr);
// The same as a part of a run.
ConversionResult DrawingOfLines(LineStore &store, bool keepLines, const PictureFacts &picture,
                                const ConversionOptions &options, RunProgress &run);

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

// The stages of kProgressStages, in their order.
enum class RunStage {
    Reading, Cleaning, Outlines, Simplifying, KeepingShapes, JoiningCorners,
    Thinning, Pruning, Tracing, Polylines, Connecting, Drawing, Arcs,
};
// The stage a recognition step belongs to, and its key.
RunStage StageOf(RecognitionStep step);
const char *StageKey(RecognitionStep step);

// One run's progress for the caller's Progress (none: a quiet run that
// cannot be stopped): the stages the options make it go through share the
// fraction 0..1, each by its usual weight. Stopped and Enter may be called
// from any thread; the caller's callbacks run only on the thread that made
// this (the others' progress is told at its next Flush).
class RunProgress {
public:
    // reads: the run reads the picture first.
    RunProgress(const Progress *progress, const ConversionOptions &options, bool reads);
    RunProgress(const RunProgress &) = delete;
    RunProgress &operator=(const RunProgress &) = delete;

    // The token is set, or the caller's cancelRequested said so once.
    bool Stopped();
    // The run is within (0..1; below 0: it cannot tell) of stage.
    void Enter(RunStage stage, double within);
    // Tells the caller what other threads recorded (the caller's thread only).
    void Flush();
    // The run ended well: 1.
    void Finish();
    // The window's progress message number.
    void Message(int number);
    const Progress *progress() const { return p_; }
    // The outlines are recognised beside the reading, from its first row
    // on (the caller's thread, before any row): its rows tell the progress
    // of both.
    void OutlinesBesideReading();

private:
    bool OnCallersThread() const;
    void Plan();

    const Progress *p_;
    std::thread::id owner_;
    double weight_[std::size(kProgressStages)]{};
    double start_[std::size(kProgressStages)]{}, share_[std::size(kProgressStages)]{};
    std::atomic<double> fraction_{0};
    std::atomic<int> stage_{-1};
    std::atomic<bool> stopped_{false};
    bool outlinesBeside_ = false;
    int toldStage_ = -1;
    double toldFraction_ = -1;
};

// A run's host for the caller's Progress.
class ProgressHost : public RecognitionHost {
public:
    explicit ProgressHost(RunProgress &run) : run_(run), p_(run.progress()), question_([&run] { return run.Stopped(); }) {}
    bool PumpAndTestBreak() override { return run_.Stopped(); }
    void ShowProgress(int n) override { run_.Message(n); }
    void StepProgress(RecognitionStep step, double fraction) override { run_.Enter(StageOf(step), fraction); }
    // Pieces and repaints are the window's, on the caller's thread.
    void PieceStored(const TLinePiece &piece) override {
        if (p_ != nullptr && p_->pieceFound && !beside_)
            p_->pieceFound(piece.x1, piece.y1, piece.x2, piece.y2);
    }
    void Repaint() override {
        if (p_ != nullptr && p_->repaint && !beside_)
            p_->repaint();
    }
    bool ShowsPicture() const override { return p_ != nullptr && p_->showsPicture && !beside_; }
    // The run goes on another thread than the caller's.
    void SetBeside() { beside_ = true; }

private:
    RunProgress &run_;
    const Progress *p_;
    StopQuestion question_; // on the thread that made the host, which runs the stages
    bool beside_ = false;
};

// The DXF unit of a drawing unit; none for Unit::None.
std::optional<DrawingUnit> UnitOf(Unit unit);

// The page's skew turned back (ConversionOptions::deskew): a point of the
// drawing, or every vertex, turned by -drawing.skewDegrees about the centre
// of the picture's frame, so that the page's horizontals lie level and the
// drawing stays over the picture; nothing under kSkewLeftAloneDegrees.
// Turning is rigid, so a simplification done before holds afterwards as it
// did (every dropped vertex within the tolerance of its chord); the arcs are
// found after it, and a stage that squares lines up must take the points
// turned back (TakeDrawing turns the polylines as it makes them).
void TurnPointBack(const Drawing &drawing, double &x, double &y);
void TurnBack(Drawing &drawing);
// deskew: the page's skew is found too.
PictureFacts FactsOf(Picture &picture, bool deskew = false);
// Real units need the resolution: known before anything is recognised.
bool ResolutionKnown(const ConversionOptions &options, const PictureFacts &facts);
// The drawing of the lines a run left in store, or what stopped the run.
ConversionResult DrawingOfRun(StageResult result, LineStore &store, const PictureFacts &facts,
                              const ConversionOptions &options, RunProgress &run);
// Convert as a part of a run that may have read the picture.
ConversionResult ConvertIn(Picture &picture, const ConversionOptions &options, RunProgress &run);
// RecognizeLines for outlines, over a picture whose rows arrive.
StageResult RecognizeArrivingOutlines(const dib &picture, LineStore &store, const ConversionOptions &options,
                                      RecognitionHost &host, ArrivingRows &arriving);

} // namespace linograph
