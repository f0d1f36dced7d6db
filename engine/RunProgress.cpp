// The progress of a run as one fraction with a stage name, and the token
// that stops it.
#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/EngineStages.h"

namespace linograph {

struct CancelToken::State {
    std::atomic<bool> set{false};
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the token");

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}
void CancelToken::Cancel() const noexcept { state_->set.store(true, std::memory_order_relaxed); }
bool CancelToken::Cancelled() const noexcept { return state_->set.load(std::memory_order_relaxed); }
void CancelToken::Reset() const noexcept { state_->set.store(false, std::memory_order_relaxed); }

namespace {

// The share of each stage in a run, from the times of the stages on an A0
// sheet (DecodeConvertBench, MidlineBench, ArcFitBench): only the order and
// the rough size matter, the fraction never goes back.
constexpr double kShare[] = {
    30, // reading
    5,  // cleaning
    30, // outlines
    5,  // simplifying
    10, // keeping-shapes
    10, // joining-corners
    35, // thinning
    5,  // pruning
    15, // tracing
    5,  // polylines
    5,  // connecting
    3,  // drawing
    30, // arcs
};
static_assert(std::size(kShare) == std::size(kProgressStages));

// Fractions closer than this are not told apart: about a thousand calls a run.
constexpr double kStep = 0.001;

} // namespace

RunProgress::RunProgress(const Progress *progress, const ConversionOptions &options, bool reads)
    : p_(progress), owner_(std::this_thread::get_id()) {
    const bool outlines = !options.midlines;
    const auto in = [&](RunStage stage) {
        switch (stage) {
        case RunStage::Reading:
            return reads;
        case RunStage::Cleaning:
            return reads && (options.despeckle > 1 || options.thresholdAuto);
        case RunStage::Outlines:
        case RunStage::Simplifying:
            return outlines;
        case RunStage::KeepingShapes:
            return outlines && options.keepShapes && !options.arcFit;
        case RunStage::JoiningCorners:
            return outlines && options.arcFit;
        case RunStage::Thinning:
        case RunStage::Tracing:
        case RunStage::Polylines:
            return !outlines;
        case RunStage::Pruning:
            return !outlines && options.arcFit;
        case RunStage::Connecting:
            return !outlines && (options.connect || options.arcFit);
        case RunStage::Drawing:
            return true;
        case RunStage::Arcs:
            return options.arcs || options.arcFit;
        }
        return false;
    };
    for (std::size_t i = 0; i < std::size(kShare); ++i)
        weight_[i] = in(static_cast<RunStage>(i)) ? kShare[i] : 0;
    Plan();
}

void RunProgress::Plan() {
    double total = 0;
    for (std::size_t i = 0; i < std::size(kShare); ++i) {
        start_[i] = total;
        share_[i] = weight_[i];
        total += share_[i];
    }
    for (std::size_t i = 0; i < std::size(kShare); ++i) {
        start_[i] /= total;
        share_[i] /= total;
    }
}

void RunProgress::OutlinesBesideReading() {
    // The stripes recognised beside the reading follow its rows: the
    // reading's rows tell the progress of both.
    outlinesBeside_ = true;
    weight_[static_cast<int>(RunStage::Reading)] += weight_[static_cast<int>(RunStage::Outlines)];
    weight_[static_cast<int>(RunStage::Outlines)] = 0;
    Plan();
}

bool RunProgress::Stopped() {
    if (stopped_.load(std::memory_order_relaxed))
        return true;
    bool stop = p_ != nullptr && p_->cancel.Cancelled();
    // The caller's own question is asked on the caller's thread only.
    if (!stop && p_ != nullptr && p_->cancelRequested && OnCallersThread())
        stop = p_->cancelRequested();
    if (stop)
        stopped_.store(true, std::memory_order_relaxed);
    return stop;
}

void RunProgress::Enter(RunStage stage, double within) {
    // The reading tells the progress of the stripes that follow it.
    if (stage == RunStage::Outlines && outlinesBeside_ && !OnCallersThread())
        return;
    const auto i = static_cast<std::size_t>(stage);
    const double fraction = std::min(1.0, start_[i] + share_[i] * std::clamp(within, 0.0, 1.0));
    double was = fraction_.load(std::memory_order_relaxed);
    while (fraction > was && !fraction_.compare_exchange_weak(was, fraction, std::memory_order_relaxed)) {
    }
    stage_.store(static_cast<int>(stage), std::memory_order_relaxed);
    if (OnCallersThread())
        Flush();
}

void RunProgress::Flush() {
    if (p_ == nullptr || !p_->advanced)
        return;
    const double fraction = fraction_.load(std::memory_order_relaxed);
    const int stage = stage_.load(std::memory_order_relaxed);
    if (stage < 0 || (stage == toldStage_ && fraction < toldFraction_ + kStep && !(fraction == 1 && toldFraction_ < 1)))
        return;
    toldStage_ = stage;
    toldFraction_ = fraction;
    p_->advanced(fraction, kProgressStages[stage]);
}

void RunProgress::Finish() {
    const int stage = stage_.load(std::memory_order_relaxed);
    Enter(stage < 0 ? RunStage::Drawing : static_cast<RunStage>(stage), 1.0);
    fraction_.store(1.0, std::memory_order_relaxed);
    Flush();
}

bool RunProgress::OnCallersThread() const { return std::this_thread::get_id() == owner_; }

void RunProgress::Message(int number) {
    if (p_ != nullptr && p_->stage && OnCallersThread())
        p_->stage(number);
}

RunStage StageOf(RecognitionStep step) {
    switch (step) {
    case RecognitionStep::OutlineStripes:
        return RunStage::Outlines;
    case RecognitionStep::OutlineFinishing:
        return RunStage::Simplifying;
    case RecognitionStep::KeepingShapes:
        return RunStage::KeepingShapes;
    case RecognitionStep::JoiningCorners:
        return RunStage::JoiningCorners;
    case RecognitionStep::MidlineThinning:
        return RunStage::Thinning;
    case RecognitionStep::MidlineSpurs:
        return RunStage::Pruning;
    case RecognitionStep::MidlineTracing:
        return RunStage::Tracing;
    case RecognitionStep::MidlinePolylines:
        return RunStage::Polylines;
    case RecognitionStep::MidlineConnecting:
        return RunStage::Connecting;
    }
    return RunStage::Drawing;
}

const char *StageKey(RecognitionStep step) { return kProgressStages[static_cast<int>(StageOf(step))]; }

} // namespace linograph
