// The window's outline recognition and DXF save against the batch
// conversion of the same sheet, side by side in one run.
//
// The sheet is the generated A0 drawing (9933 x 14043 pixels at 300 dpi,
// DrawingGenerator.h), written once as a PBM file. Each iteration
//   - converts it with the program from the command line (`linograph
//     --outline sheet.pbm out.dxf`, a process of its own: start, read,
//     recognise, write), and
//   - in a main window shown offscreen with the recognised lines shown (the
//     red live drawing on), opens the sheet, presses "Außenlinien erkennen"
//     and then "Als DXF speichern..." for the outline DXF.
// Both DXF files must be identical. Counters: batch_s, open_s (the window's
// open, not in the ratio), recognise_s, save_s, ratio = (recognise_s +
// save_s) / batch_s, cpu_ratio (the same in CPU time), paints (paint events
// of the view during the run: the live drawing did show), live (the most
// pieces drawn live at once) and cancel_ms (CancelThenSave: from the click
// on "Cancel" to the end of the run).
//
// CancelThenSave cancels a run after 0.3 s and then saves, which
// recognises again; its save_s is compared with the batch likewise.
// A0Midlines does the same as A0 with "Mittellinien erkennen" and its save
// against `linograph --midline`; A0Zoom100 as A0 with the view at 100 %;
// A0Png and A0PngMidlines as A0 and A0Midlines on the sheet as an 8-bit grey
// PNG file (the batch reads and thresholds it row by row, the window keeps
// it).
//
//   build/bench/RecognitionWindowBench                    (needs -DLINOGRAPH_GUI=ON)
//   build/bench/RecognitionWindowBench --benchmark_filter=A4
//
// Aim: ratio at most 1.3 on the A0 sheet.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <fstream>
#include <iterator>
#include <memory>

#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "bench/DrawingGenerator.h"
#include "bench/TemporaryHome.h"

namespace {

TemporaryHome& Home() {
    static TemporaryHome home;
    return home;
}

// The sheet as a two-colour PBM file, or as an 8-bit grey PNG file (ink 0,
// paper 255), which the window reads whole and keeps at a byte a pixel.
std::string SheetFile(int w, int h, bool png = false) {
    const std::string path =
        Home().root + "/sheet-" + std::to_string(w) + "x" + std::to_string(h) + (png ? ".png" : ".pbm");
    if (!std::filesystem::exists(path)) {
        drawing::Canvas canvas(w, h);
        drawing::Draw(canvas, 1);
        if (!png) {
            if (!canvas.WritePbm(path)) return std::string();
        } else {
            QImage grey(w, h, QImage::Format_Grayscale8);
            for (int y = 0; y < h; ++y) {
                uchar* row = grey.scanLine(y);
                for (int x = 0; x < w; ++x) row[x] = canvas.Ink(x, y) ? 0 : 255;
            }
            if (!grey.save(QString::fromStdString(path), "PNG")) return std::string();
        }
    }
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The main window with its DXF file dialog answered.
class BenchForm : public TMainForm {
public:
    QString dxfName;
    // The most pieces drawn live at once.
    std::size_t mostLive = 0;
    bool PumpAndTestBreak() override {
        mostLive = std::max(mostLive, LivePieceCount());
        return TMainForm::PumpAndTestBreak();
    }

protected:
    QString AskDxfName() override { return dxfName; }
};

// Counts the paint events of the view.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// CPU seconds (user and system) of this process, or of its ended children.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds of the batch conversion of picture into dxf; negative when it failed.
double Batch(const std::string& picture, const std::string& dxf, bool midlines) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(LINOGRAPH_BINARY_DIR "/app/linograph",
                  {midlines ? "--midline" : "--outline", QString::fromStdString(picture), QString::fromStdString(dxf)});
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// zoom: the view's zoom during the run; 0 keeps the one the window chooses
// for the sheet (its width fits the window: 10 % for A0).
void Compare(benchmark::State& state, int w, int h, bool cancelFirst, bool midlines = false, int zoom = 0,
             bool png = false) {
    const std::string picture = SheetFile(w, h, png);
    if (picture.empty()) {
        state.SkipWithError("cannot write the sheet");
        return;
    }
    const std::string batchDxf = Home().root + "/batch.dxf", windowDxf = Home().root + "/window.dxf";
    BenchForm form;
    form.resize(1024, 768);
    form.show();
    form.ShowLinesCheck->setChecked(true);
    form.ViewPicCheck->setChecked(true);
    form.dxfName = QString::fromStdString(windowDxf);
    PaintCounter counter;
    form.PaintBox1->installEventFilter(&counter);
    QApplication::processEvents();

    double batchSum = 0, openSum = 0, recogniseSum = 0, saveSum = 0, cancelSum = 0, batchCpu = 0, windowCpu = 0;
    int paints = 0;
    for (auto _ : state) {
        const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
        const double batch = Batch(picture, batchDxf, midlines);
        batchCpu += CpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        if (batch < 0) {
            state.SkipWithError("the batch conversion failed");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        if (!form.OpenPic(QString::fromStdString(picture))) {
            state.SkipWithError("the window cannot open the sheet");
            return;
        }
        if (zoom != 0) form.ZoomEd->setValue(zoom);
        QApplication::processEvents();
        const double open = clock.nsecsElapsed() / 1e9;

        counter.paints = 0;
        QElapsedTimer breakClock;
        if (cancelFirst)
            QTimer::singleShot(300, &form, [&] {
                breakClock.start();
                form.BreakBtn->click();
            });
        const double cpuBefore = CpuSeconds(RUSAGE_SELF);
        clock.start();
        (midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        const double recognise = clock.nsecsElapsed() / 1e9;
        const double cpuRecognised = CpuSeconds(RUSAGE_SELF);
        const int runPaints = counter.paints;
        if (cancelFirst) {
            if (!breakClock.isValid()) {
                state.SkipWithError("the run ended before the cancel");
                return;
            }
            cancelSum += breakClock.nsecsElapsed() / 1e6;
        }
        clock.start();
        (midlines ? form.BitBtnXP3 : form.SaveDXFBtn1)->click();
        QApplication::processEvents();
        const double save = clock.nsecsElapsed() / 1e9;
        windowCpu += CpuSeconds(RUSAGE_SELF) - (cancelFirst ? cpuRecognised : cpuBefore);

        const std::string expected = ReadFile(batchDxf);
        if (expected.empty() || ReadFile(windowDxf) != expected) {
            state.SkipWithError("the window's DXF file differs from the batch's");
            return;
        }
        state.SetIterationTime(cancelFirst ? save : recognise + save);
        batchSum += batch;
        openSum += open;
        recogniseSum += recognise;
        saveSum += save;
        paints += runPaints;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["batch_s"] = batchSum / n;
    state.counters["open_s"] = openSum / n;
    state.counters["recognise_s"] = recogniseSum / n;
    state.counters["save_s"] = saveSum / n;
    state.counters["ratio"] = (cancelFirst ? saveSum : recogniseSum + saveSum) / batchSum;
    state.counters["paints"] = paints / n;
    // The same in CPU time, which depends less on what else the machine runs.
    state.counters["cpu_ratio"] = windowCpu / batchCpu;
    state.counters["live"] = form.mostLive;
    if (cancelFirst) state.counters["cancel_ms"] = cancelSum / n;
}

void A0(benchmark::State& state) { Compare(state, 9933, 14043, false); }
void A0CancelThenSave(benchmark::State& state) { Compare(state, 9933, 14043, true); }
void A4(benchmark::State& state) { Compare(state, 2480, 3508, false); }
void A0Midlines(benchmark::State& state) { Compare(state, 9933, 14043, false, true); }
void A0Zoom100(benchmark::State& state) { Compare(state, 9933, 14043, false, false, 100); }
void A0Png(benchmark::State& state) { Compare(state, 9933, 14043, false, false, 0, true); }
void A0PngMidlines(benchmark::State& state) { Compare(state, 9933, 14043, false, true, 0, true); }

BENCHMARK(A0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(A0CancelThenSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(A4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(A0Midlines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(A0Zoom100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(A0Png)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(A0PngMidlines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Home();
    static int qtArgc = 1;
    static char name[] = "RecognitionWindowBench";
    static char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    SetMessageBoxHandler([](const MessageBoxCall& call) { return UnattendedAnswer(call.buttons); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
