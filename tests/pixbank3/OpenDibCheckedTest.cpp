// The reason of a failed open, and the limits checked from the header before
// anything is allocated for the pixels.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "PictureDamage.h"
#include "PictureWriters.h"
#include "libs/pixbank3/PixBank3.h"

using namespace testpics;

namespace {

// Filled in by TenBytesPerPixel through the limits' context pointer: how many times the
// memory-need callback ran and the last width, height and bit count it was given, so a test can
// check it ran once with the header's size.
struct NeedCall {
    int calls = 0;
    int32_t width = 0, height = 0, bits = 0;
};

// The memoryNeed callback for these tests: it charges 10 bytes per pixel, so 40 x 30 gives 12000,
// and it records its arguments in the NeedCall behind context. The product is taken in 64 bits, so
// large sizes cannot overflow 32 bits.
uint64_t TenBytesPerPixel(int32_t width, int32_t height, int32_t bits, void* context) {
    auto* call = static_cast<NeedCall*>(context);
    ++call->calls;
    call->width = width;
    call->height = height;
    call->bits = bits;
    return uint64_t(width) * uint64_t(height) * 10;
}

// Opens from memory and checks what every outcome must keep: the returned status equals
// result.status, pixels exist exactly when the status is DIBOPEN_OK, and a failed open leaves poih
// at zero and pmi null. The dib is freed here, so only the status and the filled result reach the
// caller.
int32_t Open(const Bytes& bytes, const DibOpenLimits* limits, DibOpenResult& result) {
    dib d;
    const int32_t status = OpenDibFromMemoryChecked(&d, bytes.data(), bytes.size(), limits, &result);
    EXPECT_EQ(status, result.status);
    EXPECT_EQ(d.poi != nullptr, status == DIBOPEN_OK);
    if (d.poi == nullptr) {
        EXPECT_EQ(d.poih, 0u);
        EXPECT_EQ(d.pmi, nullptr);
    }
    freedib(&d);
    return status;
}

// One 40 x 30 picture in six formats: each limit fails one below what the picture needs and passes
// at exactly that amount, and the result reports the header's values.
TEST(OpenDibChecked, LimitsAreCheckedInEveryFormat) {
    const Image img = blankImage(40, 30);
    const Bytes files[] = {writePng(img, PngKind::Grey1), writeTiff(img, TiffKind::G4), writeJpeg(img, true),
                           writeGif(img, 1),           writeBmp(img, BmpKind::Rle8),  writePnm(img, 4)};
    const char* formats[] = {"PNG", "TIFF", "JPEG", "GIF", "BMP", "PNM"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(formats[i]);
        DibOpenResult r;
        DibOpenLimits limits{};
        limits.maxPixels = 1199; // 40 x 30 = 1200
        // On refusal the result carries the header's size, the cap it broke and the name of the
        // format that was detected.
        EXPECT_EQ(Open(files[i], &limits, r), DIBOPEN_TOO_MANY_PIXELS);
        EXPECT_EQ(r.width, 40);
        EXPECT_EQ(r.height, 30);
        EXPECT_EQ(r.maxPixels, 1199u);
        EXPECT_STREQ(r.format, formats[i]);

        // With the cap at exactly 1200 the pixel check passes and the memory check is reached; the
        // callback must run once, with the header's width and height.
        limits.maxPixels = 1200;
        NeedCall call;
        limits.memoryNeed = TenBytesPerPixel;
        limits.context = &call;
        limits.memoryAvailable = 11999;
        EXPECT_EQ(Open(files[i], &limits, r), DIBOPEN_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(r.need, 12000u);
        EXPECT_EQ(r.available, 11999u);
        EXPECT_EQ(call.calls, 1);
        EXPECT_EQ(call.width, 40);
        EXPECT_EQ(call.height, 30);

        // Need and availability are now equal and the open succeeds, so only a need above the
        // availability is refused; null limits check nothing.
        limits.memoryAvailable = 12000;
        EXPECT_EQ(Open(files[i], &limits, r), DIBOPEN_OK);
        EXPECT_EQ(Open(files[i], nullptr, r), DIBOPEN_OK);
    }
}

// Damage in a recognised format names that format and gives a detail, while bytes that match no
// format leave both empty; a BMP signature alone counts as a damaged BMP with no detail.
TEST(OpenDibChecked, DamageAndUnknownFormats) {
    Bytes png = writePng(blankImage(8, 8), PngKind::Grey8);
    Bytes crc = png;
    crc[29] ^= 0x55; // the CRC of IHDR
    // 40 bytes keep the 8-byte signature and the 25-byte IHDR chunk (ending at byte 33), but cut
    // the next chunk.
    Bytes cut(png.begin(), png.begin() + 40);
    struct Row {
        const char* name;
        Bytes bytes;
        int32_t status;
        std::string format, detail;
    } rows[] = {
        {"CRC", crc, DIBOPEN_DAMAGED, "PNG", "IHDR: CRC error"},
        {"truncated", cut, DIBOPEN_DAMAGED, "PNG", "truncated"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, DIBOPEN_UNKNOWN_FORMAT, "", ""},
        {"no bytes", Bytes{}, DIBOPEN_UNKNOWN_FORMAT, "", ""},
        {"BMP header only", Bytes{'B', 'M', 0, 0}, DIBOPEN_DAMAGED, "BMP", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DibOpenResult r;
        EXPECT_EQ(Open(row.bytes, nullptr, r), row.status);
        EXPECT_EQ(r.format, row.format);
        EXPECT_EQ(r.detail, row.detail);
    }
}

// libjpeg reads on over a scan that stops at a marker or holds corrupt data,
// warns, and fills what it lost with grey: such a JPEG is
// damaged, with libjpeg's words, read whole or a row at a time, from bytes
// or from a file.
TEST(OpenDibChecked, JpegWithLostOrCorruptScanDataIsDamaged) {
    // Seeded noise of dark and light greys, so the scan data is busy and the same on every run:
    // about half the pixels are 30 to 49 and half are 200 to 249.
    Image img = blankImage(160, 120);
    std::mt19937 rng(4);
    for (uint32_t& p : img.argb) {
        const uint32_t v = rng() % 2 ? 30 + rng() % 20 : 200 + rng() % 50;
        p = 0xFF000000u | (v << 16) | (v << 8) | v;
    }
    struct Row {
        const char* name;
        Bytes bytes;
        const char* detail; // how libjpeg's words begin
    };
    // Each detail is only the start of libjpeg's message, compared as a prefix below.
    const Row rows[] = {
        {"grey, ends at a marker", scanEndsAtMarker(writeJpeg(img, true, 90), 0.6),
         "Corrupt JPEG data: premature end of data segment"},
        {"colour, ends at a marker", scanEndsAtMarker(writeJpeg(img, false, 90), 0.4),
         "Corrupt JPEG data: premature end of data segment"},
        // The decoder loses its way in the spoilt bytes and tells where it
        // finds the marker after the scan: too early, or bytes left over.
        {"grey, spoilt", spoiltAt(writeJpeg(img, true, 90), 0.5, 24), "Corrupt JPEG data: "},
        {"colour, spoilt", spoiltAt(writeJpeg(img, false, 90), 0.7, 24), "Corrupt JPEG data: "},
        {"cut short", cutAt(writeJpeg(img, true, 90), 0.6), "Premature end of JPEG file"},
    };
    // A row sink whose begin returns 1 and whose row ignores every row; placing it in the limits
    // makes the open go a row at a time.
    struct NoRows {
        static int32_t begin(void*, int32_t, int32_t, int32_t) { return 1; }
        static void row(void*, const dib*, int32_t) {}
    };
    const DibRowSink sink{NoRows::begin, NoRows::row, nullptr};
    DibOpenLimits rowWise{};
    rowWise.rowSink = &sink;
    const std::string path = ::testing::TempDir() + "pixbank-damaged.jpg";
    for (const Row& row : rows) {
        // Each picture is opened twice: with no limits (read whole) and with the row sink.
        for (const DibOpenLimits* limits : std::initializer_list<const DibOpenLimits*>{nullptr, &rowWise}) {
            SCOPED_TRACE(std::string(row.name) + (limits ? ", row by row" : ", whole"));
            DibOpenResult r;
            EXPECT_EQ(Open(row.bytes, limits, r), DIBOPEN_DAMAGED);
            EXPECT_STREQ(r.format, "JPEG");
            // rfind(prefix, 0) is 0 only when detail begins with the prefix; otherwise it is npos,
            // and the message prints the detail.
            EXPECT_EQ(0, std::string(r.detail).rfind(row.detail, 0)) << r.detail;
            // The same bytes go through a file path, which must give the same status and detail as
            // memory.
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(row.bytes.data(), 1, row.bytes.size(), f);
            std::fclose(f);
            dib d;
            EXPECT_EQ(OpenDibChecked(&d, path.c_str(), limits, &r), DIBOPEN_DAMAGED);
            EXPECT_EQ(d.poi, nullptr);
            EXPECT_EQ(0, std::string(r.detail).rfind(row.detail, 0)) << r.detail;
        }
    }
    std::remove(path.c_str());
    // The same pictures whole are read.
    DibOpenResult r;
    // The undamaged encodings open, so the DIBOPEN_DAMAGED results above come from the damage
    // alone.
    EXPECT_EQ(Open(writeJpeg(img, true, 90), nullptr, r), DIBOPEN_OK);
    EXPECT_EQ(Open(writeJpeg(img, false, 90), &rowWise, r), DIBOPEN_OK);
}

// A missing file gives DIBOPEN_NO_FILE with ENOENT in systemError, as does a missing folder; a
// directory gives DIBOPEN_NOT_A_FILE, and a null path gives DIBOPEN_NO_FILE.
TEST(OpenDibChecked, FileErrors) {
    const std::string dir = ::testing::TempDir();
    DibOpenResult r;
    dib d;
    EXPECT_EQ(OpenDibChecked(&d, (dir + "no-such-picture.png").c_str(), nullptr, &r), DIBOPEN_NO_FILE);
    EXPECT_EQ(r.systemError, ENOENT);
    EXPECT_EQ(OpenDibChecked(&d, (dir + "no-such-folder/p.png").c_str(), nullptr, &r), DIBOPEN_NO_FILE);
    EXPECT_EQ(OpenDibChecked(&d, dir.c_str(), nullptr, &r), DIBOPEN_NOT_A_FILE);
    EXPECT_EQ(OpenDibChecked(&d, nullptr, nullptr, &r), DIBOPEN_NO_FILE);
    EXPECT_EQ(d.poi, nullptr);

    // A real GIF on disk opens through the checked call, and the old OpenDib call reads it too.
    const std::string path = dir + "pixbank-checked.gif";
    const Bytes gif = writeGif(blankImage(5, 4), 1);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(gif.data(), 1, gif.size(), f);
    std::fclose(f);
    EXPECT_EQ(OpenDibChecked(&d, path.c_str(), nullptr, &r), DIBOPEN_OK);
    EXPECT_EQ(dibwidth(d), 5);
    freedib(&d);
    // The old interface reads the same file.
    OpenDib(&d, path.c_str(), 0, nullptr);
    EXPECT_EQ(dibheight(d), 4);
    freedib(&d);
    std::remove(path.c_str());
}

// A picture above the pixel-block limit is told apart from the cap.
TEST(OpenDibChecked, PixelBlockLimit) {
    // PixBankSetMaxBlock returns the previous limit, which is restored at the end; EXPECT does not
    // return, so the restore runs even on failure. One 24-bit row of 40 pixels is 120 bytes,
    // already over 64, so the block limit fails before anything else.
    const size_t old = PixBankSetMaxBlock(64);
    DibOpenResult r;
    EXPECT_EQ(Open(writePng(blankImage(40, 30), PngKind::Rgb8), nullptr, r), DIBOPEN_TOO_LARGE_BLOCK);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.bitsPerPixel, 24);
    PixBankSetMaxBlock(old);
}

} // namespace
