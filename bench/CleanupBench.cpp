// What each option of "Prepare for CAD" costs on a generated technical
// drawing at 300 dpi with dust (one speck of 1 to 4 pixels per 4000 pixels),
// next to the plain run it adds to, in the same program:
//
//   CleanupBench --benchmark_filter=A0
//
//   Plain/Outline, Plain/Midline   the recognition without the options (tolerance 1)
//   Despeckle                      speck removal (area 10) on the two-colour sheet
//   AutoThreshold                  Otsu on the sheet as 8-bit grey (two grey values)
//   AutoThreshold_Noisy            the same with scanner noise: paper 236..251, ink 40..55
//   KeepShapes                     outline run at tolerance 0 + SimplifyKeepingShapes
//   Connect                        midline run + ConnectMidlines
// The share of an option is its time over the plain run's (the aim:
// at most 15 % at A0). Only the work itself is timed: the copy of the sheet
// that each run works on is made with the timer paused.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "libs/pixbank3/DibOwner.h"
#include "raster/AutoThreshold.h"
#include "raster/DustRemoval.h"
#include "recognize/MidlineConnecting.h"
#include "recognize/Recognition.h"
#include "recognize/ShapeKeeping.h"
#include "bench/SheetPicture.h"
#include "tests/recognize/OutlinePictures.h"

namespace {

DibOwner DustySheet(int w, int h) {
    DibOwner pic = SheetPicture(w, h, 1);
    std::mt19937 rng(7);
    const long specks = static_cast<long>(w) * h / 4000;
    for (long k = 0; k < specks; ++k) {
        const int x = static_cast<int>(rng() % (w - 2)), y = static_cast<int>(rng() % (h - 2));
        const int size = 1 + static_cast<int>(rng() % 2);
        for (int dy = 0; dy < size; ++dy)
            for (int dx = 0; dx < size; ++dx) setpixel(pic.get(), x + dx, y + dy, 0);
    }
    return pic;
}

void Run(benchmark::State& state, int w, int h, int what) {
    DibOwner sheet = DustySheet(w, h);
    DibOwner grey;
    if (what == 3 || what == 6) {
        newdib(grey.fill(), w, h, 8, nullptr, 0);
        std::uint32_t lcg = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool ink = getpixel(sheet.get(), x, y) == 0;
                lcg = lcg * 1664525u + 1013904223u;
                const int noise = what == 6 ? static_cast<int>(lcg >> 28) : 0;
                dibrow(&grey.get(), y)[x] = static_cast<std::uint8_t>(what == 6 ? (ink ? 40 : 236) + noise : ink ? 50 : 220);
            }
    }
    std::size_t polylines = 0;
    for (auto _ : state) {
        // The copy of the sheet is no part of any option's cost: made untimed.
        state.PauseTiming();
        dib pic = what == 3 || what == 6 ? dib{} : copydib(sheet.get());
        state.ResumeTiming();
        QuietRecognitionHost host;
        LineStore store;
        switch (what) {
        case 0: RunRecognition(pic, store, false, 1.0, host); break;
        case 1: RunRecognition(pic, store, true, 1.0, host); break;
        case 2: Despeckle(pic, 10); break;
        case 3:
        case 6: benchmark::DoNotOptimize(AutoThresholdPercent(grey.get())); break;
        case 4:
            RunRecognition(pic, store, false, 0.0, host);
            SimplifyKeepingShapes(store, 1.0);
            break;
        case 5:
            RunRecognition(pic, store, true, 1.0, host);
            ConnectMidlines(store, pic);
            break;
        }
        polylines = store.plines.count;
        state.PauseTiming();
        freedib(&pic);
        store.Clear();
        state.ResumeTiming();
    }
    state.counters["polylines"] = static_cast<double>(polylines);
}

constexpr int kA4W = 2480, kA4H = 3508, kA0W = 9933, kA0H = 14043;

} // namespace

BENCHMARK_CAPTURE(Run, A4_Plain_Outline, kA4W, kA4H, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, A4_KeepShapes, kA4W, kA4H, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, A4_Plain_Midline, kA4W, kA4H, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, A4_Connect, kA4W, kA4H, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, A4_Despeckle, kA4W, kA4H, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, A4_AutoThreshold, kA4W, kA4H, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, A4_AutoThreshold_Noisy, kA4W, kA4H, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, A0_Plain_Outline, kA0W, kA0H, 0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Run, A0_KeepShapes, kA0W, kA0H, 4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Run, A0_Plain_Midline, kA0W, kA0H, 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Run, A0_Connect, kA0W, kA0H, 5)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Run, A0_Despeckle, kA0W, kA0H, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Run, A0_AutoThreshold, kA0W, kA0H, 3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Run, A0_AutoThreshold_Noisy, kA0W, kA0H, 6)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
