// Outputs a conversion must not write, through the real program on real
// files: what a user of potrace or mkbitmap types (`linograph *`,
// `linograph *.png`) hands the program more names than it takes, or a second
// picture as the output; a name like x.pdf asks for a file the program does
// not write. Each is refused with status 2 before anything is written, and
// every file in the folder stays as it was. Names that ask for nothing else
// (no extension, .dxf, .svg, an ending of no format) are written as before.
#include <QProcess>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "PictureWriters.h"
#include "lang/MessageTable.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

using namespace testpics;

class OutputRefusalProgramTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        img = asciiImage({
            "................................",
            "..############################..",
            "..#..........................#..",
            "..#....####################..#..",
            "..#..........................#..",
            "..############################..",
            "................................",
        });
    }

    // Every file of the work folder with its bytes.
    std::map<std::string, std::string> Folder() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(root + "/work"))
            files[e.path().filename().string()] = ReadFile(e.path().string());
        return files;
    }

    void Put(const std::string& name, const Bytes& bytes) const {
        std::ofstream(Work(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Put(const std::string& name, const std::string& text) const {
        std::ofstream(Work(name), std::ios::binary) << text;
    }

    // The program in the work folder, with the names as the shell hands them over.
    RunResult RunHere(const QStringList& args) const {
        QProcess process;
        PrepareProgram(process, args);
        process.setWorkingDirectory(QString::fromStdString(root + "/work"));
        process.start();
        return FinishProgram(process);
    }

    // The English store of the window ("Sprache" -> "English").
    void SpeakEnglish() const {
        fs::create_directories(DataFolder());
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write("\x01\0\0\0", 4);
    }

    Image img;
};

TEST_F(OutputRefusalProgramTest, AGlobOfPicturesIsRefusedAndEveryPictureKept) {
    Put("a.png", writePng(img, PngKind::Grey8));
    Put("b.jpg", writeJpeg(img, true));
    Put("c.png", writePng(img, PngKind::Palette1));
    Put("d.pbm", writePnm(img, 4));
    const auto before = Folder();
    const std::string many =
        " Namen: eine Umwandlung nimmt ein Bild und eine Ausgabedatei; viele Bilder wandelt -O ORDNER um, z. B. "
        "linograph -O . *.png (siehe --help)\n";
    const std::string lost = " (das ist ein %1-Bild, das verloren ginge; die DXF-Datei braucht einen anderen Namen, "
                             "viele Bilder wandelt -O ORDNER um)\n";
    auto pictureLost = [&](const std::string& name, const std::string& kind) {
        std::string reason = lost;
        reason.replace(reason.find("%1"), 2, kind);
        return "linograph: " + MessageText(7) + " " + name + reason;
    };
    struct Row {
        const char* typed;
        QStringList args;
        std::string err;
    };
    const Row rows[] = {
        {"linograph *", {"a.png", "b.jpg", "c.png", "d.pbm"}, "linograph: 4" + many},
        {"linograph --outline *", {"--outline", "a.png", "b.jpg", "c.png", "d.pbm"}, "linograph: 4" + many},
        {"linograph *.png", {"a.png", "c.png"}, pictureLost("c.png", "PNG")},
        {"linograph a.png b.jpg", {"a.png", "b.jpg"}, pictureLost("b.jpg", "JPEG")},
        {"linograph c.png d.pbm", {"c.png", "d.pbm"}, pictureLost("d.pbm", "PNM")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        const RunResult r = RunHere(row.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Folder() == before) << "a file was written or changed";
    }
    // Many pictures are converted as the message says.
    const RunResult r = RunHere({"-O", ".", "a.png", "b.jpg", "c.png", "d.pbm"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"a.dxf", "b.dxf", "c.dxf", "d.dxf"})
        EXPECT_EQ(ReadFile(Work(name)).rfind(" 0\r\nSECTION", 0), 0u) << name;
    for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(Work(name)), bytes) << name;
}

// A picture is told by its first bytes, whatever its name says: with no
// extension, named .dxf, or under --format, which lets any name through.
TEST_F(OutputRefusalProgramTest, AFileHoldingAPictureIsNeverOverwritten) {
    Put("in.png", writePng(img, PngKind::Grey8));
    struct Row {
        const char* kind;
        Bytes bytes;
    };
    const std::string webp = std::string("RIFF\x24\0\0\0WEBPVP8L", 16) + std::string(24, '\0');
    const Row pictures[] = {
        {"PNG", writePng(img, PngKind::Rgba8)},
        {"JPEG", writeJpeg(img, false)},
        {"TIFF", writeTiff(img, TiffKind::G4)},
        {"TIFF", writeTiff(img, TiffKind::LzwRgb)},
        {"GIF", writeGif(img, 1)},
        {"BMP", writeBmp(img, BmpKind::Bits24)},
        {"BMP", writeBmp(img, BmpKind::Core8)},
        {"PNM", writePnm(img, 1)},
        {"PNM", writePnm(img, 5)},
        {"PNM", writePnm(img, 6)},
        {"WebP", Bytes(webp.begin(), webp.end())},
    };
    struct Naming {
        std::string name;
        QStringList options;
        const char* written; // the kind of file the output would have been
    };
    const Naming namings[] = {
        {"scan", {}, "DXF"},
        {"old.svg", {}, "SVG"},
        {"plan.jpg", {"--format", "dxf"}, "DXF"},
    };
    for (const Row& picture : pictures) {
        for (const Naming& naming : namings) {
            const std::string& name = naming.name;
            SCOPED_TRACE(std::string(picture.kind) + " named " + name + " " + naming.options.join(' ').toStdString());
            Put(name, picture.bytes);
            const RunResult r = RunHere(QStringList(naming.options) << "in.png" << QString::fromStdString(name));
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(r.err, "linograph: " + MessageText(7) + " " + name + " (das ist ein " + picture.kind +
                                 "-Bild, das verloren ginge; die " + naming.written +
                                 "-Datei braucht einen anderen Namen, viele Bilder wandelt -O ORDNER um)\n");
            EXPECT_TRUE(ReadFile(Work(name)) == std::string(picture.bytes.begin(), picture.bytes.end()));
            fs::remove(Work(name));
        }
    }
    // Texts that begin as a header might, an old drawing, an empty file:
    // replaced by the drawing as before.
    for (const std::string& old : {std::string("BMW list\nP2 plan\n"), std::string("P2 is the plan\n"),
                                  std::string(" 0\r\nSECTION\r\n"), std::string()}) {
        SCOPED_TRACE(old);
        Put("old.dxf", old);
        const RunResult r = RunHere({"in.png", "old.dxf"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(ReadFile(Work("old.dxf")).find("EOF"), std::string::npos);
    }
}

TEST_F(OutputRefusalProgramTest, ANameOfAFormatNotWrittenIsRefusedUnlessFormatSaysWhich) {
    Put("in.png", writePng(img, PngKind::Grey8));
    const std::string refusal = ": dieses Programm schreibt keine .%1-Dateien, nur DXF (.dxf) und SVG (.svg); "
                                "--format dxf oder --format svg schreibt unter jedem Namen\n";
    for (const std::string name : {"x.pdf", "x.PNG", "x.jpg", "x.jpeg", "x.eps", "x.ps", "x.tif", "x.tiff", "x.gif",
                                   "x.bmp", "x.pbm", "x.webp", "x.svgz", "x.dwg", "x.dxb", "x.dxf.gz", "sub.png/x.Pdf"}) {
        SCOPED_TRACE(name);
        const auto before = Folder();
        const RunResult r = RunHere({"in.png", QString::fromStdString(name)});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        std::string expected = refusal;
        expected.replace(expected.find("%1"), 2, name.substr(name.rfind('.') + 1));
        EXPECT_EQ(r.err, "linograph: " + name + expected);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Folder() == before) << "a file was written";
    }
    // Names that ask for no other format, and any name under --format.
    struct Row {
        QStringList args;
        std::string output;
        bool svg;
    };
    const Row written[] = {
        {{"in.png", "drawing"}, "drawing", false},
        {{"in.png", "x.dxf"}, "x.dxf", false},
        {{"in.png", "x.DXF"}, "x.DXF", false},
        {{"in.png", "x.svg"}, "x.svg", true},
        {{"in.png", "X.SVG"}, "X.SVG", true},
        {{"in.png", "out.drawing1"}, "out.drawing1", false},
        {{"in.png", "plan.v2"}, "plan.v2", false},
        {{"in.png", "plan.dxf.tmp"}, "plan.dxf.tmp", false},
        {{"in.png", "tmp.Qx7fJ2abLm"}, "tmp.Qx7fJ2abLm", false}, // a name of mktemp
        {{"in.png", ".pdf"}, ".pdf", false},                      // a hidden file, no extension
        {{"--format", "dxf", "in.png", "x.pdf"}, "x.pdf", false},
        {{"--format", "svg", "in.png", "x.png"}, "x.png", true},
        {{"--format=DXF", "in.png", "x.svg"}, "x.svg", false},
    };
    for (const Row& row : written) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const RunResult r = RunHere(row.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string text = ReadFile(Work(row.output));
        if (row.svg) EXPECT_NE(text.find("<svg"), std::string::npos);
        else EXPECT_EQ(text.rfind(" 0\r\nSECTION", 0), 0u);
        fs::remove(Work(row.output));
    }
    // Standard output takes the drawing as before.
    const RunResult r = RunHere({"in.png", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(" 0\r\nSECTION", 0), 0u);
}

TEST_F(OutputRefusalProgramTest, TheRefusalsSpeakEnglishInAnEnglishRun) {
    SpeakEnglish();
    Put("a.png", writePng(img, PngKind::Grey8));
    Put("b.gif", writeGif(img, 1));
    struct Row {
        QStringList args;
        std::string err;
    };
    const Row rows[] = {
        {{"a.png", "b.gif", "c.dxf"},
         "linograph: 3 names: a conversion takes one picture and one output file; -O FOLDER converts many pictures, "
         "e.g. linograph -O . *.png (see --help)\n"},
        {{"a.png", "b.gif"},
         "linograph: Could not create this file: b.gif (this is a GIF picture, which would be lost; the DXF file "
         "needs another name, and -O FOLDER converts many pictures)\n"},
        {{"a.png", "a.eps"},
         "linograph: a.eps: this program writes no .eps files, only DXF (.dxf) and SVG (.svg); --format dxf or "
         "--format svg writes under any name\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const RunResult r = RunHere(row.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, row.err);
    }
}

} // namespace
