// The kinds of file a drawing is written as, each once: its name, the file
// name endings that ask for it, its writers, and what a save dialog shows
// for it. The command line's --format and its choice by the output's name,
// the check of an output name, the window's save dialog and the Python
// module's write_* methods all take the formats from this table; a new
// format is a row here and its writer (docs/development.md tells the steps).
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "engine/Linograph.h"

namespace linograph {

struct OutputFormat {
    // Lower case: the word of --format and of Python's write_<name>.
    std::string_view name;
    // Upper case, as messages name the kind of file ("DXF", "SVG").
    std::string_view title;
    // The file name endings that ask for this format, lower case without
    // the point, compared in any case; the first is the one given to a name
    // the program makes (a folder run's outputs, the save dialog's default).
    std::span<const std::string_view> endings;
    // The media type, for a caller that hands the file on.
    std::string_view mediaType;
    // The save dialog's words for these files; the filter adds the endings:
    // "DXF-Dateien (*.dxf)".
    std::string_view dialogWords;
    // What write_<name> says it writes, in English (Python's help).
    std::string_view description;
    // The writers: a file (through a temporary file renamed when complete,
    // "-" standard output), a stream, a string.
    WriteResult (*writeFile)(const Drawing &drawing, const std::string &path);
    WriteResult (*writeStream)(const Drawing &drawing, std::ostream &out);
    std::string (*text)(const Drawing &drawing);
};

// Every format, DXF first: the program's file, written when nothing asks
// for another.
std::span<const OutputFormat> OutputFormats();
const OutputFormat &DefaultOutputFormat();

// The format of a --format word, in any case; nullptr for none.
const OutputFormat *OutputFormatNamed(std::string_view name);
// The format a file name asks for by its ending, in any case (".svg",
// ".DXF"); nullptr for a name whose ending is none of the table's.
const OutputFormat *OutputFormatOfEnding(std::string_view fileName);
// The format a file is written as when only its name tells: the one its
// ending asks for, else the default.
const OutputFormat &OutputFormatForName(std::string_view fileName);

// The save dialog's filter of a format: its words and its endings,
// "DXF-Dateien (*.dxf)".
std::string DialogFilter(const OutputFormat &format);

} // namespace linograph
