#include "recognize/MidlineRecognition.h"

#include <new>

#include "raster/Threshold.h"
#include "recognize/ChainTracing.h"
#include "recognize/MidlineThinning.h"
#include "recognize/ShownPicture.h"
#include "recognize/SpurPruning.h"

// The stages work on a state map rather than on 24-bit copies of the picture:
// the decisions read only three facts per pixel. The working copy is
// therefore not needed at all. When somebody looks at the picture, di is
// raised to the shown form (ShownPicture.h: a two-colour picture to 8 bits,
// which the window's run of an A0 sheet writes and draws in far less time
// than its 24-bit form) and painted as the thinning and the tracing go, so
// the view shows each sweep's result; in batch mode di is left as it came.
StageResult RunMidlineStages(dib &di, dib &work, LineStore &store, double tol, RecognitionHost &host) {
    return RunMidlineStages(di, work, store, tol, host, nullptr);
}

StageResult RunMidlineStages(dib &di, dib &work, LineStore &store, double tol, RecognitionHost &host,
                             const dib *spursOf) {
    if (work.poi != nullptr && work.poi != di.poi)
        freedib(&work);
    work.poi = nullptr;

    // The states are read from di as it came: the same as from its 24-bit
    // form (MidlinePicture::Load reads the colours DepthUpTo gives), and a
    // two-colour picture reads eight pixels at a time.
    MidlinePicture pic;
    try {
        bool stopped = false;
        if (!pic.Load(di, &stopped))
            return stopped ? StageResult::Broken : StageResult::OutOfMemory;
    } catch (const std::bad_alloc &) {
        return StageResult::OutOfMemory;
    }

    const bool shows = host.ShowsPicture();
    if (shows && !RaiseForShowing(di))
        return StageResult::OutOfMemory;

    RingTable table{};
    if (!BuildRingTable(table, host))
        return StageResult::Broken;
    dib *shown = shows ? &di : nullptr;

    host.StepProgress(RecognitionStep::MidlineThinning, -1);
    StageResult result = ThinPicture(pic, table, host, shown);
    if (result != StageResult::Done)
        return result;
    if (spursOf != nullptr) {
        host.StepProgress(RecognitionStep::MidlineSpurs, -1);
        PruneSpurs(pic, *spursOf, shown);
    }
    host.Repaint();

    result = TraceChains(pic, tol, store, host, shown);
    if (result != StageResult::Done)
        return result;
    host.StepProgress(RecognitionStep::MidlinePolylines, -1);
    PiecesToPolylines(store);
    return StageResult::Done;
}
