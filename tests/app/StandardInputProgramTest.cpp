// The picture "-", read from standard input, through the real program: a
// pipe gives the same drawing as the file, a picture bomb is refused from its
// header while the writer still holds the pipe open, nothing passes through
// the temporary folder, and the picture itself is never the output.
#include <QProcess>
#include <cstdint>
#include <filesystem>
#include <string>

#include "AppTestSupport.h"
#include "lang/MessageTable.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

void Put16LE(std::string& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
void Put32LE(std::string& b, std::uint32_t v) {
    Put16LE(b, v & 0xFFFF);
    Put16LE(b, v >> 16);
}

// The 54-byte header of an uncompressed 24-bit BMP claiming width x height.
std::string BmpHeader(std::uint32_t width, std::uint32_t height) {
    std::string b("BM", 2);
    Put32LE(b, 54);
    Put32LE(b, 0);
    Put32LE(b, 54);
    Put32LE(b, 40);
    Put32LE(b, width);
    Put32LE(b, height);
    Put16LE(b, 1);
    Put16LE(b, 24);
    for (int i = 0; i < 6; ++i) Put32LE(b, 0);
    return b;
}

class StandardInputProgramTest : public AppTest {
protected:
    void Prepare(QProcess& process, const QStringList& args) { PrepareProgram(process, args, extraEnv); }

    // Writes bytes into the program's standard input, a pipe, and closes it.
    RunResult Piped(const QStringList& args, const std::string& bytes) {
        QProcess process;
        Prepare(process, args);
        process.start();
        process.write(bytes.data(), static_cast<qint64>(bytes.size()));
        process.closeWriteChannel();
        return FinishProgram(process);
    }

    std::vector<std::pair<QString, QString>> extraEnv;
};

// Formats whose header comes first and TIFF, whose directory comes after the
// pixels: each gives through a pipe the very file it gives from its name,
// with no temporary folder to write to (it is a file here, as good as full).
TEST_F(StandardInputProgramTest, APipeGivesWhatTheFileGivesWithoutTheTemporaryFolder) {
    Art art = Blank(60, 40);
    for (int x = 5; x < 55; ++x) art[20][static_cast<std::size_t>(x)] = '#';
    for (int y = 5; y < 35; ++y) art[static_cast<std::size_t>(y)][30] = '#';
    WritePbm(Work("cross.pbm"), art);
    const std::string examples = std::string(LINOGRAPH_SOURCE_DIR) + "/examples/";
    { std::ofstream(Work("tmpfile")) << "no folder"; }
    // The toolkit's runtime folder, which it would make in the temporary folder.
    fs::create_directories(root + "/runtime");
    fs::permissions(root + "/runtime", fs::perms::owner_all);

    for (const std::string& picture : {Work("cross.pbm"), examples + "drawing.png", examples + "drawing-g4.tif"}) {
        SCOPED_TRACE(picture);
        extraEnv.clear();
        const RunResult named = RunProgram({"--outline", QString::fromStdString(picture), QString::fromStdString(Work("named.dxf"))});
        ASSERT_EQ(named.exitCode, 0) << named.err;
        extraEnv = {{"TMPDIR", QString::fromStdString(Work("tmpfile"))},
                    {"XDG_RUNTIME_DIR", QString::fromStdString(root + "/runtime")}};
        const RunResult piped = Piped({"--outline", "-", QString::fromStdString(Work("piped.dxf"))}, ReadFile(picture));
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(ReadFile(Work("piped.dxf")), ReadFile(Work("named.dxf")));
        fs::remove(Work("piped.dxf"));
    }
}

// The header alone refuses the picture: the program ends while the writer
// still holds the pipe open, with the reason a file gets.
TEST_F(StandardInputProgramTest, ABombIsRefusedFromItsHeaderWhileThePipeStaysOpen) {
    std::string pbm = "P4\n2000 1000\n";
    pbm += std::string(1000, '\0');
    struct Row {
        const char* name;
        std::string bytes;
        QStringList options;
        std::string reason;
    };
    const Row rows[] = {
        {"PNM bomb", "P4\n100000 100000\n" + std::string(4096, '\0'), {},
         "(Bild von 100000 x 100000 Pixeln liegt über der Grenze von 1000 Megapixeln)"},
        {"BMP bomb", BmpHeader(46000, 46000) + std::string(100, '\xff'), {},
         "(Bild von 46000 x 46000 Pixeln liegt über der Grenze von 1000 Megapixeln)"},
        {"lowered cap", pbm, {"--max-megapixels", "1"},
         "(Bild von 2000 x 1000 Pixeln liegt über der Grenze von 1 Megapixeln)"},
        {"no picture", "this is no picture, and more may come\n", {}, "(kein Bild, das dieses Programm liest)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        Prepare(process, QStringList(row.options) << "-" << QString::fromStdString(Work("out.dxf")));
        process.start();
        process.write(row.bytes.data(), static_cast<qint64>(row.bytes.size()));
        // The pipe stays open: a program that waits for its end never ends.
        const bool endedWhileOpen = process.waitForFinished(60000);
        if (!endedWhileOpen) {
            process.closeWriteChannel();
            process.waitForFinished(60000);
        }
        EXPECT_TRUE(endedWhileOpen);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardError().toStdString(),
                  "linograph: " + MessageText(3) + " -! " + row.reason + "\n");
        EXPECT_FALSE(fs::exists(Work("out.dxf")));
    }
}

// The DXF file would replace the picture standard input reads: refused as for
// a named picture, whatever the spelling of the name; the picture stays.
TEST_F(StandardInputProgramTest, TheOutputCannotBeThePictureReadFromStandardInput) {
    Art art = Blank(30, 20);
    for (int x = 3; x < 27; ++x) art[10][static_cast<std::size_t>(x)] = '#';
    WritePbm(Work("p.pbm"), art);
    const std::string picture = ReadFile(Work("p.pbm"));
    fs::create_hard_link(Work("p.pbm"), Work("hard.pbm"));
    fs::create_symlink(Work("p.pbm"), Work("soft.pbm"));
    for (const std::string& output : {Work("p.pbm"), Work("hard.pbm"), Work("soft.pbm")}) {
        SCOPED_TRACE(output);
        QProcess process;
        Prepare(process, {"-", QString::fromStdString(output)});
        process.setStandardInputFile(QString::fromStdString(Work("p.pbm")));
        process.start();
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardError().toStdString(),
                  "linograph: " + MessageText(7) + " " + output +
                      " (das ist das Bild selbst; die DXF-Datei braucht einen anderen Namen)\n");
        EXPECT_EQ(ReadFile(Work("p.pbm")), picture);
    }
    // Another file is written as ever.
    QProcess process;
    Prepare(process, {"-", QString::fromStdString(Work("p.dxf"))});
    process.setStandardInputFile(QString::fromStdString(Work("p.pbm")));
    process.start();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFile(Work("p.dxf")).rfind(" 0\r\nSECTION", 0), 0u);
}

} // namespace
