// A picture file cut short or written over by another program while it is
// read. The file is changed from the reader's own row callback, once the
// first rows have come, when the reader still has most of the file before
// it: no timing, the change always falls within the read. Cut short, the
// map's pages beyond the new end raised SIGBUS and killed the process; the
// open must fail with DIBOPEN_CHANGED instead, in every format whose rows
// come one at a time. A rewrite that keeps or grows the length is told by
// the file's times.
#include "PictureWriters.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testpics;

namespace {

// Grey noise: every format's data run evenly to the end of the file, so the
// readers, and the threads that decode ahead of them, are far from the end
// when the first row comes.
Image noise(int width, int height) {
    Image img = blankImage(width, height);
    std::mt19937 rng(5);
    for (uint32_t& p : img.argb) {
        const uint32_t v = rng() & 0xFF;
        p = 0xFF000000u | (v << 16) | (v << 8) | v;
    }
    return img;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file with times in the past, so that a change at once after it was
// written still shows in them (the clock the file system stamps with moves
// in steps of milliseconds).
std::string pictureFile(const std::string& name, const Bytes& bytes) {
    // Named for the test too: ctest runs the tests of this file side by side.
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
    writeFile(path, bytes);
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    EXPECT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), past, 0));
    return path;
}

// Calls `change` once, when the first row has come, and counts the rows.
struct ChangeAtFirstRow {
    std::function<void()> change;
    int rows = 0;

    static int32_t begin(void*, int32_t, int32_t, int32_t) { return 1; }
    static void row(void* context, const dib*, int32_t) {
        auto* self = static_cast<ChangeAtFirstRow*>(context);
        if (self->rows++ == 0)
            self->change();
    }
};

int32_t openChanging(const std::string& path, const std::function<void()>& change, DibOpenResult& result,
                     int* rows = nullptr) {
    ChangeAtFirstRow changer{change};
    DibRowSink sink{ChangeAtFirstRow::begin, ChangeAtFirstRow::row, &changer};
    DibOpenLimits limits{};
    limits.rowSink = &sink;
    DibOwner d;
    const int32_t status = OpenDibChecked(d.fill(), path.c_str(), &limits, &result);
    EXPECT_EQ(status == DIBOPEN_OK, d->poi != nullptr);
    if (rows)
        *rows = changer.rows;
    return status;
}

struct Format {
    const char* name;
    const char* file;
    Bytes bytes;
};

const std::vector<Format>& formats() {
    static const Image img = noise(1600, 1500);
    static const std::vector<Format> all = {
        {"PNG", "changed.png", writePng(img, PngKind::Grey8)},
        {"PNG colour", "changed-rgb.png", writePng(img, PngKind::Rgb8)},
        {"JPEG", "changed.jpg", writeJpeg(img, true, 95)},
        {"TIFF in strips", "changed.tif", writeTiff(img, TiffKind::DeflateGrey8)},
        {"TIFF colour", "changed-rgb.tif", writeTiff(img, TiffKind::LzwRgb)},
    };
    return all;
}

TEST(ChangedFile, CutShortWhileReadFailsAsChanged) {
    for (const Format& f : formats()) {
        for (const off_t length : {off_t{1000}, off_t{0}, static_cast<off_t>(f.bytes.size() / 2)}) {
            SCOPED_TRACE(std::string(f.name) + ", cut to " + std::to_string(length) + " bytes");
            const std::string path = pictureFile(f.file, f.bytes);
            DibOpenResult result{};
            int rows = 0;
            EXPECT_EQ(DIBOPEN_CHANGED,
                      openChanging(path, [&] { ASSERT_EQ(0, ::truncate(path.c_str(), length)); }, result, &rows));
            EXPECT_EQ(DIBOPEN_CHANGED, result.status);
            EXPECT_STREQ("", result.detail);
            EXPECT_GE(rows, 1);
            std::remove(path.c_str());
        }
    }
}

TEST(ChangedFile, WrittenOverWhileReadFailsAsChanged) {
    for (const Format& f : formats()) {
        Bytes same = f.bytes; // another picture of the same length
        for (size_t i = same.size() / 3; i < same.size(); i += 4096)
            same[i] = static_cast<uint8_t>(same[i] ^ 0x40);
        Bytes longer = f.bytes;
        longer.insert(longer.end(), 5000, 0);
        struct Rewrite {
            const char* name;
            std::function<void(const std::string&)> change;
        };
        const Rewrite rewrites[] = {
            // As cp does: cut to nothing and written anew.
            {"copied over, longer", [&](const std::string& path) { writeFile(path, longer); }},
            {"copied over, as long", [&](const std::string& path) { writeFile(path, same); }},
            // Written in place, the length kept.
            {"written in place",
             [&](const std::string& path) {
                 const int fd = ::open(path.c_str(), O_WRONLY);
                 ASSERT_GE(fd, 0);
                 const size_t at = same.size() / 2;
                 ASSERT_EQ(4096, ::pwrite(fd, same.data() + at, 4096, static_cast<off_t>(at)));
                 ::close(fd);
             }},
        };
        for (const Rewrite& rewrite : rewrites) {
            SCOPED_TRACE(std::string(f.name) + ", " + rewrite.name);
            const std::string path = pictureFile(f.file, f.bytes);
            DibOpenResult result{};
            EXPECT_EQ(DIBOPEN_CHANGED, openChanging(path, [&] { rewrite.change(path); }, result));
            std::remove(path.c_str());
        }
    }
}

// The same file left alone reads, and so does one whose times only were set
// before it was opened: nothing but a change during the read counts.
TEST(ChangedFile, UntouchedFileReads) {
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const std::string path = pictureFile(f.file, f.bytes);
        DibOpenResult result{};
        int rows = 0;
        EXPECT_EQ(DIBOPEN_OK, openChanging(path, [] {}, result, &rows));
        EXPECT_EQ(1500, rows);
        std::remove(path.c_str());
    }
}

// The library's SIGBUS handler takes only the faults in its own maps: any
// other SIGBUS ends the process as before, or reaches the handler that was
// installed before it.
void readOnePicture() {
    const std::string path = pictureFile("guard.png", writePng(noise(40, 30), PngKind::Grey8));
    DibOwner d;
    DibOpenResult result{};
    if (OpenDibChecked(d.fill(), path.c_str(), nullptr, &result) != DIBOPEN_OK)
        std::_Exit(3);
}

void touchCutMap() {
    const std::string path = ::testing::TempDir() + "cut-map";
    writeFile(path, Bytes(3 * 65536, 7));
    const int fd = ::open(path.c_str(), O_RDONLY);
    auto* map = static_cast<volatile const uint8_t*>(::mmap(nullptr, 3 * 65536, PROT_READ, MAP_PRIVATE, fd, 0));
    if (::truncate(path.c_str(), 10) != 0)
        std::_Exit(4);
    std::printf("%d\n", map[2 * 65536]);
}

void onBusTest(int) { std::_Exit(42); }

// Ended as a SIGBUS ends a process: killed by it, or, under AddressSanitizer
// (whose handler was there before the library's), by the sanitizer's report.
bool endedByBus(int status) {
#if defined(__SANITIZE_ADDRESS__)
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return true;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

TEST(ChangedFileDeathTest, OtherBusErrorsAreNotSwallowed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            readOnePicture();
            touchCutMap();
            std::_Exit(0);
        },
        endedByBus, "");
    EXPECT_EXIT(
        {
            readOnePicture();
            std::raise(SIGBUS);
            std::_Exit(0);
        },
        endedByBus, "");
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, onBusTest);
            readOnePicture();
            touchCutMap();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, onBusTest);
            readOnePicture();
            std::raise(SIGBUS);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

} // namespace
