// What a conversion does with the user's files when things go wrong: the
// real program run as a process, with small fixtures, checking the exit
// status, the message and every file left behind.
#include <QCheckBox>
#include <QPushButton>
#include <QProcess>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "AppTestSupport.h"
#include "lang/MessageTable.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// Each test starts with p.pbm in the work folder: a blank 40 x 30 picture with one horizontal and
// one vertical stroke of '#', so that a conversion has lines to write.
class OutputSafetyTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Art art = Blank(40, 30);
        // Art is indexed [y][x], so this stroke is row 10, columns 4 to 35 (32 pixels).
        for (int x = 4; x < 36; ++x) art[10][static_cast<std::size_t>(x)] = '#';
        // This stroke is column 20, rows 3 to 26 (24 pixels), and it crosses the first one at (20,
        // 10).
        for (int y = 3; y < 27; ++y) art[static_cast<std::size_t>(y)][20] = '#';
        picture = Work("p.pbm");
        WritePbm(picture, art);
    }

    // Files in the output folder and the temporary folder other than the listed ones.
    std::vector<std::string> Leftovers(const std::vector<std::string>& expected) const {
        std::vector<std::string> found;
        // Both folders are scanned, so a file left behind in either one fails the test.
        for (const std::string& folder : {root + "/work", root + "/tmp"})
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                // The toolkit keeps its runtime folder in the temporary folder.
                if (name == "runtime-root") continue;
                // Names are compared bare, without their folder, so an expected name is excused in
                // both folders.
                if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
            }
        // directory_iterator gives no fixed order, but the tests only ever compare the result
        // against an empty vector.
        return found;
    }

    std::string picture;
};

// A picture whose midline run needs far more memory than its file.
void WriteDensePbm(const std::string& path, int w, int h) {
    // P4 is binary PBM: each row is packed 8 pixels per byte, high bit first, and rounded up to
    // whole bytes, so 8000 pixels take 1000 bytes.
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << w << " " << h << "\n";
    std::vector<unsigned char> ink(static_cast<std::size_t>((w + 7) / 8), 0), paper(ink.size(), 0);
    // Every 7th pixel gets ink. For example, x = 7 sets bit 0x01 of byte 0, and x = 14 sets bit
    // 0x02 of byte 1.
    for (int x = 0; x < w; x += 7) ink[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    for (int y = 0; y < h; ++y) {
        // Bands of 5 rows alternate: rows 0 to 4 are ink, 5 to 9 are paper, 10 to 14 are ink. This
        // gives many short vertical strokes, while an 8000 x 8000 file stays at 8 MB.
        const auto& row = (y / 5) % 2 == 0 ? ink : paper;
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
}

TEST_F(OutputSafetyTest, RecognitionOutOfMemoryWritesNothingAndFails) {
    const std::string dense = Work("dense.pbm"), dxf = Work("o.dxf");
    WriteDensePbm(dense, 8000, 8000);
    // A DXF already sits at the output path, so the test can show that a failed run leaves it
    // untouched.
    const std::string old = "a drawing of the user's\n";
    { std::ofstream(dxf) << old; }

    QProcess process;
    // The modifier runs in the child between fork and exec, so the limit applies to the program
    // alone and not to the test.
    process.setChildProcessModifier([] {
        // Enough to start and read the picture, not enough for the run (which
        // needs some 220 MB of address space; the reading some 50).
        rlimit limit{128ull << 20, 128ull << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child starts without DISPLAY set.
    env.remove("DISPLAY");
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(ProgramPath()), {QString::fromStdString(dense), QString::fromStdString(dxf)});
    ASSERT_TRUE(process.waitForFinished(120000));
    const std::string err = process.readAllStandardError().toStdString();
    // NormalExit means the program ended by its own exit, not by a crash or a signal.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << err;
    EXPECT_NE(err.find(MessageText(5)), std::string::npos) << err;
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
    // The old DXF must keep its exact content; no partial drawing may replace it.
    EXPECT_EQ(ReadFile(dxf), old);
    // No temporary or partial file may stay in either folder.
    EXPECT_EQ(Leftovers({"dense.pbm", "o.dxf", "p.pbm"}), std::vector<std::string>{});
}

TEST_F(OutputSafetyTest, OutputPathsThatAreNoRegularFile) {
    fs::create_directories(Work("real"));
    { std::ofstream(Work("real/target.dxf")) << "old"; }
    // link.dxf is an absolute link to an existing file.
    fs::create_symlink(Work("real/target.dxf"), Work("link.dxf"));
    // A relative link target resolves from the link's folder, so this points at work/real/new.dxf,
    // which does not exist yet.
    fs::create_symlink("real/new.dxf", Work("dangling.dxf"));
    fs::create_directories(Work("folder.dxf"));

    struct Row {
        const char* name;
        std::string output;
        int status;
        std::string reason;    // in the message; empty: no message
        std::string written;   // the file that must hold the DXF; empty: none
    };
    // Links are written through to their targets, and /dev/null is accepted silently; a folder and
    // a missing folder both fail with exit code 1.
    const Row rows[] = {
        {"a link to a file", Work("link.dxf"), 0, "", Work("real/target.dxf")},
        {"a link to a file not made yet", Work("dangling.dxf"), 0, "", Work("real/new.dxf")},
        {"/dev/null", "/dev/null", 0, "", ""},
        {"a folder", Work("folder.dxf"), 1, "(ist ein Ordner)", ""},
        {"a missing folder", Work("missing/o.dxf"), 1, "(Datei oder Ordner nicht gefunden)", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = RunProgram({QString::fromStdString(picture), QString::fromStdString(row.output)});
        EXPECT_EQ(r.exitCode, row.status) << r.err;
        if (row.reason.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            // The whole line is fixed: the program name, message 7, the path as given, and the
            // reason in parentheses.
            EXPECT_EQ(r.err, "linograph: " + MessageText(7) + " " + row.output + " " + row.reason + "\n");
        }
        // rfind(..., 0) == 0 is a starts-with test: a DXF begins with group code 0, CRLF and
        // SECTION.
        if (!row.written.empty()) EXPECT_EQ(ReadFile(row.written).rfind(" 0\r\nSECTION", 0), 0u);
    }
    // If the file were written elsewhere and renamed onto the path, the link would become a
    // regular file; these checks catch that.
    EXPECT_TRUE(fs::is_symlink(Work("link.dxf")));
    EXPECT_TRUE(fs::is_symlink(Work("dangling.dxf")));
    EXPECT_TRUE(fs::is_directory(Work("folder.dxf")));
    // real/new.dxf lies inside real, so only the top-level names are listed.
    EXPECT_EQ(Leftovers({"p.pbm", "real", "link.dxf", "dangling.dxf", "folder.dxf"}), std::vector<std::string>{});
}

TEST_F(OutputSafetyTest, APipeGetsTheDxfStraightIn) {
    const std::string fifo = Work("pipe.dxf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader must already run in
    // its own thread before the program starts.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const RunResult r = RunProgram({"--outline", QString::fromStdString(picture), QString::fromStdString(fifo)});
    // The reader sees end of file once the program closes its end, so the join returns after the
    // run.
    reader.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(received.rfind(" 0\r\nSECTION", 0), 0u);
    EXPECT_NE(received.find("EOF"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    // The FIFO itself must still be a FIFO and not have been replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(OutputSafetyTest, DevStdoutCarriesTheDrawingAlone) {
    // /dev/stdout is the child's own standard output, which RunProgram captures as r.out.
    const RunResult r = RunProgram({QString::fromStdString(picture), "/dev/stdout"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(" 0\r\nSECTION", 0), 0u);
    // The last 5 bytes must be the end marker, so nothing else is printed to standard output after
    // the drawing.
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "EOF\r\n");
    // The summary line moves to standard error, where it cannot mix with the drawing.
    EXPECT_EQ(r.err.rfind("linograph: /dev/stdout: ", 0), 0u) << r.err;
}

TEST_F(OutputSafetyTest, OutputEqualToThePictureIsRefusedBeforeAnythingIsWritten) {
    const std::string before = ReadFile(picture);
    // A hard link shares the picture's file and a symbolic link points to it, so comparing the
    // names alone would not catch either case.
    fs::create_hard_link(picture, Work("hard.pbm"));
    fs::create_symlink(picture, Work("soft.pbm"));
    struct Row {
        const char* name;
        QStringList args;
        std::string output;
    };
    const Row rows[] = {
        {"the same name", {QString::fromStdString(picture), QString::fromStdString(picture)}, picture},
        {"./ in front", {"p.pbm", "./p.pbm"}, "./p.pbm"},
        {"a hard link", {QString::fromStdString(picture), QString::fromStdString(Work("hard.pbm"))}, Work("hard.pbm")},
        {"a symbolic link", {QString::fromStdString(picture), QString::fromStdString(Work("soft.pbm"))}, Work("soft.pbm")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(root + "/work"));
        process.start(QString::fromStdString(ProgramPath()), row.args);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 1);
        const std::string err = process.readAllStandardError().toStdString();
        // Only the part up to " (" is fixed; the reason text may differ from row to row.
        EXPECT_EQ(err.rfind("linograph: " + MessageText(7) + " " + row.output + " (", 0), 0u) << err;
        // The picture must stay byte for byte as it was after every row.
        EXPECT_EQ(ReadFile(picture), before);
    }
    EXPECT_TRUE(fs::is_symlink(Work("soft.pbm")));
    EXPECT_EQ(Leftovers({"p.pbm", "hard.pbm", "soft.pbm"}), std::vector<std::string>{});
}

TEST_F(OutputSafetyTest, ArcModesOnADrawingWithoutLinesStillWriteTheFile) {
    WritePbm(Work("blank.pbm"), Blank(30, 20));
    for (const char* mode : {"--arcs", "--arc-fit"}) {
        SCOPED_TRACE(mode);
        const std::string dxf = Work("blank.dxf");
        // Removing the file first makes sure the check sees a file written by this run.
        std::filesystem::remove(dxf);
        const RunResult r = RunProgram({mode, QString::fromStdString(Work("blank.pbm")), QString::fromStdString(dxf)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(ReadFile(dxf).find("EOF"), std::string::npos);
    }
}

TEST_F(OutputSafetyTest, TheLongestLegalNameIsWritten) {
    for (std::size_t length : {249u, 255u}) {
        // The length counts the whole name with .dxf: 249 gives 245 'd's plus .dxf, and 255 is the
        // name limit (NAME_MAX) of common Linux file systems.
        const std::string name = std::string(length - 4, 'd') + ".dxf";
        const RunResult r = RunProgram({QString::fromStdString(picture), QString::fromStdString(Work(name))});
        EXPECT_EQ(r.exitCode, 0) << length << r.err;
        EXPECT_TRUE(fs::exists(Work(name))) << length;
        // Each name is removed after its run, so that at the end Leftovers expects only p.pbm.
        fs::remove(Work(name));
    }
    EXPECT_EQ(Leftovers({"p.pbm"}), std::vector<std::string>{});
}

// The arcs are found in memory: a temporary folder that cannot take a file
// does not stop a conversion with arcs, and its file is the one written
// with a temporary folder at hand.
TEST_F(OutputSafetyTest, ArcsNeedNoTemporaryFolder) {
    { std::ofstream(Work("a-file")) << "no folder"; }
    fs::create_directories(Work("read-only"));
    // The owner may read and enter the folder but not create files in it.
    fs::permissions(Work("read-only"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Row {
        const char* what;
        std::string tmpdir;
    };
    std::vector<Row> rows = {{"missing folder", Work("no-such-folder")}, {"a file", Work("a-file")}};
    // The superuser writes into a read-only folder all the same.
    if (::geteuid() != 0) rows.push_back({"read-only folder", Work("read-only")});
    for (const char* mode : {"--arcs", "--arc-fit"}) {
        // The mode is part of the name, as in expected--arcs.dxf, so the two modes keep separate
        // reference files.
        const std::string expected = Work(std::string("expected") + mode + ".dxf");
        // The reference run uses the normal temporary folder; each row below must produce
        // identical bytes.
        const RunResult plain =
            RunProgram({mode, "--outline", QString::fromStdString(picture), QString::fromStdString(expected)});
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(mode) + ", TMPDIR " + row.what);
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            // Each row points TMPDIR at something where no file can be made.
            env.insert("TMPDIR", QString::fromStdString(row.tmpdir));
            process.setProcessEnvironment(env);
            const std::string dxf = Work("o.dxf");
            fs::remove(dxf);
            process.start(QString::fromStdString(ProgramPath()),
                          {mode, "--outline", QString::fromStdString(picture), QString::fromStdString(dxf)});
            ASSERT_TRUE(process.waitForFinished(60000));
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            EXPECT_EQ(process.readAllStandardError().toStdString(), "");
            EXPECT_EQ(ReadFile(dxf), ReadFile(expected));
        }
    }
    fs::permissions(Work("read-only"), fs::perms::owner_all);
}

// A conversion ended by a signal while its temporary file exists: the file
// beside the output that becomes it once complete.
TEST_F(OutputSafetyTest, SignalsLeaveNoTemporaryFiles) {
    const std::string dense = Work("dense.pbm");
    // At 3000 x 3000 the outlines take long enough to write that the temporary file can be caught
    // while it exists.
    WriteDensePbm(dense, 3000, 3000);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string dxf = Work("o.dxf");
        { std::ofstream(dxf) << "old"; }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        process.setProcessEnvironment(env);
        // Some 25 MB of outlines: the file takes a while to write.
        process.start(QString::fromStdString(ProgramPath()),
                      {"--outline", QString::fromStdString(dense), QString::fromStdString(dxf)});
        ASSERT_TRUE(process.waitForStarted());
        bool seen = false;
        // The loop polls up to 600000 times, 100 µs apart, and stops as soon as the file appears
        // or the program ends.
        for (int i = 0; i < 600000 && !seen && process.state() == QProcess::Running; ++i) {
            for (const auto& e : fs::directory_iterator(root + "/work"))
                if (e.path().filename().string().rfind(".linograph-", 0) == 0) seen = true;
            if (!seen) ::usleep(100);
        }
        ASSERT_TRUE(seen) << "the run ended before its temporary file appeared";
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        // The program catches the signal and exits by itself with 128 plus the signal number; for
        // SIGTERM (15) that is 143.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signal);
        // The old output must survive the interrupted write.
        EXPECT_EQ(ReadFile(dxf), "old");
        EXPECT_EQ(Leftovers({"dense.pbm", "o.dxf", "p.pbm"}), std::vector<std::string>{});
    }
}

// ------------------------------------------------------------------ window

class BreakingForm : public TestMainForm {
public:
    using TestMainForm::TestMainForm;
    // While this flag is set, every progress pump during a run presses the cancel button.
    bool breakInRun = false;
    bool PumpAndTestBreak() override {
        if (breakInRun) BreakBtn->click();
        // The base class then sees the click and reports the break.
        return TMainForm::PumpAndTestBreak();
    }
};

TEST_F(OutputSafetyTest, ASaveWhoseRecognitionWasCancelledWritesNothing) {
    for (bool arcs : {false, true}) {
        SCOPED_TRACE(arcs ? "with arcs" : "plain");
        BreakingForm form;
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
        // KreisBogenCheck follows the loop's arcs flag.
        form.KreisBogenCheck->setChecked(arcs);
        const std::string dxf = Work("kept.dxf");
        { std::ofstream(dxf) << "old"; }
        form.dxfName = QString::fromStdString(dxf);
        form.breakInRun = true;
        // The click runs the save; with breakInRun set, the first pump cancels it.
        form.BitBtnXP3->click();
        EXPECT_EQ(ReadFile(dxf), "old");
        // A cancel opens no message box.
        EXPECT_TRUE(boxes.empty());
        // The window title must not change to message 15.
        EXPECT_NE(form.windowTitle().toStdString(), MessageText(15));
        // The cancelled run must leave no temporary DXF files.
        EXPECT_TRUE(TempDxfFiles().empty());

        // Without the cancel the same save writes the drawing.
        form.breakInRun = false;
        // The same form and the same name are used again, so any difference in the outcome comes
        // from the cancel alone.
        form.BitBtnXP3->click();
        EXPECT_EQ(ReadFile(dxf).rfind(" 0\r\nSECTION", 0), 0u);
    }
}

} // namespace
