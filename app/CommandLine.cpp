#include "app/CommandLine.h"

#include <charconv>
#include <cmath>

#include "app/BatchLanguage.h"
#include "app/LanguageChoice.h"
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
        if (arg == "--quiet") {
            o.quiet = true;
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
        // The value after "=" or in the next argument; missing: the error without one.
        auto takeValue = [&](const char* missing) {
            if (!value && i + 1 < args.size()) value = args[++i];
            if (!value) result.error = Translated(missing, {name});
            return value.has_value();
        };
        if (name == "--output-dir") {
            if (!takeValue("%1 braucht einen Ordner")) return result;
            if (value->empty()) {
                result.error = Translated("%1 braucht einen Ordner", {name});
                return result;
            }
            o.outputDir = *value;
            continue;
        }
        // The toolkit's own option, read by Qt from the same arguments; said
        // here so that the window may open on the platform a harness chose.
        if (name == "-platform" || name == "--platform") {
            if (!takeValue("%1 braucht einen Wert")) return result;
            o.platform = *value;
            continue;
        }
        if (name == "--format") {
            if (!takeValue("%1 braucht svg oder dxf")) return result;
            std::string lower = *value;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (lower != "svg" && lower != "dxf") {
                result.error = Translated("--format: nötig ist svg oder dxf, nicht \"%1\"", {*value});
                return result;
            }
            o.format = lower == "svg" ? OutputFormat::Svg : OutputFormat::Dxf;
            continue;
        }
        if (name == "--language") {
            if (!takeValue("%1 braucht de oder en")) return result;
            o.runLanguage = LanguageNamed(*value);
            if (!o.runLanguage) {
                result.error = Translated("%1: nötig ist de oder en, nicht \"%2\"", {name, *value});
                return result;
            }
            continue;
        }
        if (name == "--scale") {
            if (!takeValue("%1 braucht einen Wert")) return result;
            double units = 0;
            if (!ParseNumber(*value, false, units) || !(units > 0)) {
                result.error = Translated(
                    "--scale: nötig ist eine positive Zahl von Zeichnungseinheiten pro Pixel, nicht \"%1\"", {*value});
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
            result.error = Translated("unbekannte Option %1", {arg});
            return result;
        }
        if (!takeValue("%1 braucht einen Wert")) return result;
        double number = 0;
        if (!ParseNumber(*value, option->integral, number) || number < option->min || number > option->max) {
            result.error = Translated(option->integral ? "%1: nötig ist eine ganze Zahl von %2 bis %3, nicht \"%4\""
                                                       : "%1: nötig ist eine Zahl von %2 bis %3, nicht \"%4\"",
                                      {name, FormatLimit(option->min), FormatLimit(option->max), *value});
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
    // Three names or more are what `linograph *` gives: without -O the
    // second would be overwritten and the rest passed over.
    if (result.error.empty() && !o.outputDir && o.paths.size() > 2)
        result.error = Translated("%1 Namen: eine Umwandlung nimmt ein Bild und eine Ausgabedatei; viele Bilder "
                                  "wandelt -O ORDNER um, z. B. linograph -O . *.png",
                                  {std::to_string(o.paths.size())});
    // A conversion of outlines with --keep-shapes simplifies closer to the ink
    // unless --tolerance says otherwise; the window's tolerance edit stays the user's.
    if (o.clean.keepShapes && o.midlines == false && !o.tolerance && (o.Converts() || o.ConvertsMany()))
        o.tolerance = kKeepShapesTolerancePixels;
    return result;
}

std::string CommandLineUsage() {
    static const UsageOption options[] = {
        {"--midline", "", "die Mittellinien der Striche erkennen (Vorgabe)"},
        {"--outline", "", "die Außenlinien der schwarzen Flächen erkennen"},
        {"--threshold", "PROZENT", "Schwarz/Weiß-Schwellwert, 1..99 (Vorgabe 50)"},
        {"--tolerance", "PIXEL",
         "zulässige Abweichung beim Vereinfachen, 0..100 (Vorgabe 1;\n0.9 für eine Umwandlung mit --outline --keep-shapes)"},
        {"--output-scale", "PROZENT", "Ausgabe vergrößern oder verkleinern, 10..1000 (Vorgabe 100)"},
        {"--scale", "EINHEITEN",
         "Zeichnungseinheiten pro Bildpixel, wie sie ein im Bild\neingezeichneter Maßstab ergibt (Vorgabe: das "
         "Bild ist\n10 Einheiten breit)"},
    };
    static const UsageOption arcOptions[] = {
        {"--arcs", "", "Folgen auf Kreisbögen als Bögen (Bulges) schreiben"},
        {"--arc-tolerance", "EINHEITEN", "größter Abstand zwischen Linie und Bogen, 0..1000000\n(Vorgabe 0.1)"},
        {"--arc-samples N", "", "getestete Stellen auf einem Bogen, 1..1000 (Vorgabe 100)"},
        {"--line-samples N", "", "getestete Stellen auf einer Linie, 1..1000 (Vorgabe 100)"},
        {"--max-megapixels N", "", "Bilder mit mehr Pixeln ablehnen, 1..1000000 (Vorgabe 1000)"},
        {"--arc-fit", "",
         "an die Linien eingepasste Bögen und Kreise schreiben,\ninnerhalb --arc-fit-tolerance jedes Punktes "
         "(statt --arcs)"},
        {"--arc-fit-tolerance", "PIXEL",
         "größter Abstand zwischen Linie und eingepasstem\nBogen, in Bildpixeln, 0.01..100 (Vorgabe 1)"},
        {"--format svg|dxf", "",
         "ein SVG-Bild oder eine DXF-Datei schreiben, wie auch\nimmer die Ausgabe heißt (Vorgabe: SVG für einen Namen\nauf .svg, sonst DXF)"},
        {"-O, --output-dir", "ORDNER",
         "jedes genannte Bild nach ORDNER/<Name>.dxf umwandeln\n(<Name>.svg mit --format svg)"},
        {"-j, --jobs N", "", "bis zu N Bilder gleichzeitig umwandeln, 1..256\n(Vorgabe: die Zahl der Prozessoren)"},
        {"-noconfig", "", "die gespeicherte Sprache der Oberfläche nicht lesen"},
        {"--language de|en", "",
         "Sprache dieses Aufrufs, vor der gespeicherten (auch\nLINOGRAPH_LANGUAGE); ohne sie: die gespeicherte, sonst\ndie der Locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)"},
        {"--quiet", "", "keine Fortschrittszeile auf dem Terminal"},
        {"--help", "", "dieser Text"},
        {"--version", "", "die Version des Programms"},
    };
    std::string text =
        Translated("Aufruf: linograph [Optionen] [Bild [DXF-Datei]]\n"
                   "        linograph [Optionen] --output-dir ORDNER Bild...") +
        "\n\n" +
        Translated("Ohne Argumente öffnet sich das Fenster, mit einem Bild das Fenster mit dem Bild;\n"
                   "mit einem Bild und einer DXF-Datei wird das Bild ohne Fenster umgewandelt.\n"
                   "Mit --output-dir wird jedes Bild nach ORDNER/<Name>.dxf umgewandelt.\n"
                   "Ein Ausgabename auf .svg ergibt statt dessen ein SVG-Bild der Linien; ein Name\n"
                   "auf die Endung eines anderen Formats (.pdf, .png, .dwg...) wird abgelehnt,\n"
                   "ebenso eine Ausgabe, die ein Bild ist.\n"
                   "Ein Bild namens - wird von der Standardeingabe gelesen, eine DXF-Datei\n"
                   "namens - auf die Standardausgabe geschrieben. Optionen dürfen überall\n"
                   "stehen; -- beendet sie.") +
        "\n\n" + Translated("Optionen:") + "\n";
    for (const UsageOption& option : options) text += UsageLines(option);
    text += CleanupOptionsUsage();
    for (const UsageOption& option : arcOptions) text += UsageLines(option);
    text += "\n" +
            Translated("Exit-Status: 0, wenn die DXF- (oder SVG-)Datei geschrieben wurde, 1, wenn das\n"
                       "Bild nicht gelesen oder die Datei nicht geschrieben werden konnte, 2 bei einer\n"
                       "falschen Option, einer abgelehnten Ausgabe (siehe oben) oder ohne Anzeige für\n"
                       "das Fenster. Mit --output-dir: 0, wenn jede Datei geschrieben wurde, 1, wenn\n"
                       "eine nicht geschrieben wurde, 2 bei einer falschen Option oder einem\n"
                       "unbrauchbaren Ordner.") +
            "\n";
    return text;
}
