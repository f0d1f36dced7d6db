#include "app/BatchConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "app/BatchLanguage.h"
#include "app/ConversionMessages.h"
#include "app/DataFolders.h"
#include "app/LanguageChoice.h"
#include "app/OutputTarget.h"
#include "app/PictureNeed.h"
#include "core/TempFileRegistry.h"
#include "core/brovik.h"
#include "dxf/DxfUnits.h"
#include "engine/OutputFormats.h"
#include "lang/MessageTable.h"
#include "lang/StageWords.h"
#include "lang/translateunit.h"

namespace {

bool SameFile(const std::string &a, const std::string &b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether standard input is the file path (a pipe or a device is no picture on disk).
bool IsStandardInput(const std::string &path) {
    struct stat in {
    }, file{};
    return ::fstat(0, &in) == 0 && S_ISREG(in.st_mode) && ::stat(path.c_str(), &file) == 0 &&
           in.st_dev == file.st_dev && in.st_ino == file.st_ino;
}

// Whether standard output is the file path.
bool IsStandardOutput(const std::string &path) {
    struct stat out {
    }, written{};
    return path == "-" || (::fstat(1, &out) == 0 && ::stat(path.c_str(), &written) == 0 &&
                           out.st_dev == written.st_dev && out.st_ino == written.st_ino);
}

// The line on a terminal that tells how far the conversion of a big picture
// has got ("linograph: scan.png: 42 % Mittellinien: Verdünnen..."), written
// over in place and gone before anything else is said.
class ProgressLine {
public:
    explicit ProgressLine(std::string picture) : picture_(std::move(picture)) {}
    ~ProgressLine() { Clear(); }

    void Show(double fraction, const char *stage) {
        const int percent = static_cast<int>(fraction * 100);
        if (percent == percent_ && stage == stage_)
            return;
        percent_ = percent;
        stage_ = stage;
        std::string line = picture_ + ": " + std::to_string(percent) + " % " + TranslateText(StageWords(stage));
        std::fprintf(stderr, "\r\033[Klinograph: %s", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    std::string picture_;
    int percent_ = -1;
    const char *stage_ = nullptr;
    bool shown_ = false;
};

// Pictures from this size on take long enough to convert (a second or more)
// that a terminal shows their progress; an A3 sheet at 300 dpi has 17.4 million.
constexpr std::uint64_t kBigPicturePixels = 16'000'000;

// The picture's name in messages about running out of memory.
std::string g_subject;
int g_outOfMemoryReports = 0;
ProgressLine *g_progressLine = nullptr;

void ReportOutOfMemory(const std::string &text) {
    ++g_outOfMemoryReports;
    if (g_progressLine != nullptr)
        g_progressLine->Clear();
    PrintMessage(g_subject.empty() ? text : g_subject + ": " + text);
}

// The messages in the interface language: the stored translation store
// (or the prepared one), read only. A damaged store is kept aside, as the
// window does, so that nothing of it is lost, and said once.
void StartMessages(const CommandLineOptions &options) {
    const std::string programFolder = ProgramFolder();
    const std::string dataFolder = ApplicationDataFolder(programFolder, false);
    const TranslationLoadResult loaded = BatchStoreReadIntact(dataFolder)
                                             ? TranslationLoadResult{}
                                             : InitTranslations(dataFolder, PreparedStoreFolders(programFolder));
    // Texts the store does not know are shown as given, not learned into a file.
    Translations().appdataFile.clear();
    if (loaded.damaged)
        PrintMessage("The file translation.dat has been corrupted.");
    // The language of the run that started this conversion, when one did (a
    // folder run's summary and its conversions speak one language).
    Translations().ownLanguage =
        options.language ? *options.language : InterfaceLanguage(options.runLanguage, options.noconfig, dataFolder);
    Translations().language = &Translations().ownLanguage;
    if (loaded.appdataDamaged) {
        const bool keptAside = !loaded.keptAsideAs.empty();
        PrintMessage(TranslateText(std::string_view(
                         keptAside ? "Die Datei translate.dat war beschädigt und wurde beiseitegelegt als:"
                                   : "Die Datei translate.dat ist beschädigt:")) +
                     " " + (keptAside ? loaded.keptAsideAs : dataFolder + "translate.dat"));
    }
}

// The skew found, "1.23": two places, the C locale's point.
std::string SkewText(double degrees) {
    char number[32];
    // No "-0.00" for an angle that rounds to nothing.
    if (std::fabs(degrees) < 0.005)
        degrees = 0;
    const auto [end, ec] = std::to_chars(number, number + sizeof number, degrees, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(number, end) : std::string("0");
}

// ", threshold 47 % (automatic), 12 specks removed, 3 holes filled, in mm at 300 dpi",
// in the interface language.
std::string CleanupReport(const linograph::ConversionOptions &c, const linograph::Picture &picture,
                          const linograph::Drawing &drawing) {
    std::string text;
    if (c.thresholdAdaptive)
        text += ", " + Translated("Schwellwert dem Papier angepasst", {});
    if (c.deskew)
        text += ", " + Translated(std::fabs(drawing.skewDegrees) >= 0.05 ? "Schräglage %1° zurückgedreht"
                                                                           : "Schräglage %1°, gerade gelassen",
                                  {SkewText(drawing.skewDegrees)});
    if (c.thresholdAuto)
        text += ", " + Translated("Schwellwert %1 % (automatisch)", {std::to_string(picture.thresholdPercent)});
    if (c.despeckle > 1)
        text += ", " + Translated("%1 Flecken entfernt, %2 Löcher gefüllt",
                                  {std::to_string(picture.specksRemoved), std::to_string(picture.holesFilled)});
    if (c.units != linograph::Unit::None) {
        const double dpi = c.dpi > 0 ? c.dpi : picture.dpiX;
        char number[32];
        std::snprintf(number, sizeof number, "%.4g", dpi);
        // %g follows the locale; the C locale's point is wanted here.
        for (char *p = number; *p != 0; ++p)
            if (*p == ',')
                *p = '.';
        text += ", " + Translated("in %1 bei %2 dpi", {DrawingUnitName(c.units == linograph::Unit::Millimetre   ? DrawingUnit::Millimetre
                                                                 : c.units == linograph::Unit::Centimetre ? DrawingUnit::Centimetre
                                                                                                          : DrawingUnit::Inch),
                                                 number});
    }
    return text;
}

// 2 with the message when target must not be written: a picture is there
// (`linograph *.png` hands the second picture over as the output), or its
// name asks for a kind of file this program does not write and --format
// does not say which to write. 0 when it may be written.
int RefusedOutput(const CommandLineOptions &options, const std::string &target) {
    if (target == "-")
        return 0;
    if (const std::string kind = PictureKindOfFile(target); !kind.empty()) {
        PrintMessage(MessageText(7) + " " + target + " (" +
                     Translated("das ist ein %1-Bild, das verloren ginge; die %2-Datei braucht einen anderen Namen, "
                                "viele Bilder wandelt -O ORDNER um",
                                {kind, std::string(options.FormatFor(target).title)}) +
                     ")");
        return 2;
    }
    if (options.format != nullptr)
        return 0;
    if (const std::string ending = ForeignFormatEnding(target); !ending.empty()) {
        PrintMessage(Translated("%1: dieses Programm schreibt keine .%2-Dateien, nur DXF (.dxf) und SVG (.svg); "
                                "--format dxf oder --format svg schreibt unter jedem Namen",
                                {target, ending}));
        return 2;
    }
    return 0;
}

// The failure of a conversion as the program reports it.
void ReportConversionFailure(const linograph::Problem &problem, const std::string &target, int reportsBefore) {
    if (problem.failure != linograph::Failure::OutOfMemory)
        PrintMessage(ConversionFailureText(problem, target));
    // A list that ran out of memory has told the user already.
    else if (g_outOfMemoryReports == reportsBefore)
        ReportOutOfMemory(MessageText(5));
}

} // namespace

linograph::ConversionOptions ConversionOptionsOf(const CommandLineOptions &o) {
    // The numbers the window's edits hold (two and five decimal places) are
    // rounded as the edits round them: the row of each option says so.
    return linograph::OptionsOf(o.values);
}

int ConvertOnePicture(const CommandLineOptions &options) {
    // A signal removes the temporary files the program made before it ends.
    InstallTempFileCleanup();
    // A reader that goes away (| head) makes a write fail, which is
    // reported, instead of ending the program unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    StartMessages(options);
    SetDynaArrayOutOfMemoryReporter(&ReportOutOfMemory);

    const std::string &picturePath = options.paths[0];
    const std::string &target = options.paths[1];
    if (target != "-" && (picturePath == "-" ? IsStandardInput(target) : SameFile(picturePath, target))) {
        // The drawing would replace the picture it is made from.
        const std::string_view why = options.FormatFor(target).name == "svg"
                                         ? "das ist das Bild selbst; die SVG-Datei braucht einen anderen Namen"
                                         : "das ist das Bild selbst; die DXF-Datei braucht einen anderen Namen";
        PrintMessage(MessageText(7) + " " + target + " (" + TranslateText(why) + ")");
        return 1;
    }
    if (const int refused = RefusedOutput(options, target); refused != 0)
        return refused;
    g_subject = picturePath;

    const linograph::ConversionOptions conversion = ConversionOptionsOf(options);
    const int reportsBefore = g_outOfMemoryReports;
    // A person at a terminal sees how far a big picture has got; a pipe, a
    // log file and a folder run's conversions (whose run has a line of its
    // own) get no line.
    std::optional<ProgressLine> progressLine;
    linograph::Progress progress;
    if (!options.quiet && picturePath != "-" && ::isatty(2) == 1 && PicturePixels(picturePath) >= kBigPicturePixels) {
        progressLine.emplace(picturePath);
        g_progressLine = &*progressLine;
        progress.advanced = [&progressLine](double fraction, const char *stage) { progressLine->Show(fraction, stage); };
    }
    // Outlines are recognised while the picture is still being read.
    const linograph::ReadConversionResult done = picturePath == "-"
                                                     ? linograph::ReadAndConvert(0, conversion, &progress)
                                                     : linograph::ReadAndConvert(picturePath, conversion, &progress);
    if (progressLine) {
        progressLine.reset();
        g_progressLine = nullptr;
    }
    const linograph::PictureResult &read = done.read;
    if (!read.ok()) {
        if (read.problem.step == linograph::Step::Cleaning) {
            ReportOutOfMemory(MessageText(5));
        } else {
            std::string text = MessageText(3) + " " + picturePath + "!";
            const std::string reason = PictureFailureReason(read.problem);
            if (!reason.empty())
                text += " " + reason;
            PrintMessage(text);
        }
        return 1;
    }

    const linograph::ConversionResult &converted = done.converted;
    if (converted.failure() == linograph::Failure::UnknownResolution) {
        // Like a bad option: the conversion cannot be what was asked.
        PrintMessage(picturePath + ": " + TranslateText(kUnknownResolutionText));
        return 2;
    }
    if (!converted.ok()) {
        ReportConversionFailure(converted.problem, target, reportsBefore);
        return 1;
    }
    const linograph::WriteResult written = options.FormatFor(target).writeFile(converted.drawing, target);
    if (!written.ok()) {
        ReportConversionFailure(written.problem, target, reportsBefore);
        return 1;
    }
    // The one line a script or a newcomer sees on success; on standard
    // error when the drawing itself went to standard output.
    std::FILE *report = IsStandardOutput(target) ? stderr : stdout;
    const linograph::Drawing &drawing = converted.drawing;
    const std::string line = Translated(drawing.cad         ? "%1: %2 CAD-Elemente geschrieben"
                                        : drawing.midlines ? "%1: %2 Mittellinien-Polylinien geschrieben"
                                                           : "%1: %2 Außenlinien-Polylinien geschrieben",
                                        {target, std::to_string(drawing.cad ? drawing.entities.size()
                                                                            : drawing.polylines.size())}) +
                             CleanupReport(conversion, read.picture, converted.drawing);
    std::fprintf(report, "linograph: %s\n", line.c_str());
    std::fflush(report);
    return 0;
}
