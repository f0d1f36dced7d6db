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
        AddPolylineCopy(store, store.plines, p.data(), p.size());
        p.Release();
    }
    open.clear();
}

// The closed polylines from `from` on, set aside in their final form,
// simplified as the end of the run would.
void SimplifySetAside(LineStore& store, std::uint32_t from, double tol) {
    for (std::uint32_t i = from; i < store.cplines.count; ++i) {
        TVertexArray* a = store.cplines.at(i).vertices;
        ShrinkTo(*a, SimplifyPolyline(a->poi, a->count, tol));
    }
}

StageResult RunStripes(const dib& work, LineStore& store, double tol, RecognitionHost& host,
                       ArrivingRows* arriving) {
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
        // The stripe's edges look at the row below it.
        if (arriving != nullptr && height > 0 && !arriving->WaitForRows(std::min(e, height - 1))) return broken();
        stripe.ExtractEdges(work, s, e, host);
        if (stripe.GrowOutlines(open, host) == StageResult::Broken) return broken();
        host.ShowProgress(9);
        MergeStraightRuns(open);
        const std::uint32_t setAside = store.cplines.count;
        if (SetAsideClosed(open, store, host) == StageResult::Broken) return broken();
        if (arriving != nullptr) SimplifySetAside(store, setAside, tol);
        host.ShowProgress(10);
        if (JoinPolylines(open, host) == StageResult::Broken) return broken();
        host.ShowProgress(11);
        s = e;
    } while (s < height);
    stripe.Release();

    const std::uint32_t setAside = store.cplines.count;
    if (SetAsideClosed(open, store, host) == StageResult::Broken) return broken();
    StoreOpenPolylines(open, store);
    if (arriving == nullptr) {
        if (RestoreClosed(store, host) == StageResult::Broken) return StageResult::Broken;
        return SimplifyPolylines(store, tol, host);
    }
    // Only the polylines still open, and those closed by the last setting
    // aside, wait for their simplification.
    SimplifySetAside(store, setAside, tol);
    for (std::uint32_t i = 0; i < store.plines.count; ++i) {
        TVertexArray* a = store.plines.at(i).vertices;
        ShrinkTo(*a, SimplifyPolyline(a->poi, a->count, tol));
    }
    return RestoreClosed(store, host);
}

} // namespace

// While the stripes are processed, plines lives in the working list `open`
// (polylines that can still be joined); closed polylines go straight to
// store.cplines in their final form. The edges of one stripe wait in
// OutlineStripe, 4 bits per pixel of the stripe.
StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host) {
    return RunStripes(work, store, tol, host, nullptr);
}

StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host,
                             ArrivingRows& arriving) {
    return RunStripes(work, store, tol, host, &arriving);
}
