// A run's progress and its stop, through every entry of the engine: the
// fraction goes from 0 to 1 without going back, through the stages the
// options make it go through, and changes nothing of the drawing; a cancel
// token set before the start, from the progress callback at the first call
// of each stage, or from another thread while the rows are read, ends
// Convert, ReadPicture and ReadAndConvert (from a file, a descriptor and
// memory, with the outlines recognised beside the reading or after it)
// with Failure::Cancelled and no drawing.
#include "PictureWriters.h"
#include "engine/Linograph.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using linograph::ConversionOptions;
using linograph::Failure;
using namespace testpics;

// Slanted strokes, rings and crossings on light paper, over several stripes
// of the outline recognition (100 rows each).
Image Sheet() {
    Image img = blankImage(360, 760, 0xFFF4F4F4);
    auto dot = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < img.width && y < img.height) img.set(x, y, 0xFF101010);
    };
    for (int k = 0; k < 9; ++k)
        for (int t = 0; t < 700; ++t)
            for (int w = 0; w < 3; ++w) dot(20 + k * 35 + t / 9 + w, 30 + t);
    for (int k = 0; k < 5; ++k)
        for (int a = 0; a < 720; ++a)
            for (int w = 0; w < 3; ++w) {
                const double r = 30 + 6 * k + w, phi = a * M_PI / 360;
                dot(static_cast<int>(180 + r * std::cos(phi)), static_cast<int>(120 + 110 * k + r * std::sin(phi)));
            }
    for (int y = 50; y < 740; y += 73)
        for (int x = 10; x < 350; ++x) dot(x, y), dot(x, y + 1);
    return img;
}

const Bytes& SheetPng() {
    static const Bytes png = writePng(Sheet(), PngKind::Grey8);
    return png;
}

struct Mode {
    const char* name;
    std::function<void(ConversionOptions&)> set;
};

const std::vector<Mode>& Modes() {
    static const std::vector<Mode> modes = {
        {"outlines", [](ConversionOptions& o) { o.midlines = false; }},
        {"outlines, keep shapes", [](ConversionOptions& o) { o.midlines = false, o.keepShapes = true; }},
        {"outlines, fitted arcs", [](ConversionOptions& o) { o.midlines = false, o.arcFit = true; }},
        {"outlines, despeckle", [](ConversionOptions& o) { o.midlines = false, o.despeckle = 4; }},
        {"outlines, automatic threshold", [](ConversionOptions& o) { o.midlines = false, o.thresholdAuto = true; }},
        {"midlines", [](ConversionOptions& o) { o.midlines = true; }},
        {"midlines, connected, arcs", [](ConversionOptions& o) { o.midlines = true, o.connect = true, o.arcs = true; }},
        {"midlines, fitted arcs", [](ConversionOptions& o) { o.midlines = true, o.arcFit = true; }},
    };
    return modes;
}

ConversionOptions OptionsOf(const Mode& mode) {
    ConversionOptions options;
    mode.set(options);
    return options;
}

// What a run told: each call's fraction and stage.
struct Told {
    std::vector<double> fractions;
    std::vector<std::string> stages;
};

bool KnownStage(const std::string& stage) {
    for (const char* known : linograph::kProgressStages)
        if (stage == known) return true;
    return false;
}

Failure FailureOf(const linograph::ReadConversionResult& done) {
    return done.read.ok() ? done.converted.failure() : done.read.failure();
}

// The failure and the drawing's polylines of a run through entry.
struct Entry {
    const char* name;
    std::function<linograph::ReadConversionResult(const ConversionOptions&, const linograph::Progress*)> run;
};

std::string SheetFile() {
    static const std::string path = [] {
        const fs::path p = fs::temp_directory_path() / ("linograph-progress-" + std::to_string(::getpid()) + ".png");
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(SheetPng().data()),
                                                 static_cast<std::streamsize>(SheetPng().size()));
        return p.string();
    }();
    return path;
}

const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {"ReadAndConvert (file)",
         [](const ConversionOptions& o, const linograph::Progress* p) { return linograph::ReadAndConvert(SheetFile(), o, p); }},
        {"ReadAndConvert (descriptor)",
         [](const ConversionOptions& o, const linograph::Progress* p) {
             const int fd = ::open(SheetFile().c_str(), O_RDONLY);
             linograph::ReadConversionResult done = linograph::ReadAndConvert(fd, o, p);
             ::close(fd);
             return done;
         }},
        {"ReadAndConvertFromMemory",
         [](const ConversionOptions& o, const linograph::Progress* p) {
             return linograph::ReadAndConvertFromMemory(SheetPng().data(), SheetPng().size(), o, p);
         }},
        {"ReadPicture, then Convert",
         [](const ConversionOptions& o, const linograph::Progress* p) {
             linograph::ReadConversionResult done;
             done.read = linograph::ReadPicture(SheetFile(), o, p);
             if (done.read.ok()) done.converted = linograph::Convert(done.read.picture, o, p);
             return done;
         }},
    };
    return entries;
}

TEST(ProgressCancelTest, AWholeRunTellsAFractionFromNoughtToOneThroughKnownStagesAndChangesNothing) {
    for (const Mode& mode : Modes())
        for (const Entry& entry : Entries()) {
            SCOPED_TRACE(std::string(mode.name) + ", " + entry.name);
            const ConversionOptions options = OptionsOf(mode);
            Told told;
            linograph::Progress progress;
            progress.advanced = [&](double fraction, const char* stage) {
                told.fractions.push_back(fraction);
                told.stages.push_back(stage);
            };
            const linograph::ReadConversionResult quiet = entry.run(options, nullptr);
            const linograph::ReadConversionResult shown = entry.run(options, &progress);
            ASSERT_TRUE(quiet.ok());
            ASSERT_TRUE(shown.ok());
            EXPECT_EQ(linograph::DxfText(quiet.converted.drawing), linograph::DxfText(shown.converted.drawing));
            ASSERT_GE(told.fractions.size(), 3u);
            // Reading and converting in two calls are two runs, each from 0 to 1.
            const bool twoRuns = std::string(entry.name).rfind("ReadPicture", 0) == 0;
            int back = 0;
            for (std::size_t i = 1; i < told.fractions.size(); ++i) back += told.fractions[i] < told.fractions[i - 1];
            EXPECT_EQ(back, twoRuns ? 1 : 0);
            EXPECT_GE(told.fractions.front(), 0.0);
            EXPECT_EQ(told.fractions.back(), 1.0);
            EXPECT_EQ(told.stages.front(), "reading");
            // The last call comes from the drawing, or from its arcs.
            EXPECT_TRUE(told.stages.back() == "drawing" || told.stages.back() == "arcs") << told.stages.back();
            for (const std::string& stage : told.stages) EXPECT_TRUE(KnownStage(stage)) << stage;
            // The recognition's own stages are told, not only the ends (beside
            // the reading, the rows tell the outlines' progress).
            if (std::string(entry.name).rfind("ReadPicture", 0) != 0) continue;
            const bool recognised = std::any_of(told.stages.begin(), told.stages.end(), [](const std::string& s) {
                return s == "outlines" || s == "simplifying" || s == "thinning" || s == "tracing";
            });
            EXPECT_TRUE(recognised);
        }
}

TEST(ProgressCancelTest, ATokenSetBeforeTheStartStopsEveryEntry) {
    for (const Mode& mode : Modes())
        for (const Entry& entry : Entries()) {
            SCOPED_TRACE(std::string(mode.name) + ", " + entry.name);
            linograph::Progress progress;
            progress.cancel.Cancel();
            const linograph::ReadConversionResult done = entry.run(OptionsOf(mode), &progress);
            EXPECT_EQ(FailureOf(done), Failure::Cancelled);
            EXPECT_TRUE(done.converted.drawing.polylines.empty());
        }
    // Convert alone, on a picture read before.
    linograph::PictureResult read = linograph::ReadPicture(SheetFile(), ConversionOptions());
    ASSERT_TRUE(read.ok());
    linograph::Picture picture = std::move(read.picture);
    linograph::Progress progress;
    progress.cancel.Cancel();
    const linograph::ConversionResult converted = linograph::Convert(picture, ConversionOptions(), &progress);
    EXPECT_EQ(converted.failure(), Failure::Cancelled);
    EXPECT_TRUE(converted.drawing.polylines.empty());
    // A token reset lets the next run go.
    progress.cancel.Reset();
    EXPECT_TRUE(linograph::Convert(picture, ConversionOptions(), &progress).ok());
}

TEST(ProgressCancelTest, ACancelAtTheStartOfEachStageStopsTheRun) {
    for (const Mode& mode : Modes())
        for (const Entry& entry : Entries()) {
            SCOPED_TRACE(std::string(mode.name) + ", " + entry.name);
            const ConversionOptions options = OptionsOf(mode);
            std::vector<std::string> stages;
            linograph::Progress watch;
            watch.advanced = [&](double, const char* stage) {
                if (stages.empty() || stages.back() != stage) stages.push_back(stage);
            };
            ASSERT_TRUE(entry.run(options, &watch).ok());
            ASSERT_GE(stages.size(), 2u);
            for (const std::string& at : stages) {
                SCOPED_TRACE("cancelled at " + at);
                linograph::Progress progress;
                progress.advanced = [&](double, const char* stage) {
                    if (at == stage) progress.cancel.Cancel();
                };
                const linograph::ReadConversionResult done = entry.run(options, &progress);
                EXPECT_EQ(FailureOf(done), Failure::Cancelled);
                EXPECT_TRUE(done.converted.drawing.polylines.empty());
            }
        }
}

TEST(ProgressCancelTest, TheOldQuestionStopsARunAsTheTokenDoes) {
    int asked = 0;
    linograph::Progress progress;
    progress.cancelRequested = [&] { return ++asked > 50; };
    for (const Mode& mode : Modes())
        for (const Entry& entry : Entries()) {
            SCOPED_TRACE(std::string(mode.name) + ", " + entry.name);
            asked = 0;
            EXPECT_EQ(FailureOf(entry.run(OptionsOf(mode), &progress)), Failure::Cancelled);
        }
}

// The sheet four times over, two by two: enough polylines for the stages
// after the recognition to ask their question a few times as they go.
std::string LargerSheetFile() {
    static const std::string path = [] {
        const Image one = Sheet();
        Image four = blankImage(2 * one.width, 2 * one.height, 0xFFF4F4F4);
        for (int y = 0; y < four.height; ++y)
            for (int x = 0; x < four.width; ++x) four.set(x, y, one.at(x % one.width, y % one.height));
        const Bytes png = writePng(four, PngKind::Grey8);
        const fs::path p = fs::temp_directory_path() / ("linograph-progress-4-" + std::to_string(::getpid()) + ".png");
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));
        return p.string();
    }();
    return path;
}

// The stages that follow the recognition (keeping shapes, the sampled arcs,
// the fitted ones) work through every polyline of the sheet in one go: they
// ask the run's question within, not only where they start and end, and a
// stop said there ends the run. The question (the old callback, asked on
// the caller's thread) counts the calls made while the stage is told.
TEST(ProgressCancelTest, TheStagesAfterTheRecognitionAskWithinAndAStopThereEndsTheRun) {
    const struct {
        const char* name;
        std::function<void(ConversionOptions&)> set;
        const char* stage;
    } cases[] = {
        {"outlines, keep shapes", [](ConversionOptions& o) { o.midlines = false, o.keepShapes = true; },
         "keeping-shapes"},
        {"outlines, arcs", [](ConversionOptions& o) { o.midlines = false, o.arcs = true; }, "arcs"},
        {"midlines, arcs", [](ConversionOptions& o) { o.midlines = true, o.arcs = true; }, "arcs"},
        {"outlines, fitted arcs", [](ConversionOptions& o) { o.midlines = false, o.arcFit = true; }, "arcs"},
        {"midlines, fitted arcs", [](ConversionOptions& o) { o.midlines = true, o.arcFit = true; }, "arcs"},
    };
    linograph::PictureResult read = linograph::ReadPicture(LargerSheetFile(), ConversionOptions());
    ASSERT_TRUE(read.ok());
    // Convert leaves the picture as it was: one reading serves every run.
    linograph::Picture picture = std::move(read.picture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionOptions options;
        c.set(options);
        std::string now;
        int asked = 0, stopAt = 0;
        linograph::Progress progress;
        progress.advanced = [&](double, const char* stage) { now = stage; };
        progress.cancelRequested = [&] {
            if (now != c.stage) return false;
            return ++asked == stopAt;
        };
        const linograph::ConversionResult whole = linograph::Convert(picture, options, &progress);
        ASSERT_TRUE(whole.ok());
        // Where it starts, where it ends, and at least three times between.
        EXPECT_GE(asked, 5);
        const int inStage = asked;
        for (const int at : {2, inStage / 2, inStage - 2}) {
            SCOPED_TRACE("stopped at call " + std::to_string(at) + " of " + std::to_string(inStage));
            now.clear();
            asked = 0;
            stopAt = at;
            const linograph::ConversionResult stopped = linograph::Convert(picture, options, &progress);
            EXPECT_EQ(stopped.failure(), Failure::Cancelled);
            EXPECT_TRUE(stopped.drawing.polylines.empty());
            // Once stopped the run asks no more.
            EXPECT_EQ(asked, at);
        }
    }
}

// The picture's rows in every way the readers hand them on: a cancel set on
// another thread while they are read stops the reading (and the recognition
// beside it) before its end.
TEST(ProgressCancelTest, ACancelFromAnotherThreadStopsTheReadingOfEachFormat) {
    const Image sheet = Sheet();
    const struct {
        const char* name;
        Bytes bytes;
    } formats[] = {
        {"PNG grey", writePng(sheet, PngKind::Grey8)},
        {"PNG palette", writePng(sheet, PngKind::Palette4)},
        {"PNG grey with libpng alone (16 bits)", writePng(sheet, PngKind::Grey16)},
        {"JPEG grey", writeJpeg(sheet, true)},
        {"JPEG colour", writeJpeg(sheet, false)},
        {"TIFF Deflate grey", writeTiff(sheet, TiffKind::DeflateGrey8)},
        {"TIFF LZW RGB", writeTiff(sheet, TiffKind::LzwRgb)},
        {"TIFF tiled RGB", writeTiff(sheet, TiffKind::TiledRgb)},
    };
    for (const auto& format : formats)
        for (const bool midlines : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (midlines ? ", midlines" : ", outlines"));
            ConversionOptions options;
            options.midlines = midlines;
            std::mutex mutex;
            std::condition_variable changed;
            bool midway = false, cancelled = false;
            double last = 0;
            linograph::Progress progress;
            // The run waits, a tenth into its rows, until the other thread has cancelled it.
            progress.advanced = [&](double fraction, const char* stage) {
                last = fraction;
                if (std::strcmp(stage, "reading") != 0 || fraction < 0.05) return;
                std::unique_lock<std::mutex> lock(mutex);
                midway = true;
                changed.notify_all();
                changed.wait(lock, [&] { return cancelled; });
            };
            std::thread canceller([&] {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return midway; });
                progress.cancel.Cancel();
                cancelled = true;
                changed.notify_all();
            });
            const linograph::ReadConversionResult done =
                linograph::ReadAndConvertFromMemory(format.bytes.data(), format.bytes.size(), options, &progress);
            {
                // Should the rows never have been told, the canceller is let go.
                std::lock_guard<std::mutex> lock(mutex);
                EXPECT_TRUE(midway);
                midway = true;
                changed.notify_all();
            }
            canceller.join();
            EXPECT_EQ(done.read.failure(), Failure::Cancelled);
            EXPECT_TRUE(done.converted.drawing.polylines.empty());
            EXPECT_LT(last, 0.9);
        }
}

} // namespace
