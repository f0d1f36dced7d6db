/*
 * Holds the output formats, DXF first and then SVG, and finds one by its --format word or by a
 * file name's ending, comparing ASCII letters without regard to case. A name whose ending matches
 * no row falls back to the first row. DialogFilter builds a save dialog's filter text from a row's
 * words and endings.
 */
#include "engine/OutputFormats.h"

#include <array>

#include "engine/SvgWriter.h"

namespace linograph {

namespace {

// Only A–Z are folded to lower case; any other byte, such as part of a UTF-8 letter, must match
// exactly.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The name's ending after its last point, within its last path part; empty
// for none.
std::string_view EndingOf(std::string_view fileName) {
    // Only '/' separates path parts: "out.v1/plan" gives the part "plan", which has no point, so
    // the ending is empty rather than "v1/plan".
    const std::size_t slash = fileName.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // "plan.DXF" gives "DXF"; a name ending in a point gives an empty ending, treated like none.
    return dot == std::string_view::npos ? std::string_view() : base.substr(dot + 1);
}

constexpr std::string_view kDxfEndings[] = {"dxf"};
constexpr std::string_view kSvgEndings[] = {"svg"};

// Overloads need a cast to be taken by address.
using FileWriter = WriteResult (*)(const Drawing &, const std::string &);
using StreamWriter = WriteResult (*)(const Drawing &, std::ostream &);

// Row order matters: front() is the default, and both lookups return the first row that matches.
const std::array<OutputFormat, 2> kFormats = {{
    {"dxf", "DXF", kDxfEndings, "image/vnd.dxf", "DXF-Dateien",
     "an ASCII DXF file, the program's file for the same options", static_cast<FileWriter>(&WriteDxf),
     static_cast<StreamWriter>(&WriteDxf), &DxfText},
    {"svg", "SVG", kSvgEndings, "image/svg+xml", "SVG-Dateien",
     "an SVG picture: the same polylines and arcs, outlines filled, midlines stroked one picture pixel wide, "
     "sized in the drawing's unit (pixels without one)",
     static_cast<FileWriter>(&WriteSvg), static_cast<StreamWriter>(&WriteSvg), &SvgText},
}};

} // namespace

std::span<const OutputFormat> OutputFormats() { return kFormats; }

const OutputFormat &DefaultOutputFormat() { return kFormats.front(); }

const OutputFormat *OutputFormatNamed(std::string_view name) {
    for (const OutputFormat &format : kFormats)
        if (SameLetters(format.name, name))
            return &format;
    return nullptr;
}

const OutputFormat *OutputFormatOfEnding(std::string_view fileName) {
    const std::string_view ending = EndingOf(fileName);
    if (ending.empty())
        return nullptr;
    for (const OutputFormat &format : kFormats)
        for (std::string_view known : format.endings)
            if (SameLetters(known, ending))
                return &format;
    return nullptr;
}

const OutputFormat &OutputFormatForName(std::string_view fileName) {
    const OutputFormat *format = OutputFormatOfEnding(fileName);
    return format != nullptr ? *format : DefaultOutputFormat();
}

std::string DialogFilter(const OutputFormat &format) {
    std::string filter(format.dialogWords);
    filter += " (";
    // Endings are joined by spaces: {"dxf"} gives "DXF-Dateien (*.dxf)".
    for (std::size_t i = 0; i < format.endings.size(); ++i) {
        if (i > 0)
            filter += ' ';
        filter += "*.";
        filter += format.endings[i];
    }
    filter += ')';
    return filter;
}

} // namespace linograph
