// Pictures read from a descriptor that is a stream (a pipe): the same bitmap
// as from memory whatever pieces the bytes arrive in, the header checked as
// soon as it has arrived, and what is held bounded by the limits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "PictureWriters.h"
#include "libs/pixbank3/PixBank3.h"

using namespace testpics;

namespace {

// Writes bytes into a pipe in pieces of `piece` bytes from a thread of its
// own; holds the pipe open afterwards until released (or 30 s passed).
class PipeWriter {
public:
    // SIGPIPE is ignored, so a write after the reader has closed its end fails instead of ending
    // the process. The thread writes at most `piece` bytes per call, updates written after each
    // call, and stops on the first write that returns zero or less. closedByWriter ends up true
    // only when the writer closes the pipe before release.
    PipeWriter(Bytes bytes, size_t piece, bool holdOpen = false) : holdOpen_(holdOpen) {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        readEnd = fds[0];
        writeEnd_ = fds[1];
        thread_ = std::thread([this, bytes = std::move(bytes), piece] {
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(writeEnd_, bytes.data() + at, std::min(piece, bytes.size() - at));
                if (n <= 0) break;
                at += static_cast<size_t>(n);
                written = at;
            }
            if (holdOpen_) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!released && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            closedByWriter = !released;
            ::close(writeEnd_);
        });
    }
    // released is set first, so a holding thread stops waiting; closing the read end makes any
    // blocked write fail; only then is the thread joined.
    ~PipeWriter() {
        released = true;
        ::close(readEnd);
        thread_.join();
    }

    // The descriptor handed to the reader; a test that closes it early sets it to -1.
    int readEnd = -1;
    std::atomic<bool> released{false}, closedByWriter{false};
    std::atomic<size_t> written{0};

private:
    const bool holdOpen_;
    int writeEnd_ = -1;
    std::thread thread_;
};

// Both dibs must have pixels; compares size, depth, resolution, row stride, the colour table and
// every pixel byte, taking biHeight as the row count.
bool SameBitmap(const dib& a, const dib& b) {
    if (a.poi == nullptr || b.poi == nullptr) return false;
    const BitmapInfoHeader& ha = a.pmi->bmiHeader;
    const BitmapInfoHeader& hb = b.pmi->bmiHeader;
    if (ha.biWidth != hb.biWidth || ha.biHeight != hb.biHeight || ha.biBitCount != hb.biBitCount ||
        ha.biXPelsPerMeter != hb.biXPelsPerMeter || a.bytew != b.bytew)
        return false;
    // The table has 2^bits entries for up to 8 bits (2 for 1 bit, 256 for 8) and none for 24.
    const int colours = ha.biBitCount <= 8 ? 1 << ha.biBitCount : 0;
    return std::memcmp(a.pmi->bmiColors, b.pmi->bmiColors, sizeof(RgbQuad) * colours) == 0 &&
           std::memcmp(a.poi, b.poi, static_cast<size_t>(a.bytew) * static_cast<size_t>(ha.biHeight)) == 0;
}

// Each file is first decoded from memory as the reference, then read through a pipe in pieces of
// 1, 7 and 65536 bytes; one-byte pieces make every read return short.
TEST(OpenDibStream, EveryFormatInAnyPiecesGivesTheBitmapOfMemory) {
    const Image img = asciiImage({"........", ".######.", ".#....#.", ".#.##.#.", ".######.", "........"});
    const std::pair<const char*, Bytes> files[] = {
        {"PNG", writePng(img, PngKind::Grey1)},     {"PNG interlaced", writePng(img, PngKind::Rgb8, true)},
        {"TIFF G4", writeTiff(img, TiffKind::G4)},  {"TIFF tiled", writeTiff(img, TiffKind::TiledRgb)},
        {"JPEG", writeJpeg(img, true)},             {"GIF", writeGif(img, 1)},
        {"BMP RLE8", writeBmp(img, BmpKind::Rle8)}, {"BMP 24", writeBmp(img, BmpKind::Bits24)},
        {"PBM", writePnm(img, 4)},                  {"plain PPM 16-bit", writePnm(img, 3, 65535)},
    };
    for (const auto& [name, bytes] : files) {
        dib expected{};
        OpenDibFromMemory(&expected, bytes.data(), bytes.size());
        ASSERT_NE(expected.poi, nullptr) << name;
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{1} << 16}) {
            SCOPED_TRACE(std::string(name) + ", pieces of " + std::to_string(piece));
            PipeWriter writer(bytes, piece);
            dib got{};
            DibOpenResult r{};
            EXPECT_EQ(OpenDibFromDescriptorChecked(&got, writer.readEnd, nullptr, &r), DIBOPEN_OK);
            EXPECT_TRUE(SameBitmap(got, expected));
            freedib(&got);
        }
        freedib(&expected);
    }
}

// The writer keeps the pipe open after the header: the answer comes all the same.
TEST(OpenDibStream, AHeaderOverTheLimitsIsRefusedBeforeTheStreamEnds) {
    // Each row is written 3 bytes at a time, and the pipe is kept open afterwards. A reader that
    // waited for end of stream would block until the writer's 30 s deadline, and closedByWriter
    // would then be true.
    struct Row {
        const char* name;
        Bytes bytes;
        DibOpenStatus status;
    };
    // 1000 x 1001 = 1001000 pixels, one row over the cap of 1000000.
    const std::string pnm = "P4\n1000 1001\n";
    const Row rows[] = {
        {"over the cap", Bytes(pnm.begin(), pnm.end()), DIBOPEN_TOO_MANY_PIXELS},
        {"no picture", Bytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o'}, DIBOPEN_UNKNOWN_FORMAT},
        {"over the memory", writePng(blankImage(2000, 10), PngKind::Grey1), DIBOPEN_NOT_ENOUGH_MEMORY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PipeWriter writer(row.bytes, 3, true);
        DibOpenLimits limits{};
        limits.maxPixels = 1000000;
        // One byte per pixel: the 2000 x 10 PNG needs 20000, one more than the 19999 available.
        limits.memoryNeed = [](int32_t w, int32_t h, int32_t, void*) { return uint64_t(w) * uint64_t(h); };
        limits.memoryAvailable = 19999;
        dib d{};
        DibOpenResult r{};
        EXPECT_EQ(OpenDibFromDescriptorChecked(&d, writer.readEnd, &limits, &r), row.status);
        EXPECT_FALSE(writer.closedByWriter);
        EXPECT_EQ(d.poi, nullptr);
        if (row.status == DIBOPEN_TOO_MANY_PIXELS) {
            EXPECT_EQ(r.width, 1000);
            EXPECT_EQ(r.height, 1001);
        } else if (row.status == DIBOPEN_NOT_ENOUGH_MEMORY) {
            EXPECT_EQ(r.need, 20000u);
        }
    }
}

// Bytes beyond what any file of the picture can hold are not read; the
// picture in front of them is.
TEST(OpenDibStream, ALongTailIsNotReadWhole) {
    // The PNG is followed by 80 MiB of zeros, written in 1 MiB pieces. Once the open succeeds the
    // read end is closed, the writer's next write fails and its loop ends, so written stays below
    // the total if the reader stopped early.
    const Image img = blankImage(16, 8);
    Bytes bytes = writePng(img, PngKind::Grey1);
    const size_t picture = bytes.size();
    bytes.resize(picture + (size_t{80} << 20), 0);
    PipeWriter writer(bytes, size_t{1} << 20);
    DibOpenLimits limits{};
    limits.maxPixels = 1000;
    dib d{};
    DibOpenResult r{};
    EXPECT_EQ(OpenDibFromDescriptorChecked(&d, writer.readEnd, &limits, &r), DIBOPEN_OK);
    EXPECT_NE(d.poi, nullptr);
    freedib(&d);
    ::close(writer.readEnd);
    writer.readEnd = -1;
    // Gives the writer thread time to reach its failing write before written is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(writer.written.load(), bytes.size());
}

// A file is mapped from its start; read from elsewhere it is a stream.
TEST(OpenDibStream, AFileAtItsStartOrPartRead) {
    // A real file through mkstemp: read from offset 0 it opens, while from offset 8 it is read
    // from where the descriptor stands.
    const Bytes png = writePng(blankImage(8, 4), PngKind::Grey1);
    char path[] = "/tmp/opendibstream-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
    ::lseek(fd, 0, SEEK_SET);
    dib d{};
    DibOpenResult r{};
    EXPECT_EQ(OpenDibFromDescriptorChecked(&d, fd, nullptr, &r), DIBOPEN_OK);
    freedib(&d);
    ::lseek(fd, 8, SEEK_SET); // past the signature: no picture there
    EXPECT_EQ(OpenDibFromDescriptorChecked(&d, fd, nullptr, &r), DIBOPEN_UNKNOWN_FORMAT);
    ::close(fd);
    ::unlink(path);
}

} // namespace
