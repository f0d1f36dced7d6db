// Which libraries the real program loads: a run that shows no window (a
// conversion, a folder run, --help, --version, the no-display message) loads
// neither Qt nor the window library, which would cost a small conversion
// several times its own time; a run that starts the window loads both, the
// window library from beside the program only, never from where the program
// is started. The dynamic loader says what it loads (LD_DEBUG=libs).
// Likewise a picture library is loaded only to read a picture of its format.
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "PictureWriters.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<QString, QString>>;

// A display that is named but cannot be opened: the window library and Qt
// are loaded, and Qt's start fails at once.
const std::pair<QString, QString> kClosedDisplay{"DISPLAY", ":9753"};

class LoadedLibrariesProgramTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Art art = Blank(30, 20);
        for (int x = 4; x < 26; ++x) art[10][static_cast<std::size_t>(x)] = '#';
        WritePbm(Work("p.pbm"), art);
    }

    // The program (by default the build's) with the loader telling what it
    // loads, run in the work folder, or in cwd.
    RunResult Run(const QStringList& args, Env env, const std::string& program = ProgramPath(),
                  const std::string& cwd = "") const {
        env.emplace_back("LD_DEBUG", "libs");
        QProcess process;
        PrepareProgram(process, args, env);
        process.setProgram(QString::fromStdString(program));
        process.setWorkingDirectory(QString::fromStdString(cwd.empty() ? root + "/work" : cwd));
        process.start();
        return FinishProgram(process);
    }

    static bool Loaded(const RunResult& r, const std::string& name) {
        return r.err.find("file=" + name) != std::string::npos;
    }
    // A library found by its SONAME, at the start or by dlopen.
    static bool FoundLibrary(const RunResult& r, const std::string& soname) {
        return r.err.find("find library=" + soname) != std::string::npos;
    }
    static bool LoadedQt(const RunResult& r) { return Loaded(r, "libQt6"); }
    static bool LoadedWindow(const RunResult& r) { return r.err.find("liblinograph-window.so") != std::string::npos; }

    // The window library of the build, and its place relative to the
    // build folder (the same as in the install, relative to the prefix).
    static fs::path WindowLibrary() {
        for (const auto& e : fs::recursive_directory_iterator(fs::path(LINOGRAPH_BINARY_DIR) / "lib"))
            if (e.path().filename() == "liblinograph-window.so") return e.path();
        return {};
    }
};

TEST_F(LoadedLibrariesProgramTest, NoQtWithoutAWindow) {
    struct Row {
        const char* what;
        QStringList args;
        Env env;
        int exitCode;
        const char* says; // on standard output or error (beside the loader's lines)
    };
    fs::create_directories(Work("out"));
    const QString pbm = QString::fromStdString(Work("p.pbm"));
    const Row rows[] = {
        {"conversion", {pbm, QString::fromStdString(Work("p.dxf"))}, {}, 0, "Polylinien geschrieben"},
        {"conversion with a display", {pbm, QString::fromStdString(Work("q.dxf"))}, {kClosedDisplay}, 0,
         "Polylinien geschrieben"},
        {"folder run", {"--output-dir", QString::fromStdString(Work("out")), pbm}, {}, 0, ""},
        {"--help", {"--help"}, {kClosedDisplay}, 0, ""},
        {"--version", {"--version"}, {kClosedDisplay}, 0, ""},
        {"bad option", {"--no-such-option"}, {kClosedDisplay}, 2, "siehe --help"},
        {"window without a display", {pbm}, {}, 2, "keine Anzeige"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RunResult r = Run(row.args, row.env);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        EXPECT_NE((r.out + r.err).find(row.says), std::string::npos);
        EXPECT_FALSE(LoadedQt(r));
        EXPECT_FALSE(LoadedWindow(r));
    }
    EXPECT_TRUE(fs::exists(Work("out/p.dxf")));
}

void WriteBytes(const std::string& path, const testpics::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The picture libraries by their SONAMEs, as the loader names them.
const std::vector<std::string> kPictureLibraries{"libtiff.so", "libpng16.so", "libjpeg.so", "libgif.so", "libz.so"};

// A small drawing in each format the codec libraries read.
void WritePictures(const std::string& folder) {
    using namespace testpics;
    const Image img = asciiImage({"........", ".######.", ".#....#.", ".######.", "........"});
    WriteBytes(folder + "/p.tif", writeTiff(img, TiffKind::G4));
    WriteBytes(folder + "/p.png", writePng(img, PngKind::Grey8));
    WriteBytes(folder + "/p.jpg", writeJpeg(img, true));
    WriteBytes(folder + "/p.gif", writeGif(img, 1));
}

TEST_F(LoadedLibrariesProgramTest, PictureLibraryOnlyForItsFormat) {
    WritePictures(root + "/work");
    struct Row {
        const char* picture;
        std::vector<std::string> loads; // of kPictureLibraries; the others are not loaded
    };
    // libtiff loads zlib and libjpeg itself.
    const Row rows[] = {
        {"p.pbm", {}},
        {"p.tif", {"libtiff.so", "libjpeg.so", "libz.so"}},
        {"p.png", {"libpng16.so", "libz.so"}},
        {"p.jpg", {"libjpeg.so"}},
        {"p.gif", {"libgif.so"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        const RunResult r = Run({QString::fromStdString(Work(row.picture)), QString::fromStdString(Work("out.dxf"))}, {});
        EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        for (const std::string& name : kPictureLibraries) {
            const bool expected = std::find(row.loads.begin(), row.loads.end(), name) != row.loads.end();
            EXPECT_EQ(FoundLibrary(r, name), expected) << name;
        }
    }
}

// A picture library that cannot be loaded (here one that is no library at
// all, found first through LD_LIBRARY_PATH) costs only the pictures of its
// format, each with one line that names it; every other picture converts.
TEST_F(LoadedLibrariesProgramTest, PictureWithoutItsLibrary) {
    WritePictures(root + "/work");
    const std::string broken = root + "/broken";
    fs::create_directories(broken);
    struct Row {
        const char* soname;
        const char* picture;
        const char* other; // a picture of another format
    };
    const Row rows[] = {
        {"libtiff.so.6", "p.tif", "p.pbm"},
        {"libpng16.so.16", "p.png", "p.gif"},
        {"libz.so.1", "p.png", "p.jpg"},
        {"libjpeg.so.62", "p.jpg", "p.png"},
        {"libgif.so.7", "p.gif", "p.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.soname);
        std::ofstream(broken + "/" + row.soname) << "not a library\n";
        const Env env{{"LD_LIBRARY_PATH", QString::fromStdString(broken)}};
        const RunResult other =
            Run({QString::fromStdString(Work(row.other)), QString::fromStdString(Work("other.dxf"))}, env);
        EXPECT_EQ(other.exitCode, 0) << other.err.substr(0, 400);
        EXPECT_TRUE(fs::exists(Work("other.dxf")));
        const RunResult r = Run({QString::fromStdString(Work(row.picture)), QString::fromStdString(Work("p.dxf"))}, env);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(fs::exists(Work("p.dxf")));
        // The program's one line (beside the loader's), with the loader's words.
        std::string line;
        for (std::size_t at = 0; (at = r.err.find("linograph: ", at)) != std::string::npos; ++at)
            line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(line.find("kann nicht gelesen werden, die Bibliothek dafür fehlt"), std::string::npos) << line;
        EXPECT_NE(line.find(std::string(broken) + "/" + row.soname), std::string::npos) << line;
        fs::remove(Work("other.dxf"));
        fs::remove(broken + "/" + row.soname);
    }
}

// The control: the window is started, so the window library and Qt come; Qt
// then finds no display and the program says so in its one line.
TEST_F(LoadedLibrariesProgramTest, WindowLoadsTheWindowLibraryAndQt) {
    const RunResult r = Run({QString::fromStdString(Work("p.pbm"))}, {kClosedDisplay});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(LoadedWindow(r));
    EXPECT_TRUE(LoadedQt(r));
    EXPECT_NE(r.err.find("Qt konnte keine Anzeige öffnen"), std::string::npos) << r.err.substr(0, 400);
}

// A copy of the program finds the window library beside itself, in the same
// place relative to its folder as in the install; a library at that place
// relative to the current folder is never taken.
TEST_F(LoadedLibrariesProgramTest, WindowLibraryOnlyFromBesideTheProgram) {
    const fs::path library = WindowLibrary();
    ASSERT_FALSE(library.empty());
    const fs::path relative = library.lexically_relative(LINOGRAPH_BINARY_DIR);
    const fs::path copy = fs::path(root) / "copy";
    fs::create_directories(copy / "bin");
    fs::copy_file(ProgramPath(), copy / "bin" / "linograph");
    // The current folder's parent holds the library where the program would look.
    const fs::path decoy = fs::path(root) / "decoy";
    fs::create_directories((decoy / relative).parent_path());
    fs::create_symlink(library, decoy / relative);
    fs::create_directories(decoy / "bin");
    const QStringList args{QString::fromStdString(Work("p.pbm"))};

    const RunResult alone = Run(args, {kClosedDisplay}, (copy / "bin" / "linograph").string(), (decoy / "bin").string());
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_NE(alone.err.find("das Fenster kann nicht geladen werden"), std::string::npos) << alone.err.substr(0, 400);
    EXPECT_FALSE(LoadedQt(alone));

    fs::create_directories((copy / relative).parent_path());
    fs::create_symlink(library, copy / relative);
    const RunResult beside = Run(args, {kClosedDisplay}, (copy / "bin" / "linograph").string(), (decoy / "bin").string());
    EXPECT_EQ(beside.exitCode, 2);
    EXPECT_TRUE(LoadedQt(beside));
    EXPECT_NE(beside.err.find("Qt konnte keine Anzeige öffnen"), std::string::npos) << beside.err.substr(0, 400);
}

} // namespace
