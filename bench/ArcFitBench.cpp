// The fitted arc mode (dxf/ArcFitting.h): its cost against the outline
// conversion it follows, and its quality against the sampled arc
// recognition (dxf/ArcRecognition.h) and against no arcs at all.
//
//   ArcFitBench                  benchmarks on the generated A0 sheet at 300 dpi
//                                (tests/recognize/OutlinePictures.h, 9933 x 14043):
//     BM_OutlineConversionA0     the outline recognition (RunRecognition)
//     BM_OutlineConversionJoinedA0  the same as the fitted arc mode runs it: at
//                                tolerance 0, joined at corners, simplified
//     BM_FittedArcStepA0         the fitted arc step on its DXF file: LoadDxf,
//                                MarkFittedArcs at 1 pixel, savedxf (the CPU
//                                time of each part as counters)
//     BM_DrawingWithFittedArcsA0  the conversion's drawing of the recognised
//                                outlines with fitted arcs (DrawingOfLines)
//     BM_MemoryA0                peak resident size of a child process (this
//                                program again, --convert) that converts the
//                                sheet from a PBM file without arcs and of one
//                                that converts and fits arcs, each as Convert
//                                does (ratio printed as a counter)
//   ArcFitBench --quality [--tolerance PIXELS] PICTURE...
//                                per picture, outline mode: arcs written, arcs
//                                sweeping more than half a circle, overlap
//                                (IoU) of the filled outlines with the ink,
//                                outlines that cross themselves - without
//                                arcs, with the sampled arc recognition at its
//                                defaults (--arcs) and with fitted arcs
//                                (--arc-fit)
//   ArcFitBench --quality-midline [--tolerance PIXELS] PICTURE...  the same in
//                                midline mode, with the share of the drawn
//                                lines off the ink (a pixel beyond it) in
//                                place of the overlap
//   ArcFitBench --circles-sampled [NOISE]  the same for the sampled arc mode
//   ArcFitBench --circles [NOISE [TOLERANCE]]  generated drawings of circles of radius 8
//                                to 2000 pixels, line widths 1 to 8, with scan
//                                noise (each pixel beside an edge flipped with
//                                probability NOISE, default 0), and straight
//                                strokes and
//                                letters, in outline and midline mode: the
//                                share of circles written as at most four arcs
//                                that lie within the tolerance of the drawn
//                                edge (plus the half pixel a pixel edge may
//                                lie off it), and the arcs on strokes and letters;
//                                fitted at TOLERANCE pixels (default 1); the same
//                                share for rings 1.3 pixels wide or more apart
//                                (ARCFIT_VERBOSE=1 lists the circles missed and
//                                how the tracing gave each: polylines, pinches,
//                                corner points shared; ARCFIT_PIECES=1 also the
//                                vertices of each polyline near it)
//                                Outlines are joined where ink touches at a
//                                corner before the simplification, as the
//                                program does for fitted arcs.
//                                ARCFIT_CLEAN=1: with --despeckle 4 first, and
//                                midlines with --connect, as for a scan.
//   ArcFitBench --circles-scan [SIGMA [TOLERANCE [THRESHOLD]]]  the same
//                                sheets as a scanner sees them (Scanned):
//                                noise SIGMA times the contrast, default 0.1;
//                                grey values of 0 (ink) to 255 (paper) made
//                                black and white as the program does at
//                                --threshold 100 * (1 - THRESHOLD) (default
//                                0.5, half way); THRESHOLD "auto" is
//                                --threshold auto, the program's own choice
//                                from the grey values (printed)
//   ArcFitBench --circles-scan-sampled [SIGMA]  the same, sampled arc mode
//   ArcFitBench --partial-scan [SIGMA [TOLERANCE [THRESHOLD]]]  the same
//                                sheets with arcs of 90 to 300 degrees (square
//                                ends) in place of the rings: the share of arc
//                                edges covered, away from their ends, by at
//                                most four arcs within the tolerance and half a
//                                pixel of the drawn edge, with no straight
//                                segment along them (ARCFIT_VERBOSE=1 lists the
//                                misses; ARCFIT_PIECES=1 also the vertices near
//                                each: off the edge @ degrees along it, "(" where
//                                an arc starts; with ARCFIT_ALL=1 every vertex
//                                of them, {x,y} from the centre, "d" where
//                                left out: a polyline to put in a test)
//   ArcFitBench --partial-scan-sampled [SIGMA]  the same, sampled arc mode
//   ArcFitBench --sheet OUT.pbm  writes the A0 sheet, for timing whole runs
//                                of the program (/usr/bin/time linograph ...)
//   --quality with ARCFIT_JOINED=1 also shows the outlines of the fitted arc
//                                mode (joined at corners) without arcs
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/brovik.h"
#include "bench/TempFile.h"
#include "dxf/ArcFitting.h"
#include "dxf/ArcRecognition.h"
#include "dxf/BulgeWriter.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "engine/EngineStages.h"
#include "libs/pixbank3/DibOwner.h"
#include "raster/Threshold.h"
#include "raster/AutoThreshold.h"
#include "raster/DustRemoval.h"
#include "recognize/CornerTouches.h"
#include "recognize/MidlineConnecting.h"
#include "recognize/Joining.h"
#include "recognize/Recognition.h"
#include "tests/dxf/ArcQuality.h"
#include "tests/dxf/ArcShapes.h"
#include "tests/pixbank3/TwoColourPicture.h"
#include "tests/recognize/OutlinePictures.h"

namespace {

constexpr double kPi = std::numbers::pi;

DibOwner FromBits(const outline_test::Bits &bits, int w, int h) {
    return TwoColourPicture(w, h, [&](int x, int y) { return bits.at(x, y); });
}

DibOwner FromInk(const arcshapes::InkPicture &ink) {
    return TwoColourPicture(ink.Width(), ink.Height(), [&](int x, int y) { return ink.Ink(x, y); });
}

// The picture converted as the batch conversion does at its defaults, into dxf.
struct Converted {
    double factor = 0;
    int height = 0;
    bool ok = false;
};

// fitted: as the program recognises for fitted arcs (outlines joined where
// ink touches only at a corner, before the simplification; midlines without
// the spurs of rough edges, connected, their rings written closed).
// The file is the conversion's before its arcs: the engine's recognition
// (linograph::RecognizeLines), then its drawing without arcs.
Converted Convert(dib &picture, bool midlines, const std::string &dxf, bool fitted = false) {
    Converted c;
    linograph::ConversionOptions options;
    options.midlines = midlines;
    options.arcFit = fitted;
    // With ARCFIT_CLEAN, --connect in the plain mode too, as a scan wants it.
    options.connect = midlines && !fitted && std::getenv("ARCFIT_CLEAN") != nullptr;
    LineStore store;
    QuietRecognitionHost host;
    if (linograph::RecognizeLines(picture, store, options, host) != StageResult::Done)
        return c;
    // Midline rings prepared for fitted arcs are written closed; the arcs
    // themselves are the benchmarks' work.
    options.closed = fitted && midlines;
    options.arcFit = false;
    c.height = dibheight(picture);
    c.factor = DxfOutputFactor(false, 0, 100, dibwidth(picture));
    const linograph::PictureFacts facts{dibwidth(picture), c.height, 0, 0, 0};
    const linograph::ConversionResult drawn = linograph::DrawingOfLines(store, false, facts, options);
    c.ok = drawn.ok() && linograph::WriteDxf(drawn.drawing, dxf).ok();
    return c;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ---------------------------------------------------------------------------
// Benchmarks

const outline_test::Bits &A0Bits() {
    static const outline_test::Bits bits = outline_test::DrawingSheet(9933, 14043, 1);
    return bits;
}

void BM_OutlineConversionA0(benchmark::State &state) {
    DibOwner pic = FromBits(A0Bits(), 9933, 14043);
    for (auto _ : state) {
        LineStore store;
        QuietRecognitionHost host;
        if (RunRecognition(pic.get(), store, false, 1.0, host) != StageResult::Done)
            state.SkipWithError("recognition failed");
    }
}

// The same as the fitted arc mode runs it: at tolerance 0, the outlines
// joined where ink touches at a corner, then simplified.
void BM_OutlineConversionJoinedA0(benchmark::State &state) {
    DibOwner pic = FromBits(A0Bits(), 9933, 14043);
    CornerJoinCount joined;
    for (auto _ : state) {
        LineStore store;
        QuietRecognitionHost host;
        if (RecognizeForFittedArcs(pic.get(), store, false, 1.0, host, &joined) != StageResult::Done)
            state.SkipWithError("recognition failed");
    }
    state.counters["corners"] = joined.corners;
}

void BM_FittedArcStepA0(benchmark::State &state) {
    DibOwner pic = FromBits(A0Bits(), 9933, 14043);
    TempFile in("arcfitbench", ".dxf"), out("arcfitbench", ".dxf");
    const Converted c = Convert(pic.get(), false, in.path, true);
    if (!c.ok) {
        state.SkipWithError("conversion failed");
        return;
    }
    FittedArcCounts counts;
    double load = 0, mark = 0, write = 0; // CPU seconds of the three parts, last iteration
    auto cpu = [] { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; };
    for (auto _ : state) {
        PolygonList polys;
        FittedArcParameters p;
        p.tolerance = c.factor;
        const double t0 = cpu();
        if (!LoadDxf(in.path, polys))
            state.SkipWithError("cannot read the DXF file");
        const double t1 = cpu();
        counts = MarkFittedArcs(polys, p);
        const double t2 = cpu();
        if (!savedxf(in.path, out.path, polys).ok())
            state.SkipWithError("cannot write the DXF file");
        const double t3 = cpu();
        load = t1 - t0;
        mark = t2 - t1;
        write = t3 - t2;
    }
    state.counters["loadCpuMs"] = load * 1000;
    state.counters["markCpuMs"] = mark * 1000;
    state.counters["writeCpuMs"] = write * 1000;
    state.counters["arcs"] = counts.arcs;
    state.counters["circles"] = counts.circles;
    state.counters["refusedCrossing"] = counts.refusedCrossing;
}

// Writes the A0 sheet as a PBM file (P4).
bool WriteA0(const std::string &path) {
    const int w = 9933, h = 14043;
    const outline_test::Bits &bits = A0Bits();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::fprintf(f, "P4\n%d %d\n", w, h);
    std::vector<unsigned char> row(static_cast<std::size_t>((w + 7) / 8));
    for (int y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x)
            if (bits.at(x, y))
                row[static_cast<std::size_t>(x >> 3)] |= static_cast<unsigned char>(0x80 >> (x & 7));
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

// The A0 sheet as a PBM file, written once.
const std::string &A0File() {
    static TempFile file("arcfitbench", ".pbm");
    static const bool written = WriteA0(file.path);
    (void)written;
    return file.path;
}

// In a child (ArcFitBench --convert PICTURE OUT.dxf [arcs]): the conversion
// to DXF of the picture read from its file, with the fitted arc mode when
// arcs is given, as the program does it: the engine's recognition, its
// drawing (with the arcs) and its DXF writer.
int ConvertChild(const char *picture, const char *out, bool arcs) {
    DibOwner pic;
    OpenDib(pic.fill(), picture, 0, nullptr);
    if (!pic)
        return 1;
    linograph::ConversionOptions options;
    options.midlines = false;
    options.arcFit = arcs;
    LineStore store;
    QuietRecognitionHost host;
    if (linograph::RecognizeLines(pic.get(), store, options, host) != StageResult::Done)
        return 1;
    const linograph::PictureFacts facts{dibwidth(pic.get()), dibheight(pic.get()), 0, 0, 0};
    const linograph::ConversionResult drawn = linograph::DrawingOfLines(store, false, facts, options);
    if (!drawn.ok() || !linograph::WriteDxf(drawn.drawing, out).ok())
        return 1;
    // The peak of this process alone (a fork's or an exec's resource usage
    // would count the parent's pages too).
    std::FILE *status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            std::printf("%s", line);
    if (status != nullptr)
        std::fclose(status);
    return 0;
}

// Peak resident size (kB) of a child process (this program again, with
// --convert) that converts the A0 sheet from its file, with the fitted arc
// mode when arcs is set: its own VmHWM, which it prints.
long ChildPeak(bool arcs) {
    const std::string &picture = A0File();
    TempFile out("arcfitbench", ".dxf");
    const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --convert '" + picture + "' '" +
                                out.path + "'" + (arcs ? " arcs" : "");
    std::FILE *child = popen(command.c_str(), "r");
    if (child == nullptr)
        return -1;
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, child) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            peak = std::atol(line + 6);
    return pclose(child) == 0 ? peak : -1;
}

void BM_MemoryA0(benchmark::State &state) {
    long plain = 0, fitted = 0;
    for (auto _ : state) {
        plain = ChildPeak(false);
        fitted = ChildPeak(true);
    }
    if (plain <= 0 || fitted <= 0) {
        state.SkipWithError("child failed");
        return;
    }
    state.counters["peakPlainMB"] = plain / 1024.0;
    state.counters["peakFittedMB"] = fitted / 1024.0;
    state.counters["ratio"] = static_cast<double>(fitted) / static_cast<double>(plain);
}

// The drawing of the conversion's outlines with fitted arcs, as Convert
// makes it after the recognition (DrawingOfLines: the polylines in drawing
// units, their arcs fitted and put in), without the recognition itself.
void BM_DrawingWithFittedArcsA0(benchmark::State &state) {
    DibOwner pic = FromBits(A0Bits(), 9933, 14043);
    linograph::ConversionOptions options;
    options.midlines = false;
    options.arcFit = true;
    LineStore store;
    QuietRecognitionHost host;
    if (linograph::RecognizeLines(pic.get(), store, options, host) != StageResult::Done) {
        state.SkipWithError("recognition failed");
        return;
    }
    const linograph::PictureFacts facts{dibwidth(pic.get()), dibheight(pic.get()), 0, 0, 0};
    std::size_t arcs = 0;
    for (auto _ : state) {
        // The store's lines stay for the next round.
        const linograph::ConversionResult drawn = linograph::DrawingOfLines(store, true, facts, options);
        if (!drawn.ok())
            state.SkipWithError("drawing failed");
        arcs = 0;
        for (const linograph::Polyline &line : drawn.drawing.polylines)
            for (const linograph::Vertex &v : line.vertices)
                arcs += v.bulge != 0;
    }
    state.counters["arcs"] = static_cast<double>(arcs);
}

// The sampled arc recognition at its defaults on the same file, for comparison.
void BM_SampledArcStepA0(benchmark::State &state) {
    DibOwner pic = FromBits(A0Bits(), 9933, 14043);
    TempFile in("arcfitbench", ".dxf"), out("arcfitbench", ".dxf");
    if (!Convert(pic.get(), false, in.path).ok) {
        state.SkipWithError("conversion failed");
        return;
    }
    for (auto _ : state) {
        PolygonList polys;
        ArcFit fit;
        if (!KreisBogen(in.path, out.path, ArcParameters{}, fit, polys).ok())
            state.SkipWithError("arc step failed");
    }
}

BENCHMARK(BM_OutlineConversionA0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OutlineConversionJoinedA0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FittedArcStepA0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DrawingWithFittedArcsA0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SampledArcStepA0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryA0)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------------------
// --quality

int Quality(int argc, char **argv, double tolerancePixels, bool midlines = false) {
    // Outlines: the overlap (IoU) of the area they fill with the ink;
    // midlines: the share of the lines off the ink.
    const char *measure = midlines ? "off" : "IoU";
    std::printf("%-28s %6s | no arcs: %s  crossing | --arcs: arcs >180deg %s  cross | --arc-fit: arcs >180 %s cross\n",
                "picture", "polys", measure, measure, measure);
    int status = 0;
    for (int k = 0; k < argc; ++k) {
        DibOwner pic;
        OpenDib(pic.fill(), argv[k], 0, nullptr);
        if (!pic) {
            std::fprintf(stderr, "%s: cannot open\n", argv[k]);
            status = 1;
            continue;
        }
        DepthDownToAddBorder(pic.get(), 50);
        TempFile dxf("arcfitbench", ".dxf");
        const Converted c = Convert(pic.get(), midlines, dxf.path);
        PolygonList plain;
        if (!c.ok || !LoadDxf(dxf.path, plain)) {
            std::fprintf(stderr, "%s: conversion failed\n", argv[k]);
            status = 1;
            continue;
        }
        // The fitted arc mode converts with the outlines joined at corners,
        // the midlines without spurs and their rings closed.
        TempFile joinedDxf("arcfitbench", ".dxf");
        PolygonList sampled = plain, fitted;
        if (!Convert(pic.get(), midlines, joinedDxf.path, true).ok || !LoadDxf(joinedDxf.path, fitted)) {
            std::fprintf(stderr, "%s: conversion failed\n", argv[k]);
            status = 1;
            continue;
        }
        auto t0 = std::chrono::steady_clock::now();
        ArcFit fit;
        MarkArcs(sampled, ArcParameters{}, fit);
        const double sampledSeconds = Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        FittedArcParameters p;
        p.tolerance = tolerancePixels * c.factor;
        MarkFittedArcs(fitted, p);
        const double fittedSeconds = Seconds(t0);
        const dib &ink = pic.get();
        auto row = [&](const PolygonList &l) {
            const std::vector<arcquality::Drawn> d = arcquality::Flatten(l, c.factor, c.height);
            const arcquality::ArcCount n = arcquality::CountArcs(l);
            return std::tuple(n.arcs, n.overHalf, midlines ? arcquality::OffInk(d, ink) : arcquality::Overlap(d, ink),
                              arcquality::SelfCrossing(d));
        };
        const auto [a0, h0, iou0, x0] = row(plain);
        const auto [a1, h1, iou1, x1] = row(sampled);
        const auto [a2, h2, iou2, x2] = row(fitted);
        (void)a0;
        (void)h0;
        std::string name = argv[k];
        if (name.size() > 28)
            name = name.substr(name.size() - 28);
        std::printf("%-28s %6d | %10.4f %10d | %6d %6d %8.4f %6d | %6d %6d %8.4f %6d   (%.2f s / %.2f s)\n",
                    name.c_str(), plain.anzpoly, iou0, x0, a1, h1, iou1, x1, a2, h2, iou2, x2, sampledSeconds,
                    fittedSeconds);
        if (std::getenv("ARCFIT_JOINED") != nullptr) {
            PolygonList joined;
            LoadDxf(joinedDxf.path, joined);
            const auto [a3, h3, iou3, x3] = row(joined);
            std::printf("  prepared, no arcs: %s %.4f crossing %d\n", measure, iou3, x3);
        }
    }
    return status;
}

// ---------------------------------------------------------------------------
// --circles

struct DrawnRing {
    double cx, cy, r, width;
    double from = 0, sweep = 2 * kPi; // picture angles (y downward)
};

// Rings of radius 8 .. 2000 (log-uniform) and width 1 .. 8 packed on sheets,
// and a row of straight strokes and letters (round-ended strokes of width 2
// to 5); Noisy roughens the edges like a scan.
struct Sheet {
    arcshapes::InkPicture ink;
    std::vector<DrawnRing> rings;
    double strokesTop = 0; // strokes and letters lie below this y
};

Sheet MakeSheet(unsigned seed, double rmin, double rmax, int count, int samples = 1, bool partial = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const int cellSize = static_cast<int>(2 * rmax + 40);
    const int cols = std::max(1, static_cast<int>(std::ceil(std::sqrt(count))));
    const int rows = (count + cols - 1) / cols;
    const int w = cols * cellSize, h = rows * cellSize + 200;
    Sheet s{arcshapes::InkPicture(w, h, samples), {}, static_cast<double>(rows * cellSize)};
    for (int k = 0; k < count; ++k) {
        const double r = rmin * std::pow(rmax / rmin, unit(rng));
        const double width = 1 + 7 * unit(rng);
        const double cx = (k % cols + 0.5) * cellSize + (unit(rng) - 0.5) * 10;
        const double cy = (k / cols + 0.5) * cellSize + (unit(rng) - 0.5) * 10;
        if (partial) {
            // An arc of 90 to 300 degrees with square ends.
            const double from = 2 * kPi * unit(rng), sweep = (0.5 + (300.0 / 180 - 0.5) * unit(rng)) * kPi;
            s.ink.Ring(cx, cy, r, width, from, sweep);
            s.rings.push_back({cx, cy, r, width, from, sweep});
        } else {
            s.ink.Ring(cx, cy, r, width);
            s.rings.push_back({cx, cy, r, width});
        }
    }
    // Strokes and letters of 40 pixels.
    for (int k = 0; k < w / 60 - 1; ++k) {
        const double x = 30 + 60 * k, y = s.strokesTop + 60;
        const double width = 2 + (k % 4);
        switch (k % 4) {
        case 0:
            s.ink.Stroke(x, y, x + 30, y + 80, width);
            break;
        case 1: // L
            s.ink.Stroke(x + 4, y, x + 4, y + 40, width);
            s.ink.Stroke(x + 4, y + 40, x + 30, y + 40, width);
            break;
        case 2: // Z
            s.ink.Stroke(x + 2, y, x + 30, y, width);
            s.ink.Stroke(x + 30, y, x + 2, y + 40, width);
            s.ink.Stroke(x + 2, y + 40, x + 30, y + 40, width);
            break;
        default: // A
            s.ink.Stroke(x + 2, y + 40, x + 16, y, width);
            s.ink.Stroke(x + 16, y, x + 30, y + 40, width);
            s.ink.Stroke(x + 8, y + 26, x + 24, y + 26, width);
            break;
        }
    }
    return s;
}

DibOwner Noisy(const Sheet &s, unsigned seed, double noise) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution flip(noise);
    DibOwner pic = FromInk(s.ink);
    const int w = s.ink.Width(), h = s.ink.Height();
    for (int y = 0; y < h; ++y) {
        std::uint8_t *row = dibrow(&pic.get(), y);
        for (int x = 0; x < w; ++x) {
            const bool ink = s.ink.Ink(x, y);
            const bool edge = s.ink.Ink(x - 1, y) != ink || s.ink.Ink(x + 1, y) != ink ||
                              s.ink.Ink(x, y - 1) != ink || s.ink.Ink(x, y + 1) != ink;
            if (edge && flip(rng))
                row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] ^ (0x80 >> (x & 7)));
        }
    }
    return pic;
}

// The sheet as a scanner and a threshold would give it: each pixel's share
// of ink (4 x 4 points), blurred by the optics (a Gaussian of 0.5 pixels),
// with sensor and paper noise (Gaussian, sigma a share of the contrast
// between ink and paper) added, as 8-bit grey values (paper 255, ink 0)
// made black and white by the program's threshold: ink where darker than
// threshold (a share of the contrast, as --threshold 100 * (1 - threshold);
// half way unless the user moved it). A threshold below 0 is --threshold
// auto: the program's own choice (Otsu), which is printed.
DibOwner Scanned(const Sheet &s, unsigned seed, double sigma, double threshold = 0.5) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(sigma));
    const int w = s.ink.Width(), h = s.ink.Height(), R = 2;
    double k[2 * R + 1], sum = 0;
    for (int d = -R; d <= R; ++d)
        sum += k[d + R] = std::exp(-d * d / (2 * 0.5 * 0.5));
    for (double &v : k)
        v /= sum;
    // Rows blurred across, kept for the R rows either side of the one made.
    std::vector<std::vector<float>> across(2 * R + 1, std::vector<float>(static_cast<std::size_t>(w)));
    auto blurAcross = [&](int y, std::vector<float> &out) {
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int d = -R; d <= R; ++d)
                v += k[d + R] * s.ink.Coverage(x + d, y);
            out[static_cast<std::size_t>(x)] = static_cast<float>(v);
        }
    };
    for (int y = -R; y < R; ++y)
        blurAcross(y, across[static_cast<std::size_t>((y + 2 * R + 1) % (2 * R + 1))]);
    // The grey picture (paper 255, ink 0), made black and white by the
    // program's own threshold.
    DibOwner pic;
    newdib(pic.fill(), w, h, 8, nullptr, 0);
    if (dibwidth(pic.get()) != w) {
        std::fprintf(stderr, "no memory for the grey sheet\n");
        std::exit(1);
    }
    for (int y = 0; y < h; ++y) {
        blurAcross(y + R, across[static_cast<std::size_t>((y + R) % (2 * R + 1))]);
        std::uint8_t *row = dibrow(&pic.get(), y);
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int d = -R; d <= R; ++d)
                v += k[d + R] * across[static_cast<std::size_t>((y + d + 2 * R + 1) % (2 * R + 1))][static_cast<std::size_t>(x)];
            row[x] = static_cast<std::uint8_t>(std::lround(std::clamp(255 * (1 - v - noise(rng)), 0.0, 255.0)));
        }
    }
    double percent = 100 * (1 - threshold);
    if (threshold < 0) {
        percent = AutoThresholdPercent(pic.get());
        std::printf("  --threshold auto: %g %%\n", percent);
    }
    if (!DepthDownTo(pic.get(), percent)) {
        std::fprintf(stderr, "no memory for the black and white sheet\n");
        std::exit(1);
    }
    return pic;
}

// Radius bands of the generated sheets: rings (or arcs) per sheet.
struct Band {
    double rmin, rmax;
    int count;
};
constexpr Band kBands[] = {{8, 30, 64}, {30, 150, 36}, {150, 600, 9}, {600, 2000, 4}};

// The picture converted (fitted mode: prepared as the program does for
// fitted arcs) and read back into polys, arcs marked by the sampled or the
// fitted arc mode at tolerancePixels.
Converted ConvertAndMark(dib &picture, bool midlines, bool sampled, double tolerancePixels, PolygonList &polys) {
    TempFile dxf("arcfitbench", ".dxf");
    Converted c = Convert(picture, midlines, dxf.path, !sampled);
    if (!c.ok || !LoadDxf(dxf.path, polys)) {
        c.ok = false;
        return c;
    }
    if (sampled) {
        ArcFit fit;
        MarkArcs(polys, ArcParameters{}, fit);
    } else {
        FittedArcParameters p;
        p.tolerance = c.factor * tolerancePixels;
        MarkFittedArcs(polys, p);
    }
    return c;
}

int Circles(double noise, bool sampled, double tolerancePixels, double scanSigma = -1, double threshold = 0.5) {
    for (bool midlines : {false, true}) {
        int circles = 0, inFour = 0, inFourOnEdge = 0, strokeArcs = 0, strokePolys = 0, opened = 0;
        // The same for rings 1.3 pixels wide or more (a scanner's threshold
        // may break thinner ones in the picture itself).
        int wideCircles = 0, wideOnEdge = 0;
        double worstOff = 0;
        unsigned seed = 1;
        for (const Band &b : kBands) {
            for (int rep = 0; rep < 2; ++rep, ++seed) {
                const bool scan = scanSigma >= 0;
                const Sheet s = MakeSheet(seed, b.rmin, b.rmax, b.count, scan ? 4 : 1);
                DibOwner pic = scan ? Scanned(s, seed + 1000, scanSigma, threshold) : Noisy(s, seed + 1000, noise);
                // --despeckle 4, which a scan wants.
                if (std::getenv("ARCFIT_CLEAN") != nullptr)
                    Despeckle(pic.get(), 4);
                PolygonList polys;
                const Converted c = ConvertAndMark(pic.get(), midlines, sampled, tolerancePixels, polys);
                if (!c.ok)
                    return 1;
                const std::vector<arcquality::Drawn> drawn = arcquality::Flatten(polys, c.factor, c.height, 0.01);
                for (const DrawnRing &ring : s.rings) {
                    // The polylines of this ring: every vertex within its band.
                    std::vector<double> edges;
                    if (midlines)
                        edges = {ring.r};
                    else
                        edges = {ring.r - ring.width / 2, ring.r + ring.width / 2};
                    int previousMatch = -1;
                    for (double edge : edges) {
                        if (edge <= 0.5)
                            continue;
                        ++circles;
                        bool found = false, few = false, onEdge = false;
                        // The polyline of this edge: every vertex within 2.5
                        // pixels of it, and of those (both edges of a thin
                        // ring may qualify) the one nearest on average.
                        int match = -1;
                        double nearest = INFINITY;
                        for (int k = 0; k < polys.anzpoly; ++k) {
                            const tpoly &poly = polys.polys[k];
                            bool all = poly.anzp >= 3;
                            double sum = 0;
                            std::vector<double> angles;
                            for (int v = 0; v < poly.anzp && all; ++v) {
                                const double x = poly.ps[v].x / c.factor, y = c.height - poly.ps[v].y / c.factor;
                                const double d = std::fabs(std::hypot(x - ring.cx, y - ring.cy) - edge);
                                all = d <= 2.5;
                                sum += d;
                                angles.push_back(std::atan2(y - ring.cy, x - ring.cx));
                            }
                            // ... and it goes round: no gap of more than 90 degrees.
                            std::sort(angles.begin(), angles.end());
                            for (std::size_t v = 0; v < angles.size() && all; ++v) {
                                const double next = v + 1 < angles.size() ? angles[v + 1] : angles[0] + 2 * kPi;
                                all = next - angles[v] <= kPi / 2;
                            }
                            if (all && sum / poly.anzp < nearest) {
                                nearest = sum / poly.anzp;
                                match = k;
                            }
                        }
                        // No polyline round it, or one round both edges of a
                        // ring: the tracing found it open somewhere (too thin).
                        if (match < 0)
                            ++opened;
                        else if (!midlines && match == previousMatch)
                            opened += 2;
                        previousMatch = match;
                        for (int k = match; k >= 0 && !found; ++k) {
                            const tpoly &poly = polys.polys[k];
                            found = true;
                            int kept = 0, arcs = 0;
                            for (int v = 0; v < poly.anzp; ++v) {
                                kept += !poly.ps[v].delit;
                                arcs += !poly.ps[v].delit && poly.ps[v].writebulge;
                            }
                            // Closed outline: every kept vertex starts an arc; an open
                            // midline loop ends on its start vertex.
                            few = arcs >= 1 && arcs <= 4 && (poly.isclosed ? kept == arcs : kept == arcs + 1);
                            if (std::getenv("ARCFIT_VERBOSE") != nullptr && !few)
                                std::printf("  poly: closed %d n %d first=last %d kept %d arcs %d\n", poly.isclosed,
                                            poly.anzp,
                                            poly.ps[0].x == poly.ps[poly.anzp - 1].x &&
                                                poly.ps[0].y == poly.ps[poly.anzp - 1].y,
                                            kept, arcs);
                            if (std::getenv("ARCFIT_VERBOSE") != nullptr && !few)
                                for (int v = 0; v < poly.anzp; ++v) {
                                    const double x = poly.ps[v].x / c.factor, y = c.height - poly.ps[v].y / c.factor;
                                    std::printf("    %8.2f %8.2f  off %+.2f ang %6.1f %s%s\n", x, y,
                                                std::hypot(x - ring.cx, y - ring.cy) - edge,
                                                std::atan2(y - ring.cy, x - ring.cx) * 180 / kPi,
                                                poly.ps[v].delit ? "del " : "", poly.ps[v].writebulge ? "bulge" : "");
                                }
                            if (few) {
                                double off = 0;
                                for (const auto &[x, y] : drawn[static_cast<std::size_t>(k)].pts)
                                    off = std::max(off, std::fabs(std::hypot(x - ring.cx, y - ring.cy) - edge));
                                worstOff = std::max(worstOff, off);
                                onEdge = off <= (sampled ? 1.0 : tolerancePixels) + 0.5;
                                if (std::getenv("ARCFIT_VERBOSE") != nullptr && !onEdge) {
                                    std::printf("  off %.2f arcs %d\n", off, arcs);
                                    for (int v = 0; v < poly.anzp; ++v) {
                                        const double x = poly.ps[v].x / c.factor, y = c.height - poly.ps[v].y / c.factor;
                                        std::printf("    %8.2f %8.2f  off %+.2f ang %6.1f %s%s %g\n", x, y,
                                                    std::hypot(x - ring.cx, y - ring.cy) - edge,
                                                    std::atan2(y - ring.cy, x - ring.cx) * 180 / kPi,
                                                    poly.ps[v].delit ? "del " : "", poly.ps[v].writebulge ? "bulge" : "", poly.ps[v].bulge);
                                    }
                                    std::printf("    centre %.2f %.2f\n", ring.cx, ring.cy);
                                }
                            }
                        }
                        inFour += few;
                        inFourOnEdge += few && onEdge;
                        wideCircles += ring.width >= 1.3;
                        wideOnEdge += ring.width >= 1.3 && few && onEdge;
                        if (std::getenv("ARCFIT_VERBOSE") != nullptr && !(few && onEdge)) {
                            std::printf("  miss: r %.1f width %.1f edge %.1f found %d few %d\n", ring.r, ring.width,
                                        edge, found, few);
                            // How the tracing gave the ring: the polylines with a
                            // vertex within a pixel of its band, those of them that
                            // pass through a vertex twice (a pinch), and the corner
                            // points that two of them share (pieces touching
                            // diagonally).
                            int pieces = 0, pinched = 0, shared = 0;
                            std::map<std::pair<double, double>, int> owner;
                            for (int k = 0; k < polys.anzpoly; ++k) {
                                const tpoly &poly = polys.polys[k];
                                bool near = false, twice = false;
                                for (int v = 0; v < poly.anzp && !near; ++v) {
                                    const double x = poly.ps[v].x / c.factor, y = c.height - poly.ps[v].y / c.factor;
                                    near = std::fabs(std::hypot(x - ring.cx, y - ring.cy) - ring.r) <= ring.width / 2 + 1;
                                }
                                if (!near)
                                    continue;
                                ++pieces;
                                if (std::getenv("ARCFIT_PIECES") != nullptr) {
                                    std::printf("    piece %d closed %d:", k, poly.isclosed);
                                    for (int v = 0; v < poly.anzp; ++v)
                                        std::printf(" (%.2f,%.2f)", poly.ps[v].x / c.factor - ring.cx,
                                                    c.height - poly.ps[v].y / c.factor - ring.cy);
                                    std::printf("\n");
                                }
                                std::map<std::pair<double, double>, int> own;
                                for (int v = 0; v < poly.anzp; ++v)
                                    twice |= ++own[{poly.ps[v].x, poly.ps[v].y}] > 1;
                                pinched += twice;
                                for (const auto &[point, count] : own)
                                    shared += ++owner[point] == 2;
                            }
                            std::printf("    traced as %d polylines, %d of them pinched, %d corner points shared\n", pieces,
                                        pinched, shared);
                        }
                    }
                }
                for (int k = 0; k < polys.anzpoly; ++k) {
                    const tpoly &poly = polys.polys[k];
                    bool below = poly.anzp > 0;
                    for (int v = 0; v < poly.anzp && below; ++v)
                        below = c.height - poly.ps[v].y / c.factor > s.strokesTop + 20;
                    if (!below)
                        continue;
                    ++strokePolys;
                    int arcsHere = 0;
                    for (int v = 0; v < poly.anzp; ++v) {
                        arcsHere += !poly.ps[v].delit && poly.ps[v].writebulge;
                    }
                    strokeArcs += arcsHere;
                    if (std::getenv("ARCFIT_STROKES") != nullptr && arcsHere > 0) {
                        std::printf("  stroke poly closed %d n %d arcs %d\n", poly.isclosed, poly.anzp, arcsHere);
                        for (int v = 0; v < poly.anzp; ++v)
                            std::printf("    %8.2f %8.2f %s%s %g\n", poly.ps[v].x / c.factor,
                                        c.height - poly.ps[v].y / c.factor, poly.ps[v].delit ? "del " : "",
                                        poly.ps[v].writebulge ? "bulge" : "", poly.ps[v].bulge);
                    }
                }
            }
        }
        std::printf("%s%s: %d circle edges, %d (%.1f %%) as at most 4 arcs, %d (%.1f %%) of them within %.1f px "
                    "of the drawn edge (worst %.2f px), %d edges of rings the tracing opened; strokes and letters: "
                    "%d polylines, %d arcs; rings 1.3 px wide or more: %d of %d (%.1f %%)\n",
                    sampled ? "--arcs, " : "", midlines ? "midline" : "outline", circles, inFour, 100.0 * inFour / circles, inFourOnEdge,
                    100.0 * inFourOnEdge / circles, (sampled ? 1.0 : tolerancePixels) + 0.5, worstOff, opened, strokePolys,
                    strokeArcs, wideOnEdge, wideCircles, 100.0 * wideOnEdge / std::max(1, wideCircles));
    }
    return 0;
}

// Drawn arcs (--partial-scan): the sheets of --circles-scan with arcs of 90
// to 300 degrees in place of the rings. Each edge of an arc (outline: both,
// midline: the middle) counts when, away from its square ends (the width
// and 3 pixels more), it is covered by at most four arcs of the polylines,
// each within the tolerance and half a pixel of the drawn edge, and no
// straight segment runs along it there.
int PartialArcs(bool sampled, double tolerancePixels, double scanSigma, double threshold) {
    for (bool midlines : {false, true}) {
        int edges = 0, good = 0, wideEdges = 0, wideGood = 0;
        int bandEdges[std::size(kBands)] = {}, bandGood[std::size(kBands)] = {};
        unsigned seed = 101;
        for (const Band &b : kBands) {
            const std::size_t band = static_cast<std::size_t>(&b - kBands);
            for (int rep = 0; rep < 2; ++rep, ++seed) {
                const Sheet s = MakeSheet(seed, b.rmin, b.rmax, b.count, 4, true);
                DibOwner pic = Scanned(s, seed + 1000, scanSigma, threshold);
                PolygonList polys;
                const Converted c = ConvertAndMark(pic.get(), midlines, sampled, tolerancePixels, polys);
                if (!c.ok)
                    return 1;
                // Drawing units to picture pixels (y downward).
                auto pxAt = [&](double x, double y) { return std::pair(x / c.factor, c.height - y / c.factor); };
                auto px = [&](const Tmypoi &v) { return pxAt(v.x, v.y); };
                for (const DrawnRing &ring : s.rings) {
                    std::vector<double> radii = midlines ? std::vector<double>{ring.r}
                                                         : std::vector<double>{ring.r - ring.width / 2, ring.r + ring.width / 2};
                    for (const double e : radii) {
                        if (e <= 0.5)
                            continue;
                        const double margin = (ring.width + 3) / e;
                        const double lo = margin, hi = ring.sweep - margin;
                        if (hi - lo < kPi / 6)
                            continue;
                        ++edges;
                        const bool wide = ring.width >= 2;
                        wideEdges += wide;
                        // Angle from the arc's start, the gap opposite its middle
                        // (a vertex a little before the start has a small
                        // negative angle).
                        auto along = [&](std::pair<double, double> q) {
                            double a = std::atan2(q.second - ring.cy, q.first - ring.cx) - ring.from - ring.sweep / 2;
                            a -= 2 * kPi * std::floor((a + kPi) / (2 * kPi));
                            return a + ring.sweep / 2;
                        };
                        // Near the edge, and nearer to it than to the other edge
                        // of the stroke.
                        const double near = midlines ? 2.5 : std::clamp(ring.width / 2 + 0.25, 1.0, 2.5);
                        auto onEdge = [&](std::pair<double, double> q) {
                            return std::fabs(std::hypot(q.first - ring.cx, q.second - ring.cy) - e) <= near;
                        };
                        int arcs = 0;
                        bool straight = false, off = false;
                        std::vector<std::pair<double, double>> covered;
                        for (int k = 0; k < polys.anzpoly; ++k) {
                            const tpoly &poly = polys.polys[k];
                            std::vector<int> kept;
                            for (int v = 0; v < poly.anzp; ++v)
                                if (!poly.ps[v].delit)
                                    kept.push_back(v);
                            const int segs = poly.isclosed ? static_cast<int>(kept.size()) : static_cast<int>(kept.size()) - 1;
                            for (int j = 0; j < segs; ++j) {
                                const Tmypoi &v = poly.ps[kept[j]], &w = poly.ps[kept[(j + 1) % kept.size()]];
                                const auto a = px(v), z = px(w);
                                if (!onEdge(a) || !onEdge(z))
                                    continue;
                                if (!v.writebulge || v.bulge == 0) {
                                    double a0 = along(a), a1 = along(z);
                                    if (a0 > a1)
                                        std::swap(a0, a1);
                                    // Along the edge between its ends (not across the gap).
                                    straight |= a1 - a0 <= kPi && a1 > lo && a0 < hi;
                                    continue;
                                }
                                // The arc sampled: the angles (from the drawn arc's
                                // start) it covers, and its distance from the edge.
                                arcquality::BulgeCircle bc;
                                if (!arcquality::CircleOfBulge(v, w, v.bulge, bc))
                                    continue;
                                double lowest = INFINITY, highest = -INFINITY, previous = NAN;
                                bool acrossGap = false, arcOff = false;
                                for (int t = 0; t <= 32; ++t) {
                                    const double ang = bc.a0 + bc.sweep * t / 32;
                                    const auto q = pxAt(bc.cx + bc.r * std::cos(ang), bc.cy + bc.r * std::sin(ang));
                                    arcOff |= std::fabs(std::hypot(q.first - ring.cx, q.second - ring.cy) - e) > tolerancePixels + 0.5;
                                    const double at = along(q);
                                    acrossGap |= std::fabs(at - previous) > kPi;
                                    previous = at;
                                    lowest = std::min(lowest, at);
                                    highest = std::max(highest, at);
                                }
                                if (acrossGap || highest <= lo || lowest >= hi)
                                    continue;
                                ++arcs;
                                off |= arcOff;
                                covered.emplace_back(lowest, highest);
                            }
                        }
                        std::sort(covered.begin(), covered.end());
                        double reach = lo;
                        for (const auto &[a0, a1] : covered)
                            if (a0 <= reach + 1e-9)
                                reach = std::max(reach, a1);
                        const bool ok = arcs >= 1 && arcs <= 4 && !straight && !off && reach >= hi;
                        good += ok;
                        wideGood += ok && wide;
                        ++bandEdges[band];
                        bandGood[band] += ok;
                        if (std::getenv("ARCFIT_VERBOSE") != nullptr && !ok)
                            std::printf("  miss: r %.1f width %.1f edge %.1f sweep %.0f: arcs %d straight %d off %d "
                                        "covered to %.0f of %.0f..%.0f deg\n",
                                        ring.r, ring.width, e, ring.sweep * 180 / kPi, arcs, straight, off,
                                        reach * 180 / kPi, lo * 180 / kPi, hi * 180 / kPi);
                        if (std::getenv("ARCFIT_VERBOSE") != nullptr && !ok)
                            for (const auto &[a0, a1] : covered)
                                std::printf("    arc %.1f .. %.1f deg\n", a0 * 180 / kPi, a1 * 180 / kPi);
                        // The vertices near the edge: distance off it and angle
                        // along it, and the bulge written there.
                        if (std::getenv("ARCFIT_PIECES") != nullptr && !ok)
                            for (int k = 0; k < polys.anzpoly; ++k) {
                                const tpoly &poly = polys.polys[k];
                                bool near = false;
                                for (int v = 0; v < poly.anzp && !near; ++v)
                                    near = onEdge(px(poly.ps[v]));
                                if (!near)
                                    continue;
                                std::printf("    piece %d closed %d:", k, poly.isclosed);
                                for (int v = 0; v < poly.anzp; ++v) {
                                    const auto q = px(poly.ps[v]);
                                    if (std::getenv("ARCFIT_ALL") != nullptr)
                                        std::printf(" {%.2f,%.2f}%s", q.first - ring.cx, q.second - ring.cy, poly.ps[v].delit ? "d" : "");
                                    else if (!poly.ps[v].delit && onEdge(q))
                                        std::printf(" %+.2f@%.0f%s", std::hypot(q.first - ring.cx, q.second - ring.cy) - e,
                                                    along(q) * 180 / kPi,
                                                    poly.ps[v].writebulge && poly.ps[v].bulge != 0 ? "(" : "");
                                }
                                std::printf("\n");
                            }
                    }
                }
            }
        }
        std::printf("%s%s: %d arc edges, %d (%.1f %%) as at most 4 arcs within %.1f px of the drawn edge; "
                    "arcs 2 px wide or more: %d of %d (%.1f %%)\n",
                    sampled ? "--arcs, " : "", midlines ? "midline" : "outline", edges, good,
                    100.0 * good / std::max(1, edges), tolerancePixels + 0.5, wideGood, wideEdges,
                    100.0 * wideGood / std::max(1, wideEdges));
        for (std::size_t band = 0; band < std::size(kBands); ++band)
            std::printf("  radius %g to %g: %d of %d (%.1f %%)\n", kBands[band].rmin, kBands[band].rmax, bandGood[band],
                        bandEdges[band], 100.0 * bandGood[band] / std::max(1, bandEdges[band]));
    }
    return 0;
}

} // namespace

// THRESHOLD on the command line: a share of the contrast, or "auto".
double ThresholdArgument(const char *text) { return std::strcmp(text, "auto") == 0 ? -1 : std::atof(text); }

int main(int argc, char **argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--quality") == 0 || std::strcmp(argv[1], "--quality-midline") == 0)) {
        const bool midlines = std::strcmp(argv[1], "--quality-midline") == 0;
        if (argc >= 4 && std::strcmp(argv[2], "--tolerance") == 0)
            return Quality(argc - 4, argv + 4, std::atof(argv[3]), midlines);
        return Quality(argc - 2, argv + 2, 1.0, midlines);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--circles") == 0)
        return Circles(argc >= 3 ? std::atof(argv[2]) : 0.0, false, argc >= 4 ? std::atof(argv[3]) : 1.0);
    if (argc >= 3 && std::strcmp(argv[1], "--sheet") == 0)
        return WriteA0(argv[2]) ? 0 : 1;
    if (argc >= 4 && std::strcmp(argv[1], "--convert") == 0)
        return ConvertChild(argv[2], argv[3], argc >= 5);
    if (argc >= 2 && std::strcmp(argv[1], "--circles-scan") == 0)
        return Circles(0, false, argc >= 4 ? std::atof(argv[3]) : 1.0, argc >= 3 ? std::atof(argv[2]) : 0.1,
                       argc >= 5 ? ThresholdArgument(argv[4]) : 0.5);
    if (argc >= 2 && std::strcmp(argv[1], "--partial-scan") == 0)
        return PartialArcs(false, argc >= 4 ? std::atof(argv[3]) : 1.0, argc >= 3 ? std::atof(argv[2]) : 0.1,
                           argc >= 5 ? ThresholdArgument(argv[4]) : 0.5);
    if (argc >= 2 && std::strcmp(argv[1], "--partial-scan-sampled") == 0)
        return PartialArcs(true, 1.0, argc >= 3 ? std::atof(argv[2]) : 0.1, 0.5);
    if (argc >= 2 && std::strcmp(argv[1], "--circles-scan-sampled") == 0)
        return Circles(0, true, 1.0, argc >= 3 ? std::atof(argv[2]) : 0.1);
    if (argc >= 2 && std::strcmp(argv[1], "--circles-sampled") == 0)
        return Circles(argc >= 3 ? std::atof(argv[2]) : 0.0, true, 1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
