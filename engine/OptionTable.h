// Every option of a conversion, once: how the command line, the Python
// module and the window name it, what kind of value it takes, its range,
// default and unit, the kind of lines it concerns, its help text, and what it
// sets in ConversionOptions. The command-line parser and --help, the Python
// keywords of convert() and their stub, the window's edits and the options
// page of the documentation are made from these rows or checked against
// them; a new option is a row here, the stage that uses it, and its words.
//
// Texts are German, as the program's own words are: the help and error texts
// are the keys the translation store (lang/) looks up.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/EditRounding.h"
#include "engine/Linograph.h"

namespace linograph {

// The options, in the order of the rows (and of --help).
enum class Option {
    Mode,
    Threshold,
    Tolerance,
    OutputScale,
    Scale,
    ThresholdAuto,
    Despeckle,
    Units,
    Dpi,
    Closed,
    KeepShapes,
    Connect,
    Arcs,
    ArcTolerance,
    ArcSamples,
    LineSamples,
    MaxMegapixels,
    ArcFit,
    ArcFitTolerance,
    Cad,
    SnapAngle,
    ThresholdAdaptive,
    Deskew,
};
inline constexpr std::size_t kOptionCount = static_cast<std::size_t>(Option::Deskew) + 1;

enum class OptionKind {
    Switch,  // on when named; off by default
    Integer, // a whole number in [min, max]
    Decimal, // a number in [min, max] (above min where minExclusive), point as decimal separator
    Choice,  // one of `choices`; its value is the index of the choice
    // A switch of a front end's run, not of the conversion (a quiet run of
    // the command line): the command line reads it into the values given like
    // any switch, and the front end acts on it; it sets nothing in
    // ConversionOptions (apply is nullptr), and Python declares its own
    // keywords of this kind.
    FrontEnd,
};

// The kinds of lines an option concerns.
inline constexpr unsigned kMidlines = 1, kOutlines = 2, kBothModes = kMidlines | kOutlines;

// How the default of an option is to be read.
enum class OptionDefault {
    Value,       // defaultValue
    None,        // no value until one is given (the conversion then does without)
    ModeAndKeep, // defaultValue, but kKeptShapesTolerance for outlines with keep-shapes
};

struct OptionChoice {
    const char *name; // as typed ("mm"; "midline", the command line's --midline)
    // The help text of the switch that stands for this choice on the command
    // line (--midline, --outline); nullptr: the choice is a value of `command`.
    const char *help = nullptr;
};

struct OptionRow {
    Option id;
    // The command line: the option as typed ("--threshold"; nullptr when
    // each choice is a switch of its own, "--" + its name); for a switch
    // typed as a value of another option, that value (`word`: "auto" of
    // "--threshold auto"), else nullptr.
    const char *command;
    const char *word;
    // --help: the option as shown, with a value name that stays as typed
    // ("--arc-samples N"), and the German name of a value that is translated
    // ("PROZENT"; "" for none).
    const char *usage;
    const char *usageValue;
    // Python: the keyword of convert() (shared by a switch typed as a word of
    // another option), its place among the positional parameters (-1: after
    // them, keyword only), and the words of a bad value where they are not
    // the plain ones of its kind ("a positive number of ..."; nullptr).
    const char *python;
    int pythonPosition;
    const char *pythonNeeds;
    // The window: the object name of its edit or check box, and the key of
    // the stored setting ("KeepShapesCheck.Checked"; nullptr: not stored).
    // These names are in the files the window stores: they never change.
    const char *widget;
    const char *setting;
    OptionKind kind;
    double min, max;
    bool minExclusive;
    double defaultValue;
    OptionDefault defaultKind;
    // The window's edit: its step and decimal places.
    double step;
    int decimals;
    // A number is used as the window's edit holds it: rounded to `decimals`
    // places before a conversion, whoever gave it (see EditRounding.h).
    bool roundedAsEdit;
    const char *unit; // English, for the stub and the documentation ("percent", "pixels", ...)
    unsigned modes;
    const char *help;  // German help text of --help, its lines broken at "\n"; "" for choice switches
    const char *error; // German error for a bad value, %1 the value; nullptr: the plain one of its kind
    std::span<const OptionChoice> choices;
    // Sets the value (a switch 1, a choice its index) in the options;
    // nullptr for a front end's option.
    void (*apply)(ConversionOptions &, double);
};

namespace option_choices {
inline constexpr OptionChoice kModes[] = {
    {"midline", "die Mittellinien der Striche erkennen (Vorgabe)"},
    {"outline", "die Außenlinien der schwarzen Flächen erkennen"},
};
inline constexpr OptionChoice kUnits[] = {{"mm"}, {"cm"}, {"in"}};
} // namespace option_choices

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// clang-format off
inline constexpr OptionRow kOptionRows[] = {
    {Option::Mode, nullptr, nullptr, "", "",
     "mode", 0, nullptr, "CreateMidLinesCheck", nullptr,
     OptionKind::Choice, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kBothModes,
     "", nullptr, option_choices::kModes,
     [](ConversionOptions &o, double v) { o.midlines = v == 0; }},
    {Option::Threshold, "--threshold", nullptr, "--threshold", "PROZENT",
     "threshold", 1, nullptr, "SchwellEd", nullptr,
     OptionKind::Integer, 1, 99, false, 50, OptionDefault::Value, 1, 0, false, "percent", kBothModes,
     "Schwarz/Weiß-Schwellwert, 1..99 (Vorgabe 50)", nullptr, {},
     [](ConversionOptions &o, double v) { o.thresholdPercent = static_cast<int>(v); }},
    {Option::Tolerance, "--tolerance", nullptr, "--tolerance", "PIXEL",
     "tolerance", 2, nullptr, "AbwEd", nullptr,
     OptionKind::Decimal, 0, 100, false, 1, OptionDefault::ModeAndKeep, 0.1, kTolerancePlaces, true, "pixels",
     kBothModes,
     "zulässige Abweichung beim Vereinfachen, 0..100 (Vorgabe 1;\n0.9 für eine Umwandlung mit --outline --keep-shapes)",
     nullptr, {},
     [](ConversionOptions &o, double v) { o.tolerance = v; }},
    {Option::OutputScale, "--output-scale", nullptr, "--output-scale", "PROZENT",
     "output_scale", 3, nullptr, "SkaleOutEd", nullptr,
     OptionKind::Integer, 10, 1000, false, 100, OptionDefault::Value, 5, 0, false, "percent", kBothModes,
     "Ausgabe vergrößern oder verkleinern, 10..1000 (Vorgabe 100)", nullptr, {},
     [](ConversionOptions &o, double v) { o.outputScalePercent = static_cast<int>(v); }},
    {Option::Scale, "--scale", nullptr, "--scale", "EINHEITEN",
     "scale", 4, "a positive number of drawing units per pixel", nullptr, nullptr,
     OptionKind::Decimal, 0, kUnbounded, true, 0, OptionDefault::None, 0, 0, false, "drawing units per pixel",
     kBothModes,
     "Zeichnungseinheiten pro Bildpixel, wie sie ein im Bild\neingezeichneter Maßstab ergibt (Vorgabe: das "
     "Bild ist\n10 Einheiten breit)",
     "--scale: nötig ist eine positive Zahl von Zeichnungseinheiten pro Pixel, nicht \"%1\"", {},
     [](ConversionOptions &o, double v) { o.scale = v; }},
    {Option::ThresholdAuto, "--threshold", "auto", "--threshold auto", "",
     "threshold", 1, nullptr, "AutoThresholdCheck", "AutoThresholdCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kBothModes,
     "den Schwellwert aus den Grauwerten des Bildes wählen (Otsu)", nullptr, {},
     [](ConversionOptions &o, double v) { o.thresholdAuto = v != 0; }},
    {Option::Despeckle, "--despeckle", nullptr, "--despeckle", "FLÄCHE",
     "despeckle", 5, nullptr, "DespeckleEd", nullptr,
     OptionKind::Integer, 0, 1000000, false, 0, OptionDefault::Value, 1, 0, false, "pixels", kBothModes,
     "vor dem Erkennen Tintenflecken entfernen und Löcher im\nPapier füllen, die kleiner als FLÄCHE Pixel sind",
     "--despeckle: nötig ist eine ganze Zahl von Pixeln von 0 bis 1000000, nicht \"%1\"", {},
     [](ConversionOptions &o, double v) { o.despeckle = static_cast<int>(v); }},
    {Option::Units, "--units", nullptr, "--units mm|cm|in", "",
     "units", 12, nullptr, "UnitsCombo", "UnitsCheck.Checked",
     OptionKind::Choice, 0, 2, false, 0, OptionDefault::None, 0, 0, false, "", kBothModes,
     "Koordinaten in echten Einheiten aus der Auflösung des\nBildes; die DXF-Datei nennt die Einheit ($INSUNITS)",
     "--units: nötig ist mm, cm oder in, nicht \"%1\"", option_choices::kUnits,
     [](ConversionOptions &o, double v) {
         o.units = v == 0 ? Unit::Millimetre : v == 1 ? Unit::Centimetre : Unit::Inch;
     }},
    {Option::Dpi, "--dpi", nullptr, "--dpi N", "",
     "dpi", 13, "a resolution from 0.1 to 100000 dots per inch", "DpiEd", nullptr,
     OptionKind::Decimal, 0.1, 100000, false, 0, OptionDefault::None, 1, 1, false, "dots per inch", kBothModes,
     "die Auflösung des Bildes in Punkten pro Zoll, für --units\n0.1..100000 (Vorgabe: wie in der Bilddatei "
     "gespeichert)",
     "--dpi: nötig ist eine Auflösung von 0.1 bis 100000 Punkten pro Zoll, nicht \"%1\"", {},
     [](ConversionOptions &o, double v) { o.dpi = v; }},
    {Option::Closed, "--closed", nullptr, "--closed", "",
     "closed", 8, nullptr, "ClosedCheck", "ClosedCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kBothModes,
     "geschlossene Polylinien mit dem Geschlossen-Kennzeichen\nschreiben, ohne den ersten Punkt zu wiederholen "
     "(auch\nMittellinien-Ringe)",
     nullptr, {},
     [](ConversionOptions &o, double v) { o.closed = v != 0; }},
    {Option::KeepShapes, "--keep-shapes", nullptr, "--keep-shapes", "",
     "keep_shapes", 6, nullptr, "KeepShapesCheck", "KeepShapesCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kOutlines,
     "Außenlinien: eine geschlossene Außenlinie, die das\nVereinfachen zusammenfallen oder sich selbst kreuzen\n"
     "ließe, behält mehr Punkte; die Toleranz einer Umwandlung\nist dann 0.9, näher an der Tinte",
     nullptr, {},
     [](ConversionOptions &o, double v) { o.keepShapes = v != 0; }},
    {Option::Connect, "--connect", nullptr, "--connect", "",
     "connect", 7, nullptr, "ConnectCheck", "ConnectCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kMidlines,
     "Mittellinien: Enden nahe einem anderen Stück werden auf\ndieses gezogen und mit ihm verbunden, fast\n"
     "geschlossene Ringe werden geschlossen",
     nullptr, {},
     [](ConversionOptions &o, double v) { o.connect = v != 0; }},
    {Option::Arcs, "--arcs", nullptr, "--arcs", "",
     "arcs", 9, nullptr, "KreisBogenCheck", "KreisBogenCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kBothModes,
     "Folgen auf Kreisbögen als Bögen (Bulges) schreiben", nullptr, {},
     [](ConversionOptions &o, double v) { o.arcs = v != 0; }},
    {Option::ArcTolerance, "--arc-tolerance", nullptr, "--arc-tolerance", "EINHEITEN",
     "arc_tolerance", -1, nullptr, "AbweichEd", nullptr,
     OptionKind::Decimal, 0, 1000000, false, 0.1, OptionDefault::Value, 1, kArcTolerancePlaces, true,
     "drawing units", kBothModes,
     "größter Abstand zwischen Linie und Bogen, 0..1000000\n(Vorgabe 0.1)", nullptr, {},
     [](ConversionOptions &o, double v) { o.arcTolerance = v; }},
    {Option::ArcSamples, "--arc-samples", nullptr, "--arc-samples N", "",
     "arc_samples", -1, nullptr, "TestEd", nullptr,
     OptionKind::Integer, 1, 1000, false, 100, OptionDefault::Value, 1, 0, false, "", kBothModes,
     "getestete Stellen auf einem Bogen, 1..1000 (Vorgabe 100)", nullptr, {},
     [](ConversionOptions &o, double v) { o.arcSamples = static_cast<int>(v); }},
    {Option::LineSamples, "--line-samples", nullptr, "--line-samples N", "",
     "line_samples", -1, nullptr, "Test2Ed", nullptr,
     OptionKind::Integer, 1, 1000, false, 100, OptionDefault::Value, 1, 0, false, "", kBothModes,
     "getestete Stellen auf einer Linie, 1..1000 (Vorgabe 100)", nullptr, {},
     [](ConversionOptions &o, double v) { o.lineSamples = static_cast<int>(v); }},
    {Option::MaxMegapixels, "--max-megapixels", nullptr, "--max-megapixels N", "",
     "max_megapixels", -1, nullptr, "MaxPixelEd", nullptr,
     OptionKind::Integer, 1, 1000000, false, 1000, OptionDefault::Value, 100, 0, false, "megapixels", kBothModes,
     "Bilder mit mehr Pixeln ablehnen, 1..1000000 (Vorgabe 1000)", nullptr, {},
     [](ConversionOptions &o, double v) { o.maxMegapixels = static_cast<std::uint64_t>(v); }},
    {Option::ArcFit, "--arc-fit", nullptr, "--arc-fit", "",
     "arc_fit", 10, nullptr, "FittedArcsCheck", "FittedArcsCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kBothModes,
     "an die Linien eingepasste Bögen und Kreise schreiben,\ninnerhalb --arc-fit-tolerance jedes Punktes "
     "(statt --arcs)",
     nullptr, {},
     [](ConversionOptions &o, double v) { o.arcFit = v != 0; }},
    {Option::ArcFitTolerance, "--arc-fit-tolerance", nullptr, "--arc-fit-tolerance", "PIXEL",
     "arc_fit_tolerance", 11, nullptr, nullptr, nullptr,
     OptionKind::Decimal, 0.01, 100, false, 1, OptionDefault::Value, 0, 0, false, "pixels", kBothModes,
     "größter Abstand zwischen Linie und eingepasstem\nBogen, in Bildpixeln, 0.01..100 (Vorgabe 1)", nullptr, {},
     [](ConversionOptions &o, double v) { o.arcFitTolerance = v; }},
    // The CAD drawing.
    {Option::Cad, "--cad", nullptr, "--cad", "",
     "cad", -1, nullptr, "CadCheck", "CadCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kMidlines,
     "Mittellinien: die Zeichnung als LINE, ARC und CIRCLE durch\nKreuzungen hindurch schreiben, "
     "auf Ebenen nach Art\n(LINES, ARCS, DASHED, TEXT, OTHER)",
     nullptr, {},
     [](ConversionOptions &o, double v) { o.cad = v != 0; }},
    {Option::SnapAngle, "--snap-angle", nullptr, "--snap-angle", "GRAD",
     "snap_angle", -1, nullptr, nullptr, nullptr,
     OptionKind::Decimal, 0, 10, false, 2, OptionDefault::Value, 0, 0, false, "degrees", kMidlines,
     "--cad: Linien, die so wenig von der Waagrechten oder\nSenkrechten abweichen, genau waagrecht oder senkrecht\n"
     "schreiben, wenn die Tinte es zulässt, 0..10 (Vorgabe 2)",
     nullptr, {},
     [](ConversionOptions &o, double v) { o.snapAngle = v; }},
    // Scans and photographs: a threshold that follows the paper, a page turned straight.
    {Option::ThresholdAdaptive, "--threshold", "adaptive", "--threshold adaptive", "",
     "threshold", 1, nullptr, "AdaptiveThresholdCheck", "AdaptiveThresholdCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kBothModes,
     "den Schwellwert der Helligkeit des Papiers ringsum\nanpassen (Scans und Fotos: Verlauf, Schatten, Farbe)",
     nullptr, {},
     // One threshold at a time: the adaptive one in place of the automatic one.
     [](ConversionOptions &o, double v) {
         o.thresholdAdaptive = v != 0;
         if (o.thresholdAdaptive)
             o.thresholdAuto = false;
     }},
    {Option::Deskew, "--deskew", nullptr, "--deskew", "",
     "deskew", -1, nullptr, "DeskewCheck", "DeskewCheck.Checked",
     OptionKind::Switch, 0, 1, false, 0, OptionDefault::Value, 0, 0, false, "", kBothModes,
     "die Schräglage der Seite finden und die Zeichnung\num sie zurückdrehen", nullptr, {},
     [](ConversionOptions &o, double v) { o.deskew = v != 0; }},
};
// clang-format on

// The rows, each at the place of its Option.
constexpr std::span<const OptionRow> OptionRows() { return kOptionRows; }
constexpr const OptionRow &RowOf(Option id) { return kOptionRows[static_cast<std::size_t>(id)]; }

// The values given for a conversion, by option; an option not given has none.
class OptionValues {
public:
    std::optional<double> &operator[](Option id) { return values_[static_cast<std::size_t>(id)]; }
    const std::optional<double> &operator[](Option id) const { return values_[static_cast<std::size_t>(id)]; }
    bool Has(Option id) const { return (*this)[id].has_value(); }
    // A switch given, or a choice given as the choice at index.
    bool On(Option id) const { return Has(id) && *(*this)[id] != 0; }

private:
    std::array<std::optional<double>, kOptionCount> values_{};
};

// Whether the number is in the row's range.
bool InRange(const OptionRow &row, double value);

// The options of a conversion: the defaults, and every value given set as
// its row says (numbers rounded as the window's edit holds them). Without a
// tolerance, outlines with keep-shapes take kKeptShapesTolerance.
ConversionOptions OptionsOf(const OptionValues &values);

// The row of the command-line option `name` that takes a value; for
// "--threshold" the number, not its word "auto". nullptr: none.
const OptionRow *RowTakingValue(std::string_view name);
// The row of a switch typed alone ("--arcs", "--midline"), and the value it
// gives (1, or the index of its choice). nullptr: none.
const OptionRow *SwitchRow(std::string_view arg, double &value);

// A bound as it may be typed: plain digits (1000000, 0.01).
std::string FormattedBound(double bound);

} // namespace linograph
