#include "recognize/OutlineRecognition.h"

#include <algorithm>
#include <vector>

#include "recognize/Joining.h"
#include "recognize/OutlineTracing.h"
#include "recognize/WorkPolyline.h"

namespace {

constexpr std::int32_t kStripeRows = 100;

// The polylines a run keeps in its working list stand for the front of
// plines: they go there, in order, before the closed ones come back, and at a
// break, so that the store shows what the run had built.
void StoreOpenPolylines(std::vector<WorkPolyline>& open, LineStore& store) {
    for (WorkPolyline& p : open) {
        AddPolylineCopy(store, store.plines, p.data(), p.size(), kGrownVertexStep);
        p.Release();
    }
    open.clear();
}

} // namespace

// While the stripes are processed, plines lives in the working list `open`
// (polylines that can still be joined); closed polylines go straight to
// store.cplines in their final form. The edges of one stripe wait in
// OutlineStripe, 4 bits per pixel of the stripe.
StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host) {
    const bool hasPicture = work.poi != nullptr && work.pmi != nullptr;
    const std::int32_t height = hasPicture ? std::max(dibheight(work), 0) : 0;
    std::vector<WorkPolyline> open;
    OutlineStripe stripe;
    auto broken = [&] {
        StoreOpenPolylines(open, store);
        return StageResult::Broken;
    };

    std::int32_t s = 0;
    do {
        const std::int32_t e = std::min(s + kStripeRows, height);
        stripe.ExtractEdges(work, s, e, host);
        if (stripe.GrowOutlines(open, host) == StageResult::Broken) return broken();
        host.ShowProgress(9);
        MergeStraightRuns(open);
        if (SetAsideClosed(open, store, host) == StageResult::Broken) return broken();
        host.ShowProgress(10);
        if (JoinPolylines(open, host) == StageResult::Broken) return broken();
        host.ShowProgress(11);
        s = e;
    } while (s < height);
    stripe.Release();

    if (SetAsideClosed(open, store, host) == StageResult::Broken) return broken();
    StoreOpenPolylines(open, store);
    if (RestoreClosed(store, host) == StageResult::Broken) return StageResult::Broken;
    return SimplifyPolylines(store, tol, host);
}
