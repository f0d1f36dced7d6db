// What the window tests share: an offscreen application, a fresh home for
// every test, recorded message boxes, small picture files.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "lang/translateunit.h"

namespace apptest {

// Pumps the window's events until done() holds or ms have passed; whether it holds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

inline QApplication& App() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The store's lookups give the German texts as written (slot 0) while the
// object lives: a test of texts made in this process does not depend on the
// language an earlier test left the store in.
class GermanLookups {
public:
    GermanLookups() : was_(Translations().language) { Translations().language = &german_; }
    ~GermanLookups() { Translations().language = was_; }
    GermanLookups(const GermanLookups&) = delete;
    GermanLookups& operator=(const GermanLookups&) = delete;

private:
    int* was_;
    int german_ = 0;
};

// A picture as rows of '#' (ink) and '.' (paper).
using Art = std::vector<std::string>;

// Binary PBM: 1 = black.
inline void WritePbm(const std::string& path, const Art& art) {
    const int h = static_cast<int>(art.size()), w = static_cast<int>(art[0].size());
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << w << " " << h << "\n";
    for (const std::string& row : art) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>((w + 7) / 8), 0);
        for (int x = 0; x < w; ++x)
            if (row[static_cast<std::size_t>(x)] == '#') bytes[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Binary PPM (24-bit colour): ink dark grey, paper light grey.
inline void WritePpm(const std::string& path, const Art& art) {
    const int h = static_cast<int>(art.size()), w = static_cast<int>(art[0].size());
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (const std::string& row : art)
        for (char c : row) {
            const char v = c == '#' ? 40 : static_cast<char>(220);
            const char rgb[3] = {v, v, v};
            out.write(rgb, 3);
        }
}

// A blank art of w x h with a frame of ink at the given inset.
inline Art Blank(int w, int h) { return Art(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.')); }

// w x h pixels, ink (#) where ink(x, y) is true.
template <class InkAt> Art ArtOf(int w, int h, InkAt&& ink) {
    Art art = Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    return art;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program binary of this build.
inline std::string ProgramPath() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "app" / "linograph").string();
}

struct RunResult {
    int exitCode = -1; // -1: it crashed or did not end in time
    std::string out, err;
};

// What may choose the interface language of a run besides options.dat.
inline constexpr const char* kLocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LINOGRAPH_LANGUAGE"};

// Runs the program with no display at all and no hint to the toolkit: a
// conversion must manage alone.
// extraEnv is set on top of that.
inline void PrepareProgram(QProcess& process, const QStringList& args,
                           const std::vector<std::pair<QString, QString>>& extraEnv = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    for (const char* name : kLocaleVariables) env.remove(name);
    for (const auto& [name, value] : extraEnv) env.insert(name, value);
    process.setProcessEnvironment(env);
    process.setProgram(QString::fromStdString(ProgramPath()));
    process.setArguments(args);
}

// Waits for a started program and collects what it said.
inline RunResult FinishProgram(QProcess& process) {
    RunResult r;
    if (!process.waitForFinished(120000)) return r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput().toStdString();
    r.err = process.readAllStandardError().toStdString();
    return r;
}

inline RunResult RunProgram(const QStringList& args) {
    QProcess process;
    PrepareProgram(process, args);
    process.start();
    return FinishProgram(process);
}

// Every test gets its own HOME, XDG folders, TMPDIR and settings file, and
// message boxes are recorded instead of shown.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        char pattern[] = "/tmp/linograph-apptest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* sub : {"home", "data", "config", "tmp", "work"})
            std::filesystem::create_directories(root + "/" + sub);
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        // The interface language follows the locale when none is stored:
        // every test starts from none, German, whatever the tester's locale.
        for (const char* name : kLocaleVariables) unsetenv(name);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(root + "/config"));
        SetMessageBoxHandler([this](const MessageBoxCall& call) {
            boxes.push_back(call);
            return UnattendedAnswer(call.buttons);
        });
    }

    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string Work(const std::string& name) const { return root + "/work/" + name; }
    std::string DataFolder() const { return root + "/data/Brovik/Linograph/"; }
    std::string TempFolderPath() const { return root + "/tmp/"; }
    // The save command's temporary files left in the temporary folder.
    std::vector<std::string> TempDxfFiles() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(TempFolderPath()))
            if (e.path().filename().string().rfind("thedxfout", 0) == 0) found.push_back(e.path().filename().string());
        return found;
    }

    std::string root;
    std::vector<MessageBoxCall> boxes;
};

// The main window with its file dialogs answered by the test.
class TestMainForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    QStringList pictureNames;
    QString dxfName;
    int dxfAsked = 0;

protected:
    QStringList AskPictureNames() override { return pictureNames; }
    QString AskDxfName() override {
        ++dxfAsked;
        return dxfName;
    }
};

// The main window with the picture save's dialog answered by the test too.
class PictureSaveForm : public TestMainForm {
public:
    using TestMainForm::TestMainForm;
    QString saveName;
    int saveFilter = 0;

protected:
    std::pair<QString, int> AskPictureSaveName() override { return {saveName, saveFilter}; }
};

} // namespace apptest
