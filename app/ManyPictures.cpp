#include "app/ManyPictures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/BatchConversion.h"
#include "app/BatchLanguage.h"
#include "app/PictureNeed.h"
#include "core/TempFileRegistry.h"
#include "lang/FileErrorText.h"
#include "raster/ConversionMemory.h"

namespace {

struct Job {
    std::size_t index = 0; // into the picture list
    pid_t pid = -1;
    int out = -1, err = -1; // the child's standard output and error
    std::string outText, errText;
    std::uint64_t need = 0;
};

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& path) {
    std::string name = BaseName(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// A "Key:   123 kB" line of a /proc file in bytes, 0 when it cannot be read.
std::uint64_t ProcBytes(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) {
            std::istringstream value(line.substr(key.size()));
            std::uint64_t kb = 0;
            value >> kb;
            return kb * 1024;
        }
    return 0;
}

// Resident size of a process.
std::uint64_t ResidentBytes(pid_t pid) { return ProcBytes("/proc/" + std::to_string(pid) + "/status", "VmRSS:"); }

int Processors() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(std::min<long>(n, 256)) : 1;
}

void Drain(int& fd, std::string& text) {
    if (fd < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        ::close(fd);
        fd = -1;
        return;
    }
}

std::string Duration(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// The signal that asks the run to stop, 0 while none came.
volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signal that stops a conversion (it removes its temporary files and
// ends): SIGTERM, or SIGUSR1 where SIGTERM was ignored at start and so
// stays ignored by the conversions too.
int ConversionStopSignal() { return IgnoredAtStart(SIGTERM) ? SIGUSR1 : SIGTERM; }

class Runner {
public:
    explicit Runner(const CommandLineOptions& options) : options_(options), pictures_(options.paths) {}

    int Run() {
        if (int status = Check(); status != 0) return status;
        outputs_ = DxfNamesInFolder(pictures_, *options_.outputDir, Ending());
        jobs_ = options_.jobs.value_or(Processors());
        progress_ = ::isatty(2) == 1;
        start_ = std::chrono::steady_clock::now();
        // A reader of our output that goes away must not end the run unannounced.
        std::signal(SIGPIPE, SIG_IGN);
        CatchStopSignals();

        std::size_t next = 0;
        while ((next < pictures_.size() || !running_.empty()) && stopSignal == 0) {
            while (next < pictures_.size() && static_cast<int>(running_.size()) < jobs_ && Fits(next)) Start(next++);
            ShowProgress();
            Wait();
        }
        // A signal that came after the last wait is taken now.
        ::sigprocmask(SIG_SETMASK, &waitMask_, nullptr);
        if (stopSignal != 0) Stop(pictures_.size() - next);
        ClearProgress();
        Say(Translated("%1 geschrieben, %2 fehlgeschlagen", {std::to_string(written_), std::to_string(failed_)}));
        return failed_ == 0 ? 0 : 1;
    }

private:
    // SIGTERM, SIGINT and SIGHUP are held back except while the run waits
    // for its children, and then only set the flag: the run ends its
    // conversions before it ends itself.
    void CatchStopSignals() {
        sigset_t stop;
        sigemptyset(&stop);
        for (int s : kStopSignals) sigaddset(&stop, s);
        ::sigprocmask(SIG_BLOCK, &stop, &waitMask_);
        for (int s : kStopSignals) sigdelset(&waitMask_, s);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // One that was ignored when the run started (nohup, a script's
        // background job) stays ignored here and in the conversions.
        for (int s : kStopSignals)
            if (!IgnoredAtStart(s)) ::sigaction(s, &action, nullptr);
    }

    // A stop signal came: the running conversions are ended (each removes
    // its temporary file, as a single run does on a signal) and waited for,
    // each reported; then the program ends by the same signal.
    void Stop(std::size_t notStarted) {
        for (const Job& job : running_) ::kill(job.pid, ConversionStopSignal());
        for (Job& job : running_) {
            int status = 0;
            while (::waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
            }
            // One that finished before the signal reached it has written its file.
            Finish(job, status,
                   Translated("durch Signal %1 angehalten, keine DXF-Datei geschrieben", {std::to_string(stopSignal)}));
        }
        running_.clear();
        ClearProgress();
        Say(Translated("durch Signal %1 angehalten: %2 geschrieben, %3 fehlgeschlagen, %4 nicht begonnen",
                       {std::to_string(stopSignal), std::to_string(written_), std::to_string(failed_),
                        std::to_string(notStarted)}));
        std::fflush(stdout);
        std::fflush(stderr);
        const int signal = stopSignal;
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }

    // The folder and the list, before anything is written.
    int Check() {
        const std::string& folder = *options_.outputDir;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            // Made nowhere else, and not made here either: a mistyped folder
            // must not swallow the drawings.
            Say(Translated("%1: der Ausgabeordner existiert nicht (%2)", {folder, FileErrorText(errno)}));
            return 2;
        }
        if (!S_ISDIR(st.st_mode)) {
            Say(Translated("%1: der Ausgabeordner ist kein Ordner", {folder}));
            return 2;
        }
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            Say(Translated("%1: in den Ausgabeordner kann nicht geschrieben werden", {folder}));
            return 2;
        }
        if (pictures_.empty()) {
            Say(Translated("--output-dir braucht mindestens ein Bild (siehe --help)"));
            return 2;
        }
        std::map<std::string, std::string> seen;
        for (const std::string& picture : pictures_) {
            if (picture == "-") {
                Say(Translated("die Standardeingabe kann nicht eines von vielen Bildern sein; wandeln Sie sie "
                               "allein um: linograph - out.dxf"));
                return 2;
            }
            const std::string dxf = DxfNamesInFolder({picture}, folder, Ending()).front();
            const auto [it, added] = seen.emplace(dxf, picture);
            if (!added) {
                Say(Translated("%1 und %2 würden beide nach %3 geschrieben", {it->second, picture, dxf}));
                return 2;
            }
        }
        return 0;
    }

    // The first ending of the format asked for (none: the default).
    std::string Ending() const {
        const linograph::OutputFormat& format =
            options_.format != nullptr ? *options_.format : linograph::DefaultOutputFormat();
        return "." + std::string(format.endings.front());
    }

    // Whether picture i may start now (see ManyPictures.h).
    bool Fits(std::size_t i) {
        const std::uint64_t need = Need(i);
        if (running_.empty()) return true;
        std::uint64_t budget = MemoryAvailableBytes(), held = 0;
        for (const Job& job : running_) {
            budget += ResidentBytes(job.pid);
            held += job.need;
        }
        return held + need <= budget;
    }

    // The need of picture i, read from its header once.
    std::uint64_t Need(std::size_t i) {
        if (needs_.size() != pictures_.size()) needs_.assign(pictures_.size(), std::nullopt);
        if (!needs_[i]) needs_[i] = PictureNeed(pictures_[i], options_);
        return *needs_[i];
    }

    void Start(std::size_t i) {
        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
            Report(i, false, "", CannotStart(i, errno));
            return;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A run that ends without ending its conversions (kill -9, a
            // crash) takes them along: each gets the stop signal it gets
            // from a stopped run and leaves no temporary file, instead of
            // writing files nobody reports. The signal comes when the
            // thread that forked ends, which is the run's only thread, so
            // when the run ends. A run that ended before this line is seen
            // by its parent's id.
            const int stop = ConversionStopSignal();
            ::prctl(PR_SET_PDEATHSIG, stop);
            if (::getppid() != parent) ::_exit(128 + stop);
            // A signal removes the conversion's temporary files and ends it;
            // one that came since the fork is handled from here on.
            InstallTempFileCleanup();
            RemoveTempFilesOn(stop);
            ::sigprocmask(SIG_SETMASK, &waitMask_, nullptr);
            ::dup2(outPipe[1], 1);
            ::dup2(errPipe[1], 2);
            CommandLineOptions single = options_;
            single.outputDir.reset();
            single.jobs.reset();
            single.paths = {pictures_[i], outputs_[i]};
            const int status = ConvertOnePicture(single);
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(status);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        if (pid < 0) {
            ::close(outPipe[0]);
            ::close(errPipe[0]);
            Report(i, false, "", CannotStart(i, errno));
            return;
        }
        Job job;
        job.index = i;
        job.pid = pid;
        job.out = outPipe[0];
        job.err = errPipe[0];
        job.need = Need(i);
        ::fcntl(job.out, F_SETFL, O_NONBLOCK);
        ::fcntl(job.err, F_SETFL, O_NONBLOCK);
        running_.push_back(std::move(job));
    }

    // Reads what the children say and collects those that ended.
    void Wait() {
        if (running_.empty()) return;
        std::vector<pollfd> fds;
        for (const Job& job : running_)
            for (int fd : {job.out, job.err})
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        // Also wakes up for the progress line and for memory freed elsewhere,
        // and at once for a stop signal (held back everywhere else).
        const timespec halfSecond{0, 500000000};
        if (!fds.empty()) ::ppoll(fds.data(), fds.size(), &halfSecond, &waitMask_);
        if (stopSignal != 0) return;
        for (auto it = running_.begin(); it != running_.end();) {
            Drain(it->out, it->outText);
            Drain(it->err, it->errText);
            int status = 0;
            const pid_t done = it->out < 0 && it->err < 0 ? ::waitpid(it->pid, &status, 0)
                                                          : ::waitpid(it->pid, &status, WNOHANG);
            if (done == it->pid) {
                Finish(*it, status,
                       WIFSIGNALED(status) ? Translated("die Umwandlung endete ohne DXF-Datei (Signal %1)",
                                                        {std::to_string(WTERMSIG(status))})
                                           : Translated("die Umwandlung endete ohne DXF-Datei"));
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A conversion that ended with status: what it still had to say is
    // read, its pipes closed, and its picture reported; when it failed
    // without a word, whyNot says what became of it.
    void Finish(Job& job, int status, const std::string& whyNot) {
        Drain(job.out, job.outText);
        Drain(job.err, job.errText);
        if (job.out >= 0) ::close(job.out);
        if (job.err >= 0) ::close(job.err);
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::string err = job.errText;
        if (!ok && err.empty()) err = "linograph: " + pictures_[job.index] + ": " + whyNot + "\n";
        Report(job.index, ok, job.outText, err);
    }

    void Report(std::size_t, bool ok, const std::string& out, const std::string& err) {
        ClearProgress();
        if (!out.empty()) {
            std::fputs(out.c_str(), stdout);
            std::fflush(stdout);
        }
        if (!err.empty()) std::fputs(err.c_str(), stderr);
        ++(ok ? written_ : failed_);
    }

    // One line of the run itself on standard error.
    static void Say(const std::string& text) { std::fprintf(stderr, "linograph: %s\n", text.c_str()); }

    std::string CannotStart(std::size_t i, int error) const {
        return "linograph: " + Translated("%1: kann nicht gestartet werden (%2)", {pictures_[i], FileErrorText(error)}) +
               "\n";
    }

    void ShowProgress() {
        if (!progress_) return;
        const std::size_t done = written_ + failed_;
        std::string line = "[" + std::to_string(done) + "/" + std::to_string(pictures_.size()) + "]";
        for (const Job& job : running_) line += " " + BaseName(pictures_[job.index]);
        if (done > 0) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            line += "  " + Translated("noch %1", {Duration(elapsed / static_cast<double>(done) *
                                                           static_cast<double>(pictures_.size() - done))});
        }
        if (line.size() > 120) line = line.substr(0, 117) + "...";
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    void ClearProgress() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

    const CommandLineOptions& options_;
    std::vector<std::string> pictures_, outputs_;
    std::vector<Job> running_;
    std::vector<std::optional<std::uint64_t>> needs_;
    int jobs_ = 1;
    bool progress_ = false, shown_ = false;
    std::size_t written_ = 0, failed_ = 0;
    std::chrono::steady_clock::time_point start_;
    sigset_t waitMask_{}; // the signal mask while waiting: the stop signals let through
};

} // namespace

std::vector<std::string> DxfNamesInFolder(const std::vector<std::string>& pictures, const std::string& folder,
                                          const std::string& ending) {
    std::vector<std::string> names;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& picture : pictures) names.push_back(prefix + Stem(picture) + ending);
    return names;
}

int ConvertManyPictures(const CommandLineOptions& options) {
    return Runner(options).Run();
}
