#include "app/CommandLine.h"

#include <charconv>
#include <cmath>

#include "engine/SvgWriter.h"

namespace {

struct NumberOption {
    const char* name;
    double min, max;
    bool integral;
};

// Whole text must be a number; from_chars ignores the locale. A decimal
// number may have an exponent (1e-3, 2.5E+2), as in every usual spelling.
bool ParseNumber(const std::string& text, bool integral, double& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    if (integral) {
        long long n = 0;
        auto [ptr, ec] = std::from_chars(first, last, n);
        if (ec != std::errc() || ptr != last || first == last) return false;
        value = static_cast<double>(n);
        return true;
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
    if (ec != std::errc() || ptr != last || first == last || !std::isfinite(d)) return false;
    value = d;
    return true;
}

// Plain digits (1000000, 0.01): a bound is printed as it may be typed.
std::string FormatLimit(double v) {
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

} // namespace

bool CommandLineOptions::WritesSvg(const std::string& output) const {
    return format ? *format == OutputFormat::Svg : linograph::HasSvgEnding(output);
}

CommandLineParse ParseCommandLine(const std::vector<std::string>& args) {
    CommandLineParse result;
    CommandLineOptions& o = result.options;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Options may stand before, between or after the paths, as GNU tools
        // allow; "--" ends them, and "-" alone is a path (standard input or output).
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            o.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-noconfig") {
            o.noconfig = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--version") {
            o.version = true;
            continue;
        }
        if (arg == "--midline") {
            o.midlines = true;
            continue;
        }
        if (arg == "--outline") {
            o.midlines = false;
            continue;
        }
        if (arg == "--arcs") {
            o.arcs = true;
            continue;
        }
        if (arg == "--arc-fit") {
            o.arcFit = true;
            continue;
        }

        std::string name = arg;
        std::optional<std::string> value;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // The short forms of the options for many pictures.
        if (name == "-O") name = "--output-dir";
        if (name == "-j") name = "--jobs";
        if (name.size() > 2 && (name.rfind("-O", 0) == 0 || name.rfind("-j", 0) == 0) && name[1] != '-') {
            value = name.substr(2); // -Odir, -j4
            name = name[1] == 'O' ? "--output-dir" : "--jobs";
        }
        // The value after "=" or in the next argument.
        auto takeValue = [&](const char* what) {
            if (!value && i + 1 < args.size()) value = args[++i];
            if (!value) result.error = name + " needs " + what;
            return value.has_value();
        };
        if (name == "--output-dir") {
            if (!takeValue("a folder")) return result;
            if (value->empty()) {
                result.error = name + " needs a folder";
                return result;
            }
            o.outputDir = *value;
            continue;
        }
        if (name == "--format") {
            if (!takeValue("svg or dxf")) return result;
            std::string lower = *value;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (lower != "svg" && lower != "dxf") {
                result.error = "--format: svg or dxf is needed, not \"" + *value + "\"";
                return result;
            }
            o.format = lower == "svg" ? OutputFormat::Svg : OutputFormat::Dxf;
            continue;
        }
        if (name == "--scale") {
            if (!takeValue("a value")) return result;
            double units = 0;
            if (!ParseNumber(*value, false, units) || !(units > 0)) {
                result.error = "--scale: a positive number of drawing units per pixel is needed, not \"" + *value + "\"";
                return result;
            }
            o.scale = units;
            continue;
        }
        if (const int cleanup = ParseCleanupOption(args, i, o.clean, result.error); cleanup != 0) {
            if (cleanup < 0) return result;
            continue;
        }
        static const NumberOption numberOptions[] = {
            {"--threshold", 1, 99, true},        {"--tolerance", 0, 100, false},
            {"--output-scale", 10, 1000, true},  {"--arc-tolerance", 0, 1000000, false},
            {"--arc-samples", 1, 1000, true},    {"--line-samples", 1, 1000, true},
            {"--max-megapixels", 1, 1000000, true},
            {"--arc-fit-tolerance", 0.01, 100, false},
            {"--jobs", 1, 256, true},
        };
        const NumberOption* option = nullptr;
        for (const NumberOption& candidate : numberOptions)
            if (name == candidate.name) option = &candidate;
        if (option == nullptr) {
            result.error = "unknown option " + arg;
            return result;
        }
        if (!takeValue("a value")) return result;
        double number = 0;
        if (!ParseNumber(*value, option->integral, number) || number < option->min || number > option->max) {
            result.error = name + ": " + (option->integral ? "a whole number" : "a number") + " from " +
                           FormatLimit(option->min) + " to " + FormatLimit(option->max) + " is needed, not \"" +
                           *value + "\"";
            return result;
        }
        if (name == "--threshold") o.threshold = static_cast<int>(number);
        else if (name == "--tolerance") o.tolerance = number;
        else if (name == "--output-scale") o.outputScale = static_cast<int>(number);
        else if (name == "--arc-tolerance") o.arcTolerance = number;
        else if (name == "--arc-samples") o.arcSamples = static_cast<int>(number);
        else if (name == "--line-samples") o.lineSamples = static_cast<int>(number);
        else if (name == "--max-megapixels") o.maxMegapixels = static_cast<int>(number);
        else if (name == "--arc-fit-tolerance") o.arcFitTolerance = number;
        else if (name == "--jobs") o.jobs = static_cast<int>(number);
    }
    result.error = CheckCleanupOptions(o.clean, o.scale.has_value());
    return result;
}

std::string CommandLineUsage() {
    return "Usage: linograph [options] [picture [dxf-file]]\n"
           "       linograph [options] --output-dir FOLDER picture...\n"
           "\n"
           "Without arguments the window opens; with a picture the window opens with it;\n"
           "with a picture and a DXF file the picture is converted without a window.\n"
           "With --output-dir every picture is converted to FOLDER/<name>.dxf.\n"
           "An output name ending in .svg gives an SVG picture of the lines instead.\n"
           "A picture named - is read from standard input, a DXF file named - is\n"
           "written to standard output. Options may stand anywhere; -- ends them.\n"
           "\n"
           "Options:\n"
           "  --midline               recognise the midlines of the strokes (default)\n"
           "  --outline               recognise the outlines of the black areas\n"
           "  --threshold PERCENT     black/white threshold, 1..99 (default 50)\n"
           "  --tolerance PIXELS      allowed deviation of the simplification, 0..100 (default 1)\n"
           "  --output-scale PERCENT  enlarge or reduce the output, 10..1000 (default 100)\n"
           "  --scale UNITS           drawing units per picture pixel, as a scale marked on the\n"
           "                          picture gives (default: the picture is 10 units wide)\n" +
           std::string(CleanupOptionsUsage()) +
           "  --arcs                  write runs on circular arcs as arc bulges\n"
           "  --arc-tolerance UNITS   largest distance between line and arc, 0..1000000 (default 0.1)\n"
           "  --arc-samples N         places tested on an arc, 1..1000 (default 100)\n"
           "  --line-samples N        places tested on a line, 1..1000 (default 100)\n"
           "  --max-megapixels N      refuse pictures of more pixels, 1..1000000 (default 1000)\n"
           "  --arc-fit               write arcs and circles fitted to the lines, held within\n"
           "                          --arc-fit-tolerance of every point (in place of --arcs)\n"
           "  --arc-fit-tolerance PIXELS  largest distance between line and fitted arc, in\n"
           "                          picture pixels, 0.01..100 (default 1)\n"
           "  --format svg|dxf        write an SVG picture or a DXF file, whatever the output's\n"
           "                          name (default: SVG for a name ending in .svg, else DXF)\n"
           "  -O, --output-dir FOLDER  convert every picture named to FOLDER/<name>.dxf\n"
           "                          (<name>.svg with --format svg)\n"
           "  -j, --jobs N            convert up to N pictures at once, 1..256\n"
           "                          (default: the number of processors)\n"
           "  -noconfig               do not read the stored interface language\n"
           "  --help                  this text\n"
           "  --version               the program's version\n"
           "\n"
           "Exit status: 0 when the DXF (or SVG) file was written, 1 when the picture could\n"
           "not be read or the file not written, 2 for a bad option. With --output-dir: 0\n"
           "when every file was written, 1 when one was not, 2 for a bad option or folder.\n";
}
