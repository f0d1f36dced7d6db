// Many pictures in one call, pipes, and options anywhere: the real program
// run as a process on small files.
#include <QProcess>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "app/CommandLine.h"
#include "app/ManyPictures.h"
#include "app/PictureNeed.h"
#include "lang/MessageTable.h"
#include "raster/ConversionMemory.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Each row gives a command line and what it must parse to; jobs 0 in a row means that --jobs must
// stay unset. The last row shows that after "--" a name beginning with a dash is a path. With an
// output folder the parse asks for many conversions and not for a single one.
TEST(ManyPicturesParse, FolderJobsAndTheirShortForms) {
    struct Row {
        std::vector<std::string> args;
        std::string folder;
        int jobs; // 0: not given
        std::vector<std::string> paths;
    };
    const Row rows[] = {
        {{"--output-dir", "out", "a.png", "b.png"}, "out", 0, {"a.png", "b.png"}},
        {{"a.png", "-O", "out", "b.png", "-j", "3"}, "out", 3, {"a.png", "b.png"}},
        {{"-Oout", "-j2", "a.png"}, "out", 2, {"a.png"}},
        {{"--output-dir=out", "--jobs=8", "--", "-a.png"}, "out", 8, {"-a.png"}},
    };
    for (const Row& row : rows) {
        const CommandLineParse p = ParseCommandLine(row.args);
        ASSERT_TRUE(p.error.empty()) << p.error;
        EXPECT_EQ(p.options.outputDir, std::optional<std::string>(row.folder));
        EXPECT_EQ(p.options.jobs, row.jobs == 0 ? std::optional<int>() : std::optional<int>(row.jobs));
        EXPECT_EQ(p.options.paths, row.paths);
        EXPECT_TRUE(p.options.ConvertsMany());
        EXPECT_FALSE(p.options.Converts());
    }
    // Each of these must be refused: a folder flag with no value, an empty folder, and job counts
    // that are zero, negative, too large or not a number.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-O"}, {"--output-dir="}, {"-j", "0", "-O", "o", "a"}, {"-j", "-1", "-O", "o", "a"},
             {"--jobs", "100000", "-O", "o", "a"}, {"--jobs", "two", "-O", "o", "a"}}) {
        // The first two arguments are printed so that a failing row can be told apart from the
        // others.
        EXPECT_FALSE(ParseCommandLine(args).error.empty()) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }
    // Only the last extension is swapped ("plan.v2.png" becomes "plan.v2.dxf"), a name without one
    // gets ".dxf", and the leading folders are dropped in favour of the given one.
    EXPECT_EQ(DxfNamesInFolder({"x/plan.v2.png", "scan", "/a/b.tif"}, "out"),
              (std::vector<std::string>{"out/plan.v2.dxf", "out/scan.dxf", "out/b.dxf"}));
}

class ManyPicturesTest : public AppTest {
protected:
    // Writes four 60 by 40 pictures p0 to p3 whose lines move with k, so each gives a different
    // drawing. For k = 3 the horizontal line lies on row 25 from x = 8 to 49, and the vertical
    // line lies in column 41 from y = 3 to 36.
    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories(Work("in"));
        fs::create_directories(Work("out"));
        for (int k = 0; k < 4; ++k) {
            Art art = Blank(60, 40);
            for (int x = 5 + k; x < 50; ++x) art[static_cast<std::size_t>(10 + 5 * k)][static_cast<std::size_t>(x)] = '#';
            for (int y = 3; y < 37; ++y) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(20 + 7 * k)] = '#';
            WritePpm(Work("in/p" + std::to_string(k) + ".ppm"), art);
        }
    }

    // Lists the same four paths in the order of k that SetUp wrote them.
    QStringList Pictures() const {
        QStringList list;
        for (int k = 0; k < 4; ++k) list << QString::fromStdString(Work("in/p" + std::to_string(k) + ".ppm"));
        return list;
    }

    // What a single run writes for the picture.
    std::string Single(const QString& picture, const QStringList& options) {
        // Always writes to the same single.dxf in the work folder, so each call replaces the last
        // one and nothing lands in the batch folder.
        const std::string dxf = Work("single.dxf");
        const RunResult r = RunProgram(QStringList(options) << picture << QString::fromStdString(dxf));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadFile(dxf);
    }

    // The lines are sorted so that a comparison does not depend on the order they were printed in.
    // Since every output line shares a prefix up to "p0" to "p3", the sorted order matches k.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

TEST_F(ManyPicturesTest, EachPictureGivesTheFileOfASingleRun) {
    // Replaces the picture with a P6 header that claims 9 by 9 pixels (243 bytes of colour data)
    // but is followed by only 5 bytes, so reading it fails.
    WritePpm(Work("in/broken.ppm"), Blank(2, 2));
    { std::ofstream(Work("in/broken.ppm"), std::ios::trunc) << "P6\n9 9\n255\nshort"; }
    for (const QString& jobs : {QString("1"), QString("2"), QString("4")}) {
        SCOPED_TRACE(jobs.toStdString());
        // The folder is emptied for each job count, so files from an earlier round cannot satisfy
        // this round's checks.
        fs::remove_all(Work("out"));
        fs::create_directories(Work("out"));
        QStringList args = {"--outline", "-j", jobs, "-O", QString::fromStdString(Work("out"))};
        args << Pictures() << QString::fromStdString(Work("in/broken.ppm"));
        const RunResult r = RunProgram(args);
        // Status 1 means some pictures failed while the run still went through the rest.
        EXPECT_EQ(r.exitCode, 1) << r.err;
        std::vector<std::string> expectedOut;
        for (int k = 0; k < 4; ++k) {
            const std::string name = "p" + std::to_string(k);
            // The reference comes from a separate single-picture run with the same option, so a
            // batch file must match it byte for byte.
            const std::string single = Single(QString::fromStdString(Work("in/" + name + ".ppm")), {"--outline"});
            EXPECT_EQ(ReadFile(Work("out/" + name + ".dxf")), single) << name;
            ASSERT_FALSE(single.empty());
            expectedOut.push_back("linograph: " + Work("out/" + name + ".dxf") + ": ");
        }
        // One line per written picture on standard output.
        const std::vector<std::string> out = Lines(r.out);
        ASSERT_EQ(out.size(), 4u) << r.out;
        // An rfind at position 0 that returns 0 is a starts-with test; the text after the name is
        // not checked.
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(out[k].rfind(expectedOut[k], 0), 0u) << out[k];
        // The broken one on standard error, then the summary; no progress noise off a terminal.
        EXPECT_NE(r.err.find(Work("in/broken.ppm")), std::string::npos) << r.err;
        // The summary must be the very end of standard error, after the message about the broken
        // picture.
        EXPECT_EQ(r.err.substr(r.err.size() - std::string("linograph: 4 geschrieben, 1 fehlgeschlagen\n").size()),
                  "linograph: 4 geschrieben, 1 fehlgeschlagen\n");
        // No carriage return means no progress line is being redrawn, since the output is not a
        // terminal.
        EXPECT_EQ(r.err.find('\r'), std::string::npos);
        EXPECT_FALSE(fs::exists(Work("out/broken.dxf")));
    }
}

// The memory need comes from the header's size and depth alone. The claimed 30000 by 20000 grey
// picture counts at 8 bits even though only 100 bytes follow. A file that is not a picture, or one
// that does not exist, needs 0.
TEST_F(ManyPicturesTest, TheNeedOfAPictureIsToldFromItsHeader) {
    // A header that claims a big picture, with hardly any data behind it.
    { std::ofstream(Work("claims.pgm"), std::ios::binary) << "P5\n30000 20000\n255\n" << std::string(100, 'x'); }
    EXPECT_EQ(PictureNeed(Work("claims.pgm"), {}), ConversionMemoryNeed(30000, 20000, 8, false));
    EXPECT_EQ(PictureNeed(Work("in/p0.ppm"), {}), ConversionMemoryNeed(60, 40, 24, false));
    { std::ofstream(Work("text.png")) << "no picture"; }
    EXPECT_EQ(PictureNeed(Work("text.png"), {}), 0u);
    EXPECT_EQ(PictureNeed(Work("missing.png"), {}), 0u);
}

// Each row must be refused with status 2 before any work: out stays empty and the missing folder
// is not created.
TEST_F(ManyPicturesTest, ListsAndFoldersThatCannotBeUsedWriteNothing) {
    { std::ofstream(Work("file")) << "x"; }
    const QString p0 = Pictures()[0], p1 = Pictures()[1];
    fs::create_directories(Work("other"));
    // This file has the same name as in/p0.ppm in another folder, so both would map to out/p0.dxf.
    WritePpm(Work("other/p0.ppm"), Blank(10, 10));
    struct Row {
        const char* name;
        QStringList args;
        std::string message;
    };
    const Row rows[] = {
        {"missing folder", {"-O", QString::fromStdString(Work("missing")), p0}, "existiert nicht"},
        {"folder is a file", {"-O", QString::fromStdString(Work("file")), p0}, "ist kein Ordner"},
        {"the same picture twice", {"-O", QString::fromStdString(Work("out")), p0, p1, p0}, "würden beide nach"},
        {"two pictures, one name", {"-O", QString::fromStdString(Work("out")), p0, QString::fromStdString(Work("other/p0.ppm"))},
         "würden beide nach"},
        {"standard input among many", {"-O", QString::fromStdString(Work("out")), p0, "-"}, "Standardeingabe"},
        {"no picture", {"-O", QString::fromStdString(Work("out"))}, "mindestens ein Bild"},
        {"no jobs", {"-j", "0", "-O", QString::fromStdString(Work("out")), p0}, "--jobs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = RunProgram(row.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(Work("out")));
        EXPECT_FALSE(fs::exists(Work("missing")));
    }
}

TEST_F(ManyPicturesTest, PipesCarryPicturesAndDrawings) {
    const GermanLookups german; // MessageText as the program without a store says it
    const QString picture = Pictures()[2];
    const std::string single = Single(picture, {});

    // Picture from standard input, drawing to standard output.
    QProcess process;
    // With "-" for both paths, the picture comes from standard input and the drawing goes to
    // standard output, which must equal the bytes of a single file run.
    process.setStandardInputFile(picture);
    process.start(QString::fromStdString(ProgramPath()), {"-", "-"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), single);
    EXPECT_EQ(process.readAllStandardError().toStdString().rfind("linograph: -: ", 0), 0u);

    struct Row {
        const char* name;
        QByteArray input;
    };
    // Empty input and text both fail with status 1 and leave no drawing behind.
    for (const Row& row : {Row{"empty input", QByteArray()}, Row{"not a picture", QByteArray("hello, world\n")}}) {
        SCOPED_TRACE(row.name);
        QProcess bad;
        bad.start(QString::fromStdString(ProgramPath()), {"-", QString::fromStdString(Work("never.dxf"))});
        bad.write(row.input);
        // Closing the write channel gives the program end of input, so it does not wait for more.
        bad.closeWriteChannel();
        ASSERT_TRUE(bad.waitForFinished(60000));
        EXPECT_EQ(bad.exitCode(), 1);
        // The message names standard input, not a temporary file.
        EXPECT_EQ(bad.readAllStandardError().toStdString().rfind("linograph: " + MessageText(3) + " -! (", 0), 0u);
        EXPECT_FALSE(fs::exists(Work("never.dxf")));
    }
    // Nothing of standard input is left in the temporary folder.
    for (const auto& e : fs::directory_iterator(root + "/tmp"))
        EXPECT_EQ(e.path().filename().string().rfind("stdin", 0), std::string::npos) << e.path();
}

// The dots picture has one pixel in every 3 by 3 cell, about 133 times 133 dots, so the drawing
// outgrows the pipe. head exits after 10 bytes, and the program must end normally with status 1
// and not be killed by the broken pipe.
TEST_F(ManyPicturesTest, AClosedStandardOutputIsAFailureNotACrash) {
    // A drawing far larger than a pipe holds: the reader takes 10 bytes and goes.
    Art dots = Blank(400, 400);
    for (int y = 1; y < 400; y += 3)
        for (int x = 1; x < 400; x += 3) dots[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    WritePbm(Work("dots.pbm"), dots);
    QProcess writer, reader;
    // The pipe must be connected before either process starts, so the reader is started first.
    writer.setStandardOutputProcess(&reader);
    reader.start("head", {"-c", "10"});
    writer.start(QString::fromStdString(ProgramPath()), {"--outline", QString::fromStdString(Work("dots.pbm")), "-"});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer.exitCode(), 1);
    EXPECT_NE(writer.readAllStandardError().toStdString().find("(das lesende Ende der Pipe wurde geschlossen)"),
              std::string::npos);
    EXPECT_TRUE(fs::is_empty(Work("out")));
}

// An option after both paths still counts as an option: "--outline" becomes neither a third path
// nor a file, and the result matches an outline run.
TEST_F(ManyPicturesTest, OptionsAfterThePathsDoWhatTheySay) {
    const QString picture = Pictures()[1];
    const RunResult r = RunProgram({picture, QString::fromStdString(Work("o.dxf")), "--outline"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(Work("o.dxf")), Single(picture, {"--outline"}));
    EXPECT_FALSE(fs::exists(Work("--outline")));
    EXPECT_NE(r.out.find("Außenlinien-Polylinien geschrieben"), std::string::npos);
}

} // namespace
