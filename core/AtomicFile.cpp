#include "AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::string pattern = target_ + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(errno);
        return false;
    }
    // Keep the permissions a newly created file would get (mkostemp gives 0600),
    // or those of the file being replaced.
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0) {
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
        return false;
    }
    tempPath_ = pattern;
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
    if (!failed_ && ::fsync(::fileno(file_)) != 0) Fail(errno);
    if (std::fclose(file_) != 0) Fail(errno);
    file_ = nullptr;
    if (!failed_ && ::rename(tempPath_.c_str(), target_.c_str()) != 0) Fail(errno);
    if (failed_) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    tempPath_.clear();
    return true;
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
}
