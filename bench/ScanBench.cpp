// Scanning an A4-high sheet at 300 dpi in grey from SANE's test backend, and
// the time from the scanner's last byte to the picture shown in the window
// (threshold, install, first paint), which should stay under 0.15 s.
//
// The test backend offers one range for both axes of its scan area, so the
// whole area is 297 x 297 mm: 3508 x 3508 pixels, 41 % more than A4.
//
//   ScanA4Grey        the whole scan: device session, reading, the page as a dib
//   LastByteToShown   from the last byte (the page handed over by the scan,
//                     as the scanning library does) through the event to the
//                     GUI thread, UseScannedDib and the first paint of the
//                     view; manual time
//
// Runs offscreen; needs no scanner: SANE_CONFIG_DIR is set to a folder of
// its own with the test backend.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "forms/MainUnit.h"
#include "bench/TemporaryHome.h"
#include "libs/scanport2/SaneScanner.h"

namespace {

using Clock = std::chrono::steady_clock;

void ConfigureTestScanner() {
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/linograph-scanbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const std::string dir = pattern;
    std::ofstream(dir + "/dll.conf") << "test\n";
    std::ofstream(dir + "/test.conf") << "number_of_devices 1\nmode Gray\ndepth 8\n"
                                         "resolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\n"
                                         "resolution 300.0\ntest-picture \"Grid\"\n"
                                         "geometry_min 0.0\ngeometry_max 297.0\ngeometry_quant 1.0\n";
    setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
}

scanport2::ScanReport ScanOnce(const scanport2::PageSink& page) {
    scanport2::ScanCancel cancel;
    return scanport2::ScanPages(scanport2::ScanSettings(), cancel, nullptr, page);
}

void ScanA4Grey(benchmark::State& state) {
    ConfigureTestScanner();
    std::int64_t pixels = 0;
    for (auto _ : state) {
        const scanport2::ScanReport r = ScanOnce([&pixels](const dib& page) {
            pixels = static_cast<std::int64_t>(dibwidth(page)) * dibheight(page);
            dib d = page;
            freedib(&d);
        });
        if (r.status != scanport2::ScanStatus::Done) {
            state.SkipWithError("the scan failed");
            return;
        }
    }
    state.counters["pixels"] = static_cast<double>(pixels);
}

const QEvent::Type kPageArrived = static_cast<QEvent::Type>(QEvent::registerEventType());

class PageEvent : public QEvent {
public:
    PageEvent(const dib& d, Clock::time_point t) : QEvent(kPageArrived), page(d), lastByte(t) {}
    dib page;
    Clock::time_point lastByte;
};

// Receives the page on the GUI thread and shows it the way the window does.
class Receiver : public QObject {
public:
    explicit Receiver(TMainForm& form) : form_(form) {}
    double seconds = -1;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kPageArrived) return;
        auto* e = static_cast<PageEvent*>(event);
        form_.UseScannedDib(e->page);
        form_.PaintBox1->repaint();
        seconds = std::chrono::duration<double>(Clock::now() - e->lastByte).count();
    }

private:
    TMainForm& form_;
};

void LastByteToShown(benchmark::State& state) {
    ConfigureTestScanner();
    TMainForm form;
    form.resize(1200, 900);
    form.show();
    QCoreApplication::processEvents();
    Receiver receiver(form);
    for (auto _ : state) {
        receiver.seconds = -1;
        std::atomic<bool> failed{false};
        std::thread worker([&] {
            const scanport2::ScanReport r = ScanOnce([&receiver](const dib& page) {
                QCoreApplication::postEvent(&receiver, new PageEvent(page, Clock::now()));
            });
            if (r.status != scanport2::ScanStatus::Done) failed = true;
        });
        while (receiver.seconds < 0 && !failed) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        worker.join();
        if (failed) {
            state.SkipWithError("the scan failed");
            return;
        }
        state.SetIterationTime(receiver.seconds);
    }
    state.counters["width"] = dibwidth(form.di);
    state.counters["height"] = dibheight(form.di);
    state.counters["bits"] = dibbitcount(form.di);
}

BENCHMARK(ScanA4Grey)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LastByteToShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The window keeps its files in a home of its own, not the user's.
    TemporaryHome home;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
