#include "app/CleanupOptions.h"

#include <charconv>
#include <cmath>

namespace {

bool ParseWhole(const std::string& text, long long& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && first != last;
}

bool ParseDecimal(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    return ec == std::errc() && ptr == last && first != last && std::isfinite(value);
}

} // namespace

int ParseCleanupOption(const std::vector<std::string>& args, std::size_t& i, CleanupOptions& clean,
                       std::string& error) {
    const std::string& arg = args[i];
    if (arg == "--closed") {
        clean.closed = true;
        return 1;
    }
    if (arg == "--keep-shapes") {
        clean.keepShapes = true;
        return 1;
    }
    if (arg == "--connect") {
        clean.connect = true;
        return 1;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (auto eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
    }
    const bool threshold = name == "--threshold";
    if (name != "--despeckle" && name != "--units" && name != "--dpi" && !threshold) return 0;
    std::size_t next = i;
    if (!value) {
        if (i + 1 >= args.size()) {
            if (threshold) return 0; // the number option reports it
            error = name + " needs a value";
            return -1;
        }
        value = args[i + 1];
        next = i + 1;
    }
    if (threshold) {
        // Only "auto" is ours; a number is the plain threshold option.
        if (*value != "auto") return 0;
        clean.thresholdAuto = true;
        i = next;
        return 1;
    }
    i = next;
    if (name == "--despeckle") {
        long long area = 0;
        if (!ParseWhole(*value, area) || area < 0 || area > 1000000) {
            error = "--despeckle: a whole number of pixels from 0 to 1000000 is needed, not \"" + *value + "\"";
            return -1;
        }
        clean.despeckle = static_cast<int>(area);
        return 1;
    }
    if (name == "--units") {
        clean.units = ParseDrawingUnit(*value);
        if (!clean.units) {
            error = "--units: mm, cm or in is needed, not \"" + *value + "\"";
            return -1;
        }
        return 1;
    }
    double dpi = 0;
    if (!ParseDecimal(*value, dpi) || !(dpi >= kMinDotsPerInch) || dpi > kMaxDotsPerInch) {
        error = "--dpi: a resolution from 0.1 to 100000 dots per inch is needed, not \"" + *value + "\"";
        return -1;
    }
    clean.dpi = dpi;
    return 1;
}

std::string CheckCleanupOptions(const CleanupOptions& clean, bool scaleGiven) {
    if (clean.units && scaleGiven)
        return "--units and --scale cannot go together: --units takes the scale from the picture's resolution";
    if (clean.dpi && !clean.units) return "--dpi needs --units (mm, cm or in)";
    return std::string();
}

const char* CleanupOptionsUsage() {
    return "  --threshold auto        choose the threshold from the picture's grey values (Otsu)\n"
           "  --despeckle AREA        remove ink specks and fill paper holes of fewer than AREA\n"
           "                          pixels before recognising\n"
           "  --units mm|cm|in        coordinates in real units from the picture's resolution;\n"
           "                          the DXF file says which unit ($INSUNITS)\n"
           "  --dpi N                 the picture's resolution in dots per inch, for --units\n"
           "                          0.1..100000 (default: as stored in the picture file)\n"
           "  --closed                write closed polylines with the closed flag, without\n"
           "                          repeating the first vertex (midline rings too)\n"
           "  --keep-shapes           outline mode: a closed outline that the simplification\n"
           "                          would collapse or make cross itself keeps more vertices;\n"
           "                          a conversion's tolerance defaults to 0.9, nearer the ink\n"
           "  --connect               midline mode: piece ends near another piece are moved\n"
           "                          onto it and joined, nearly closed rings are closed\n";
}
