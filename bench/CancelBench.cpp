// How soon a run stops when it is asked to: the engine's cancel token
// against the A0 drawing sheet (9933 x 14043, 300 dpi), in every mode.
//
//   gaps     the longest time between two questions of a run (its polls of
//            the token, through Progress::cancelRequested on the caller's
//            thread) over a whole conversion, and the stage it fell in;
//            the reading of the compressed PNG row by row included;
//   latency  the token set from another thread at three points of a run
//            (1/4, 1/2, 3/4 of its time): the time from Cancel() until the
//            entry has returned Failure::Cancelled, worst of the three.
//
// Plain program (no Google Benchmark loop: each figure is one run):
//   build/bench/CancelBench [outline|midline|all]    # the modes whose name begins so
#include "DrawingGenerator.h"
#include "TempFile.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Linograph.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 9933, kHeight = 14043;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const drawing::Canvas &Sheet() {
    static const drawing::Canvas canvas = [] {
        drawing::Canvas c(kWidth, kHeight);
        drawing::Draw(c, 1);
        return c;
    }();
    return canvas;
}

bool WriteGreyPng(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            row[x] = Sheet().Ink(x, y) ? 20 : 245;
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

struct Mode {
    const char *name;
    std::function<void(linograph::ConversionOptions &)> set;
};

const std::vector<Mode> kModes = {
    {"outline", [](linograph::ConversionOptions &o) { o.midlines = false; }},
    {"outline --keep-shapes", [](linograph::ConversionOptions &o) { o.midlines = false, o.keepShapes = true; }},
    {"outline --arc-fit", [](linograph::ConversionOptions &o) { o.midlines = false, o.arcFit = true; }},
    {"outline --arcs", [](linograph::ConversionOptions &o) { o.midlines = false, o.arcs = true; }},
    {"midline", [](linograph::ConversionOptions &o) { o.midlines = true; }},
    {"midline --connect", [](linograph::ConversionOptions &o) { o.midlines = true, o.connect = true; }},
    {"midline --arc-fit", [](linograph::ConversionOptions &o) { o.midlines = true, o.arcFit = true; }},
};

// One entry of the engine on the sheet, with progress.
using Entry = std::function<bool(const linograph::ConversionOptions &, const linograph::Progress &)>;

struct Gap {
    double worstMs = 0, totalMs = 0;
    std::string stage;
    long polls = 0;
};

// The longest time between two polls of a whole run.
Gap Gaps(const Entry &entry, const linograph::ConversionOptions &options) {
    Gap gap;
    const char *stage = "start";
    Clock::time_point last = Clock::now();
    const Clock::time_point start = last;
    linograph::Progress progress;
    progress.advanced = [&](double, const char *s) { stage = s; };
    progress.cancelRequested = [&] {
        const Clock::time_point now = Clock::now();
        const double ms = Ms(now - last);
        if (ms > gap.worstMs) {
            gap.worstMs = ms;
            gap.stage = stage;
        }
        last = now;
        ++gap.polls;
        return false;
    };
    entry(options, progress);
    const Clock::time_point end = Clock::now();
    if (Ms(end - last) > gap.worstMs) {
        gap.worstMs = Ms(end - last);
        gap.stage = std::string(stage) + " (to the end)";
    }
    gap.totalMs = Ms(end - start);
    return gap;
}

// The time from Cancel() to the entry's return, the token set after delay.
double Latency(const Entry &entry, const linograph::ConversionOptions &options, Clock::duration delay, bool &stopped) {
    linograph::Progress progress;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Clock::time_point cancelledAt{}, returnedAt{};
    std::thread canceller([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, delay, [&] { return finished; })) {
            cancelledAt = Clock::now();
            progress.cancel.Cancel();
        }
    });
    stopped = !entry(options, progress);
    returnedAt = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    canceller.join();
    return cancelledAt == Clock::time_point{} ? -1 : Ms(returnedAt - cancelledAt);
}

} // namespace

int main(int argc, char **argv) {
    const std::string only = argc > 1 ? argv[1] : "all";
    TempFile pbm("cancelbench", ".pbm"), png("cancelbench", ".png");
    if (!Sheet().WritePbm(pbm.path) || !WriteGreyPng(png.path)) {
        std::fprintf(stderr, "CancelBench: cannot write the sheet\n");
        return 1;
    }
    linograph::PictureResult read = linograph::ReadPicture(pbm.path, linograph::ConversionOptions());
    if (!read.ok())
        return 1;
    // Convert leaves the picture as it was: one reading serves every run.
    const Entry convert = [&](const linograph::ConversionOptions &o, const linograph::Progress &p) {
        return linograph::Convert(read.picture, o, &p).ok();
    };
    const Entry readAndConvert = [&](const linograph::ConversionOptions &o, const linograph::Progress &p) {
        return linograph::ReadAndConvert(png.path, o, &p).ok();
    };
    std::printf("%-24s %-16s %10s %8s %-22s %9s %12s\n", "mode", "entry", "run ms", "polls", "worst gap (stage)",
                "gap ms", "latency ms");
    for (const Mode &mode : kModes) {
        if (only != "all" && std::strncmp(mode.name, only.c_str(), only.size()) != 0)
            continue;
        linograph::ConversionOptions options;
        mode.set(options);
        for (const auto &[name, entry] : {std::pair<const char *, const Entry *>{"Convert (PBM)", &convert},
                                          std::pair<const char *, const Entry *>{"ReadAndConvert", &readAndConvert}}) {
            const Gap gap = Gaps(*entry, options);
            double worst = 0;
            bool allStopped = true;
            for (int k = 1; k <= 3; ++k) {
                bool stopped = false;
                const auto delay = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::milli>(gap.totalMs * k / 4));
                worst = std::max(worst, Latency(*entry, options, delay, stopped));
                allStopped = allStopped && stopped;
            }
            std::printf("%-24s %-16s %10.0f %8ld %-22s %9.1f %12.1f%s\n", mode.name, name, gap.totalMs, gap.polls,
                        gap.stage.c_str(), gap.worstMs, worst, allStopped ? "" : "  (a run ended first)");
            std::fflush(stdout);
        }
    }
    return 0;
}
