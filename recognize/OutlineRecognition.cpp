#include "recognize/OutlineRecognition.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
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
        VertexArray* a = store.cplines.at(i).vertices;
        ShrinkTo(*a, SimplifyPolyline(a->poi, a->count, tol));
    }
}

// One stripe's polylines, new from its growth, go to the working list and
// are merged, set aside and joined with those before (simplifyEarly: closed
// ones are simplified as they are set aside).
StageResult JoinStripe(std::vector<WorkPolyline>& open, LineStore& store, double tol, RecognitionHost& host,
                       bool simplifyEarly) {
    host.ShowProgress(9);
    MergeStraightRuns(open);
    const std::uint32_t setAside = store.cplines.count;
    if (SetAsideClosed(open, store, host) == StageResult::Broken) return StageResult::Broken;
    if (simplifyEarly) SimplifySetAside(store, setAside, tol);
    host.ShowProgress(10);
    if (JoinPolylines(open, host) == StageResult::Broken) return StageResult::Broken;
    host.ShowProgress(11);
    return StageResult::Done;
}

// After the last stripe: the closed polylines set aside, the open ones
// stored, the closed ones moved back behind them, all simplified.
StageResult EndRun(std::vector<WorkPolyline>& open, LineStore& store, double tol, RecognitionHost& host,
                   bool simplifyEarly) {
    const std::uint32_t setAside = store.cplines.count;
    if (SetAsideClosed(open, store, host) == StageResult::Broken) {
        StoreOpenPolylines(open, store);
        return StageResult::Broken;
    }
    StoreOpenPolylines(open, store);
    if (!simplifyEarly) {
        if (RestoreClosed(store, host) == StageResult::Broken) return StageResult::Broken;
        return SimplifyPolylines(store, tol, host);
    }
    // Only the polylines still open, and those closed by the last setting
    // aside, wait for their simplification.
    SimplifySetAside(store, setAside, tol);
    for (std::uint32_t i = 0; i < store.plines.count; ++i) {
        VertexArray* a = store.plines.at(i).vertices;
        ShrinkTo(*a, SimplifyPolyline(a->poi, a->count, tol));
    }
    return RestoreClosed(store, host);
}

// The stripes one after the other on this thread; arriving (may be null):
// each stripe waits for its rows.
StageResult RunStripes(const dib& work, std::int32_t height, LineStore& store, double tol, RecognitionHost& host,
                       ArrivingRows* arriving) {
    std::vector<WorkPolyline> open;
    OutlineStripe stripe;
    auto broken = [&] {
        StoreOpenPolylines(open, store);
        return StageResult::Broken;
    };
    std::int32_t s = 0;
    do {
        host.StepProgress(RecognitionStep::OutlineStripes, height > 0 ? static_cast<double>(s) / height : 0.0);
        const std::int32_t e = std::min(s + kStripeRows, height);
        // The stripe's edges look at the row below it.
        if (arriving != nullptr && height > 0 && !arriving->WaitForRows(std::min(e, height - 1))) return broken();
        stripe.ExtractEdges(work, s, e, host);
        if (stripe.GrowOutlines(open, host) == StageResult::Broken) return broken();
        if (JoinStripe(open, store, tol, host, arriving != nullptr) == StageResult::Broken) return broken();
        s = e;
    } while (s < height);
    stripe.Release();
    host.StepProgress(RecognitionStep::OutlineFinishing, -1);
    return EndRun(open, store, tol, host, arriving != nullptr);
}

// The growth of the stripes on a second thread, up to kAhead stripes ahead
// of their joining on this one. A stripe's growth reads only the picture and
// makes new polylines from the stripe's own edges; it never looks at the
// polylines of the stripes before. So the joining gets the same lists in the
// same order as when one thread does both. The growth tells nobody of its
// pieces and is never asked to stop: it runs only for a host that shows
// nothing and never breaks.
class GrowthAhead {
public:
    static constexpr std::size_t kAhead = 3;

    GrowthAhead(const dib& work, std::int32_t height, ArrivingRows& arriving)
        : work_(work), height_(height), arriving_(arriving), worker_([this] { Run(); }) {}
    ~GrowthAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    GrowthAhead(const GrowthAhead&) = delete;
    GrowthAhead& operator=(const GrowthAhead&) = delete;

    enum class Got { Stripe, End, Stopped };
    // The polylines of the next stripe, in the order they were grown; End
    // after the last stripe, Stopped when the reading stopped first.
    Got Next(std::vector<WorkPolyline>& grown) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
        if (!ready_.empty()) {
            grown = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            changed_.notify_all();
            return Got::Stripe;
        }
        if (error_) std::rethrow_exception(error_);
        return stopped_ ? Got::Stopped : Got::End;
    }

private:
    void Run() {
        bool stopped = false;
        try {
            QuietRecognitionHost quiet;
            OutlineStripe stripe;
            std::int32_t s = 0;
            do {
                const std::int32_t e = std::min(s + kStripeRows, height_);
                if (height_ > 0 && !arriving_.WaitForRows(std::min(e, height_ - 1))) {
                    stopped = true;
                    break;
                }
                stripe.ExtractEdges(work_, s, e, quiet);
                std::vector<WorkPolyline> grown;
                stripe.GrowOutlines(grown, quiet);
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return ready_.size() < kAhead || quit_; });
                if (quit_) return;
                ready_.push_back(std::move(grown));
                lock.unlock();
                changed_.notify_all();
                s = e;
            } while (s < height_);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = stopped;
            finished_ = true;
        }
        changed_.notify_all();
    }

    const dib& work_;
    const std::int32_t height_;
    ArrivingRows& arriving_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<WorkPolyline>> ready_;
    bool finished_ = false, stopped_ = false, quit_ = false;
    std::exception_ptr error_;
    std::thread worker_; // last: starts once the rest is made
};

// The stripes with their growth ahead on a second thread (GrowthAhead);
// false when no thread could be had.
bool RunStripesWithGrowthAhead(const dib& work, std::int32_t height, LineStore& store, double tol,
                               RecognitionHost& host, ArrivingRows& arriving, StageResult& result) {
    std::optional<GrowthAhead> growth;
    try {
        growth.emplace(work, height, arriving);
    } catch (const std::system_error&) {
        return false;
    }
    std::vector<WorkPolyline> open, grown;
    auto broken = [&] {
        StoreOpenPolylines(open, store);
        result = StageResult::Broken;
        return true;
    };
    for (std::int32_t s = 0;; s += kStripeRows) {
        host.StepProgress(RecognitionStep::OutlineStripes, height > 0 ? std::min(1.0, static_cast<double>(s) / height) : 0.0);
        const GrowthAhead::Got got = growth->Next(grown);
        if (got == GrowthAhead::Got::Stopped) return broken();
        if (got == GrowthAhead::Got::End) break;
        open.insert(open.end(), std::make_move_iterator(grown.begin()), std::make_move_iterator(grown.end()));
        grown.clear();
        if (JoinStripe(open, store, tol, host, true) == StageResult::Broken) return broken();
    }
    result = EndRun(open, store, tol, host, true);
    return true;
}

} // namespace

namespace {

std::int32_t HeightOf(const dib& work) {
    const bool hasPicture = work.poi != nullptr && work.pmi != nullptr;
    return hasPicture ? std::max(dibheight(work), 0) : 0;
}

} // namespace

// While the stripes are processed, plines lives in the working list `open`
// (polylines that can still be joined); closed polylines go straight to
// store.cplines in their final form. The edges of one stripe wait in
// OutlineStripe, 4 bits per pixel of the stripe.
StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host) {
    return RunStripes(work, HeightOf(work), store, tol, host, nullptr);
}

StageResult RunOutlineStages(const dib& work, LineStore& store, double tol, RecognitionHost& host,
                             ArrivingRows& arriving) {
    StageResult result = StageResult::Done;
    if (RunStripesWithGrowthAhead(work, HeightOf(work), store, tol, host, arriving, result)) return result;
    return RunStripes(work, HeightOf(work), store, tol, host, &arriving);
}
