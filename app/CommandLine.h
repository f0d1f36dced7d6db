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

#include "engine/OptionTable.h"
#include "engine/OutputFormats.h"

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
    // The picture, then the DXF file (more without --output-dir are an error).
    std::vector<std::string> paths;
    // The options of the conversion given (engine/OptionTable.h): a number,
    // 1 for a switch, the index of a choice (--midline 0, --outline 1).
    linograph::OptionValues values;
    // --format NAME (engine/OutputFormats.h): the kind of file written;
    // none: told by the output's name (its ending, else DXF).
    const linograph::OutputFormat* format = nullptr;
    // --output-dir / -O: every path is a picture, converted into this folder.
    std::optional<std::string> outputDir;
    std::optional<int> jobs;             // --jobs / -j, 1..256; default: the processors
    // -platform NAME: the toolkit's platform for the window, chosen on this
    // command line (QT_QPA_PLATFORM is only the environment's).
    std::optional<std::string> platform;
    bool quiet = false;                  // --quiet: no progress line on a terminal
    bool help = false;
    bool version = false;

    std::optional<double> Given(linograph::Option id) const { return values[id]; }
    bool Has(linograph::Option id) const { return values.Has(id); }
    bool On(linograph::Option id) const { return values.On(id); }
    bool Converts() const { return !outputDir && paths.size() >= 2; }
    // The kind of file the file named output is written as: --format's, or
    // without it the one its name's ending asks for, else DXF.
    const linograph::OutputFormat& FormatFor(const std::string& output) const;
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
