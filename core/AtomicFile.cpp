#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/TempFileRegistry.h"

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path a chain of links ends in, when its last element does not exist
// (yet). Gives the path itself when it is no link; empty for a loop.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return path;
        target.resize(static_cast<std::size_t>(n));
        path = !target.empty() && target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
    return std::string();
}

// Syncs the folder so that a rename into it survives a power cut. Some file
// systems cannot sync a folder; the file itself is synced already.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Fail(int err) {
    if (!failed_) error_ = err != 0 ? err : EIO;
    failed_ = true;
}

bool AtomicFile::Open() {
    Abandon();
    failed_ = false;
    error_ = 0;
    direct_ = false;
    destination_ = target_;

    struct stat st {};
    if (target_ == "-") {
        // Standard output, whatever it is: the bytes go straight to it.
        return OpenDirect(::fcntl(1, F_DUPFD_CLOEXEC, 3));
    }
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            // A device or a pipe takes the bytes as they come; there is nothing to replace.
            return OpenDirect(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        }
        if (S_ISDIR(st.st_mode)) {
            Fail(EISDIR);
            return false;
        }
        if (S_ISSOCK(st.st_mode)) {
            Fail(ENXIO);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            Fail(ENOTBLK);
            return false;
        }
        char* real = ::realpath(target_.c_str(), nullptr);
        if (real != nullptr) {
            destination_ = real;
            std::free(real);
        }
    } else {
        // A link to a file not made yet makes that file.
        destination_ = FollowLinks(target_);
        if (destination_.empty()) {
            Fail(ELOOP);
            return false;
        }
    }

    std::string pattern = FolderOf(destination_) + "/.linograph-XXXXXX";
    int fd;
    {
        CleanupSignalsBlocked blocked;
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) tempSlot_ = RegisterTempFile(pattern.c_str());
    }
    if (fd < 0) {
        Fail(errno);
        return false;
    }
    // Keep the permissions a newly created file would get (mkostemp gives 0600),
    // or those of the file being replaced.
    struct stat old {};
    if (::stat(destination_.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        Fail(errno);
        ::close(fd);
        ::unlink(pattern.c_str());
        UnregisterTempFile(tempSlot_);
        tempSlot_ = -1;
        return false;
    }
    tempPath_ = pattern;
    return true;
}

bool AtomicFile::OpenDirect(int fd) {
    if (fd < 0) {
        Fail(errno);
        return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        Fail(errno);
        ::close(fd);
        return false;
    }
    direct_ = true;
    return true;
}

void AtomicFile::Write(std::string_view bytes) {
    if (file_ == nullptr || failed_) {
        if (file_ == nullptr) Fail(EBADF);
        return;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(errno);
}

void AtomicFile::WriteLine(std::string_view line, std::string_view ending) {
    Write(line);
    Write(ending);
}

bool AtomicFile::Commit() {
    if (file_ == nullptr) {
        Fail(EBADF);
        return false;
    }
    if (std::fflush(file_) != 0) Fail(errno);
    if (!direct_ && !failed_ && ::fsync(::fileno(file_)) != 0) Fail(errno);
    if (std::fclose(file_) != 0) Fail(errno);
    file_ = nullptr;
    if (direct_) return !failed_;
    if (!failed_ && ::rename(tempPath_.c_str(), destination_.c_str()) != 0) Fail(errno);
    if (failed_) ::unlink(tempPath_.c_str());
    else SyncFolder(FolderOf(destination_));
    UnregisterTempFile(tempSlot_);
    tempSlot_ = -1;
    tempPath_.clear();
    return !failed_;
}

void AtomicFile::Abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    UnregisterTempFile(tempSlot_);
    tempSlot_ = -1;
}
