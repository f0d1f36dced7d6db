// Arc marking on the outlines of an A4 drawing at 300 dpi (2480 x 3508
// pixels) with the default settings (tolerance 0.1, 100 arc and 100 line
// samples): the fast MarkArcs against the plain search over all sample pairs
// that it replaces, in one run, with the ratio printed at the end.
//
// The drawing is synthesised (frame, walls, lines, circles and arcs of many
// radii, rows of letters), traced along pixel corners, simplified at one
// pixel and scaled to 10 drawing units across, with coordinates rounded to the
// 15 significant digits of the DXF text. The plain search needs minutes for
// the whole sheet, so both forms are also timed on a subset: every
// subsetStride-th polyline.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>

#include "dxf/ArcRecognition.h"
#include "tests/dxf/ArcShapes.h"
#include "tests/dxf/PlainArcMarking.h"

namespace {

constexpr int kSubsetStride = 10;

double Rounded15(double v) {
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr;
    double back = v;
    std::from_chars(buf, end, back);
    return back;
}

const PolygonList& Sheet() {
    static const PolygonList list = [] {
        std::vector<arcshapes::Points> outlines =
            arcshapes::TraceOutlines(arcshapes::DrawSheet(2480, 3508, 20240601));
        for (auto& pts : outlines)
            for (auto& [x, y] : pts) {
                x = Rounded15(x);
                y = Rounded15(y);
            }
        return arcshapes::MakeList(outlines);
    }();
    return list;
}

const PolygonList& Subset() {
    static const PolygonList list = [] {
        PolygonList sub;
        for (int k = 0; k < Sheet().anzpoly; k += kSubsetStride)
            sub.polys.push_back(Sheet().polys[k]);
        sub.anzpoly = static_cast<std::int32_t>(sub.polys.size());
        return sub;
    }();
    return list;
}

template <void (*Mark)(PolygonList&, const ArcParameters&, ArcFit&)>
void Run(benchmark::State& state, const PolygonList& source) {
    const ArcParameters params{0.1, 100, 100};
    long vertices = 0, arcs = 0;
    for (const auto& poly : source.polys)
        vertices += poly.anzp;
    for (auto _ : state) {
        state.PauseTiming();
        PolygonList list = source;
        state.ResumeTiming();
        ArcFit fit;
        Mark(list, params, fit);
        arcs = 0;
        for (const auto& poly : list.polys)
            for (const auto& v : poly.ps)
                arcs += v.writebulge;
        benchmark::DoNotOptimize(list);
    }
    state.counters["polylines"] = source.anzpoly;
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["arcs"] = static_cast<double>(arcs);
}

void BM_MarkArcsFast_Sheet(benchmark::State& state) { Run<MarkArcs>(state, Sheet()); }
void BM_MarkArcsFast_Subset(benchmark::State& state) { Run<MarkArcs>(state, Subset()); }
void BM_MarkArcsPlain_Subset(benchmark::State& state) { Run<plain::MarkArcs>(state, Subset()); }

BENCHMARK(BM_MarkArcsFast_Sheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkArcsFast_Subset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkArcsPlain_Subset)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps the times of the runs to print the ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto fast = reporter.seconds.find("BM_MarkArcsFast_Subset");
    const auto plainRun = reporter.seconds.find("BM_MarkArcsPlain_Subset/iterations:1");
    if (fast != reporter.seconds.end() && plainRun != reporter.seconds.end() && fast->second > 0)
        std::printf("plain / fast on the subset (every %dth polyline): %.0fx\n", kSubsetStride,
                    plainRun->second / fast->second);
    benchmark::Shutdown();
    return 0;
}
