// Writes a file the user keeps through a temporary file beside it and a
// rename, so that a failed write (a full disk, a missing folder, a crash, a
// signal) never leaves a file that looks complete and never damages the old
// one.
//
//     AtomicFile out(path);
//     if (!out.Open()) ...;            // the temporary file could not be made
//     out.Write(text); ...
//     if (!out.Commit()) ...;          // any write, flush, close or rename failed
//
// Without a successful Commit the destructor removes the temporary file and
// the target stays as it was.
//
// What the target names decides the way:
//   - "-": standard output, written straight into it;
//   - nothing, or a regular file: the temporary file ".linograph-XXXXXX" in
//     the target's folder (short, so that any legal name can be written),
//     synced, renamed over the target, and the folder synced;
//   - a symbolic link: it is followed, and the file it names is written as
//     above, in that file's folder (the link stays a link);
//   - a character device or a named pipe (/dev/null, a terminal, a pipe):
//     written straight into it, no rename;
//   - a folder, a socket or a block device: refused by Open (error EISDIR,
//     ENXIO or ENOTBLK).
// The temporary file is registered for removal on SIGTERM, SIGINT and SIGHUP
// (core/TempFileRegistry.h).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open();
    // Buffered; a failure is remembered and makes Commit fail.
    void Write(std::string_view bytes);
    void WriteLine(std::string_view line, std::string_view ending = "\r\n");
    bool Commit();
    // Removes the temporary file; the target is not touched.
    void Abandon();

    bool failed() const { return failed_; }
    const std::string& target() const { return target_; }
    // The file written in the end: the target, or the file its link names.
    const std::string& destination() const { return destination_; }
    // errno of the first failure, 0 when none.
    int error() const { return error_; }

private:
    void Fail(int err);
    // Writes straight into fd (a device, a pipe, standard output); fd < 0: the open failed.
    bool OpenDirect(int fd);

    std::string target_;
    std::string destination_;
    std::string tempPath_;
    int tempSlot_ = -1;
    bool direct_ = false;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
};
