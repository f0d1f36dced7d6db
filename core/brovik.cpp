/*
 * Routes out-of-memory texts through a replaceable reporter function, or into a per-thread holder
 * while one lives. Also picks the temporary folder, creates uniquely named temporary files, and
 * writes length-prefixed UTF-16 strings.
 */
#include "brovik.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace {

void WriteToStandardError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

DynaArrayOutOfMemoryReporter g_outOfMemoryReporter = &WriteToStandardError;

// Where this thread's texts go while they are held.
thread_local std::vector<std::string>* t_heldReports = nullptr;

} // namespace

// Saves the enclosing holder and installs its own list, so nested holders form a stack; while an
// inner one lives, texts go to the inner list only.
HeldOutOfMemoryReports::HeldOutOfMemoryReports() : outer_(t_heldReports) { t_heldReports = &texts_; }

HeldOutOfMemoryReports::~HeldOutOfMemoryReports() { t_heldReports = outer_; }

// The exchange leaves texts_ empty, so a second Take returns only texts reported after the first.
std::vector<std::string> HeldOutOfMemoryReports::Take() { return std::exchange(texts_, {}); }

void PassOutOfMemoryReport(const std::string& text) { g_outOfMemoryReporter(text); }

void SetDynaArrayOutOfMemoryReporter(DynaArrayOutOfMemoryReporter reporter) {
    // Null puts the default back, so g_outOfMemoryReporter is never null and can be called without
    // a check.
    g_outOfMemoryReporter = reporter != nullptr ? reporter : &WriteToStandardError;
}

void ReportDynaArrayOutOfMemory(int errorNumber, std::uint64_t neededBytes) {
    std::string text = "Error " + std::to_string(errorNumber) + " while trying to allocate " +
                       std::to_string(neededBytes) + " bytes of RAM. Not enough memory.";
    if (t_heldReports != nullptr) {
        // Holding must not itself fail for want of memory: a text that
        // cannot be kept is reported at once.
        try {
            t_heldReports->push_back(std::move(text));
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    g_outOfMemoryReporter(text);
}

std::string TempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = (env != nullptr && *env != '\0') ? env : "/tmp";
    // The string is never empty here (TMPDIR must be non-empty, else "/tmp"); TMPDIR=/var/tmp
    // gives "/var/tmp/".
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string MakeTempFileName(const std::string& prefix, const std::string& suffix) {
    const std::string folder = TempFolder();
    // With prefix "x" and suffix ".txt", if x0.txt exists the loop tries x1.txt next.
    for (std::uint64_t i = 0;; ++i) {
        std::string candidate = folder + prefix + std::to_string(i) + suffix;
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // EEXIST only means the name is taken; any other error, such as a missing folder or no
        // permission, gives up at once.
        if (errno != EEXIST) return std::string();
    }
}

void WriteLengthString(std::FILE* file, std::u16string_view text) {
    const std::uint32_t n = static_cast<std::uint32_t>(text.size());
    // Little-endian length: n = 0x0102 gives the bytes 02 01 00 00.
    unsigned char head[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                             static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    std::string bytes(reinterpret_cast<const char*>(head), 4);
    bytes.reserve(4 + 2 * text.size());
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        // Low byte first: the unit 0x20AC becomes the bytes AC 20.
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    // Cleared so that a failure which sets no errno is reported as EIO, not as a stale errno
    // value.
    errno = 0;
    // A buffered stream may only now show that an earlier flush failed; what
    // that flush held is lost, so this string must not pass as written either.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::ferror(file))
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "WriteLengthString");
}
