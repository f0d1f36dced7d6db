// The picture view at A0 (9933 x 14043 pixels, 300 dpi): one paint of a
// 1600 x 1000 window region into an offscreen image, with the recognised
// outlines shown, for the 1-bit picture and its 24-bit form (as a midline
// run can leave it), at zoom 10, 25, 100, 400 and 1000 %; and scrolling
// across the sheet, one paint per scroll step.
//
//   ViewBench                              (needs -DLINOGRAPH_GUI=ON)
//   ViewBench --benchmark_filter=Paint/24
//
// Aim: one paint within 16 ms (60 frames a second) at every zoom and depth.
// Measured on the 2-core development machine: 1.0 to 4.8 ms for the 1-bit
// sheet and 1.0 to 8.0 ms for the 24-bit one (the slowest at zoom 10, where
// the whole sheet and all its 9125 outlines are in the region).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QSpinBox>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "forms/MainUnit.h"
#include "bench/TemporaryHome.h"
#include "bench/DrawingGenerator.h"
#include "libs/pixbank3/DibOwner.h"
#include "tests/pixbank3/TwoColourPicture.h"
#include "raster/Threshold.h"
#include "recognize/Recognition.h"

namespace {

constexpr int kWidth = 9933, kHeight = 14043;
constexpr int kRegionWidth = 1600, kRegionHeight = 1000;

struct Sheet {
    std::unique_ptr<TMainForm> form;
    dib oneBit{};
    dib deep{};
    std::string error;
};

Sheet& A0() {
    static Sheet sheet = [] {
        Sheet s;
        drawing::Canvas canvas(kWidth, kHeight);
        drawing::Draw(canvas, 1);
        s.oneBit = TwoColourPicture(kWidth, kHeight, [&](int x, int y) { return canvas.Ink(x, y); }).release();
        if (s.oneBit.poi == nullptr) {
            s.error = "no memory for the sheet";
            return s;
        }
        s.form = std::make_unique<TMainForm>();
        s.form->di = s.oneBit;
        QuietRecognitionHost host;
        if (RunRecognition(s.form->di, s.form->store, false, 1.0, host) != StageResult::Done) {
            s.error = "the outline recognition failed";
            return s;
        }
        s.oneBit = s.form->di;
        s.deep = copydib(s.oneBit);
        if (s.deep.poi == nullptr || !DepthUpTo(24, s.deep)) s.error = "no memory for the 24-bit form";
        return s;
    }();
    return sheet;
}

// Shows the sheet at the depth and zoom; false with the reason set when it cannot.
bool Show(benchmark::State& state, int depth, int zoom) {
    Sheet& s = A0();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return false;
    }
    s.form->di = depth == 24 ? s.deep : s.oneBit;
    s.form->ZoomEd->setValue(zoom);
    s.form->PaintBox1Paint();
    return true;
}

void Paint(TMainForm& form, QImage& image, const QRect& region) {
    QPainter painter(&image);
    painter.translate(-region.topLeft());
    painter.setClipRect(region);
    form.DrawView(painter, region);
}

// One paint of the window region in the middle of the sheet.
void BM_Paint(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0)), zoom = static_cast<int>(state.range(1));
    if (!Show(state, depth, zoom)) return;
    TMainForm& form = *A0().form;
    const QSize box = form.PaintBox1->size();
    QRect region(std::max(0, box.width() / 2 - kRegionWidth / 2), std::max(0, box.height() / 2 - kRegionHeight / 2),
                 kRegionWidth, kRegionHeight);
    region &= QRect(QPoint(0, 0), box);
    QImage image(region.size(), QImage::Format_RGB32);
    for (auto _ : state) Paint(form, image, region);
    state.counters["pixels"] = region.width() * region.height();
    state.counters["polylines"] = form.plines.count;
}

// Scrolling: the region moves 50 view pixels right and down per paint,
// wrapping around the sheet.
void BM_Scroll(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0)), zoom = static_cast<int>(state.range(1));
    if (!Show(state, depth, zoom)) return;
    TMainForm& form = *A0().form;
    const QSize box = form.PaintBox1->size();
    QImage image(kRegionWidth, kRegionHeight, QImage::Format_RGB32);
    int x = 0, y = 0;
    for (auto _ : state) {
        const QRect region = QRect(x, y, kRegionWidth, kRegionHeight) & QRect(QPoint(0, 0), box);
        Paint(form, image, region);
        x = box.width() > kRegionWidth ? (x + 50) % (box.width() - kRegionWidth) : 0;
        y = box.height() > kRegionHeight ? (y + 50) % (box.height() - kRegionHeight) : 0;
    }
}

void Zooms(benchmark::internal::Benchmark* b) {
    for (int depth : {1, 24})
        for (int zoom : {10, 25, 100, 400, 1000}) b->Args({depth, zoom});
    b->ArgNames({"depth", "zoom"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Paint)->Apply(Zooms);
BENCHMARK(BM_Scroll)->Apply(Zooms);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The window keeps its files in a home of its own, not the user's.
    TemporaryHome home;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The form owns the picture shown last; the other one is freed here.
    Sheet& s = A0();
    if (s.form) {
        dib other = s.form->di.poi == s.deep.poi ? s.oneBit : s.deep;
        freedib(&other);
        // The window goes while the application still exists.
        s.form.reset();
    }
    benchmark::Shutdown();
    return 0;
}
