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
        std::set<pid_t> children;
        for (int tries = 0; tries < 6000 && children.size() < 2; ++tries) {
            const std::set<pid_t> now = ChildrenOf(main);
            children.insert(now.begin(), now.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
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
        // Enough to start and read the picture, not enough for its run.
        rlimit limit{250ull << 20, 250ull << 20};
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
