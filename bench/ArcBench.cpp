// The arc path on the outline DXF of the A4 drawing of bench/compare, at the
// default settings (tolerance 0.1, 100 arc and 100 line samples).
//
// The input is built the way the program builds it: the drawing of
// DrawingGenerator.h (2480 x 3508 pixels, seed 1, the picture make-drawing
// writes for bench/compare) written as a PBM, opened and thresholded as the
// program opens a picture, outlines recognised at 1 pixel, written by the DXF
// writer at 100 % (10 units across) and read back with LoadDxf.
//
//   BM_ArcMarking_FastVsPlain/A4Outline  MarkArcs and the plain search over
//       all sample pairs (tests/dxf/PlainArcMarking.h) on copies of that list
//       in one run; the marks, bulges and last fit must agree bit for bit, or
//       the run stops with an error and the program exits with status 1. The
//       counters give both times (best of kFastRuns runs for the fast form,
//       one run of the plain one) in CPU and wall-clock milliseconds, and
//       their ratios; the Time column is the whole comparison.
//   BM_ArcMarking_FastVsPlain/DenseSheet the same on an arc-heavy synthetic
//       sheet of the same size (tests/dxf/ArcShapes.h: rings and arcs of many
//       radii, letters of strokes and arcs; four times the arcs of the A4
//       drawing), traced along pixel corners without the program's
//       recognition; it shows how the fast form holds up where arcs dominate.
//   BM_MarkArcs_A4Outline                MarkArcs alone, repeated.
//   BM_KreisBogen_A4Outline              the whole path from file to file:
//       LoadDxf, MarkArcs, savedxf.
//
//   ArcBench --benchmark_filter=A4       the A4 drawing only (some 2 s)
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/DrawingGenerator.h"
#include "bench/TempFile.h"
#include "core/brovik.h"
#include "dxf/ArcRecognition.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "libs/pixbank3/DibOwner.h"
#include "raster/Threshold.h"
#include "recognize/Recognition.h"
#include "tests/dxf/ArcShapes.h"
#include "tests/dxf/PlainArcMarking.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508; // A4 at 300 dpi
constexpr unsigned kSeed = 1;                // make-drawing's default, as bench/compare runs it
constexpr int kFastRuns = 5;
const ArcParameters kDefaults{0.1, 100, 100};

struct OutlineDxf {
    TempFile file{"arcbench", ".dxf"};
    PolygonList polys;
    long vertices = 0;
    std::string error; // why the input could not be built
};

const OutlineDxf &A4Outline() {
    static OutlineDxf input = [] {
        OutlineDxf in;
        drawing::Canvas canvas(kWidth, kHeight);
        drawing::Draw(canvas, kSeed);
        TempFile pbm("arcbench", ".pbm");
        if (pbm.path.empty() || in.file.path.empty() || !canvas.WritePbm(pbm.path)) {
            in.error = "cannot write the temporary files";
            return in;
        }
        DibOwner picture;
        OpenDib(picture.fill(), pbm.path.c_str(), 0, nullptr);
        if (picture->poi == nullptr) {
            in.error = "cannot open the drawing";
            return in;
        }
        // As the program opens a picture: a 1-bit one stays as it is (false),
        // and is used all the same.
        DepthDownToAddBorder(picture.get(), 50);
        LineStore store;
        QuietRecognitionHost host;
        if (RunRecognition(picture.get(), store, false, 1.0, host) != StageResult::Done) {
            in.error = "the outline recognition failed";
            return in;
        }
        const double factor = DxfOutputFactor(false, 0, 100, dibwidth(picture.get()));
        if (!SaveDxfFile(in.file.path, store, false, dibheight(picture.get()), factor).ok ||
            !LoadDxf(in.file.path, in.polys)) {
            in.error = "cannot write or read the outline DXF";
            return in;
        }
        for (int k = 0; k < in.polys.anzpoly; ++k)
            in.vertices += in.polys.polys[k].anzp;
        return in;
    }();
    return input;
}

// The value as the DXF text carries it: 15 significant digits.
double Rounded15(double v) {
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr;
    double back = v;
    std::from_chars(buf, end, back);
    return back;
}

const OutlineDxf &DenseSheet() {
    static OutlineDxf input = [] {
        OutlineDxf in;
        std::vector<arcshapes::Points> outlines =
            arcshapes::TraceOutlines(arcshapes::DrawSheet(kWidth, kHeight, 20240601));
        for (auto &pts : outlines)
            for (auto &[x, y] : pts) {
                x = Rounded15(x);
                y = Rounded15(y);
            }
        in.polys = arcshapes::MakeList(outlines);
        for (int k = 0; k < in.polys.anzpoly; ++k)
            in.vertices += in.polys.polys[k].anzp;
        return in;
    }();
    return input;
}

int CountArcs(const PolygonList &list) {
    int arcs = 0;
    for (const tpoly &poly : list.polys)
        for (const Tmypoi &v : poly.ps)
            arcs += v.writebulge;
    return arcs;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first difference between the two results, empty when there is none.
std::string Difference(const PolygonList &fast, const ArcFit &fastFit, const PolygonList &plain,
                       const ArcFit &plainFit) {
    for (std::size_t k = 0; k < fast.polys.size(); ++k)
        for (std::size_t v = 0; v < fast.polys[k].ps.size(); ++v) {
            const Tmypoi &a = fast.polys[k].ps[v], &b = plain.polys[k].ps[v];
            if (a.delit != b.delit || a.writebulge != b.writebulge || !SameBits(a.bulge, b.bulge))
                return "polyline " + std::to_string(k) + " vertex " + std::to_string(v) + ": fast delit " +
                       std::to_string(a.delit) + " writebulge " + std::to_string(a.writebulge) + " bulge " +
                       std::to_string(a.bulge) + ", plain delit " + std::to_string(b.delit) + " writebulge " +
                       std::to_string(b.writebulge) + " bulge " + std::to_string(b.bulge);
        }
    const double f[] = {fastFit.arcmx,      fastFit.arcmy,      fastFit.arcradius,
                        fastFit.arcwinkel1, fastFit.arcwinkel2, fastFit.bulge};
    const double p[] = {plainFit.arcmx,      plainFit.arcmy,      plainFit.arcradius,
                        plainFit.arcwinkel1, plainFit.arcwinkel2, plainFit.bulge};
    for (int k = 0; k < 6; ++k)
        if (!SameBits(f[k], p[k]))
            return "the last fit differs in field " + std::to_string(k);
    return {};
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Timed {
    double cpu = 0, wall = 0;
};

template <class Mark> Timed Time(PolygonList &list, ArcFit &fit, Mark mark) {
    const double c0 = ThreadCpuSeconds(), w0 = WallSeconds();
    mark(list, kDefaults, fit);
    return {ThreadCpuSeconds() - c0, WallSeconds() - w0};
}

bool g_mismatch = false;

void SetInputCounters(benchmark::State &state, const OutlineDxf &in, int arcs) {
    state.counters["polylines"] = in.polys.anzpoly;
    state.counters["vertices"] = static_cast<double>(in.vertices);
    state.counters["arcs"] = arcs;
}

void BM_ArcMarking_FastVsPlain(benchmark::State &state, const OutlineDxf &(*input)()) {
    const OutlineDxf &in = input();
    if (!in.error.empty()) {
        state.SkipWithError(in.error.c_str());
        return;
    }
    for (auto _ : state) {
        Timed fast{INFINITY, INFINITY};
        PolygonList fastList;
        ArcFit fastFit;
        for (int run = 0; run < kFastRuns; ++run) {
            fastList = in.polys;
            fastFit = ArcFit{};
            const Timed t = Time(fastList, fastFit, MarkArcs);
            fast.cpu = std::min(fast.cpu, t.cpu);
            fast.wall = std::min(fast.wall, t.wall);
        }
        PolygonList plainList = in.polys;
        ArcFit plainFit;
        const Timed plain = Time(plainList, plainFit, plain::MarkArcs);
        const std::string difference = Difference(fastList, fastFit, plainList, plainFit);
        if (!difference.empty()) {
            g_mismatch = true;
            std::fprintf(stderr, "ArcBench: MarkArcs and the plain search disagree: %s\n",
                         difference.c_str());
            state.SkipWithError("MarkArcs and the plain search disagree");
            return;
        }
        state.counters["fast_cpu_ms"] = fast.cpu * 1e3;
        state.counters["fast_real_ms"] = fast.wall * 1e3;
        state.counters["plain_cpu_ms"] = plain.cpu * 1e3;
        state.counters["plain_real_ms"] = plain.wall * 1e3;
        state.counters["ratio_cpu"] = plain.cpu / fast.cpu;
        state.counters["ratio_real"] = plain.wall / fast.wall;
        SetInputCounters(state, in, CountArcs(fastList));
    }
}

void BM_MarkArcs_A4Outline(benchmark::State &state) {
    const OutlineDxf &in = A4Outline();
    if (!in.error.empty()) {
        state.SkipWithError(in.error.c_str());
        return;
    }
    int arcs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PolygonList list = in.polys;
        state.ResumeTiming();
        ArcFit fit;
        MarkArcs(list, kDefaults, fit);
        state.PauseTiming();
        arcs = CountArcs(list);
        list = PolygonList{}; // releasing the copy is not part of the marking
        state.ResumeTiming();
    }
    SetInputCounters(state, in, arcs);
}

void BM_KreisBogen_A4Outline(benchmark::State &state) {
    const OutlineDxf &in = A4Outline();
    if (!in.error.empty()) {
        state.SkipWithError(in.error.c_str());
        return;
    }
    TempFile out("arcbench", ".dxf");
    int arcs = 0;
    for (auto _ : state) {
        PolygonList polys;
        ArcFit fit;
        if (!KreisBogen(in.file.path, out.path, kDefaults, fit, polys).ok()) {
            state.SkipWithError("KreisBogen failed");
            return;
        }
        arcs = CountArcs(polys);
    }
    SetInputCounters(state, in, arcs);
}

BENCHMARK_CAPTURE(BM_ArcMarking_FastVsPlain, A4Outline, A4Outline)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ArcMarking_FastVsPlain, DenseSheet, DenseSheet)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_MarkArcs_A4Outline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KreisBogen_A4Outline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_mismatch ? 1 : 0;
}
