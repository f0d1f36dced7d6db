// The program's arguments: the picture and the DXF file, and options
// anywhere among them ("--" ends the options).
//
//     linograph [options] [picture [dxf-file]]
//     linograph [options] --output-dir FOLDER picture...
//
// With a DXF file the program converts without showing a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/CleanupOptions.h"

enum class OutputFormat { Dxf, Svg };

struct CommandLineOptions {
    // "-noconfig": the stored interface language is not read.
    bool noconfig = false;
    // The interface language of this run, when it was read before the window
    // or the conversion starts (a folder run's conversions speak the
    // language of its summary); none: read from options.dat.
    std::optional<int> language;
    // --language de|en, or LINOGRAPH_LANGUAGE: the interface language of
    // this run alone, over the stored one; nothing is stored.
    std::optional<int> runLanguage;
    // --despeckle, --threshold auto, --units, --dpi, --closed, --keep-shapes, --connect.
    CleanupOptions clean;
    // The picture, then the DXF file (more without --output-dir are an error).
    std::vector<std::string> paths;

    std::optional<bool> midlines;        // --midline / --outline
    std::optional<int> threshold;        // --threshold, percent 1..99
    std::optional<double> tolerance;     // --tolerance, pixels 0..100
    std::optional<int> outputScale;      // --output-scale, percent 10..1000
    std::optional<double> scale;         // --scale, drawing units per picture pixel, > 0
    bool arcs = false;                   // --arcs
    std::optional<double> arcTolerance;  // --arc-tolerance, drawing units 0..1000000
    std::optional<int> arcSamples;       // --arc-samples 1..1000
    std::optional<int> lineSamples;      // --line-samples 1..1000
    std::optional<int> maxMegapixels;    // --max-megapixels 1..1000000
    bool arcFit = false;                 // --arc-fit: fitted arcs, in place of --arcs
    std::optional<double> arcFitTolerance; // --arc-fit-tolerance, picture pixels 0.01..100
    // --format svg|dxf: the kind of file written; none: told by the output's
    // name (an SVG file for a name ending in .svg, else DXF).
    std::optional<OutputFormat> format;
    // --output-dir / -O: every path is a picture, converted into this folder.
    std::optional<std::string> outputDir;
    std::optional<int> jobs;             // --jobs / -j, 1..256; default: the processors
    // -platform NAME: the toolkit's platform for the window, chosen on this
    // command line (QT_QPA_PLATFORM is only the environment's).
    std::optional<std::string> platform;
    bool quiet = false;                  // --quiet: no progress line on a terminal
    bool help = false;
    bool version = false;

    bool Converts() const { return !outputDir && paths.size() >= 2; }
    // Whether the file named output is written as SVG: --format says so, or
    // without it the name ends in .svg.
    bool WritesSvg(const std::string& output) const;
    // Many pictures into a folder.
    bool ConvertsMany() const { return outputDir.has_value(); }
};

struct CommandLineParse {
    CommandLineOptions options;
    std::string error; // one line; empty when the arguments are good
};

// args without the program name. Numbers are read locale-free.
CommandLineParse ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string CommandLineUsage();
