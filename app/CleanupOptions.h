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
