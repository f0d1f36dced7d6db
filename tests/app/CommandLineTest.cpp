// The arguments: parsing, and the real program converting without a window.
#include <QLabel>
#include <QProcess>
#include <charconv>
#include <QProcessEnvironment>

#include "AppTestSupport.h"
#include "forms/AboutBoxUnit.h"
#include "app/CommandLine.h"
#include "app/Version.h"
#include "tests/golden/GoldenFile.h"

using namespace apptest;
using linograph::Option;

namespace {

// Parses each argument list and checks only two things: which strings end up as paths, and whether
// -noconfig was seen anywhere.
TEST(CommandLineParse, OptionsAndPaths) {
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> paths;
        bool noconfig;
    };
    const Row rows[] = {
        {{}, {}, false},
        {{"a.png"}, {"a.png"}, false},
        {{"-O", "out", "a.png", "b.png", "c"}, {"a.png", "b.png", "c"}, false}, // many only into a folder
        {{"-platform", "offscreen", "a.png"}, {"a.png"}, false},               // the toolkit's option
        {{"-noconfig", "a.png", "b.dxf"}, {"a.png", "b.dxf"}, true},
        {{"--outline", "--", "-odd.png", "b.dxf"}, {"-odd.png", "b.dxf"}, false},
        {{"a.png", "-noconfig"}, {"a.png"}, true},            // options may follow the paths
        {{"a.png", "b.dxf", "--outline"}, {"a.png", "b.dxf"}, false},
        {{"a.png", "--", "-noconfig"}, {"a.png", "-noconfig"}, false}, // after -- everything is a path
        {{"-", "-"}, {"-", "-"}, false},
    };
    for (const Row& row : rows) {
        const CommandLineParse p = ParseCommandLine(row.args);
        EXPECT_TRUE(p.error.empty()) << p.error;
        EXPECT_EQ(p.options.paths, row.paths);
        EXPECT_EQ(p.options.noconfig, row.noconfig);
    }
}

TEST(CommandLineParse, NumberOptionsSetTheirValues) {
    // Values may follow as the next argument or after "=". --outline shows up as Mode 1.
    const CommandLineParse p = ParseCommandLine({"--outline", "--threshold", "40", "--tolerance=2.5",
                                                 "--output-scale", "200", "--arcs", "--arc-tolerance", "0.25",
                                                 "--arc-samples", "7", "--line-samples=9", "in.png", "out.dxf"});
    ASSERT_TRUE(p.error.empty()) << p.error;
    const CommandLineOptions& o = p.options;
    EXPECT_EQ(o.Given(Option::Mode), std::optional<double>(1)); // outlines
    EXPECT_EQ(o.Given(Option::Threshold), std::optional<double>(40));
    EXPECT_EQ(o.Given(Option::Tolerance), std::optional<double>(2.5));
    EXPECT_EQ(o.Given(Option::OutputScale), std::optional<double>(200));
    EXPECT_TRUE(o.On(Option::Arcs));
    EXPECT_EQ(o.Given(Option::ArcTolerance), std::optional<double>(0.25));
    EXPECT_EQ(o.Given(Option::ArcSamples), std::optional<double>(7));
    EXPECT_EQ(o.Given(Option::LineSamples), std::optional<double>(9));
    EXPECT_FALSE(o.Has(Option::Scale));
    EXPECT_TRUE(o.Converts());

    // Any positive, finite scale is accepted, from 0.0254 up to 1200.
    for (const auto& [args, units] : std::vector<std::pair<std::vector<std::string>, double>>{
             {{"--scale", "0.5", "a", "b"}, 0.5}, {{"--scale=0.0254", "a", "b"}, 0.0254}, {{"--scale", "1200", "a", "b"}, 1200}}) {
        const CommandLineParse q = ParseCommandLine(args);
        ASSERT_TRUE(q.error.empty()) << q.error;
        EXPECT_EQ(q.options.Given(Option::Scale), std::optional<double>(units)) << args[0];
    }
}

TEST(CommandLineParse, BadValuesAreErrors) {
    // Each row must produce an error. The range ends fail: threshold 0 and 100, tolerance -1 and
    // 100.01, output scale 5 and 1001. A fraction fails where a whole number is needed (threshold
    // 50.5), and so does a comma decimal ("1,5"). So do a missing value, an empty value after "=",
    // an unknown option, and a scale of 0, below 0, inf or nan.
    const std::vector<std::vector<std::string>> rows = {
        {"--threshold", "0", "a", "b"},      {"--threshold", "100", "a", "b"}, {"--threshold", "4x", "a", "b"},
        {"--threshold", "50.5", "a", "b"},   {"--tolerance", "-1", "a", "b"},  {"--tolerance", "100.01", "a", "b"},
        {"--tolerance", "1,5", "a", "b"},    {"--output-scale", "5", "a", "b"}, {"--output-scale", "1001", "a", "b"},
        {"--arc-tolerance", "1e9", "a", "b"}, {"--arc-samples", "0", "a", "b"}, {"--line-samples", "1001", "a", "b"},
        {"--threshold"},                     {"--bogus", "a", "b"},            {"--tolerance=", "a", "b"},
        {"--scale", "0", "a", "b"},          {"--scale", "-0.5", "a", "b"},    {"--scale", "inf", "a", "b"},
        {"--scale", "nan", "a", "b"},        {"--scale", "1,5", "a", "b"},     {"--scale=", "a", "b"},
        {"--scale"},
    };
    for (const auto& args : rows) {
        const CommandLineParse p = ParseCommandLine(args);
        // Rows with a single argument have no args[1], so the label prints an empty string for
        // them.
        EXPECT_FALSE(p.error.empty()) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(CommandLineParse, ArcFitOptions) {
    const CommandLineParse p = ParseCommandLine({"--arc-fit", "--arc-fit-tolerance", "0.5", "a", "b"});
    ASSERT_TRUE(p.error.empty()) << p.error;
    EXPECT_TRUE(p.options.On(Option::ArcFit));
    // --arc-fit is a flag of its own and does not set Arcs.
    EXPECT_FALSE(p.options.Has(Option::Arcs));
    EXPECT_EQ(p.options.Given(Option::ArcFitTolerance), std::optional<double>(0.5));
    const CommandLineParse q = ParseCommandLine({"a", "b"});
    EXPECT_FALSE(q.options.Has(Option::ArcFit));
    EXPECT_FALSE(q.options.Has(Option::ArcFitTolerance));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--arc-fit-tolerance", "0", "a", "b"}, {"--arc-fit-tolerance", "100.5", "a", "b"},
             {"--arc-fit-tolerance", "1,5", "a", "b"}, {"--arc-fit-tolerance"}, {"--arc-fit=1", "a", "b"}}) {
        const CommandLineParse bad = ParseCommandLine(args);
        EXPECT_FALSE(bad.error.empty()) << args[0];
    }
}

// ---------------------------------------------------------------------------
// The program itself.

class ProgramTest : public AppTest {
protected:
    RunResult Run(const QStringList& args) { return RunProgram(args); }

    // Every program test needs the built executable and a fresh cross picture in the work folder.
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
        Art art = Blank(30, 20);
        // The cross is a bar in row 10, x 4..25, and a bar in column 15, y 3..16, on a 30 by 20
        // sheet.
        for (int x = 4; x < 26; ++x) art[10][static_cast<std::size_t>(x)] = '#';
        for (int y = 3; y < 17; ++y) art[static_cast<std::size_t>(y)][15] = '#';
        picture = Work("cross.ppm");
        WritePpm(picture, art);
    }

    // Counts the newlines, so a single-line message counts as 1.
    static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

    std::string picture;
};

TEST_F(ProgramTest, TwoPathsWriteTheDxfAndEnd) {
    const std::string dxf = Work("cross.dxf");
    const RunResult r = Run({QString::fromStdString(picture), QString::fromStdString(dxf)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string text = ReadFile(dxf);
    // The file must start with the first SECTION and contain the EOF marker.
    EXPECT_EQ(text.rfind(" 0\r\nSECTION\r\n", 0), 0u);
    EXPECT_NE(text.find("POLYLINE"), std::string::npos);
    EXPECT_NE(text.find("  0\r\nEOF\r\n"), std::string::npos);
    // Midline mode by default: open polylines.
    EXPECT_EQ(text.find("POLYLINE\r\n8\r\n0\r\n66\r\n1\r\n70\r\n"), std::string::npos);
    // One line on standard output says what was written.
    std::size_t polylines = 0;
    for (std::size_t at = text.find("\r\nPOLYLINE\r\n"); at != std::string::npos;
         at = text.find("\r\nPOLYLINE\r\n", at + 1))
        ++polylines;
    EXPECT_GT(polylines, 0u);
    // The count in the message must equal the number of POLYLINE entities in the file.
    EXPECT_EQ(r.out, "linograph: " + dxf + ": " + std::to_string(polylines) + " Mittellinien-Polylinien geschrieben\n");
}

TEST_F(ProgramTest, OutlineOptionWritesClosedPolylines) {
    const std::string dxf = Work("outline.dxf");
    const RunResult r = Run({"--outline", "--tolerance", "0", QString::fromStdString(picture), QString::fromStdString(dxf)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadFile(dxf).find("POLYLINE\r\n8\r\n0\r\n66\r\n1\r\n70\r\n1\r\n"), std::string::npos);
}

// A third name is what `linograph *` gives: nothing is written, and the
// message says how to convert many (tests/app/OutputRefusalProgramTest.cpp).
TEST_F(ProgramTest, ThirdArgumentIsRefused) {
    // Three paths are refused before anything is written, and the single error line points to -O
    // ORDNER.
    const RunResult r = Run({QString::fromStdString(picture), QString::fromStdString(Work("a.dxf")),
                             QString::fromStdString(Work("third.dxf"))});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("-O ORDNER"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Work("a.dxf")));
    EXPECT_FALSE(std::filesystem::exists(Work("third.dxf")));
}

TEST_F(ProgramTest, MissingPictureFailsWithOneLineAndNoDxf) {
    const std::string dxf = Work("never.dxf");
    const RunResult r = Run({QString::fromStdString(Work("missing.png")), QString::fromStdString(dxf)});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.exitCode, -1);
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    // The error names the missing picture's full path on one line, and no DXF is left behind.
    EXPECT_NE(r.err.find("linograph: Konnte diese Datei nicht öffnen: " + Work("missing.png")), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dxf));
}

TEST_F(ProgramTest, UnwritableDxfFails) {
    const std::string dxf = Work("no/such/folder/out.dxf");
    const RunResult r = Run({QString::fromStdString(picture), QString::fromStdString(dxf)});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.exitCode, -1);
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    // Besides the path, the message includes the system's reason for failing to create the file.
    EXPECT_NE(r.err.find("Konnte diese Datei nicht erstellen: " + dxf + " (Datei oder Ordner nicht gefunden)"), std::string::npos)
        << r.err;
}

TEST_F(ProgramTest, BadOptionValuesExitWith2) {
    const std::vector<QStringList> rows = {
        {"--threshold", "abc"}, {"--threshold", "0"}, {"--output-scale", "5000"}, {"--tolerance"}, {"--frobnicate"},
        {"--scale", "0"},       {"--scale", "-2"},    {"--scale", "x"}};
    for (QStringList args : rows) {
        // A bare --tolerance stays the last argument, so it is still missing its value. Every
        // other row gets the two paths appended.
        const bool needsValue = args.size() == 1 && args[0] == "--tolerance";
        if (!needsValue) args << QString::fromStdString(picture) << QString::fromStdString(Work("bad.dxf"));
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Work("bad.dxf")));
    }
}

TEST_F(ProgramTest, NoconfigTakesThePathsAfterIt) {
    const std::string dxf = Work("noconfig.dxf");
    const RunResult r = Run({"-noconfig", QString::fromStdString(picture), QString::fromStdString(dxf)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dxf));
}

TEST_F(ProgramTest, ArcsOptionWritesThroughATemporaryFile) {
    const std::string dxf = Work("arcs.dxf");
    const RunResult r = Run({"--arcs", "--arc-tolerance", "0.5", QString::fromStdString(picture),
                             QString::fromStdString(dxf)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadFile(dxf).find("POLYLINE"), std::string::npos);
    // The temporary file must be gone once the run ends, and the output must still be complete.
    EXPECT_TRUE(TempDxfFiles().empty()) << "the temporary file was not removed";
}

TEST_F(ProgramTest, OutputScaleScalesTheCoordinates) {
    const std::string at100 = Work("s100.dxf"), at200 = Work("s200.dxf");
    ASSERT_EQ(Run({QString::fromStdString(picture), QString::fromStdString(at100)}).exitCode, 0);
    ASSERT_EQ(Run({"--output-scale", "200", QString::fromStdString(picture), QString::fromStdString(at200)}).exitCode, 0);
    // The first vertex's x, doubled.
    auto firstX = [](const std::string& text) {
        // The pattern is the first vertex's layer group followed by its x group (10). It is 18
        // characters long ("VERTEX\r\n" 8, "8\r\n" 3, "0\r\n" 3, "10\r\n" 4), so the number starts
        // 18 characters after the match and ends at the next '\r'.
        const std::size_t at = text.find("VERTEX\r\n8\r\n0\r\n10\r\n");
        // -1 signals no vertex, which the ASSERT_GT below catches.
        if (at == std::string::npos) return -1.0;
        const char* first = text.data() + at + 18;
        double x = -1;
        std::from_chars(first, text.data() + text.find('\r', at + 18), x);
        return x;
    };
    const double x100 = firstX(ReadFile(at100)), x200 = firstX(ReadFile(at200));
    ASSERT_GT(x100, 0);
    // At an output scale of 200 every coordinate is doubled, so the first x must be exactly twice
    // the x at the default.
    EXPECT_DOUBLE_EQ(x200, 2 * x100);
}

// The program at its default settings writes the committed golden files for
// the sample drawing (tests/dxf/GoldenDxfTest.cpp pins the same files through
// the engine, so the program adds nothing of its own to the output).
TEST_F(ProgramTest, SampleDrawingGivesTheGoldenFiles) {
    const std::string drawing = std::string(LINOGRAPH_SOURCE_DIR) + "/examples/drawing.png";
    for (const char* mode : {"outline", "midline"}) {
        SCOPED_TRACE(mode);
        const std::string name = std::string("drawing-") + mode, dxf = Work(name + ".dxf");
        // Each mode is compared with its own committed golden file. golden::MatchesGolden receives
        // the name of the reference file and a separate name for the program's output.
        const RunResult r = Run({QString("--") + mode, QString::fromStdString(drawing), QString::fromStdString(dxf)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(golden::MatchesGolden(ReadFile(dxf), name + ".dxf", name + ".program.out.dxf"));
    }
}

TEST_F(ProgramTest, HelpAndVersion) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The help text must at least mention --threshold.
    EXPECT_NE(help.out.find("--threshold"), std::string::npos);
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version the build sets, the same as the window shows.
    EXPECT_EQ(version.out, "Brovik Linograph " LINOGRAPH_VERSION "\n");
}

// The version the build sets is the one the program shows wherever it shows
// one: --version, the main window's title, the about box.
TEST_F(ProgramTest, OneVersionEverywhere) {
    const std::string version = LINOGRAPH_VERSION;
    // An empty version string would let every row below match trivially.
    ASSERT_FALSE(version.empty());
    TMainForm form;
    TAboutBox about;
    const struct {
        const char* where;
        std::string shown;
        std::string expected;
    } rows[] = {
        {"--version", Run({"--version"}).out, "Brovik Linograph " + version + "\n"},
        {"window title", form.windowTitle().toStdString(), "Brovik Linograph " + version},
        {"about box", about.Version->text().toStdString(), "Version " + version},
    };
    // The three places a version is shown are checked against the same build value. The labels
    // differ: the about box prefixes "Version ", and the window title has no trailing newline.
    for (const auto& row : rows) EXPECT_EQ(row.shown, row.expected) << row.where;
}

} // namespace
