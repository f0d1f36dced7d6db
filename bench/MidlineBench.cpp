// Midline stages (ring table, thinning, tracing, polylines) in batch mode on
// generated line drawings at 300 dpi: A4 (2480 x 3508) and A0 (9933 x 14043).
//
//   midline_bench [--benchmark_filter=A4]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/MidlineRecognition.h"
#include "recognize/RecognitionHost.h"

namespace {

// Draws ink (value 0) into a two-colour picture.
class Drawing {
  public:
    // d_ is zeroed before newdib and then filled with 0xFF, h rows of bytew bytes, so the sheet
    // starts as paper and ink clears bits.
    Drawing(int w, int h) : w_(w), h_(h) {
        std::memset(&d_, 0, sizeof d_);
        newdib(&d_, w, h, 1, nullptr, 0);
        if (d_.poi != nullptr)
            std::memset(d_.poi, 0xFF, static_cast<std::size_t>(d_.bytew) * h);
    }
    // Copying is deleted so that only this object frees d_, and frees it once.
    ~Drawing() { freedib(&d_); }
    Drawing(const Drawing &) = delete;
    Drawing &operator=(const Drawing &) = delete;
    const dib &Picture() const { return d_; }

    void Ink(int x, int y) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_)
            return;
        // Clears the pixel's bit, high bit first. Example: x = 10 clears mask 0x20 in byte 1 of
        // the row.
        dibrow(&d_, y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
    }
    // A stroke with round ends.
    void Line(double x1, double y1, double x2, double y2, double width) {
        // Uses the same centre-distance test as drawing::Canvas::Line, so strokes get round ends.
        const double r = width / 2.0, dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
        const int x0 = static_cast<int>(std::floor(std::min(x1, x2) - r)),
                  xe = static_cast<int>(std::ceil(std::max(x1, x2) + r));
        const int y0 = static_cast<int>(std::floor(std::min(y1, y2) - r)),
                  ye = static_cast<int>(std::ceil(std::max(y1, y2) + r));
        for (int y = std::max(y0, 0); y <= std::min(ye, h_ - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(xe, w_ - 1); ++x) {
                const double px = x + 0.5 - x1, py = y + 0.5 - y1;
                const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
                const double ex = px - t * dx, ey = py - t * dy;
                if (ex * ex + ey * ey <= r * r)
                    Ink(x, y);
            }
    }
    void Circle(double cx, double cy, double radius, double width) {
        // The circle uses one chord per 3 pixels of radius, at least 12. A radius of 300 gives 100
        // chords.
        const int steps = std::max(12, static_cast<int>(radius / 3));
        for (int i = 0; i < steps; ++i) {
            const double a = 2 * M_PI * i / steps, b = 2 * M_PI * (i + 1) / steps;
            Line(cx + radius * std::cos(a), cy + radius * std::sin(a), cx + radius * std::cos(b),
                 cy + radius * std::sin(b), width);
        }
    }

  private:
    int w_, h_;
    dib d_;
};

// A plan-like sheet: frame, walls, lines of width 2 to 6 at many angles,
// circles, and rows of text-like marks. Fixed by the seed; the amount of
// content grows with the area.
void DrawSheet(Drawing &d, int w, int h) {
    // The fixed seed makes the sheet depend only on w and h.
    std::mt19937 rng(4711);
    const auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    // Gives the sheet area in A4 units, so content counts grow with area. A0 gives about 16.03, so
    // 961 walls against 60 on A4.
    const double area = static_cast<double>(w) * h / (2480.0 * 3508.0);
    d.Line(40, 40, w - 40, 40, 6);
    d.Line(w - 40, 40, w - 40, h - 40, 6);
    d.Line(w - 40, h - 40, 40, h - 40, 6);
    d.Line(40, h - 40, 40, 40, 6);
    for (int i = 0; i < static_cast<int>(60 * area); ++i) {
        const double x = u(100, w - 100), y = u(100, h - 100), len = u(100, 900);
        // Even i draws horizontal walls of width 5 and odd i vertical walls of width 6, each
        // stopping 100 pixels from the edge.
        if (i % 2 == 0)
            d.Line(x, y, std::min(x + len, w - 100.0), y, 5 + i % 2);
        else
            d.Line(x, y, x, std::min(y + len, h - 100.0), 5 + i % 2);
    }
    for (int i = 0; i < static_cast<int>(150 * area); ++i) {
        const double x = u(100, w - 100), y = u(100, h - 100), a = u(0, M_PI), len = u(30, 600);
        d.Line(x, y, x + len * std::cos(a), y + len * std::sin(a), 2 + i % 5);
    }
    for (int i = 0; i < static_cast<int>(40 * area); ++i)
        d.Circle(u(100, w - 100), u(100, h - 100), u(15, 300), 2 + i % 4);
    for (int row = 0; row < static_cast<int>(40 * area); ++row) {
        // Leaves room for 25 marks 30 pixels apart. The range needs w above 1000, which both sheet
        // sizes meet.
        const double x0 = u(100, w - 900), y0 = u(100, h - 100);
        for (int c = 0; c < 25; ++c) {
            const double cx = x0 + c * 30;
            for (int k = 0; k < 3; ++k)
                d.Line(cx + u(0, 20), y0 + u(0, 30), cx + u(0, 20), y0 + u(0, 30), 2 + (row % 2));
        }
    }
}

// The sheet is drawn once outside the timing. Each iteration copies it twice into di and work and
// starts a new LineStore, all untimed, so only RunMidlineStages is measured.
void RunMidline(benchmark::State &state, int w, int h) {
    Drawing drawing(w, h);
    DrawSheet(drawing, w, h);
    QuietRecognitionHost host;
    std::size_t polylines = 0, vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dib di = copydib(drawing.Picture());
        dib work = copydib(drawing.Picture());
        LineStore store;
        state.ResumeTiming();
        const StageResult result = RunMidlineStages(di, work, store, 1.0, host);
        state.PauseTiming();
        if (result != StageResult::Done)
            state.SkipWithError("midline stages did not finish");
        // These counts come from the last iteration only, which is the one reported.
        polylines = store.plines.count;
        vertices = 0;
        for (const PolySlot &slot : store.plines)
            vertices += slot.vertices->count;
        // work is freed only when it holds its own pixels apart from di's, so no buffer is freed
        // twice.
        if (work.poi != nullptr && work.poi != di.poi)
            freedib(&work);
        freedib(&di);
        state.ResumeTiming();
    }
    state.counters["polylines"] = static_cast<double>(polylines);
    state.counters["vertices"] = static_cast<double>(vertices);
    // The library divides this pixel total by the measured time. The counter therefore gives
    // megapixels per second over all iterations.
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(w) * h * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

void BM_MidlineA4(benchmark::State &state) { RunMidline(state, 2480, 3508); }
void BM_MidlineA0(benchmark::State &state) { RunMidline(state, 9933, 14043); }

BENCHMARK(BM_MidlineA4)->Unit(benchmark::kMillisecond);
// A0 is limited to 2 iterations.
BENCHMARK(BM_MidlineA0)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
