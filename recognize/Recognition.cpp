/*
 * Runs one recognition over a two-colour picture and leaves the line store filled. RunRecognition
 * copies the picture first, runs the midline or outline stages with |tolerance|, and always puts
 * the copy back in di, freeing whatever picture di held. RunOutlineRecognition reads a const
 * picture whose rows arrive during the run, so it makes no copy. RecognizeForFittedArcs runs
 * RunRecognition and then either connects the midlines or joins corners and simplifies the
 * outlines.
 */
#include "recognize/Recognition.h"

#include <cmath>

#include "recognize/MidlineConnecting.h"
#include "recognize/MidlineRecognition.h"
#include "recognize/OutlineRecognition.h"

StageResult RunRecognition(dib& di, LineStore& store, bool midlines, double tolerance, RecognitionHost& host,
                           bool pruneSpurs) {
    store.Clear();

    dib saved = copydib(di);
    // The store is already empty here, but di and store.wasmidlines are still untouched.
    if (saved.poi == nullptr) return StageResult::OutOfMemory;
    // The stages only read the two-colour picture and keep their working
    // state elsewhere, so no working copy of it is made: outline mode reads di
    // itself, and midline mode gets an empty one.
    dib work{};
    store.wasmidlines = midlines;
    host.Repaint();

    const double tol = std::fabs(tolerance);
    StageResult result;
    try {
        if (midlines) {
            // Spur pruning gets the unchanged copy only when pruneSpurs is set.
            result = RunMidlineStages(di, work, store, tol, host, pruneSpurs ? &saved : nullptr);
        } else {
            LineStore::ClearPolylines(store.plines);
            LineStore::ClearPolylines(store.cplines);
            result = RunOutlineStages(di, store, tol, host);
        }
    } catch (const std::bad_alloc&) {
        // Any allocation failure inside a stage ends here, and di is still restored below.
        result = StageResult::OutOfMemory;
    }
    store.ilines.clear();
    if (result == StageResult::Done) host.ShowProgress(12);

    // The end of the run: the picture as it was before.
    if (work.poi != nullptr && work.poi != di.poi) freedib(&work);
    freedib(&di);
    // di takes ownership of the copy made at the start.
    di = saved;
    return result;
}

StageResult RunOutlineRecognition(const dib& di, LineStore& store, double tolerance, RecognitionHost& host,
                                  ArrivingRows& arriving) {
    store.Clear();
    store.wasmidlines = false;
    host.Repaint();
    StageResult result;
    try {
        LineStore::ClearPolylines(store.plines);
        LineStore::ClearPolylines(store.cplines);
        result = RunOutlineStages(di, store, std::fabs(tolerance), host, arriving);
    } catch (const std::bad_alloc&) {
        result = StageResult::OutOfMemory;
    }
    store.ilines.clear();
    if (result == StageResult::Done) host.ShowProgress(12);
    return result;
}

StageResult RecognizeForFittedArcs(dib& di, LineStore& store, bool midlines, double tolerance, RecognitionHost& host,
                                   CornerJoinCount* joined) {
    // Outlines run at tolerance 0 so that JoinCornersAndSimplify starts from unsimplified
    // outlines. For example, tolerance -1.5 traces at 0 and then simplifies within 1.5.
    const StageResult result = RunRecognition(di, store, midlines, midlines ? tolerance : 0.0, host, midlines);
    if (result != StageResult::Done) return result;
    if (midlines) {
        host.StepProgress(RecognitionStep::MidlineConnecting, -1);
        ConnectMidlines(store, di);
    } else {
        host.StepProgress(RecognitionStep::JoiningCorners, -1);
        const CornerJoinCount count = JoinCornersAndSimplify(store, di, std::fabs(tolerance));
        if (joined != nullptr) *joined = count;
    }
    return result;
}
