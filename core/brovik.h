// Growable record array and two small file helpers.
//
// TDynaArray keeps records of one trivially copyable type in a single
// zero-initialised block that grows and shrinks in whole steps of
// `buffersize` records. It has a cursor (the current record) whose address is
// also stored into one pointer variable of the owner, so that the owner reads
// the current record through its own typed pointer. A walk over all records is
//
//     a.First();
//     while (a.WhileNext()) { /* *ownerVariable is the visited record */ }
//
// Records are plain bytes: the array never constructs, copies or releases what
// a record refers to. Owners whose records own other objects release them
// before deleting records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Called with the untranslated out-of-memory text before a failed allocation
// throws DynaArrayOutOfMemory. The window installs one that shows a message
// box; the default writes the text to standard error.
using DynaArrayOutOfMemoryReporter = void (*)(const std::string& text);
void SetDynaArrayOutOfMemoryReporter(DynaArrayOutOfMemoryReporter reporter);
void ReportDynaArrayOutOfMemory(int errorNumber, std::uint64_t neededBytes);

// While an object of this class lives, the out-of-memory texts of the thread
// that made it are held instead of going to the reporter: for a run on a
// second thread whose result may yet be thrown away. Take() gives them, and
// PassOutOfMemoryReport() hands each to the reporter when the run counts.
class HeldOutOfMemoryReports {
public:
    HeldOutOfMemoryReports();
    ~HeldOutOfMemoryReports();
    HeldOutOfMemoryReports(const HeldOutOfMemoryReports&) = delete;
    HeldOutOfMemoryReports& operator=(const HeldOutOfMemoryReports&) = delete;
    std::vector<std::string> Take();

private:
    std::vector<std::string> texts_;
    std::vector<std::string>* outer_;
};
void PassOutOfMemoryReport(const std::string& text);

// Thrown after the report: the command that asked for memory cannot continue.
// The array is left exactly as it was before the failed operation.
class DynaArrayOutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "TDynaArray: not enough memory"; }
};

template <class T>
class TDynaArray {
    static_assert(std::is_trivially_copyable_v<T>, "TDynaArray holds plain records only");

public:
    T** outeraobj;              // owner's current-record variable, may be null
    T* aobj = nullptr;          // current record
    T* poi = nullptr;           // start of the block
    std::uint32_t count = 0;    // number of records
    std::int32_t aobjnr = -1;   // cursor; during a WhileNext walk: index of the next record
    std::uint32_t amemsize = 0; // block size in bytes
    std::uint32_t buffersize = 100; // growth step in records
    std::uint32_t size = sizeof(T); // record size in bytes

    // Create: allocates nothing.
    explicit TDynaArray(T** typpoi = nullptr) : outeraobj(typpoi) {}
    // Destroy: releases the block; the owner's variable keeps its value.
    ~TDynaArray() { std::free(poi); }

    TDynaArray(const TDynaArray&) = delete;
    TDynaArray& operator=(const TDynaArray&) = delete;

    // Makes record Index current. No bounds check: 0 <= Index < count.
    T* GetObject(std::uint32_t Index) {
        MakeCurrent(static_cast<std::int32_t>(Index));
        return aobj;
    }
    T* items(std::uint32_t Index) { return GetObject(Index); }

    // Direct access that leaves the cursor alone, for fast stage code.
    T& at(std::uint32_t i) const noexcept { return poi[i]; }
    T* begin() const noexcept { return poi; }
    T* end() const noexcept { return poi + count; }

    T* Add() {
        ++count;
        bool fresh;
        try {
            fresh = AllocMoreMem();
        } catch (...) {
            --count;
            throw;
        }
        if (!fresh) std::memset(static_cast<void*>(poi + (count - 1)), 0, sizeof(T));
        MakeCurrent(static_cast<std::int32_t>(count - 1));
        return aobj;
    }

    T* Insert(std::int32_t nr) {
        if (nr < 0 || static_cast<std::int64_t>(nr) > static_cast<std::int64_t>(count)) return nullptr;
        ++count;
        try {
            AllocMoreMem();
        } catch (...) {
            --count;
            throw;
        }
        std::memmove(static_cast<void*>(poi + nr + 1), poi + nr,
                     static_cast<std::size_t>(count - static_cast<std::uint32_t>(nr) - 1) * sizeof(T));
        std::memset(static_cast<void*>(poi + nr), 0, sizeof(T));
        MakeCurrent(nr);
        return aobj;
    }

    void Delete(std::int32_t nr) {
        if (nr < 0 || static_cast<std::int64_t>(nr) > static_cast<std::int64_t>(count) - 1) return;
        // One move has the same effect as the record-by-record copy downwards.
        std::memmove(static_cast<void*>(poi + nr), poi + nr + 1,
                     static_cast<std::size_t>(count - static_cast<std::uint32_t>(nr) - 1) * sizeof(T));
        --count;
        try {
            AllocLessMem();
        } catch (...) {
            // The shrink failed: keep the larger block, which still holds every record.
        }
        ResetCursor();
    }

    void Change(std::int32_t nr1, std::int32_t nr2) {
        if (nr1 < 0 || nr2 < 0 || static_cast<std::uint32_t>(nr1) >= count ||
            static_cast<std::uint32_t>(nr2) >= count)
            return;
        unsigned char buffer[sizeof(T)];
        std::memcpy(buffer, poi + nr1, sizeof(T));
        std::memcpy(static_cast<void*>(poi + nr1), poi + nr2, sizeof(T));
        std::memcpy(static_cast<void*>(poi + nr2), buffer, sizeof(T));
        MakeCurrent(nr2);
    }

    void Clear() {
        count = 0;
        std::free(poi);
        poi = nullptr;
        amemsize = 0;
        ResetCursor();
    }

    void First() {
        if (count > 0) MakeCurrent(0);
    }

    bool Next() {
        if (count == 0 || aobjnr < -1 || static_cast<std::int64_t>(aobjnr) >= static_cast<std::int64_t>(count) - 1)
            return false;
        MakeCurrent(aobjnr + 1);
        return true;
    }

    bool WhileNext() {
        if (count == 0 || aobjnr < 0 || static_cast<std::int64_t>(aobjnr) > static_cast<std::int64_t>(count) - 1)
            return false;
        MakeCurrent(aobjnr);
        ++aobjnr;
        return true;
    }

    // Adjusts the block after count grew by one; true when a new block was made.
    bool AllocMoreMem() {
        const std::uint64_t needed = NeededBytes();
        if (needed == amemsize && poi != nullptr) return false;
        if (needed > UINT32_MAX) {
            ReportDynaArrayOutOfMemory(poi == nullptr || count == 1 ? 1 : 2, needed);
            throw DynaArrayOutOfMemory();
        }
        if (count == 1 || poi == nullptr) {
            void* block = std::calloc(1, static_cast<std::size_t>(needed));
            if (block == nullptr) {
                ReportDynaArrayOutOfMemory(1, needed);
                throw DynaArrayOutOfMemory();
            }
            std::free(poi);
            poi = static_cast<T*>(block);
        } else {
            void* block = std::calloc(1, static_cast<std::size_t>(needed));
            if (block == nullptr) {
                ReportDynaArrayOutOfMemory(2, needed);
                throw DynaArrayOutOfMemory();
            }
            // Only the records move: the old block can be larger than the new
            // one when the owner lowered buffersize, and a spare slot of it may
            // hold a deleted record's bytes that the new record must not inherit.
            std::memcpy(block, poi, static_cast<std::size_t>(count - 1) * sizeof(T));
            std::free(poi);
            poi = static_cast<T*>(block);
        }
        amemsize = static_cast<std::uint32_t>(needed);
        RefreshCurrentAddress();
        return true;
    }

    // Adjusts the block after count shrank by one.
    void AllocLessMem() {
        if (count == 0) {
            std::free(poi);
            poi = nullptr;
            amemsize = 0;
            return;
        }
        const std::uint64_t needed = NeededBytes();
        if (needed == amemsize) return;
        void* block = needed > UINT32_MAX ? nullptr : std::calloc(1, static_cast<std::size_t>(needed));
        if (block == nullptr) {
            ReportDynaArrayOutOfMemory(3, needed);
            throw DynaArrayOutOfMemory();
        }
        // The new block may be larger than the old one (a raised buffersize).
        std::memcpy(block, poi, static_cast<std::size_t>(count) * sizeof(T));
        std::free(poi);
        poi = static_cast<T*>(block);
        amemsize = static_cast<std::uint32_t>(needed);
        RefreshCurrentAddress();
    }

private:
    // ((count - 1) div buffersize + 1) * size * buffersize, checked for the
    // 32-bit block size instead of wrapping.
    std::uint64_t NeededBytes() const {
        const std::uint64_t step = buffersize == 0 ? 1 : buffersize;
        return ((static_cast<std::uint64_t>(count) - 1) / step + 1) * sizeof(T) * step;
    }

    void MakeCurrent(std::int32_t i) {
        aobjnr = i;
        aobj = poi + i;
        if (outeraobj != nullptr) *outeraobj = aobj;
    }

    void ResetCursor() {
        aobjnr = -1;
        aobj = nullptr;
        if (outeraobj != nullptr) *outeraobj = nullptr;
    }

    // After the block moved, the current record is the same index in the new block.
    void RefreshCurrentAddress() {
        if (aobj != nullptr && aobjnr >= 0) {
            aobj = poi + aobjnr;
        }
    }
};

// The first free name folder + prefix + i + suffix in the temporary folder
// ($TMPDIR, else /tmp), i = 0, 1, 2, ... The file is created exclusively
// (O_CREAT | O_EXCL, mode 0600) so that nobody can slip a file or a link in
// under the name between the choice and the use; the caller then writes it.
// Returns an empty string when no file can be created in the folder at all.
std::string MakeTempFileName(const std::string& prefix, const std::string& suffix);

// The temporary folder with a trailing "/".
std::string TempFolder();

// Appends the number of UTF-16 code units as a 32-bit little-endian integer,
// then the code units, two bytes each, little-endian, without terminator.
// Throws std::system_error when the write fails.
void WriteLengthString(std::FILE* file, std::u16string_view text);
