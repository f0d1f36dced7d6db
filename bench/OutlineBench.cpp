// Outline recognition (RunOutlineStages: stripes, growth, merge, joining,
// simplification) on generated technical drawings at 300 dpi.
//
//   OutlineBench --benchmark_filter=A4
//
// Counters: polylines and vertices of the result, edges per second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "libs/pixbank3/DibOwner.h"
#include "recognize/OutlineRecognition.h"
#include "bench/SheetPicture.h"
#include "tests/recognize/OutlinePictures.h"

namespace {

class CountingHost : public QuietRecognitionHost {
public:
    void PieceStored(const TLinePiece&) override { ++edges; }
    std::uint64_t edges = 0;
};

void RunSheet(benchmark::State& state, int w, int h) {
    DibOwner pic = SheetPicture(w, h, 1);
    std::uint64_t polylines = 0, vertices = 0, edges = 0;
    for (auto _ : state) {
        LineStore store;
        CountingHost host;
        if (RunOutlineStages(pic.get(), store, 1.0, host) != StageResult::Done)
            state.SkipWithError("run broken");
        polylines = store.plines.count;
        vertices = 0;
        for (const TPolySlot& slot : store.plines) vertices += slot.vertices->count;
        edges = host.edges;
        state.PauseTiming();
        store.Clear(); // releasing the result is not part of the recognition
        state.ResumeTiming();
    }
    state.counters["polylines"] = static_cast<double>(polylines);
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["edges"] = static_cast<double>(edges);
    state.counters["edges/s"] =
        benchmark::Counter(static_cast<double>(edges), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OutlineA4(benchmark::State& state) { RunSheet(state, 2480, 3508); }
void BM_OutlineA0(benchmark::State& state) { RunSheet(state, 9933, 14043); }

BENCHMARK(BM_OutlineA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineA0)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
