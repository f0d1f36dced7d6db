// The options that make a drawing usable in a CAD program as it comes:
// speck removal, automatic threshold, real units, closed polylines, joined
// midlines, shapes kept through the simplification. Every one is off by
// default, and then the output is what it always was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dxf/DxfUnits.h"
#include "engine/Linograph.h"

struct CleanupOptions {
    std::optional<int> despeckle;     // --despeckle AREA, pixels 0..1000000
    bool thresholdAuto = false;       // --threshold auto
    std::optional<DrawingUnit> units; // --units mm|cm|in
    std::optional<double> dpi;        // --dpi N, 0.1 <= N <= 100000
    bool closed = false;              // --closed
    bool keepShapes = false;          // --keep-shapes
    bool connect = false;             // --connect

    bool any() const {
        return despeckle || thresholdAuto || units || dpi || closed || keepShapes || connect;
    }
};

// The tolerance of a conversion with --outline --keep-shapes when --tolerance
// is not given, in pixels. A step of n pixels along an edge has its corner
// n / sqrt(n^2 + 1) from the chord over it: at 1 every staircase becomes
// chords through its corners, which cuts thin slanted strokes nearly in half;
// at 0.9 only steps of one or two pixels are smoothed over. Measured with
// bench/outline_tolerance.py on the line art and diagrams of the real-picture
// bench: the median overlap with the ink goes from 0.756 at 1 to 0.922 at 0.9
// (potrace 0.875), with 12 % more vertices.
inline constexpr double kKeepShapesTolerancePixels = linograph::kKeptShapesTolerance;

// Reads the option at args[i] when it is one of these (a value may follow as
// the next argument or after "="), advancing i past its value.
// Returns 1 when it was one and is good, 0 when it is not one of these, -1
// with error set when it is one but its value is bad.
int ParseCleanupOption(const std::vector<std::string>& args, std::size_t& i, CleanupOptions& clean,
                       std::string& error);

// Options that cannot go together; empty when they can.
std::string CheckCleanupOptions(const CleanupOptions& clean, bool scaleGiven);

// The lines of --help for these options.
std::string CleanupOptionsUsage();
