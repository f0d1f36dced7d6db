// A temporary file of a benchmark (MakeTempFileName reserves its name),
// removed when it goes out of scope.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "core/brovik.h"

struct TempFile {
    std::string path;
    TempFile(const char* prefix, const char* suffix) : path(MakeTempFileName(prefix, suffix)) {}
    ~TempFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
    // A moved file is removed once, by its new owner.
    TempFile(TempFile&& other) noexcept : path(std::move(other.path)) { other.path.clear(); }
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};
