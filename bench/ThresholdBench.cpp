// The threshold of an A0 sheet scanned at 300 dpi (9933 x 14043 pixels,
// 24 bits, about 418 MB of pixels) against a plain memcpy of the same bytes in
// the same run: the memcpy is the floor that reading the picture once costs.
// The counters x_memcpy_real and x_memcpy_cpu are the conversion's time
// over the memcpy's.
#include "libs/pixbank3/DibOwner.h"
#include "raster/Threshold.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <time.h>

namespace {

constexpr int kWidth = 9933;
constexpr int kHeight = 14043;

// Paper with a little scanner noise and a few thousand straight strokes of
// ink 1 to 6 pixels wide, some grey as from a pencil. Fixed seed.
DibOwner MakeDrawing() {
    DibOwner d;
    newdib(d.fill(), kWidth, kHeight, 24, nullptr, 0);
    if (!d)
        std::abort();
    std::uint32_t lcg = 12345;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t *row = dibrow(&d.get(), y);
        for (int i = 0; i < 3 * kWidth; ++i) {
            lcg = lcg * 1664525u + 1013904223u;
            row[i] = static_cast<std::uint8_t>(236 + (lcg >> 28));
        }
    }
    std::mt19937 rng(20240613);
    std::uniform_int_distribution<int> px(0, kWidth - 1), py(0, kHeight - 1), len(20, 3000), width(1, 6),
        tone(0, 140), dir(0, 3);
    for (int stroke = 0; stroke < 4000; ++stroke) {
        const int x0 = px(rng), y0 = py(rng), n = len(rng), t = width(rng), v = tone(rng), k = dir(rng);
        const int dx = k == 0 ? 1 : k == 1 ? 0 : 1;
        const int dy = k == 0 ? 0 : k == 1 ? 1 : (k == 2 ? 1 : -1);
        for (int s = 0; s < n; ++s) {
            for (int a = 0; a < t; ++a) {
                for (int b = 0; b < t; ++b) {
                    const int x = x0 + s * dx + a, y = y0 + s * dy + b;
                    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                        continue;
                    std::uint8_t *p = dibrow(&d.get(), y) + 3 * x;
                    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return d;
}

const dib &Drawing() {
    static DibOwner drawing = MakeDrawing();
    return drawing.get();
}

std::size_t PixelBytes(const dib &d) { return static_cast<std::size_t>(d.bytew) * dibheight(d); }

// Per-iteration means of the memcpy, for the ratios of the conversions.
// CPU time of this thread counts the work itself (page faults included) and
// holds on a machine shared with other jobs; real time is reported beside it.
struct Seconds {
    double real = 0;
    double cpu = 0;
};
Seconds g_memcpy;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

class Stopwatch {
  public:
    void Start() {
        real_ = std::chrono::steady_clock::now();
        cpu_ = ThreadCpuSeconds();
    }
    void Stop() {
        total_.real += std::chrono::duration<double>(std::chrono::steady_clock::now() - real_).count();
        total_.cpu += ThreadCpuSeconds() - cpu_;
        ++rounds_;
    }
    Seconds Mean() const {
        return rounds_ == 0 ? Seconds{} : Seconds{total_.real / rounds_, total_.cpu / rounds_};
    }

  private:
    std::chrono::steady_clock::time_point real_;
    double cpu_ = 0;
    Seconds total_;
    int rounds_ = 0;
};

void SetRatios(benchmark::State &state, const Stopwatch &watch) {
    const Seconds mean = watch.Mean();
    if (g_memcpy.real > 0)
        state.counters["x_memcpy_real"] = mean.real / g_memcpy.real;
    if (g_memcpy.cpu > 0)
        state.counters["x_memcpy_cpu"] = mean.cpu / g_memcpy.cpu;
}

void BM_MemcpyOfTheSameBytes(benchmark::State &state) {
    const dib &source = Drawing();
    const std::size_t bytes = PixelBytes(source);
    auto *target = static_cast<std::uint8_t *>(std::malloc(bytes));
    std::memset(target, 1, bytes); // pages in before timing (a zero fill may become calloc)
    Stopwatch watch;
    for (auto _ : state) {
        watch.Start();
        std::memcpy(target, source.poi, bytes);
        benchmark::ClobberMemory();
        watch.Stop();
    }
    g_memcpy = watch.Mean();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    std::free(target);
}

// Each round converts a fresh copy (made outside the timing), because the
// conversion replaces its input; the release of the 24-bit source is part of
// what the program pays and is timed.
void BM_DepthDownToAddBorder(benchmark::State &state) {
    const dib &source = Drawing();
    DibOwner work;
    Stopwatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        work.reset(copydib(source));
        if (!work) {
            state.SkipWithError("no memory for the copy");
            break;
        }
        state.ResumeTiming();
        watch.Start();
        const bool converted = DepthDownToAddBorder(work.get(), 50);
        watch.Stop();
        if (!converted) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(work->poi);
    }
    SetRatios(state, watch);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PixelBytes(source)));
}

// The midline recognition raises the two-colour sheet to 24 bits; the ratio
// is against the memcpy of the 24-bit picture it writes.
void BM_DepthUpToFromTwoColours(benchmark::State &state) {
    DibOwner twoColours(copydib(Drawing()));
    if (!twoColours || !DepthDownTo(twoColours.get(), 50)) {
        state.SkipWithError("no two-colour picture");
        return;
    }
    DibOwner work;
    Stopwatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        work.reset(copydib(twoColours.get()));
        state.ResumeTiming();
        watch.Start();
        const bool converted = DepthUpTo(24, work.get());
        watch.Stop();
        if (!converted) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(work->poi);
    }
    SetRatios(state, watch);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PixelBytes(Drawing())));
}

// Registered in this order: the memcpy runs first and sets the yardstick.
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DepthDownToAddBorder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DepthUpToFromTwoColours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
