// The window asked for where it cannot be shown, through the real program:
// over ssh or in a container (no DISPLAY, no WAYLAND_DISPLAY), with the
// offscreen platform left in the environment, with a display named that is
// not there. Each run ends at once with status 2 and one line that says so
// and how to convert without a window, instead of Qt's abort (134) or a
// window on no screen that never ends. Where a platform can show the window
// (VNC here, a real one without X), or one is chosen on the command line,
// the window starts.
#include <QProcess>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "AppTestSupport.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<QString, QString>>;

class NoDisplayProgramTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Art art = Blank(30, 20);
        for (int x = 4; x < 26; ++x) art[10][static_cast<std::size_t>(x)] = '#';
        WritePbm(Work("p.pbm"), art);
    }

    // The program in the work folder; stdinBytes, when given, through a
    // pipe. A window that never ends is ended after a while and gives -1.
    RunResult Run(const QStringList& args, const Env& env, const std::string* stdinBytes = nullptr) const {
        QProcess process;
        PrepareProgram(process, args, env);
        process.setWorkingDirectory(QString::fromStdString(root + "/work"));
        process.start();
        if (stdinBytes != nullptr) {
            process.write(stdinBytes->data(), static_cast<qint64>(stdinBytes->size()));
            process.closeWriteChannel();
        }
        RunResult r;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            r.err = process.readAllStandardError().toStdString();
            return r;
        }
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput().toStdString();
        r.err = process.readAllStandardError().toStdString();
        return r;
    }

    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root + "/work")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A display number no X server listens on here.
QString UnusedDisplay() {
    for (int n = 4711;; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + QString::number(n);
}

// A TCP port free at the moment.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    ::close(s);
    return ok ? ntohs(a.sin_port) : -1;
}

// The greeting of the VNC server on port, once it listens; empty if the
// process ends first or it never comes.
std::string VncGreeting(QProcess& process, int port) {
    for (int i = 0; i < 600 && process.state() == QProcess::Running; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char greeting[12];
            std::size_t got = 0;
            while (got < sizeof greeting) {
                const ssize_t n = ::read(s, greeting + got, sizeof greeting - got);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            ::close(s);
            return std::string(greeting, got);
        }
        ::close(s);
        process.waitForFinished(100);
    }
    return std::string();
}

TEST_F(NoDisplayProgramTest, TheWindowWithoutADisplayIsOneLineAndStatus2) {
    const std::string picture = ReadFile(Work("p.pbm"));
    const std::string notSet = "DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt";
    const QString display = UnusedDisplay();
    struct Row {
        const char* name;
        QStringList args;
        Env env;
        bool piped;
        std::string why, command;
    };
    const Row rows[] = {
        {"a picture", {"p.pbm"}, {}, false, notSet, "linograph p.pbm p.dxf"},
        {"options and a picture", {"--outline", "--arcs", "p.pbm"}, {}, false, notSet, "linograph p.pbm p.dxf"},
        {"no picture", {}, {}, false, notSet, "linograph Bild.png Bild.dxf"},
        {"standard input", {"-"}, {}, true, notSet, "linograph - out.dxf"},
        {"a name to quote", {"--", "-my plan's.pbm"}, {}, false, notSet,
         "linograph -- '-my plan'\\''s.pbm' '-my plan'\\''s.dxf'"},
        {"offscreen", {"p.pbm"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false, "QT_QPA_PLATFORM=offscreen zeigt nichts an",
         "linograph p.pbm p.dxf"},
        {"offscreen from standard input", {"-"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true,
         "QT_QPA_PLATFORM=offscreen zeigt nichts an", "linograph - out.dxf"},
        {"minimal", {}, {{"QT_QPA_PLATFORM", "minimal"}}, false, "QT_QPA_PLATFORM=minimal zeigt nichts an",
         "linograph Bild.png Bild.dxf"},
        {"X11 or else offscreen", {"p.pbm"}, {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, false,
         "QT_QPA_PLATFORM=xcb;offscreen zeigt nichts an", "linograph p.pbm p.dxf"},
        {"X11 without DISPLAY", {"p.pbm"}, {{"QT_QPA_PLATFORM", "xcb"}}, false,
         "QT_QPA_PLATFORM=xcb braucht DISPLAY, und das ist nicht gesetzt", "linograph p.pbm p.dxf"},
        {"a display nobody serves", {"p.pbm"}, {{"DISPLAY", display}}, false, "Qt konnte keine Anzeige öffnen",
         "linograph p.pbm p.dxf"},
        {"a Wayland display nobody serves", {}, {{"WAYLAND_DISPLAY", "linograph-test-none"}}, false,
         "Qt konnte keine Anzeige öffnen", "linograph Bild.png Bild.dxf"},
    };
    const std::vector<std::string> before = WorkFiles();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = Run(row.args, row.env, row.piped ? &picture : nullptr);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err, "linograph: keine Anzeige, auf der das Fenster erscheinen kann (" + row.why +
                             "); ohne Fenster umwandeln: " + row.command + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(WorkFiles(), before);
    }
}

TEST_F(NoDisplayProgramTest, TheLineSpeaksEnglishInAnEnglishRun) {
    fs::create_directories(DataFolder());
    std::ofstream(DataFolder() + "options.dat", std::ios::binary).write("\x01\0\0\0", 4);
    const RunResult bare = Run({"p.pbm"}, {});
    EXPECT_EQ(bare.exitCode, 2) << bare.err;
    EXPECT_EQ(bare.err, "linograph: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                        "to convert without one: linograph p.pbm p.dxf\n");
    const RunResult offscreen = Run({}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(offscreen.exitCode, 2) << offscreen.err;
    EXPECT_EQ(offscreen.err, "linograph: no display to show the window on (QT_QPA_PLATFORM=offscreen shows nothing); "
                             "to convert without one: linograph picture.png picture.dxf\n");
}

// A platform that shows the window without X: Qt's VNC server, chosen in the
// environment, or on the command line over an offscreen one in the
// environment (how a harness starts the window on purpose).
TEST_F(NoDisplayProgramTest, APlatformThatCanShowTheWindowStartsIt) {
    struct Row {
        const char* name;
        bool onCommandLine;
    };
    for (const Row row : {Row{"QT_QPA_PLATFORM=vnc", false}, Row{"-platform vnc", true}}) {
        SCOPED_TRACE(row.name);
        const int port = FreePort();
        ASSERT_GT(port, 0);
        const QString vnc = "vnc:size=320x240:port=" + QString::number(port);
        QProcess process;
        if (row.onCommandLine)
            PrepareProgram(process, {"-platform", vnc, QString::fromStdString(Work("p.pbm"))},
                           {{"QT_QPA_PLATFORM", "offscreen"}});
        else
            PrepareProgram(process, {QString::fromStdString(Work("p.pbm"))}, {{"QT_QPA_PLATFORM", vnc}});
        process.start();
        ASSERT_TRUE(process.waitForStarted());
        const std::string greeting = VncGreeting(process, port);
        const bool running = process.state() == QProcess::Running;
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
        EXPECT_TRUE(running) << process.readAllStandardError().toStdString();
        EXPECT_EQ(greeting.substr(0, 4), "RFB ");
    }
}

} // namespace
