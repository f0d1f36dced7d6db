#include "app/CommandLine.h"

#include <charconv>
#include <cmath>

#include "app/BatchLanguage.h"
#include "app/LanguageChoice.h"
#include "engine/OutputFormats.h"

namespace {

using linograph::Option;
using linograph::OptionKind;
using linograph::OptionRow;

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

// The plain error of a number out of range or not one.
std::string NumberError(const std::string& name, bool integral, double min, double max, const std::string& value) {
    return Translated(integral ? "%1: nötig ist eine ganze Zahl von %2 bis %3, nicht \"%4\""
                               : "%1: nötig ist eine Zahl von %2 bis %3, nicht \"%4\"",
                      {name, linograph::FormattedBound(min), linograph::FormattedBound(max), value});
}

// The value of a conversion option, as its row says; the error when it is bad.
std::string ReadConversionValue(const OptionRow& row, const std::string& name, const std::string& text,
                                linograph::OptionValues& values) {
    // A switch typed as a word of this option ("--threshold auto").
    for (const OptionRow& other : linograph::OptionRows())
        if (other.word != nullptr && name == other.command && text == other.word) {
            values[other.id] = 1;
            return std::string();
        }
    double value = 0;
    bool good = false;
    if (row.kind == OptionKind::Choice) {
        for (std::size_t i = 0; i < row.choices.size() && !good; ++i)
            if (text == row.choices[i].name) {
                value = static_cast<double>(i);
                good = true;
            }
    } else {
        const bool integral = row.kind == OptionKind::Integer;
        good = ParseNumber(text, integral, value) && linograph::InRange(row, value);
        if (!good && row.error == nullptr) return NumberError(name, integral, row.min, row.max, text);
    }
    if (!good) return Translated(row.error, {text});
    values[row.id] = value;
    return std::string();
}

// The options of the run itself, not of a conversion: the command line's own.
struct RunOption {
    const char* name;
    const char* alias;   // a second spelling (-O, -j, -h); nullptr: none
    const char* missing; // the error without a value, %1 the option; nullptr: a switch
    // Takes the value (a switch: the empty one); the error when it is bad.
    std::string (*take)(CommandLineOptions& o, const std::string& name, const std::string& value);
    // --help: the option as shown, the German name of its value, what it does.
    UsageOption usage;
};

const RunOption kRunOptions[] = {
    {"--format", nullptr, "%1 braucht svg oder dxf",
     [](CommandLineOptions& o, const std::string&, const std::string& value) {
         o.format = linograph::OutputFormatNamed(value);
         if (o.format == nullptr)
             return Translated("--format: nötig ist svg oder dxf, nicht \"%1\"", {value});
         return std::string();
     },
     {"--format svg|dxf", "",
      "ein SVG-Bild oder eine DXF-Datei schreiben, wie auch\nimmer die Ausgabe heißt (Vorgabe: SVG für einen "
      "Namen\nauf .svg, sonst DXF)"}},
    {"--output-dir", "-O", "%1 braucht einen Ordner",
     [](CommandLineOptions& o, const std::string& name, const std::string& value) {
         if (value.empty()) return Translated("%1 braucht einen Ordner", {name});
         o.outputDir = value;
         return std::string();
     },
     {"-O, --output-dir", "ORDNER", "jedes genannte Bild nach ORDNER/<Name>.dxf umwandeln\n(<Name>.svg mit --format svg)"}},
    {"--jobs", "-j", "%1 braucht einen Wert",
     [](CommandLineOptions& o, const std::string& name, const std::string& value) {
         double jobs = 0;
         if (!ParseNumber(value, true, jobs) || jobs < 1 || jobs > 256) return NumberError(name, true, 1, 256, value);
         o.jobs = static_cast<int>(jobs);
         return std::string();
     },
     {"-j, --jobs N", "", "bis zu N Bilder gleichzeitig umwandeln, 1..256\n(Vorgabe: die Zahl der Prozessoren)"}},
    {"-noconfig", nullptr, nullptr,
     [](CommandLineOptions& o, const std::string&, const std::string&) {
         o.noconfig = true;
         return std::string();
     },
     {"-noconfig", "", "die gespeicherte Sprache der Oberfläche nicht lesen"}},
    {"--language", nullptr, "%1 braucht de oder en",
     [](CommandLineOptions& o, const std::string& name, const std::string& value) {
         o.runLanguage = LanguageNamed(value);
         if (!o.runLanguage) return Translated("%1: nötig ist de oder en, nicht \"%2\"", {name, value});
         return std::string();
     },
     {"--language de|en", "",
      "Sprache dieses Aufrufs, vor der gespeicherten (auch\nLINOGRAPH_LANGUAGE); ohne sie: die gespeicherte, "
      "sonst\ndie der Locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)"}},
    {"--quiet", nullptr, nullptr,
     [](CommandLineOptions& o, const std::string&, const std::string&) {
         o.quiet = true;
         return std::string();
     },
     {"--quiet", "", "keine Fortschrittszeile auf dem Terminal"}},
    {"--help", "-h", nullptr,
     [](CommandLineOptions& o, const std::string&, const std::string&) {
         o.help = true;
         return std::string();
     },
     {"--help", "", "dieser Text"}},
    {"--version", nullptr, nullptr,
     [](CommandLineOptions& o, const std::string&, const std::string&) {
         o.version = true;
         return std::string();
     },
     {"--version", "", "die Version des Programms"}},
    // The toolkit's own option, read by Qt from the same arguments; said
    // here so that the window may open on the platform a harness chose.
    {"-platform", "--platform", "%1 braucht einen Wert",
     [](CommandLineOptions& o, const std::string&, const std::string& value) {
         o.platform = value;
         return std::string();
     },
     {nullptr, nullptr, nullptr}},
};

const RunOption* RunOptionNamed(const std::string& name) {
    for (const RunOption& option : kRunOptions)
        if (name == option.name || (option.alias != nullptr && name == option.alias)) return &option;
    return nullptr;
}

// The short forms of the options for many pictures, also with their values
// joined (-Odir, -j4), become the long ones, which the messages name.
void SplitShortForm(std::string& name, std::optional<std::string>& value) {
    if (name == "-O") name = "--output-dir";
    if (name == "-j") name = "--jobs";
    if (name.size() > 2 && (name.rfind("-O", 0) == 0 || name.rfind("-j", 0) == 0) && name[1] != '-') {
        value = name.substr(2);
        name = name[1] == 'O' ? "--output-dir" : "--jobs";
    }
}

// Options that cannot go together; empty when they can.
std::string CheckTogether(const linograph::OptionValues& values) {
    if (values.Has(Option::Units) && values.Has(Option::Scale))
        return Translated("--units und --scale passen nicht zusammen: --units nimmt den Maßstab aus der Auflösung "
                          "des Bildes");
    if (values.Has(Option::Dpi) && !values.Has(Option::Units))
        return Translated("--dpi braucht --units (mm, cm oder in)");
    return std::string();
}

// What holds for the arguments as a whole, once each option was read.
std::string CheckWhole(CommandLineOptions& o) {
    std::string error = CheckTogether(o.values);
    // Three names or more are what `linograph *` gives: without -O the
    // second would be overwritten and the rest passed over.
    if (error.empty() && !o.outputDir && o.paths.size() > 2)
        error = Translated("%1 Namen: eine Umwandlung nimmt ein Bild und eine Ausgabedatei; viele Bilder "
                           "wandelt -O ORDNER um, z. B. linograph -O . *.png",
                           {std::to_string(o.paths.size())});
    // A conversion of outlines with --keep-shapes simplifies closer to the ink
    // unless --tolerance says otherwise; the window's tolerance edit stays the user's.
    if (o.On(Option::KeepShapes) && o.Given(Option::Mode) == 1.0 && !o.Has(Option::Tolerance) &&
        (o.Converts() || o.ConvertsMany()))
        o.values[Option::Tolerance] = linograph::kKeptShapesTolerance;
    return error;
}

} // namespace

const linograph::OutputFormat& CommandLineOptions::FormatFor(const std::string& output) const {
    return format != nullptr ? *format : linograph::OutputFormatForName(output);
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
        // A switch is typed alone: "--arcs=1" is no option.
        double switchValue = 0;
        if (const OptionRow* row = linograph::SwitchRow(arg, switchValue)) {
            o.values[row->id] = switchValue;
            continue;
        }
        if (const RunOption* run = RunOptionNamed(arg); run != nullptr && run->missing == nullptr) {
            run->take(o, arg, std::string());
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        SplitShortForm(name, value);
        const OptionRow* row = linograph::RowTakingValue(name);
        const RunOption* run = row == nullptr ? RunOptionNamed(name) : nullptr;
        if (run != nullptr && run->missing == nullptr) run = nullptr;
        if (row == nullptr && run == nullptr) {
            result.error = Translated("unbekannte Option %1", {arg});
            return result;
        }
        // The value after "=" or in the next argument.
        if (!value && i + 1 < args.size()) value = args[++i];
        if (!value) {
            result.error = Translated(run != nullptr ? run->missing : "%1 braucht einen Wert", {name});
            return result;
        }
        result.error = row != nullptr ? ReadConversionValue(*row, name, *value, o.values) : run->take(o, name, *value);
        if (!result.error.empty()) return result;
    }
    result.error = CheckWhole(o);
    return result;
}

std::string CommandLineUsage() {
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
    for (const OptionRow& row : linograph::OptionRows()) {
        if (row.command == nullptr) {
            for (const linograph::OptionChoice& choice : row.choices)
                text += UsageLines({("--" + std::string(choice.name)).c_str(), "", choice.help});
        } else {
            text += UsageLines({row.usage, row.usageValue, row.help});
        }
    }
    for (const RunOption& option : kRunOptions)
        if (option.usage.option != nullptr) text += UsageLines(option.usage);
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
