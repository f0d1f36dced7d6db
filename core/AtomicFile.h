// Writes a file the user keeps through a temporary file beside it and a
// rename, so that a failed write (a full disk, a missing folder, a crash)
// never leaves a file that looks complete and never damages the old one.
//
//     AtomicFile out(path);
//     if (!out.Open()) ...;            // the temporary file could not be made
//     out.Write(text); ...
//     if (!out.Commit()) ...;          // any write, flush, close or rename failed
//
// Without a successful Commit the destructor removes the temporary file and
// the target stays as it was.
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
    // errno of the first failure, 0 when none.
    int error() const { return error_; }

private:
    void Fail(int err);

    std::string target_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
};
