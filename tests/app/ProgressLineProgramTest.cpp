// The progress line of one conversion, as a person at a terminal meets it:
// the real program on a real pseudo-terminal shows how far the conversion
// of a big picture has got on standard error, and takes the line away
// before its result's line; a small picture, --quiet, and standard error
// that is a pipe get no line; the drawing is the same byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"

using namespace apptest;

namespace {

// A w x h two-colour picture of ruled strokes: h x w pixels to recognise,
// little else.
void WriteRuledPbm(const std::string& path, int w, int h) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << w << " " << h << "\n";
    std::string ink(static_cast<std::size_t>((w + 7) / 8), '\0'), ruled(ink.size(), '\xff');
    for (int x = 0; x < w; x += 40) ink[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0xC0 >> (x % 8));
    for (int y = 0; y < h; ++y) out << (y % 60 < 3 ? ruled : ink);
}

struct TerminalRun {
    int exitCode = -1;
    std::string screen; // all the terminal was sent, standard output and error
};

// The program with standard input, output and error on a pseudo-terminal,
// without a display.
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
    const std::string program = ProgramPath();
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        bool keep = v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                    v.rfind("QT_QPA_PLATFORM=", 0) != 0;
        for (const char* name : kLocaleVariables) keep = keep && v.rfind(std::string(name) + "=", 0) != 0;
        if (keep) variables.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    TerminalRun run;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 200;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return run;
    if (pid == 0) {
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    char buffer[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 120000) <= 0) break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.screen.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // EIO: the program closed the terminal's last side
    }
    ::close(master);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

class ProgressLineProgramTest : public AppTest {};

TEST_F(ProgressLineProgramTest, ABigPictureShowsItsProgressOnATerminalOnly) {
    // 4200 x 4000: above the 16 million pixels from which the line shows.
    const std::string big = Work("big.pbm"), small = Work("small.pbm");
    WriteRuledPbm(big, 4200, 4000);
    WriteRuledPbm(small, 600, 400);
    const std::string plain = Work("plain.dxf");
    const RunResult piped = RunProgram({"--outline", QString::fromStdString(big), QString::fromStdString(plain)});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // Standard error is a pipe here: no line, not a trace of one.
    EXPECT_EQ(piped.err.find('%'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;

    const struct {
        const char* name;
        std::vector<std::string> args;
        bool shows;
    } cases[] = {
        {"big picture", {"--outline", big, Work("a.dxf")}, true},
        {"big picture, --quiet", {"--quiet", "--outline", big, Work("b.dxf")}, false},
        {"small picture", {"--outline", small, Work("c.dxf")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalRun run = RunOnTerminal(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.screen;
        const std::string line = "linograph: " + c.args[c.args.size() - 2] + ": ";
        const std::size_t first = run.screen.find("\r\033[K" + line);
        const std::string result = "linograph: " + c.args.back() + ": ";
        const std::size_t told = run.screen.find(result);
        ASSERT_NE(told, std::string::npos) << run.screen;
        if (!c.shows) {
            EXPECT_EQ(first, std::string::npos) << run.screen;
            EXPECT_EQ(run.screen.find('%'), std::string::npos) << run.screen;
        } else {
            ASSERT_NE(first, std::string::npos) << run.screen;
            // The line names the step, from the reading on, and ends at 100 %.
            EXPECT_NE(run.screen.find(line + "0 % Bild lesen..."), std::string::npos) << run.screen;
            EXPECT_NE(run.screen.find(" % Außenlinien: Streifen erkennen..."), std::string::npos) << run.screen;
            EXPECT_NE(run.screen.find(line + "100 % "), std::string::npos) << run.screen;
            // Taken away before the result's line, which stands alone.
            ASSERT_GE(told, 4u);
            EXPECT_EQ(run.screen.substr(told - 4, 4), "\r\033[K") << run.screen;
            EXPECT_LT(first, told);
        }
        EXPECT_EQ(ReadFile(c.args.back()), c.args[c.args.size() - 2] == big ? ReadFile(plain) : ReadFile(c.args.back()));
    }
}

} // namespace
