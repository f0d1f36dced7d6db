// One language in every run from the command line: each text the batch
// prints (option errors, --help, the lines of a conversion, a folder run's
// lines, progress and summary) is German without a stored language and
// English with the English store, and never a mix of the two.
//
// Each row is run through the real program twice, on real files. Its lines
// must be exactly the expected ones, and no text of lang/English.tsv may
// show in the other language's run.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cctype>
#include <csignal>
#include <map>
#include <optional>
#include <thread>

#include "AppTestSupport.h"
#include "lang/TranslationTable.h"
#include "lang/translateunit.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Splits output into its lines without their line breaks: "a\nb\n" gives {"a", "b"}, "a\n\nb"
// gives {"a", "", "b"}, and "" gives no lines. A final newline therefore adds no empty line, so a
// stream that printed nothing compares equal to an empty expected vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // No newline follows: the rest is a last line that the program ended without a line break.
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        // The line goes in without its '\n', and the search goes on after it.
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The parts of a text that a reader would recognise in output: its lines
// with the %1... values cut out, trimmed, of 4 characters or more.
std::vector<std::string> Fragments(const std::string& text) {
    // Each text is cut at the %1 to %9 placeholders and at newlines. "Could not open this file:
    // %1!" gives "Could not open this file:" and "!", and "!" is dropped because it is short and
    // has no letter.
    std::vector<std::string> parts;
    // Only single-digit placeholders are cut, matching how the table's texts are written.
    static const QRegularExpression cut("%[1-9]|\\n");
    for (const QString& part : QString::fromStdString(text).split(cut)) {
        const QString trimmed = part.trimmed();
        // Trimmed pieces under four characters, or with no letter at all (\p{L}), are too general
        // to show which language a run used.
        if (trimmed.size() >= 4 && trimmed.contains(QRegularExpression("\\p{L}"))) parts.push_back(trimmed.toStdString());
    }
    return parts;
}

// part in text, not inside a longer word or option ("threshold" in "--threshold").
bool ContainsWord(const std::string& text, const std::string& part) {
    // A word character is a letter, a digit, '-' or any byte with the high bit set. Every byte of
    // a UTF-8 umlaut therefore counts as part of a word, and so does the dash of an option.
    auto wordy = [](char c) { return c == '-' || std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80) != 0; };
    // Every occurrence is tried, each search starting one past the last, so a hit inside a longer
    // word does not hide a later free-standing one.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        if ((at == 0 || !wordy(part.front()) || !wordy(text[at - 1])) &&
            (at + part.size() == text.size() || !wordy(part.back()) || !wordy(text[at + part.size()])))
            return true;
    // For example, "threshold" in "--threshold" fails at its start, because the '-' before it and
    // the 't' are both word characters. The same part after a space would pass.
    return false;
}

// The values also index the two-slot arrays out, err and help, so German must stay 0 and English
// 1.
enum Language { German, English };

class BatchLanguageTest : public AppTest {
protected:
    // The table is read from the build folder. Only rows whose German and English texts differ are
    // kept, converted from UTF-16 to UTF-8 so they compare with the program's bytes.
    void SetUp() override {
        AppTest::SetUp();
        const TranslationTable table = ReadTranslationTable(LINOGRAPH_BINARY_DIR "/lang/English.tsv");
        ASSERT_TRUE(table.error.empty()) << table.error;
        for (const auto& [de, en] : table.rows)
            if (de != en) pairs.emplace_back(Utf16ToUtf8(de), Utf16ToUtf8(en));
        // More than a hundred pairs guards against an empty or truncated table, which would make
        // every language check pass without testing anything.
        ASSERT_GT(pairs.size(), 100u);
    }

    // No options.dat (German), or the English one the window writes.
    void Speak(Language language) {
        // Removing the whole data folder leaves no options.dat, so the program falls back to its
        // default. Because RunProgram strips the locale variables, that default is German.
        fs::remove_all(DataFolder());
        if (language == German) return;
        // The four-byte store is written raw in binary mode, just as the window stores it.
        fs::create_directories(DataFolder());
        const char bytes[4] = {1, 0, 0, 0};
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes, 4);
    }

    // Fails for every text of the other language found in output.
    void ExpectWhollyIn(Language language, const std::string& output, const std::string& what) {
        // Every fragment of every text in the other language is searched for as a whole word in
        // the output.
        for (const auto& [de, en] : pairs) {
            const std::string& foreign = language == German ? en : de;
            for (const std::string& part : Fragments(foreign)) {
                // A part that the other language's texts hold too says nothing.
                bool shared = false;
                // A fragment found anywhere in the run's own language texts, even as a plain
                // substring, cannot tell the languages apart and is skipped. This compares every
                // fragment against every pair.
                for (const auto& [de2, en2] : pairs)
                    if ((language == German ? de2 : en2).find(part) != std::string::npos) shared = true;
                // Each foreign fragment that is not shared and appears in the output is reported
                // with the whole output, so one mixed line can yield several failures.
                if (!shared && ContainsWord(output, part))
                    ADD_FAILURE() << what << ": \"" << part << "\" of \"" << foreign << "\" in the "
                                  << (language == German ? "German" : "English") << " run:\n"
                                  << output;
            }
        }
    }

    // Filled once in SetUp from the table; rows with identical German and English texts are left
    // out.
    std::vector<std::pair<std::string, std::string>> pairs; // German, English; only those that differ
};

// One command line with its exit status and its exact output lines, per language. An empty vector
// means that stream must stay silent.
struct Row {
    std::string name;
    QStringList args;
    int status;
    std::vector<std::string> out[2], err[2]; // German, English
};

// Turns the test's std::string paths into the QString arguments QProcess takes.
QString Q(const std::string& s) { return QString::fromStdString(s); }

TEST_F(BatchLanguageTest, EveryMessageOfTheBatchIsInTheStoredLanguage) {
    // A 40 x 30 picture with one 30-pixel horizontal stroke on row 15. The rows expect one midline
    // polyline from it.
    Art art = Blank(40, 30);
    for (int x = 5; x < 35; ++x) art[15][static_cast<std::size_t>(x)] = '#';
    const std::string line = Work("line.pbm"), dxf = Work("line.dxf"), missing = Work("missing.png");
    WritePbm(line, art);
    // A grey picture with a resolution: a ring, specks and a hole in it.
    Art ring = ArtOf(60, 60, [](int x, int y) {
        const int d = (x - 30) * (x - 30) + (y - 30) * (y - 30);
        return (d >= 15 * 15 && d <= 20 * 20 && !(x == 30 && y == 12)) || (x == 5 && y == 5) || (x == 50 && y == 8);
    });
    const std::string grey = Work("ring.pgm");
    {
        // Binary PGM with ink at grey 60 and paper at grey 200, so ink and paper are only told
        // apart by a threshold; the cleanup row asks for an automatic one.
        std::ofstream out(grey, std::ios::binary);
        out << "P5\n60 60\n255\n";
        for (const std::string& row : ring)
            for (char c : row) out.put(static_cast<char>(c == '#' ? 60 : 200));
    }
    // A PNG cut short, and a header that claims 100000 x 100000 pixels.
    const std::string cut = Work("cut.png"), huge = Work("huge.pbm");
    {
        // Written as-is and ending after these bytes, so opening it must fail with the damaged-PNG
        // reason.
        const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 'I', 'H', 'D', 'R',
                                     0, 0, 0, 4, 0, 0, 0, 2, 8, 0};
        std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
        // Only a header: with --max-megapixels 1 the expected message is the size limit, so the
        // missing pixel data is never reached.
        std::ofstream(huge, std::ios::binary) << "P4\n100000 100000\n";
    }
    // Work/other/line.pbm has the same name as Work/line.pbm. In one folder run both would map to
    // out/line.dxf, which the "two pictures, one name" row needs.
    fs::create_directories(Work("out"));
    fs::create_directories(Work("other"));
    fs::copy_file(line, Work("other/line.pbm"));
    // nowhere is never created. notWritten's folder is therefore missing, and -O nowhere names a
    // folder that does not exist.
    const std::string outFolder = Work("out"), noFolder = Work("nowhere");
    const std::string notWritten = Work("nowhere/line.dxf");

    // Usage and option errors end with status 2 and file errors with 1. A folder run with one
    // failed picture also ends with 1, after writing the others and printing a summary.
    const std::vector<Row> rows = {
        {"unknown option", {"--frob", Q(line), Q(dxf)}, 2, {}, {{"linograph: unbekannte Option --frob (siehe --help)"}, {"linograph: unknown option --frob (see --help)"}}},
        {"value missing", {Q(line), Q(dxf), "--tolerance"}, 2, {}, {{"linograph: --tolerance braucht einen Wert (siehe --help)"}, {"linograph: --tolerance needs a value (see --help)"}}},
        {"cleanup value missing", {Q(line), Q(dxf), "--despeckle"}, 2, {}, {{"linograph: --despeckle braucht einen Wert (siehe --help)"}, {"linograph: --despeckle needs a value (see --help)"}}},
        {"format missing", {Q(line), Q(dxf), "--format"}, 2, {}, {{"linograph: --format braucht svg oder dxf (siehe --help)"}, {"linograph: --format needs svg or dxf (see --help)"}}},
        {"bad format", {"--format", "pdf", Q(line), Q(dxf)}, 2, {}, {{"linograph: --format: nötig ist svg oder dxf, nicht \"pdf\" (siehe --help)"}, {"linograph: --format: svg or dxf is needed, not \"pdf\" (see --help)"}}},
        {"bad language", {"--language", "fr", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --language: nötig ist de oder en, nicht \"fr\" (siehe --help)"},
          {"linograph: --language: de or en is needed, not \"fr\" (see --help)"}}},
        {"language missing", {Q(line), Q(dxf), "--language"}, 2, {},
         {{"linograph: --language braucht de oder en (siehe --help)"}, {"linograph: --language needs de or en (see --help)"}}},
        {"folder missing", {Q(line), "-O"}, 2, {}, {{"linograph: --output-dir braucht einen Ordner (siehe --help)"}, {"linograph: --output-dir needs a folder (see --help)"}}},
        {"empty folder", {Q(line), "-O="}, 2, {}, {{"linograph: --output-dir braucht einen Ordner (siehe --help)"}, {"linograph: --output-dir needs a folder (see --help)"}}},
        {"whole number", {"--threshold", "200", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --threshold: nötig ist eine ganze Zahl von 1 bis 99, nicht \"200\" (siehe --help)"},
          {"linograph: --threshold: a whole number from 1 to 99 is needed, not \"200\" (see --help)"}}},
        {"number", {"--arc-fit-tolerance=abc", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --arc-fit-tolerance: nötig ist eine Zahl von 0.01 bis 100, nicht \"abc\" (siehe --help)"},
          {"linograph: --arc-fit-tolerance: a number from 0.01 to 100 is needed, not \"abc\" (see --help)"}}},
        {"scale", {"--scale", "-1", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --scale: nötig ist eine positive Zahl von Zeichnungseinheiten pro Pixel, nicht \"-1\" (siehe --help)"},
          {"linograph: --scale: a positive number of drawing units per pixel is needed, not \"-1\" (see --help)"}}},
        {"despeckle", {"--despeckle", "x", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --despeckle: nötig ist eine ganze Zahl von Pixeln von 0 bis 1000000, nicht \"x\" (siehe --help)"},
          {"linograph: --despeckle: a whole number of pixels from 0 to 1000000 is needed, not \"x\" (see --help)"}}},
        {"units", {"--units", "ft", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --units: nötig ist mm, cm oder in, nicht \"ft\" (siehe --help)"},
          {"linograph: --units: mm, cm or in is needed, not \"ft\" (see --help)"}}},
        {"dpi", {"--units", "mm", "--dpi", "0", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --dpi: nötig ist eine Auflösung von 0.1 bis 100000 Punkten pro Zoll, nicht \"0\" (siehe --help)"},
          {"linograph: --dpi: a resolution from 0.1 to 100000 dots per inch is needed, not \"0\" (see --help)"}}},
        {"units and scale", {"--units", "mm", "--scale", "1", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --units und --scale passen nicht zusammen: --units nimmt den Maßstab aus der Auflösung des Bildes (siehe --help)"},
          {"linograph: --units and --scale cannot go together: --units takes the scale from the picture's resolution (see --help)"}}},
        {"dpi alone", {"--dpi", "300", Q(line), Q(dxf)}, 2, {},
         {{"linograph: --dpi braucht --units (mm, cm oder in) (siehe --help)"}, {"linograph: --dpi needs --units (mm, cm or in) (see --help)"}}},
        {"missing picture", {Q(missing), Q(dxf)}, 1, {},
         {{"linograph: Konnte diese Datei nicht öffnen: " + missing + "! (Datei nicht gefunden)"},
          {"linograph: Could not open this file: " + missing + "! (no such file)"}}},
        {"damaged picture", {Q(cut), Q(dxf)}, 1, {},
         {{"linograph: Konnte diese Datei nicht öffnen: " + cut + "! (beschädigtes PNG: die Datei endet vorzeitig)"},
          {"linograph: Could not open this file: " + cut + "! (damaged PNG: the file ends too early)"}}},
        {"picture too large", {"--max-megapixels", "1", Q(huge), Q(dxf)}, 1, {},
         {{"linograph: Konnte diese Datei nicht öffnen: " + huge + "! (Bild von 100000 x 100000 Pixeln liegt über der Grenze von 1 Megapixeln)"},
          {"linograph: Could not open this file: " + huge + "! (picture of 100000 x 100000 pixels is above the limit of 1 megapixels)"}}},
        {"unwritable output", {Q(line), Q(notWritten)}, 1, {},
         {{"linograph: Konnte diese Datei nicht erstellen: " + notWritten + " (Datei oder Ordner nicht gefunden)"},
          {"linograph: Could not create this file: " + notWritten + " (no such file or folder)"}}},
        {"output is the picture", {Q(line), Q(line)}, 1, {},
         {{"linograph: Konnte diese Datei nicht erstellen: " + line + " (das ist das Bild selbst; die DXF-Datei braucht einen anderen Namen)"},
          {"linograph: Could not create this file: " + line + " (this is the picture itself; the DXF file needs another name)"}}},
        {"svg output is the picture", {"--format", "svg", Q(line), Q(line)}, 1, {},
         {{"linograph: Konnte diese Datei nicht erstellen: " + line + " (das ist das Bild selbst; die SVG-Datei braucht einen anderen Namen)"},
          {"linograph: Could not create this file: " + line + " (this is the picture itself; the SVG file needs another name)"}}},
        {"unknown resolution", {"--units", "mm", Q(line), Q(dxf)}, 2, {},
         {{"linograph: " + line + ": Die Auflösung des Bildes ist unbekannt: bitte dpi angeben (Befehlszeile: --dpi)."},
          {"linograph: " + line + ": The picture's resolution is unknown: please give the dpi (command line: --dpi)."}}},
        {"written", {Q(line), Q(dxf)}, 0,
         {{"linograph: " + dxf + ": 1 Mittellinien-Polylinien geschrieben"}, {"linograph: " + dxf + ": 1 midline polylines written"}}, {}},
        {"written with the cleanup", {"--outline", "--threshold", "auto", "--despeckle", "3", "--units", "mm", "--dpi", "300", Q(grey), Q(dxf)}, 0,
         {{"linograph: " + dxf + ": 2 Außenlinien-Polylinien geschrieben, Schwellwert 51 % (automatisch), 2 Flecken entfernt, 1 Löcher gefüllt, in mm bei 300 dpi"},
          {"linograph: " + dxf + ": 2 outline polylines written, threshold 51 % (automatic), 2 specks removed, 1 holes filled, in mm at 300 dpi"}},
         {}},
        {"folder run", {"-j", "1", "-O", Q(outFolder), Q(line), Q(missing)}, 1,
         {{"linograph: " + outFolder + "/line.dxf: 1 Mittellinien-Polylinien geschrieben"}, {"linograph: " + outFolder + "/line.dxf: 1 midline polylines written"}},
         {{"linograph: Konnte diese Datei nicht öffnen: " + missing + "! (Datei nicht gefunden)", "linograph: 1 geschrieben, 1 fehlgeschlagen"},
          {"linograph: Could not open this file: " + missing + "! (no such file)", "linograph: 1 written, 1 failed"}}},
        {"no output folder", {"-O", Q(noFolder), Q(line)}, 2, {},
         {{"linograph: " + noFolder + ": der Ausgabeordner existiert nicht (Datei oder Ordner nicht gefunden)"},
          {"linograph: " + noFolder + ": the output folder does not exist (no such file or folder)"}}},
        {"output folder is a file", {"-O", Q(line), Q(line)}, 2, {},
         {{"linograph: " + line + ": der Ausgabeordner ist kein Ordner"}, {"linograph: " + line + ": the output folder is no folder"}}},
        {"no pictures", {"-O", Q(outFolder)}, 2, {},
         {{"linograph: --output-dir braucht mindestens ein Bild (siehe --help)"}, {"linograph: --output-dir needs at least one picture (see --help)"}}},
        {"standard input among many", {"-O", Q(outFolder), Q(line), "-"}, 2, {},
         {{"linograph: die Standardeingabe kann nicht eines von vielen Bildern sein; wandeln Sie sie allein um: linograph - out.dxf"},
          {"linograph: standard input cannot be one of many pictures; convert it alone: linograph - out.dxf"}}},
        {"two pictures, one name", {"-O", Q(outFolder), Q(line), Q(Work("other/line.pbm"))}, 2, {},
         {{"linograph: " + line + " und " + Work("other/line.pbm") + " würden beide nach " + outFolder + "/line.dxf geschrieben"},
          {"linograph: " + line + " and " + Work("other/line.pbm") + " would both be written to " + outFolder + "/line.dxf"}}},
    };
    // Each row runs in both languages; the trace names the row and language of any failure.
    for (const Row& row : rows) {
        for (const Language language : {German, English}) {
            SCOPED_TRACE(row.name + (language == German ? " (German)" : " (English)"));
            // Resets the store for this language, so an earlier row cannot leave its language
            // behind.
            Speak(language);
            // The folder run rows write into out, so it starts empty each time, and the "no
            // pictures" row finds the folder present.
            fs::remove_all(Work("out"));
            fs::create_directories(Work("out"));
            // RunProgram runs without a display or locale variables, so only the store chooses the
            // language here.
            const RunResult r = RunProgram(row.args);
            EXPECT_EQ(r.exitCode, row.status) << r.err;
            EXPECT_EQ(Lines(r.out), row.out[language]);
            EXPECT_EQ(Lines(r.err), row.err[language]);
            // Both streams are checked together, since a foreign text in either one counts.
            ExpectWhollyIn(language, r.out + r.err, row.name);
        }
    }
    // Nothing of the user's was written by any run.
    EXPECT_FALSE(fs::exists(DataFolder() + "translate.dat"));
}

// -noconfig: the store is not read, whatever it says (German in the tests' C locale).
TEST_F(BatchLanguageTest, NoconfigSpeaksGerman) {
    // Writes the English store, which -noconfig must ignore whether it comes before or after the
    // bad option. The run then speaks German because no locale variable is set.
    Speak(English);
    for (const QStringList& args : {QStringList{"-noconfig", "--frob"}, QStringList{"--frob", "-noconfig"}}) {
        const RunResult r = RunProgram(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "linograph: unbekannte Option --frob (siehe --help)\n");
    }
    // After "--" it is a path like any other.
    const RunResult r = RunProgram({"--frob", "--", "-noconfig"});
    // After "--", "-noconfig" is only a picture name, so the store is read and the same bad option
    // is reported in English.
    EXPECT_EQ(r.err, "linograph: unknown option --frob (see --help)\n");
}

// --help in both languages: the same options in the same order, the words
// of one language only; English is the text the man page is made from.
TEST_F(BatchLanguageTest, HelpIsInTheStoredLanguage) {
    // Indexed by Language, like the rows' expected lines.
    std::string help[2];
    for (const Language language : {German, English}) {
        Speak(language);
        const RunResult r = RunProgram({"--help"});
        // --help ends with status 0 and prints only to standard output.
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.err.empty()) << r.err;
        help[language] = r.out;
        ExpectWhollyIn(language, r.out, "--help");
    }
    EXPECT_EQ(Lines(help[German]).front(), "Aufruf: linograph [Optionen] [Bild [DXF-Datei]]");
    EXPECT_EQ(Lines(help[English]).front(), "Usage: linograph [options] [picture [dxf-file]]");
    EXPECT_NE(help[German].find("\nOptionen:\n"), std::string::npos);
    EXPECT_NE(help[English].find("\nOptions:\n"), std::string::npos);
    // The options as listed: each line that starts with one, to its value.
    auto options = [](const std::string& text) {
        std::vector<std::string> names;
        static const QRegularExpression option("^  (-[-a-zA-Z]+)");
        for (const std::string& l : Lines(text)) {
            const QRegularExpressionMatch m = option.match(QString::fromStdString(l));
            if (m.hasMatch()) names.push_back(m.captured(1).toStdString());
        }
        return names;
    };
    // Both languages must list the same options in the same order, so neither help can drop or
    // reorder one.
    EXPECT_EQ(options(help[German]), options(help[English]));
    EXPECT_GE(options(help[English]).size(), 25u);
    // The further lines of an option's text line up in one column in both.
    for (const Language language : {German, English}) {
        bool inOptions = false;
        for (const std::string& l : Lines(help[language])) {
            if (l == "Optionen:" || l == "Options:") inOptions = true;
            if (l.empty()) inOptions = false;
            if (inOptions && l.rfind("   ", 0) == 0) {
                // The first non-blank character of every continuation line must sit at zero-based
                // column 26, in German and English alike.
                EXPECT_EQ(QString::fromStdString(l).indexOf(QRegularExpression("\\S")), 26) << l;
            }
        }
    }
}

// The progress line of a folder run on a terminal, and its summary.
TEST_F(BatchLanguageTest, ProgressOnATerminalIsInTheStoredLanguage) {
    // Three copies of the one-stroke picture give a folder run with three quick conversions.
    Art art = Blank(40, 30);
    for (int x = 5; x < 35; ++x) art[15][static_cast<std::size_t>(x)] = '#';
    QStringList pictures;
    for (const char* name : {"a.pbm", "b.pbm", "c.pbm"}) {
        WritePbm(Work(name), art);
        pictures << QString::fromStdString(Work(name));
    }
    fs::create_directories(Work("out"));
    for (const Language language : {German, English}) {
        SCOPED_TRACE(language == German ? "German" : "English");
        Speak(language);
        // Standard error on a terminal: the program's own, through a pseudo-terminal.
        std::vector<std::string> args = {ProgramPath(), "-j", "1", "-O", Work("out")};
        for (const QString& p : pictures) args.push_back(p.toStdString());
        int terminal = -1;
        // forkpty gives the child a pseudo-terminal as its standard streams. The parent reads
        // everything the child writes, both streams mixed, through terminal.
        const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        // In the child only: drop the display variables, then replace the process with the
        // program.
        if (pid == 0) {
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        std::string said;
        char buffer[4096];
        // Reads until end of file or an error. A read cut short by a signal is retried; any other
        // error ends the loop, such as when the terminal's other side closes after the child
        // exits.
        for (;;) {
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        ::close(terminal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // All three pictures must convert, so the run must end normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        // The terminal's line ends and the progress line's clearing become line breaks.
        QString text = QString::fromStdString(said).replace("\r\n", "\n").replace("\r\033[K", "\n");
        std::vector<std::string> progress, others;
        // Lines starting with '[' are progress states; the rest are the per-file messages and the
        // summary.
        for (const QString& l : text.split('\n', Qt::SkipEmptyParts))
            (l.startsWith("[") ? progress : others).push_back(l.toStdString());
        // A later state shows 1 or 2 of 3 done, the next picture's name and the time left as
        // minutes and seconds. In German "noch" comes before the time; in English "left" comes
        // after it.
        const QRegularExpression left(language == German ? "^\\[[12]/3\\] [bc]\\.pbm  noch \\d+:\\d\\d$"
                                                         : "^\\[[12]/3\\] [bc]\\.pbm  \\d+:\\d\\d left$");
        ASSERT_FALSE(progress.empty()) << said;
        // The very first state, before any picture is done, shows no time estimate.
        EXPECT_EQ(progress.front(), "[0/3] a.pbm");
        int withTime = 0;
        // Every progress line must either carry a time estimate or be a [0/3] line.
        for (const std::string& p : progress)
            if (left.match(QString::fromStdString(p)).hasMatch()) ++withTime;
            else EXPECT_EQ(p.rfind("[0/3]", 0), 0u) << p;
        // At least two states with a time are needed, one for b.pbm and one for c.pbm.
        EXPECT_GE(withTime, 2) << said;
        ASSERT_FALSE(others.empty()) << said;
        // The summary is the last non-progress line.
        EXPECT_EQ(others.back(), language == German ? "linograph: 3 geschrieben, 0 fehlgeschlagen"
                                                    : "linograph: 3 written, 0 failed");
        ExpectWhollyIn(language, said, "progress");
    }
}

// A folder run stopped by a signal, and one whose conversion was killed: the
// line of that conversion and the summary, in the language of the run.
TEST_F(BatchLanguageTest, StoppedConversionsAreToldInTheStoredLanguage) {
    // Rows of dots 7 pixels apart: a midline run that takes a while.
    const std::string dense = Work("dense.pbm"), small = Work("small.pbm");
    {
        // A 6000 x 6000 1-bit PBM. Each ink row has one pixel in every seventh column, and rows
        // alternate in bands of five ink rows and five paper rows. The result is 858 x 600 small
        // vertical dashes, enough to keep a midline conversion busy while the signal is sent.
        const int w = 6000, h = 6000;
        std::ofstream out(dense, std::ios::binary);
        out << "P4\n" << w << " " << h << "\n";
        // One packed row is (6000 + 7) / 8 = 750 bytes. Writing a std::string with << puts out all
        // its bytes, zero bytes included.
        std::string ink(static_cast<std::size_t>((w + 7) / 8), '\0'), paper(ink.size(), '\0');
        for (int x = 0; x < w; x += 7) ink[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        for (int y = 0; y < h; ++y) out << ((y / 5) % 2 == 0 ? ink : paper);
    }
    // The small picture comes after dense on the command line. With -j 1 it has not started when
    // the run is stopped, and it is converted after the dense conversion is killed.
    Art art = Blank(40, 30);
    for (int x = 5; x < 35; ++x) art[15][static_cast<std::size_t>(x)] = '#';
    WritePbm(small, art);
    const std::string smallDxf = Work("out/small.dxf");
    struct Row {
        const char* name;
        // When true, the signal goes to the conversion's child process and the run itself goes on;
        // when false, it goes to the run's own process.
        bool child; // the signal to the conversion, not to the run
        int signal;
        std::vector<std::string> out[2], err[2];
    };
    // SIGTERM to the run ends everything, with one failure and one picture not started. SIGKILL to
    // the child fails only dense, and the run still writes small.
    const Row rows[] = {
        {"the run stopped", false, SIGTERM, {},
         {{"linograph: " + dense + ": durch Signal 15 angehalten, keine DXF-Datei geschrieben",
           "linograph: durch Signal 15 angehalten: 0 geschrieben, 1 fehlgeschlagen, 1 nicht begonnen"},
          {"linograph: " + dense + ": stopped by signal 15, no DXF file written",
           "linograph: stopped by signal 15: 0 written, 1 failed, 1 not started"}}},
        {"a conversion killed", true, SIGKILL,
         {{"linograph: " + smallDxf + ": 1 Mittellinien-Polylinien geschrieben"},
          {"linograph: " + smallDxf + ": 1 midline polylines written"}},
         {{"linograph: " + dense + ": die Umwandlung endete ohne DXF-Datei (Signal 9)",
           "linograph: 1 geschrieben, 1 fehlgeschlagen"},
          {"linograph: " + dense + ": the conversion ended without a DXF file (signal 9)",
           "linograph: 1 written, 1 failed"}}},
    };
    for (const Row& row : rows) {
        for (const Language language : {German, English}) {
            SCOPED_TRACE(std::string(row.name) + (language == German ? " (German)" : " (English)"));
            Speak(language);
            fs::remove_all(Work("out"));
            fs::create_directories(Work("out"));
            QProcess process;
            PrepareProgram(process, {"-j", "1", "-O", Q(Work("out")), Q(dense), Q(small)});
            process.start();
            // The process id is only valid once the program has started.
            ASSERT_TRUE(process.waitForStarted());
            // Once the conversion is under way: its process, then a moment to read its picture.
            const std::string main = std::to_string(process.processId());
            std::string children;
            // Polls every 5 ms, for up to about 20 s, until the run's main thread lists a child
            // process, which shows that a conversion is under way.
            for (int i = 0; i < 4000 && children.empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                children = ReadFile("/proc/" + main + "/task/" + main + "/children");
            }
            // With no child after the wait, the signal would hit the wrong process, so the row
            // stops here.
            ASSERT_FALSE(children.empty());
            // A short pause lets the conversion get past reading its picture before the signal
            // arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(row.child ? static_cast<pid_t>(std::stol(children)) : static_cast<pid_t>(process.processId()),
                   row.signal);
            // Even after the signal the run must end within two minutes; the summary comes only at
            // the end.
            ASSERT_TRUE(process.waitForFinished(120000));
            const std::string out = process.readAllStandardOutput().toStdString();
            const std::string err = process.readAllStandardError().toStdString();
            EXPECT_EQ(Lines(out), row.out[language]);
            EXPECT_EQ(Lines(err), row.err[language]);
            ExpectWhollyIn(language, out + err, row.name);
        }
    }
}

using Environment = std::vector<std::pair<QString, QString>>;

// Like RunProgram, but env is set on top of the cleaned environment, after the locale variables
// have been removed.
RunResult RunProgramWith(const QStringList& args, const Environment& env) {
    QProcess process;
    PrepareProgram(process, args, env);
    process.start();
    return FinishProgram(process);
}

// Exact standard error of a bad-option run, trailing newline included, in each language; compared
// to the whole stream.
const std::string kGermanError = "linograph: unbekannte Option --frob (siehe --help)\n";
const std::string kEnglishError = "linograph: unknown option --frob (see --help)\n";

// Without a stored language the locale decides, read as gettext reads it;
// a stored one wins over it, and -noconfig passes over the store alone.
TEST_F(BatchLanguageTest, WithoutAStoredLanguageTheLocaleDecides) {
    // Each row sets locale variables for one run and names the language expected from them.
    struct Row {
        const char* name;
        Environment env;
        Language language;
    };
    // As the rows expect: C, POSIX and no locale speak German, and any non-German locale speaks
    // English. LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value counts as
    // unset. LANGUAGE, unless the locale is C, picks its first known entry.
    const Row rows[] = {
        {"no locale", {}, German},
        {"C", {{"LANG", "C"}}, German},
        {"C.UTF-8", {{"LANG", "C.UTF-8"}}, German},
        {"POSIX", {{"LANG", "POSIX"}}, German},
        {"American", {{"LANG", "en_US.UTF-8"}}, English},
        {"French", {{"LANG", "fr_FR.UTF-8"}}, English},
        {"German", {{"LANG", "de_DE.UTF-8"}}, German},
        {"Austrian, no charset", {{"LANG", "de_AT"}}, German},
        {"Swiss with a modifier", {{"LANG", "de_CH.UTF-8@euro"}}, German},
        {"LC_MESSAGES over LANG", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, German},
        {"LC_ALL over LC_MESSAGES", {{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, English},
        {"LC_ALL=C over LANG", {{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, German},
        {"an empty LC_ALL counts as unset", {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, English},
        {"LANGUAGE over the locale", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:de"}}, English},
        {"LANGUAGE's first known entry", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de_DE:en"}}, German},
        {"LANGUAGE of other languages only", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:it"}}, English},
        {"an empty LANGUAGE counts as unset", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", ""}}, German},
        {"LANGUAGE is not read in the C locale", {{"LC_ALL", "C"}, {"LANGUAGE", "en"}}, German},
        {"LANGUAGE alone: the C locale", {{"LANGUAGE", "en"}}, German},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes any store, so only the environment decides.
        Speak(German);
        const RunResult r = RunProgramWith({"--frob"}, row.env);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, row.language == German ? kGermanError : kEnglishError);
    }
    // The language chosen in the window wins over the locale; -noconfig
    // does not read it, and the locale decides.
    struct StoredRow {
        const char* name;
        std::int32_t stored; // the slot in options.dat
        const char* locale;
        bool noconfig;
        Language language;
    };
    // The slot values are exactly those written into options.dat. The row names say which language
    // each one means.
    const StoredRow stored[] = {
        {"stored English, German locale", 1, "de_DE.UTF-8", false, English},
        {"stored German, English locale", 3, "en_US.UTF-8", false, German},
        {"stored German as designed, English locale", 0, "en_US.UTF-8", false, German},
        {"-noconfig, stored English, German locale", 1, "de_DE.UTF-8", true, German},
        {"-noconfig, stored German, English locale", 3, "en_US.UTF-8", true, English},
    };
    for (const StoredRow& row : stored) {
        SCOPED_TRACE(row.name);
        // The data folder is created again, since it may be missing after the locale rows.
        fs::create_directories(DataFolder());
        // The slot goes into the first byte and the other three are zero: slot 3 is written as {3,
        // 0, 0, 0}.
        const char bytes[4] = {static_cast<char>(row.stored), 0, 0, 0};
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes, 4);
        const RunResult r = RunProgramWith(row.noconfig ? QStringList{"-noconfig", "--frob"} : QStringList{"--frob"},
                                           {{"LANG", row.locale}});
        EXPECT_EQ(r.err, row.language == German ? kGermanError : kEnglishError);
        // The run must leave the store byte for byte as written, even when -noconfig was given.
        EXPECT_EQ(ReadFile(DataFolder() + "options.dat"), std::string(bytes, 4));
    }
}

// --language and LINOGRAPH_LANGUAGE choose the language of one run, over
// the store and the locale, and store nothing; a bad value is an error.
TEST_F(BatchLanguageTest, LanguageAskedForOneRun) {
    // The same one-stroke picture as in the other tests, so a conversion prints one midline
    // polyline.
    Art art = Blank(40, 30);
    for (int x = 5; x < 35; ++x) art[15][static_cast<std::size_t>(x)] = '#';
    const std::string line = Work("line.pbm"), dxf = Work("line.dxf");
    WritePbm(line, art);
    // Expected whole standard output of a conversion in each language, with the trailing newline,
    // since r.out is compared directly.
    const std::string writtenDe = "linograph: " + dxf + ": 1 Mittellinien-Polylinien geschrieben\n";
    const std::string writtenEn = "linograph: " + dxf + ": 1 midline polylines written\n";
    // stored: the language whose store is written before the run; nullopt means the data folder is
    // absent.
    struct Row {
        const char* name;
        QStringList args;
        Environment env;
        std::optional<Language> stored;
        int status;
        std::string out, err;
    };
    // The option wins over the variable, the variable over the store, and the store over the
    // locale. An invalid variable is reported in the language that would apply without it.
    const Row rows[] = {
        {"English over the stored German", {"--language", "en", "--frob"}, {}, German, 2, "", kEnglishError},
        {"German over the stored English", {"--frob", "--language=de"}, {}, English, 2, "", kGermanError},
        {"either case", {"--language", "EN", "--frob"}, {}, German, 2, "", kEnglishError},
        {"over the locale", {"--language", "de", "--frob"}, {{"LANG", "en_US.UTF-8"}}, std::nullopt, 2, "", kGermanError},
        {"with -noconfig", {"-noconfig", "--language", "en", "--frob"}, {}, German, 2, "", kEnglishError},
        {"a conversion", {"--language", "en", Q(line), Q(dxf)}, {}, German, 0, writtenEn, ""},
        {"a folder run's conversions", {"--language", "en", "-O", Q(Work("out")), Q(line)}, {}, German, 0,
         "linograph: " + Work("out/line.dxf") + ": 1 midline polylines written\n", "linograph: 1 written, 0 failed\n"},
        {"after --, a path", {"--frob", "--", "--language", "en"}, {}, German, 2, "", kGermanError},
        {"the variable over the store", {"--frob"}, {{"LINOGRAPH_LANGUAGE", "en"}}, German, 2, "", kEnglishError},
        {"the variable over the locale", {"--frob"}, {{"LINOGRAPH_LANGUAGE", "de"}, {"LC_ALL", "en_US.UTF-8"}},
         English, 2, "", kGermanError},
        {"the variable in a conversion", {Q(line), Q(dxf)}, {{"LINOGRAPH_LANGUAGE", "en"}}, German, 0, writtenEn, ""},
        {"the option over the variable", {"--language", "de", Q(line), Q(dxf)}, {{"LINOGRAPH_LANGUAGE", "en"}},
         std::nullopt, 0, writtenDe, ""},
        {"an empty variable counts as unset", {"--frob"}, {{"LINOGRAPH_LANGUAGE", ""}}, English, 2, "", kEnglishError},
        {"a bad variable", {Q(line), Q(dxf)}, {{"LINOGRAPH_LANGUAGE", "fr"}}, std::nullopt, 2, "",
         "linograph: LINOGRAPH_LANGUAGE: nötig ist de oder en, nicht \"fr\" (siehe --help)\n"},
        {"a bad variable, said in the stored language", {"--help"}, {{"LINOGRAPH_LANGUAGE", "english"}}, English, 2, "",
         "linograph: LINOGRAPH_LANGUAGE: de or en is needed, not \"english\" (see --help)\n"},
        {"a bad option, said in the variable's language", {"--language", "fr"}, {{"LINOGRAPH_LANGUAGE", "en"}},
         std::nullopt, 2, "", "linograph: --language: de or en is needed, not \"fr\" (see --help)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the store first, so that an absent stored value really means no options.dat.
        fs::remove_all(DataFolder());
        if (row.stored) Speak(*row.stored);
        // For a missing file ReadFile yields an empty string, so an absent store compares equal to
        // itself afterwards.
        const std::string before = ReadFile(DataFolder() + "options.dat");
        fs::remove_all(Work("out"));
        fs::create_directories(Work("out"));
        // Removes the previous row's DXF file, so a conversion row cannot pass on an old file.
        fs::remove(dxf);
        const RunResult r = RunProgramWith(row.args, row.env);
        EXPECT_EQ(r.exitCode, row.status);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        // Nothing is stored: the store stays as it was, or absent.
        EXPECT_EQ(ReadFile(DataFolder() + "options.dat"), before);
        // Speak writes a store only for English. A run that created options.dat, even for German,
        // makes this check fail.
        EXPECT_EQ(fs::exists(DataFolder() + "options.dat"), row.stored == English);
    }
    // --help in the language asked for, whatever is stored.
    Speak(German);
    // --language after --help still applies, so options are read in full before the help text is
    // chosen.
    const RunResult help = RunProgramWith({"--help", "--language", "en"}, {});
    ASSERT_FALSE(help.out.empty()) << help.err;
    EXPECT_EQ(Lines(help.out).front(), "Usage: linograph [options] [picture [dxf-file]]");
    ExpectWhollyIn(English, help.out, "--help --language en");
}

} // namespace
