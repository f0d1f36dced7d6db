// Runs ended from outside and runs that meet a limit of the system, through
// the real program: a folder run stopped by a signal ends its conversions
// before itself, a file-size limit is a write error like a full disk, and an
// out-of-memory message names its picture.
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "AppTestSupport.h"
#include "lang/MessageTable.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// A picture whose midline run takes a while: rows of dots 7 pixels apart.
void WriteDensePbm(const std::string& path, int w, int h) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << w << " " << h << "\n";
    std::string ink(static_cast<std::size_t>((w + 7) / 8), '\0'), paper(ink.size(), '\0');
    for (int x = 0; x < w; x += 7) ink[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    for (int y = 0; y < h; ++y) out << ((y / 5) % 2 == 0 ? ink : paper);
}

// The processes whose parent is pid.
std::set<pid_t> ChildrenOf(pid_t pid) {
    std::set<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* e = ::readdir(proc)) {
        const pid_t candidate = static_cast<pid_t>(std::atoi(e->d_name));
        if (candidate <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid) children.insert(candidate);
    }
    ::closedir(proc);
    return children;
}

bool Exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The conversions of the folder run whose main process is main, once two
// have started (or tries times 5 ms have passed).
std::set<pid_t> TwoConversionsOf(pid_t main, int tries) {
    std::set<pid_t> children;
    for (int t = 0; t < tries && children.size() < 2; ++t) {
        const std::set<pid_t> now = ChildrenOf(main);
        children.insert(now.begin(), now.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return children;
}

QProcessEnvironment BatchEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
}

class StoppedRunProgramTest : public AppTest {
protected:
    std::vector<std::string> NamesIn(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Each stop signal to the main process of a folder run: the conversions in
// work end with it (none goes on writing as an orphan), no temporary file is
// left, every DXF file there is was reported, and the run ends by the signal.
TEST_F(StoppedRunProgramTest, AStoppedFolderRunEndsItsConversionsFirst) {
    WriteDensePbm(Work("d.pbm"), 6000, 6000);
    QStringList pictures;
    for (int i = 0; i < 4; ++i) {
        const std::string name = Work("p" + std::to_string(i) + ".pbm");
        fs::copy_file(Work("d.pbm"), name);
        pictures << QString::fromStdString(name);
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove_all(Work("out"));
        fs::create_directories(Work("out"));
        QProcess process;
        process.setProcessEnvironment(BatchEnvironment());
        process.start(QString::fromStdString(ProgramPath()),
                      QStringList{"-j", "2", "-O", QString::fromStdString(Work("out"))} + pictures);
        ASSERT_TRUE(process.waitForStarted());
        const pid_t main = static_cast<pid_t>(process.processId());
        const std::set<pid_t> children = TwoConversionsOf(main, 6000);
        ASSERT_EQ(children.size(), 2u);
        ::kill(main, signal);
        ASSERT_TRUE(process.waitForFinished(120000));
        for (const pid_t child : children) EXPECT_FALSE(Exists(child)) << "conversion " << child << " goes on";
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_NE(err.find("linograph: durch Signal " + std::to_string(signal) + " angehalten: "), std::string::npos) << err;
        for (const std::string& name : NamesIn(Work("out"))) {
            EXPECT_EQ(name.rfind(".linograph-", 0), std::string::npos) << name;
            EXPECT_NE(out.find("linograph: " + Work("out/" + name) + ": "), std::string::npos) << name << "\n" << out;
        }
    }
}

// Whether pid still runs: neither gone nor a zombie waiting for a parent
// that may never reap it.
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A stop signal that the caller had ignored (nohup; a script's background
// job, started with SIGINT ignored) stays ignored: sent to the whole process
// group, as a hang-up of the terminal is, while the run is under way, it
// changes nothing, and the run writes the same file as a run left alone.
// Not ignored, the same signal stops the run as before, with no file and no
// temporary left. The single run reads its picture from a pipe, held back
// until the signal has come: it is surely under way then.
TEST_F(StoppedRunProgramTest, AStopSignalIgnoredAtStartStaysIgnored) {
    WriteDensePbm(Work("d.pbm"), 6000, 6000);
    const std::string pictureBytes = ReadFile(Work("d.pbm"));
    const std::size_t heldBack = 1000;
    fs::copy_file(Work("d.pbm"), Work("e.pbm"));
    const QString picture = QString::fromStdString(Work("d.pbm"));
    fs::create_directories(Work("ref"));
    QProcess reference;
    reference.setProcessEnvironment(BatchEnvironment());
    reference.start(QString::fromStdString(ProgramPath()), {picture, QString::fromStdString(Work("ref/d.dxf"))});
    ASSERT_TRUE(reference.waitForFinished(120000));
    ASSERT_EQ(reference.exitCode(), 0);
    const std::string expected = ReadFile(Work("ref/d.dxf"));
    ASSERT_FALSE(expected.empty());

    struct Row {
        const char* name;
        bool folder; // a folder run of two pictures at once, else a single run
        int signal;  // sent to the group
        bool ignored;
        int alsoIgnored; // a further signal ignored at start, 0: none
        bool toRunAlone = false; // sent to the run, not to its group
    };
    const Row rows[] = {
        {"single run, nohup", false, SIGHUP, true, 0},
        {"single run, background job", false, SIGINT, true, 0},
        {"folder run, nohup", true, SIGHUP, true, 0},
        {"folder run, background job", true, SIGINT, true, 0},
        {"single run, hung up", false, SIGHUP, false, 0},
        {"folder run, interrupted", true, SIGINT, false, 0},
        // The run still ends its conversions, which ignore SIGTERM as it does.
        {"folder run with SIGTERM ignored, interrupted", true, SIGINT, false, SIGTERM, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(Work("out"));
        fs::create_directories(Work("out"));
        QProcess process;
        process.setProcessEnvironment(BatchEnvironment());
        const int signal = row.signal, alsoIgnored = row.alsoIgnored;
        const bool ignored = row.ignored;
        process.setChildProcessModifier([signal, ignored, alsoIgnored] {
            // A group of its own, as a job of a shell has.
            ::setpgid(0, 0);
            std::signal(signal, ignored ? SIG_IGN : SIG_DFL);
            if (alsoIgnored != 0) std::signal(alsoIgnored, SIG_IGN);
        });
        const QStringList args = row.folder ? QStringList{"-j", "2", "-O", QString::fromStdString(Work("out")), picture,
                                                          QString::fromStdString(Work("e.pbm"))}
                                            : QStringList{"-", QString::fromStdString(Work("out/d.dxf"))};
        process.start(QString::fromStdString(ProgramPath()), args);
        ASSERT_TRUE(process.waitForStarted());
        const pid_t main = static_cast<pid_t>(process.processId());
        std::set<pid_t> converting;
        if (row.folder) {
            // Under way: both conversions have started.
            converting = TwoConversionsOf(main, 12000);
        } else {
            // Under way: all of the picture but its end has been taken in.
            converting = {main};
            process.write(pictureBytes.data(), static_cast<qint64>(pictureBytes.size() - heldBack));
            while (process.bytesToWrite() > 0 && process.waitForBytesWritten(120000)) {
            }
        }
        ASSERT_EQ(converting.size(), row.folder ? 2u : 1u);
        for (const pid_t pid : converting) ASSERT_TRUE(Running(pid)) << "the run ended before the signal";
        ASSERT_EQ(::kill(row.toRunAlone ? main : -main, row.signal), 0);
        if (!row.folder) {
            if (row.ignored) process.write(pictureBytes.data() + pictureBytes.size() - heldBack, heldBack);
            process.closeWriteChannel();
        }
        ASSERT_TRUE(process.waitForFinished(120000));
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        if (row.ignored) {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << err;
            EXPECT_EQ(NamesIn(Work("out")), row.folder ? (std::vector<std::string>{"d.dxf", "e.dxf"})
                                                       : std::vector<std::string>{"d.dxf"});
            for (const std::string& name : NamesIn(Work("out")))
                EXPECT_TRUE(ReadFile(Work("out/" + name)) == expected) << name << " differs from a run left alone";
        } else {
            // As before: the single run ends with 128 + the signal, the
            // folder run by the signal itself.
            if (row.folder) {
                EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
            } else {
                EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(process.exitCode(), 128 + row.signal);
            }
            EXPECT_TRUE(NamesIn(Work("out")).empty()) << out << err;
        }
        for (const pid_t pid : converting) EXPECT_FALSE(Running(pid)) << "conversion " << pid << " goes on";
    }
}

// A folder run killed outright (kill -9, a crash) cannot end its conversions
// itself: they notice that it is gone and stop as at SIGTERM, leaving
// neither a drawing nobody reports nor a temporary file.
TEST_F(StoppedRunProgramTest, ConversionsStopWhenTheirRunIsKilled) {
    WriteDensePbm(Work("d.pbm"), 6000, 6000);
    QStringList pictures;
    for (int i = 0; i < 3; ++i) {
        const std::string name = Work("p" + std::to_string(i) + ".pbm");
        fs::copy_file(Work("d.pbm"), name);
        pictures << QString::fromStdString(name);
    }
    fs::create_directories(Work("out"));
    QProcess process;
    process.setProcessEnvironment(BatchEnvironment());
    process.start(QString::fromStdString(ProgramPath()),
                  QStringList{"-j", "2", "-O", QString::fromStdString(Work("out"))} + pictures);
    ASSERT_TRUE(process.waitForStarted());
    const pid_t main = static_cast<pid_t>(process.processId());
    const std::set<pid_t> children = TwoConversionsOf(main, 12000);
    ASSERT_EQ(children.size(), 2u);
    ::kill(main, SIGKILL);
    ASSERT_TRUE(process.waitForFinished(120000));
    // They go at once; the wait only bounds a failure.
    std::set<pid_t> left = children;
    for (int tries = 0; tries < 6000 && !left.empty(); ++tries) {
        for (auto it = left.begin(); it != left.end();) it = Running(*it) ? std::next(it) : left.erase(it);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const pid_t child : left) {
        ADD_FAILURE() << "conversion " << child << " goes on without its run";
        ::kill(child, SIGKILL);
    }
    EXPECT_TRUE(NamesIn(Work("out")).empty());
}

// A file-size limit (ulimit -f) fails the write: status 1, the reason named,
// the old file kept, no temporary file.
TEST_F(StoppedRunProgramTest, AFileSizeLimitIsAWriteError) {
    WriteDensePbm(Work("p.pbm"), 200, 200);
    const std::string dxf = Work("o.dxf"), old = "a drawing of the user's\n";
    { std::ofstream(dxf) << old; }
    QProcess process;
    process.setProcessEnvironment(BatchEnvironment());
    process.setChildProcessModifier([] {
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(QString::fromStdString(ProgramPath()), {QString::fromStdString(Work("p.pbm")), QString::fromStdString(dxf)});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "linograph: " + MessageText(7) + " " + dxf + " (Datei zu groß)\n");
    EXPECT_EQ(ReadFile(dxf), old);
    EXPECT_EQ(NamesIn(Work("")), (std::vector<std::string>{"o.dxf", "p.pbm"}));
}

// Among many pictures the one that ran out of memory is named.
TEST_F(StoppedRunProgramTest, OutOfMemoryNamesThePicture) {
    WriteDensePbm(Work("dense.pbm"), 8000, 8000);
    WriteDensePbm(Work("small.pbm"), 50, 50);
    fs::create_directories(Work("out"));
    QProcess process;
    process.setProcessEnvironment(BatchEnvironment());
    process.setChildProcessModifier([] {
        // Enough to start and read the picture, not enough for its run (which
        // needs some 220 MB of address space; the reading some 50).
        rlimit limit{128ull << 20, 128ull << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    process.start(QString::fromStdString(ProgramPath()),
                  {"-j", "1", "-O", QString::fromStdString(Work("out")), QString::fromStdString(Work("small.pbm")),
                   QString::fromStdString(Work("dense.pbm"))});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 1);
    const std::string err = process.readAllStandardError().toStdString();
    const std::string line = "linograph: " + Work("dense.pbm") + ": ";
    EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    EXPECT_NE(err.find(MessageText(5)), std::string::npos) << err;
    EXPECT_EQ(NamesIn(Work("out")), std::vector<std::string>{"small.dxf"});
}

} // namespace
