/*
 * Reads the cleanup options from the command line, checks how they combine, and builds their lines
 * of --help. A caller's loop hands each argument index to ParseCleanupOption, which fills one
 * CleanupOptions and moves the index past any value it took; it returns 1 for its own option, 0
 * for any other and -1 with a message for a bad value. CheckCleanupOptions then judges the
 * finished set, and every message is German looked up through Translated.
 */
#include "app/CleanupOptions.h"

#include <charconv>
#include <cmath>

#include "app/BatchLanguage.h"

namespace {

// The whole text must be an integer: a leading '+' is skipped by hand, and "+" alone or an empty
// text fails through first == last; "12px" fails because ptr stops before last.
bool ParseWhole(const std::string& text, long long& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && first != last;
}

// As ParseWhole, but for a decimal with an optional exponent; infinity and NaN are refused, so the
// range checks below see finite numbers only.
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
    // These three switches are matched only as typed whole: "--closed=1" falls through to the name
    // check below and returns 0.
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
    // i moves to next only once the option is taken, so for a threshold other than "auto" it stays
    // put and the plain threshold option reads the same argument and its value again.
    std::size_t next = i;
    if (!value) {
        if (i + 1 >= args.size()) {
            if (threshold) return 0; // the number option reports it
            error = Translated("%1 braucht einen Wert", {name});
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
    // i passes the value before the value is checked, so it has moved on a -1 return as well.
    i = next;
    if (name == "--despeckle") {
        long long area = 0;
        // Read as long long and bounded to 0..1000000 before the cast, so the int never overflows;
        // a number too big for long long fails in from_chars.
        if (!ParseWhole(*value, area) || area < 0 || area > 1000000) {
            error = Translated("--despeckle: nötig ist eine ganze Zahl von Pixeln von 0 bis 1000000, nicht \"%1\"",
                               {*value});
            return -1;
        }
        clean.despeckle = static_cast<int>(area);
        return 1;
    }
    if (name == "--units") {
        clean.units = ParseDrawingUnit(*value);
        if (!clean.units) {
            error = Translated("--units: nötig ist mm, cm oder in, nicht \"%1\"", {*value});
            return -1;
        }
        return 1;
    }
    double dpi = 0;
    // The bounds are inclusive; written as !(dpi >= min), so a NaN would also fail the test.
    if (!ParseDecimal(*value, dpi) || !(dpi >= kMinDotsPerInch) || dpi > kMaxDotsPerInch) {
        error = Translated("--dpi: nötig ist eine Auflösung von 0.1 bis 100000 Punkten pro Zoll, nicht \"%1\"",
                           {*value});
        return -1;
    }
    clean.dpi = dpi;
    return 1;
}

// Only the first conflict found is reported; scaleGiven tells whether --scale was among the other
// options.
std::string CheckCleanupOptions(const CleanupOptions& clean, bool scaleGiven) {
    if (clean.units && scaleGiven)
        return Translated("--units und --scale passen nicht zusammen: --units nimmt den Maßstab aus der Auflösung "
                          "des Bildes");
    if (clean.dpi && !clean.units) return Translated("--dpi braucht --units (mm, cm oder in)");
    return std::string();
}

std::string CleanupOptionsUsage() {
    // Built once; each row's German value name and text are translated by UsageLines on every
    // call.
    static const UsageOption options[] = {
        {"--threshold auto", "", "den Schwellwert aus den Grauwerten des Bildes wählen (Otsu)"},
        {"--despeckle", "FLÄCHE",
         "vor dem Erkennen Tintenflecken entfernen und Löcher im\nPapier füllen, die kleiner als FLÄCHE Pixel sind"},
        {"--units mm|cm|in", "",
         "Koordinaten in echten Einheiten aus der Auflösung des\nBildes; die DXF-Datei nennt die Einheit ($INSUNITS)"},
        {"--dpi N", "",
         "die Auflösung des Bildes in Punkten pro Zoll, für --units\n0.1..100000 (Vorgabe: wie in der Bilddatei "
         "gespeichert)"},
        {"--closed", "",
         "geschlossene Polylinien mit dem Geschlossen-Kennzeichen\nschreiben, ohne den ersten Punkt zu wiederholen "
         "(auch\nMittellinien-Ringe)"},
        {"--keep-shapes", "",
         "Außenlinien: eine geschlossene Außenlinie, die das\nVereinfachen zusammenfallen oder sich selbst kreuzen\n"
         "ließe, behält mehr Punkte; die Toleranz einer Umwandlung\nist dann 0.9, näher an der Tinte"},
        {"--connect", "",
         "Mittellinien: Enden nahe einem anderen Stück werden auf\ndieses gezogen und mit ihm verbunden, fast\n"
         "geschlossene Ringe werden geschlossen"},
    };
    std::string text;
    for (const UsageOption& option : options) text += UsageLines(option);
    return text;
}
