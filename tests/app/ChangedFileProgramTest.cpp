// A picture cut short by another program while the real program reads it.
// The program runs under ptrace, stopped at each system call it makes: at
// the first stop where the picture's map is in /proc/<pid>/maps (the call
// right after the mmap, nothing of the picture read yet) the file is cut to
// 1000 bytes, and the program goes on. Nothing depends on timing, and a
// clean success is impossible: whatever the program had read by then, the
// file it finished reading was not the one it began with. It must end with
// status 1 and the reason, never by SIGBUS, its old DXF untouched and
// nothing left behind; in a folder run the picture's job fails the same way
// and the other pictures are converted.
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "PictureWriters.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

using namespace testpics;

Image Drawing(int width, int height) {
    Image img = blankImage(width, height);
    std::mt19937 rng(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool line = x % 41 < 3 || y % 37 < 2;
            const uint32_t v = line ? 20 + rng() % 30 : 190 + rng() % 60;
            img.set(x, y, 0xFF000000u | (v << 16) | (v << 8) | v);
        }
    return img;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Maps(pid_t pid, const std::string& path) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

struct TracedRun {
    int status = -1; // as waitpid gives it
    bool cut = false; // the picture was cut while a process had it mapped
    std::string err;
};

// Runs the program with args under ptrace (following the processes it
// starts) and cuts `picture` to 1000 bytes at the first system call that
// finds it mapped: of the program, or with inJob of a process it started
// (a folder run looks at each picture's header first, itself).
TracedRun RunCuttingPicture(const std::vector<std::string>& args, const std::string& picture,
                            const std::string& errFile, bool inJob = false) {
    TracedRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = ::open("/dev/null", O_RDWR);
        if (err < 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(none, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(120);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        std::vector<char*> argv;
        const std::string program = ProgramPath();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(program.c_str(), argv.data()); // stops here for the tracer
        ::_exit(121);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return run;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK);
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    for (;;) {
        const pid_t pid = ::waitpid(-1, &status, __WALL);
        if (pid < 0) break; // no process left
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (pid == child) run.status = status;
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {
            signal = 0; // a system call
            if (!run.cut && (!inJob || pid != child) && Maps(pid, picture)) {
                EXPECT_EQ(0, ::truncate(picture.c_str(), 1000));
                run.cut = true;
            }
        } else if (signal == SIGTRAP || (signal == SIGSTOP && (status >> 16) == 0 && pid != child)) {
            signal = 0; // a fork reported, or a new process's first stop
        } else if ((status >> 16) == PTRACE_EVENT_STOP) {
            signal = 0;
        }
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    run.err = ReadFile(errFile);
    return run;
}

class ChangedFileProgramTest : public AppTest {
protected:
    void WriteOptions(std::int32_t language) {
        fs::create_directories(DataFolder());
        const char bytes[4] = {static_cast<char>(language), 0, 0, 0};
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes, 4);
    }
};

TEST_F(ChangedFileProgramTest, PictureCutWhileReadFailsWithTheReason) {
    const Image img = Drawing(900, 800);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"cut.png", writePng(img, PngKind::Grey8)},
        {"cut.jpg", writeJpeg(img, true, 90)},
        {"cut.tif", writeTiff(img, TiffKind::DeflateGrey8)},
    };
    const std::string oldText = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
    const std::string dxf = Work("old.dxf"), err = root + "/err.txt";
    for (const Case& c : cases) {
        const std::string picture = Work(c.name);
        for (const char* mode : {"--outline", "--midline"}) {
            for (const int language : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + " " + mode + (language ? " English" : " German"));
                WriteBytes(picture, c.bytes);
                { std::ofstream(dxf, std::ios::binary) << oldText; }
                WriteOptions(language);
                const TracedRun run = RunCuttingPicture({mode, picture, dxf}, picture, err);
                EXPECT_TRUE(run.cut);
                ASSERT_FALSE(WIFSIGNALED(run.status)) << "signal " << WTERMSIG(run.status);
                ASSERT_TRUE(WIFEXITED(run.status));
                EXPECT_EQ(1, WEXITSTATUS(run.status)) << run.err;
                EXPECT_EQ(language ? "linograph: Could not open this file: " + picture +
                                         "! (the file changed while it was read)\n"
                                   : "linograph: Konnte diese Datei nicht öffnen: " + picture +
                                         "! (die Datei wurde beim Lesen verändert)\n",
                          run.err);
                EXPECT_EQ(oldText, ReadFile(dxf));
            }
        }
    }
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(root + "/work")) found.insert(e.path().filename().string());
    EXPECT_EQ((std::set<std::string>{"old.dxf", "cut.png", "cut.jpg", "cut.tif"}), found);
    EXPECT_TRUE(fs::is_empty(TempFolderPath()));
}

// A folder run: the picture cut while its job reads it fails with the
// reason, the others are converted.
TEST_F(ChangedFileProgramTest, FolderRunFailsThePictureCutWhileRead) {
    const Image img = Drawing(600, 500);
    const std::string in = Work("in"), out = Work("out"), err = root + "/err.txt";
    fs::create_directories(in);
    fs::create_directories(out);
    WriteBytes(in + "/a.png", writePng(img, PngKind::Grey8));
    WriteBytes(in + "/b.png", writePng(img, PngKind::Grey8));
    WriteBytes(in + "/c.png", writePng(img, PngKind::Grey8));
    const std::string oldText = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
    { std::ofstream(out + "/b.dxf", std::ios::binary) << oldText; }
    const TracedRun run =
        RunCuttingPicture({"--outline", "-O", out, in + "/a.png", in + "/b.png", in + "/c.png"}, in + "/b.png", err, true);
    EXPECT_TRUE(run.cut);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(1, WEXITSTATUS(run.status)) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("Konnte diese Datei nicht öffnen: " + in + "/b.png! (die Datei wurde beim Lesen verändert)"))
        << run.err;
    EXPECT_EQ(oldText, ReadFile(out + "/b.dxf"));
    EXPECT_NE(std::string::npos, ReadFile(out + "/a.dxf").find("POLYLINE"));
    EXPECT_NE(std::string::npos, ReadFile(out + "/c.dxf").find("POLYLINE"));
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(out)) found.insert(e.path().filename().string());
    EXPECT_EQ((std::set<std::string>{"a.dxf", "b.dxf", "c.dxf"}), found);
    EXPECT_TRUE(fs::is_empty(TempFolderPath()));
}

} // namespace
