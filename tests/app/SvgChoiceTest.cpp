// Which kind of file is written: --format and the output's name on the
// command line, the name chosen in the window's save dialog.
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <cctype>

#include "AppTestSupport.h"
#include "engine/OutputFormats.h"
#include "forms/ApplicationForms.h"

using namespace apptest;

namespace {

namespace fs = std::filesystem;

// True only for text that starts with the XML declaration, holds an SVG root in the SVG namespace
// and a path that begins with a move, and ends in "</svg>\n" with its newline. The size check
// keeps the seven-character tail read inside the text.
bool IsSvg(const std::string &text) {
    return text.rfind("<?xml", 0) == 0 &&
           text.find("<svg xmlns=\"http://www.w3.org/2000/svg\"") != std::string::npos &&
           text.find("<path d=\"M") != std::string::npos && text.size() > 10 &&
           text.substr(text.size() - 7) == "</svg>\n";
}

// A DXF file here has CR LF line ends: it opens with a SECTION group, holds a POLYLINE somewhere
// and ends in "EOF\r\n". The size check guards the five-character tail read.
bool IsDxf(const std::string &text) {
    return text.rfind(" 0\r\nSECTION\r\n", 0) == 0 && text.find("POLYLINE") != std::string::npos &&
           text.size() > 5 && text.substr(text.size() - 5) == "EOF\r\n";
}

class SvgChoiceTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
        // A 40 x 30 picture with a frame four pixels wide: ink fills rows 5 to 24 and columns 5 to
        // 34, but not the hole of columns 9 to 30 by rows 9 to 20. An outline run of it therefore
        // gives an outer and an inner line.
        Art art = Blank(40, 30);
        for (int y = 5; y < 25; ++y)
            for (int x = 5; x < 35; ++x)
                if (y < 9 || y >= 21 || x < 9 || x >= 31)
                    art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
        // Kept for every test of the fixture; each run reads this one picture.
        picture = Work("frame.pbm");
        WritePbm(picture, art);
    }

    QString Picture() const { return QString::fromStdString(picture); }
    QString Out(const std::string &name) const { return QString::fromStdString(Work(name)); }

    std::string picture;
};

// Goes through ParseCommandLine alone, with no program run. Each row gives whether FormatFor picks
// SVG for a ".dxf" name and for a ".svg" name. Without --format the ending decides; a given
// --format, in any case, wins over either name. An unknown value, an empty value after "=" and a
// --format with nothing after it are errors.
TEST(SvgFormatOption, ParsedValuesAndTheOutputsName) {
    struct Row {
        std::vector<std::string> args;
        std::string error;
        bool svgForDxfName, svgForSvgName;
    };
    const std::vector<Row> rows = {
        {{"a", "b"}, "", false, true},
        {{"--format", "svg", "a", "b"}, "", true, true},
        {{"--format=SVG", "a", "b"}, "", true, true},
        {{"a", "--format", "dxf", "b"}, "", false, false},
        {{"--format", "png", "a", "b"}, "--format: nötig ist svg oder dxf, nicht \"png\"", false, false},
        {{"--format=", "a", "b"}, "--format: nötig ist svg oder dxf, nicht \"\"", false, false},
        {{"a", "b", "--format"}, "--format braucht svg oder dxf", false, false},
    };
    const GermanLookups german;
    for (const Row &row : rows) {
        const CommandLineParse p = ParseCommandLine(row.args);
        // The error is compared for rows that parse too, where it must be empty. The first
        // argument names the row in a failure.
        EXPECT_EQ(p.error, row.error) << row.args[0];
        // A rejected command line has no options to ask.
        if (!row.error.empty())
            continue;
        EXPECT_EQ(p.options.FormatFor("out.dxf").name == "svg", row.svgForDxfName) << row.args[0];
        EXPECT_EQ(p.options.FormatFor("out.svg").name == "svg", row.svgForSvgName) << row.args[0];
    }
}

TEST_F(SvgChoiceTest, FormatOptionAndNameChooseTheKindOfFile) {
    struct Row {
        const char *name;
        QStringList options;
        std::string output;
        bool svg;
    };
    const std::vector<Row> rows = {
        {"dxf name", {}, "a.dxf", false},
        {"svg name", {}, "b.svg", true},
        {"svg name in capitals", {}, "C.SVG", true},
        {"other name", {}, "d.out", false},
        {"--format dxf wins over an svg name", {"--format", "dxf"}, "e.svg", false},
        {"--format svg wins over a dxf name", {"--format", "svg"}, "f.dxf", true},
        {"--format=SVG", {"--format=SVG"}, "g.out", true},
    };
    // Each row runs the real program with --outline. The name's ending is read regardless of case,
    // an unknown ending falls back to DXF, and --format beats the ending.
    for (const Row &row : rows) {
        QStringList args = row.options;
        args << "--outline" << Picture() << Out(row.output);
        const RunResult r = RunProgram(args);
        ASSERT_EQ(r.exitCode, 0) << row.name << ": " << r.err;
        const std::string text = ReadFile(Work(row.output));
        // Both checks are made, so a file that is neither kind fails one of them.
        EXPECT_EQ(IsSvg(text), row.svg) << row.name << "\n" << text.substr(0, 300);
        EXPECT_EQ(IsDxf(text), !row.svg) << row.name << "\n" << text.substr(0, 300);
        // The report is the same for either kind: the frame's two outlines, the outer one and the
        // hole's.
        EXPECT_EQ(r.out, "linograph: " + Work(row.output) + ": 2 Außenlinien-Polylinien geschrieben\n") << row.name;
    }
}

// Every format of the engine's table, asked for by --format (in capitals)
// and by each of its endings: the program writes what the format's writer
// makes of the engine's drawing.
TEST_F(SvgChoiceTest, EveryFormatOfTheTableByItsNameAndItsEndings) {
    linograph::ConversionOptions options;
    // Turned off to match the --outline runs below, so the bytes can be compared.
    options.midlines = false;
    linograph::PictureResult read = linograph::ReadPicture(picture, options);
    ASSERT_TRUE(read.ok());
    const linograph::ConversionResult converted = linograph::Convert(read.picture, options);
    ASSERT_TRUE(converted.ok());
    for (const linograph::OutputFormat &format : linograph::OutputFormats()) {
        const std::string name(format.name);
        SCOPED_TRACE(name);
        std::string upper = name;
        // Cast through unsigned char, as std::toupper is undefined for negative char values.
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The expected bytes come from the format's own writer, applied to the drawing made in
        // this process.
        const std::string expected = format.text(converted.drawing);
        const RunResult byOption =
            RunProgram({"--outline", "--format", QString::fromStdString(upper), Picture(), Out(name + ".out")});
        ASSERT_EQ(byOption.exitCode, 0) << byOption.err;
        EXPECT_TRUE(ReadFile(Work(name + ".out")) == expected);
        for (std::string_view ending : format.endings) {
            for (const std::string &output : {"plan." + std::string(ending), "PLAN." + std::string(ending) + "X"}) {
                // The second is no ending of the table: the default format.
                const bool ours = output.back() != 'X';
                // No --format here: the output's name alone chooses the writer.
                const RunResult byEnding = RunProgram({"--outline", Picture(), Out(output)});
                ASSERT_EQ(byEnding.exitCode, 0) << output << ": " << byEnding.err;
                const std::string written = ReadFile(Work(output));
                // A name that ends in no ending of the table gets the DXF text.
                EXPECT_TRUE(written == (ours ? expected : linograph::DxfText(converted.drawing))) << output;
            }
        }
    }
}

TEST_F(SvgChoiceTest, StandardOutputIsDxfUnlessSvgIsAsked) {
    // "-" writes the drawing to standard output; with no name to read, DXF is the default.
    const RunResult dxf = RunProgram({"--outline", Picture(), "-"});
    ASSERT_EQ(dxf.exitCode, 0) << dxf.err;
    EXPECT_TRUE(IsDxf(dxf.out));
    const RunResult svg = RunProgram({"--outline", "--format", "svg", Picture(), "-"});
    ASSERT_EQ(svg.exitCode, 0) << svg.err;
    EXPECT_TRUE(IsSvg(svg.out)) << svg.out.substr(0, 300);
    // The same picture as when written to a file.
    ASSERT_EQ(RunProgram({"--outline", Picture(), Out("file.svg")}).exitCode, 0);
    // Asked for by --format or by a ".svg" name, the SVG bytes are the same.
    EXPECT_EQ(svg.out, ReadFile(Work("file.svg")));
}

TEST_F(SvgChoiceTest, FolderOfPicturesGetsSvgFilesWithFormatSvg) {
    fs::create_directories(Work("out"));
    fs::copy_file(picture, Work("second.pbm"));
    const RunResult r = RunProgram(
        {"--outline", "--format", "svg", "-j", "2", "-O", Out("out"), Picture(), Out("second.pbm")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char *name : {"frame.svg", "second.svg"})
        EXPECT_TRUE(IsSvg(ReadFile(Work("out/") + name))) << name;
    EXPECT_FALSE(fs::exists(Work("out/frame.dxf")));
    // Byte for byte what a single run writes.
    ASSERT_EQ(RunProgram({"--outline", Picture(), Out("single.svg")}).exitCode, 0);
    EXPECT_EQ(ReadFile(Work("out/frame.svg")), ReadFile(Work("single.svg")));
}

TEST_F(SvgChoiceTest, BadFormatAndUnwritableSvgAreReported) {
    const RunResult bad = RunProgram({"--format", "pdf", Picture(), Out("x.pdf")});
    // Exit status 2 is a refused command line. The parse error is followed by a hint to --help.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "linograph: --format: nötig ist svg oder dxf, nicht \"pdf\" (siehe --help)\n");
    // The picture's path is taken as the value of --format and is refused the same way.
    const RunResult missing = RunProgram({"--format", Picture(), Out("x.svg")});
    EXPECT_EQ(missing.exitCode, 2) << missing.err;
    // A refused command line writes nothing.
    EXPECT_FALSE(fs::exists(Work("x.pdf")));

    // A missing folder is a write error with status 1. The message names the file and the system's
    // reason.
    const RunResult unwritable = RunProgram({"--outline", Picture(), Out("no-folder/x.svg")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find(Work("no-folder/x.svg")), std::string::npos) << unwritable.err;
    EXPECT_NE(unwritable.err.find("(Datei oder Ordner nicht gefunden)"), std::string::npos) << unwritable.err;
    // The temporary DXF file the SVG was made from is gone too.
    EXPECT_TRUE(TempDxfFiles().empty());

    const RunResult help = RunProgram({"--help"});
    EXPECT_NE(help.out.find("--format svg|dxf"), std::string::npos);
}

// An old file is replaced only by a complete SVG file: a full disk keeps it.
TEST_F(SvgChoiceTest, FailedSvgWriteKeepsTheOldFile) {
    { std::ofstream(Work("kept.svg")) << "old"; }
    // With the folder not writable, no new file can be made next to kept.svg.
    fs::permissions(Work(""), fs::perms::owner_write, fs::perm_options::remove);
    const RunResult r = RunProgram({"--outline", Picture(), Out("kept.svg")});
    // Write permission comes back before any check, so an early return from a failed assertion
    // cannot leave the folder locked.
    fs::permissions(Work(""), fs::perms::owner_write, fs::perm_options::add);
    // Permission bits do not stop root, so the write succeeds there.
    if (::geteuid() == 0) {
        // root writes anyway: nothing to see here but a good file.
        EXPECT_TRUE(IsSvg(ReadFile(Work("kept.svg"))));
        return;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFile(Work("kept.svg")), "old");
}

TEST_F(SvgChoiceTest, WindowSavesAnSvgForAnSvgName) {
    CommandLineOptions none;
    ApplicationForms forms(none);
    TestMainForm form;
    form.FormShow();
    ASSERT_TRUE(form.OpenPic(Picture()));
    struct Row {
        const char *name;
        QPushButton *button;
        std::string output;
        bool svg;
    };
    const std::vector<Row> rows = {{"outlines as SVG", form.SaveDXFBtn1, "window.svg", true},
                                   {"midlines as SVG", form.BitBtnXP3, "midlines.SVG", true},
                                   {"outlines as DXF", form.SaveDXFBtn1, "window.dxf", false}};
    for (const Row &row : rows) {
        // The name set before the click decides the kind of file. "midlines.SVG" checks that a
        // capital ending is enough.
        form.dxfName = Out(row.output);
        row.button->click();
        const std::string text = ReadFile(Work(row.output));
        EXPECT_EQ(IsSvg(text), row.svg) << row.name << "\n" << text.substr(0, 300);
        EXPECT_EQ(IsDxf(text), !row.svg) << row.name;
    }
    // The window's SVG is the command line's.
    ASSERT_EQ(RunProgram({"--outline", Picture(), Out("batch.svg")}).exitCode, 0);
    EXPECT_EQ(ReadFile(Work("window.svg")), ReadFile(Work("batch.svg")));
    EXPECT_TRUE(boxes.empty());
    // Saving an SVG from the window leaves no temporary DXF file behind.
    EXPECT_TRUE(TempDxfFiles().empty());
}

TEST_F(SvgChoiceTest, ChoosingTheSvgFilterGivesNamesTheSvgEnding) {
    TestMainForm form;
    QFileDialog *dialog = form.SaveDialog2;
    ASSERT_NE(dialog, nullptr);
    // DXF stays the first filter and the default.
    EXPECT_EQ(dialog->nameFilters().front().toStdString(), "DXF-Dateien (*.dxf)");
    EXPECT_EQ(dialog->defaultSuffix().toStdString(), "dxf");
    // "fileTypeCombo" is the object name of the file-type list in Qt's own, non-native file
    // dialog.
    auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    // The user picks the second kind in the dialog's list, and back.
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(types->currentIndex(), 1);
    // The default ending follows the chosen filter, so a typed name without an ending becomes an
    // SVG name.
    EXPECT_EQ(dialog->defaultSuffix().toStdString(), "svg");
    QTest::keyClick(types, Qt::Key_Up);
    EXPECT_EQ(dialog->defaultSuffix().toStdString(), "dxf");
}

} // namespace
