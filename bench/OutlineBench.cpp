// Outline recognition (RunOutlineStages: stripes, growth, merge, joining,
// simplification) on generated technical drawings at 300 dpi, and the whole
// conversion of the same sheets through the engine's interface
// (linograph::Convert and the DXF text of its drawing, engine/Linograph.h).
//
//   OutlineBench --benchmark_filter=A4
//
// Counters: polylines and vertices of the result, edges per second; bytes
// of DXF for the conversion.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/Linograph.h"
#include "engine/PictureBitmap.h"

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
        for (const PolySlot& slot : store.plines) vertices += slot.vertices->count;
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

// The picture to DXF text in memory, as the batch converts it (the file
// written is these bytes).
void ConvertSheet(benchmark::State& state, int w, int h) {
    linograph::Picture picture = linograph::AdoptDib(SheetPicture(w, h, 1).release());
    linograph::ConversionOptions options;
    options.midlines = false;
    std::size_t polylines = 0, bytes = 0;
    for (auto _ : state) {
        const linograph::ConversionResult converted = linograph::Convert(picture, options);
        if (!converted.ok()) {
            state.SkipWithError("conversion failed");
            return;
        }
        const std::string text = linograph::DxfText(converted.drawing);
        benchmark::DoNotOptimize(text.data());
        polylines = converted.drawing.polylines.size();
        bytes = text.size();
    }
    state.counters["polylines"] = static_cast<double>(polylines);
    state.counters["dxf_bytes"] = static_cast<double>(bytes);
}

void BM_OutlineA4(benchmark::State& state) { RunSheet(state, 2480, 3508); }
void BM_OutlineA0(benchmark::State& state) { RunSheet(state, 9933, 14043); }

void BM_ConvertOutlineA4(benchmark::State& state) { ConvertSheet(state, 2480, 3508); }
void BM_ConvertOutlineA0(benchmark::State& state) { ConvertSheet(state, 9933, 14043); }

BENCHMARK(BM_OutlineA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertOutlineA4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertOutlineA0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OutlineA0)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
