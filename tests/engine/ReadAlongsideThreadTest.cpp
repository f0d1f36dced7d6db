// Outlines recognised on a second thread while the picture is still read
// (linograph::ReadAndConvert): pictures of several stripes in each format
// whose rows are handed on as they are decoded, whole and damaged after some
// stripes, give what the reading and then the conversion give. Small enough
// to run under ThreadSanitizer (-fsanitize=thread), which checks the hand-over
// of the rows and the stop of a run whose reading failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/Linograph.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 64 x 560, six stripes of the outline recognition: rings across the seams
// between them, a bar from top to bottom, a slanted stroke over three.
constexpr int kWidth = 64, kHeight = 560;

// Ink value 25 on paper that runs 224 to 230 by (x + y) % 7, so the paper is never flat. The bar
// covers x 4 to 6 and y 8 to 552. The stroke's centre moves from x 12 at y 150 to x 57 at y 450,
// since 300 * 45 / 300 = 45.
std::uint8_t GreyAt(int x, int y) {
    bool ink = x >= 4 && x <= 6 && y >= 8 && y <= kHeight - 8;
    // Seams at y 100, 200, 300, 400 and 500 give five rings centred at x 36. Each ring has radii
    // 14 to 18, so each spans 18 rows above and below its seam.
    for (int seam = 100; seam < kHeight; seam += 100) {
        const int dx = x - 36, dy = y - seam;
        ink = ink || (dx * dx + dy * dy >= 14 * 14 && dx * dx + dy * dy <= 18 * 18);
    }
    ink = ink || (y >= 150 && y <= 450 && std::abs(x - 12 - (y - 150) * 45 / 300) <= 1);
    return ink ? 25 : static_cast<std::uint8_t>(230 - (x + y) % 7);
}

void Put32Be(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

void Put16Le(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32Le(Bytes& b, std::uint32_t v) {
    Put16Le(b, static_cast<std::uint16_t>(v));
    Put16Le(b, static_cast<std::uint16_t>(v >> 16));
}

// Reflected CRC-32 with polynomial 0xEDB88320, as PNG requires. 0u - (c & 1u) is all ones when the
// low bit is set, which applies the polynomial without a branch.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The length field counts only the data. The CRC covers the type and the data but not the length.
void PngChunk(Bytes& png, const char* type, const Bytes& data) {
    Put32Be(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Put32Be(png, Crc32(body.data(), body.size()));
}

// An 8-bit grey PNG file, its data in stored deflate blocks, one IDAT chunk
// of 40 rows each. badChunk >= 0: that IDAT chunk's checksum is wrong;
// badAdler: the checksum of the data, found after the last row, is.
Bytes GreyPng(int badChunk = -1, bool badAdler = false) {
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes png(std::begin(signature), std::end(signature));
    Bytes header;
    Put32Be(header, kWidth);
    Put32Be(header, kHeight);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    PngChunk(png, "IHDR", header);
    // Kept across every chunk because the zlib stream runs through all the IDAT chunks. It is
    // written once, after the final block.
    std::uint32_t a = 1, b = 0; // Adler-32 of the filtered rows
    // 40 rows of 1 + 64 bytes make 2600 bytes, within a stored block's 16-bit LEN. 560 / 40 gives
    // 14 chunks, indexed 0 to 13, so badChunk 9 is the tenth.
    const int rowsPerChunk = 40;
    for (int first = 0, chunk = 0; first < kHeight; first += rowsPerChunk, ++chunk) {
        Bytes rows;
        for (int y = first; y < first + rowsPerChunk && y < kHeight; ++y) {
            rows.push_back(0); // filter: none
            for (int x = 0; x < kWidth; ++x)
                rows.push_back(GreyAt(x, y));
        }
        for (std::uint8_t v : rows) {
            a = (a + v) % 65521;
            b = (b + a) % 65521;
        }
        Bytes data;
        // The zlib header belongs only at the start of the stream. 0x7801 is 31 * 991, so its
        // check bits hold.
        if (first == 0)
            data.insert(data.end(), {0x78, 0x01});
        // True only for first = 520. That sets BFINAL with block type 00 (stored).
        const bool last = first + rowsPerChunk >= kHeight;
        data.push_back(last ? 1 : 0);
        Put16Le(data, static_cast<std::uint16_t>(rows.size()));
        // NLEN must be the ones' complement of LEN; the cast keeps its low 16 bits.
        Put16Le(data, static_cast<std::uint16_t>(~rows.size()));
        data.insert(data.end(), rows.begin(), rows.end());
        if (last)
            Put32Be(data, (b << 16 | a) ^ (badAdler ? 1u : 0u));
        PngChunk(png, "IDAT", data);
        // The last byte pushed is the low byte of the chunk's CRC, so the data stays intact and
        // only that chunk's checksum is wrong.
        if (chunk == badChunk)
            png.back() ^= 0x5A;
    }
    PngChunk(png, "IEND", {});
    return png;
}

// An uncompressed 8-bit grey TIFF file, 40 rows a strip.
Bytes GreyTiff() {
    // (560 + 39) / 40 = 14 strips, each 40 * 64 = 2560 bytes, since 560 divides evenly.
    const int rowsPerStrip = 40, strips = (kHeight + rowsPerStrip - 1) / rowsPerStrip;
    const int entries = 10;
    // Layout: 8-byte header, then the IFD at 8 (2 + 10 * 12 + 4 bytes), so the offset array starts
    // at 134. The counts start at 190 and the pixels at 246.
    const std::uint32_t ifd = 8, offsets = ifd + 2 + 12 * entries + 4, counts = offsets + 4 * strips,
                        pixels = counts + 4 * strips;
    // "II" means little-endian, and 42 is the TIFF magic number.
    Bytes tiff = {'I', 'I', 42, 0};
    Put32Le(tiff, ifd);
    Put16Le(tiff, entries);
    // Each entry's value sits inline in 4 bytes. With little-endian order a SHORT value lands in
    // the first two, where a reader of type 3 looks. The calls below go in ascending tag order, as
    // TIFF requires.
    auto entry = [&tiff](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Put16Le(tiff, tag);
        Put16Le(tiff, type);
        Put32Le(tiff, count);
        Put32Le(tiff, value);
    };
    entry(256, 4, 1, kWidth);             // width
    entry(257, 4, 1, kHeight);            // height
    entry(258, 3, 1, 8);                  // bits per sample
    entry(259, 3, 1, 1);                  // no compression
    entry(262, 3, 1, 1);                  // black is zero
    entry(273, 4, strips, offsets);       // strip offsets
    entry(277, 3, 1, 1);                  // samples per pixel
    entry(278, 4, 1, rowsPerStrip);       // rows per strip
    entry(279, 4, strips, counts);        // strip byte counts
    entry(284, 3, 1, 1);                  // planar configuration: chunky
    // Next-IFD offset 0: the file holds one image.
    Put32Le(tiff, 0);
    for (int s = 0; s < strips; ++s)
        Put32Le(tiff, pixels + static_cast<std::uint32_t>(s * rowsPerStrip * kWidth));
    for (int s = 0; s < strips; ++s)
        Put32Le(tiff, static_cast<std::uint32_t>(std::min(rowsPerStrip, kHeight - s * rowsPerStrip) * kWidth));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            tiff.push_back(GreyAt(x, y));
    return tiff;
}

// Gives an empty vector when the file cannot be opened. The test turns that into its "no picture"
// failure.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps the first percent of the bytes, rounded down: 1000 bytes at 55 keep 550.
Bytes Cut(const Bytes& bytes, int percent) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * percent / 100));
}

// Makes a unique directory under /tmp and removes it with its contents on destruction, ignoring
// errors.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/linograph-alongside-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The temporary stream is closed at the end of the full expression, so the file is complete
    // before its path is returned. A second Put of the same name overwrites it, as the test does
    // for each case.
    std::string Put(const std::string& name, const Bytes& bytes) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::string path_;
};

struct Case {
    const char* name;
    Bytes bytes;
    bool readable;
};

std::vector<Case> Cases() {
    const Bytes jpeg = ReadAll(std::string(LINOGRAPH_SOURCE_DIR) + "/examples/scan.jpg");
    Bytes tiffCut = GreyTiff();
    // Removes 64 * 130 = 8320 bytes, that is rows 430 to 559: strips 11 to 13 and the last 10 rows
    // of strip 10. The strip offsets still point past the end.
    tiffCut.resize(tiffCut.size() - static_cast<std::size_t>(kWidth * 130));
    return {
        {"PNG", GreyPng(), true},
        {"PNG, a wrong checksum in its tenth IDAT chunk", GreyPng(9), false},
        {"PNG, a wrong checksum after its last row", GreyPng(-1, true), false},
        {"TIFF", GreyTiff(), true},
        {"TIFF, its last strips cut off", tiffCut, false},
        {"JPEG", jpeg, true},
        {"JPEG, cut short", Cut(jpeg, 55), false},
    };
}

// Compares field by field so that a mismatch names the field.
void ExpectSameProblem(const linograph::Problem& a, const linograph::Problem& b) {
    EXPECT_EQ(a.failure, b.failure);
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.detail, b.detail);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
}

TEST(ReadAlongsideThreadTest, ConversionBesideTheReadingIsTheConversionAfterIt) {
    Folder folder;
    struct Mode {
        const char* name;
        bool keepShapes, arcFit;
    };
    const Mode modes[] = {{"plain", false, false}, {"keeping shapes", true, false}, {"fitted arcs", false, true}};
    // Each picture is converted in every mode through a path, a memory buffer and an open
    // descriptor. All three must match ReadPicture, then Convert of its picture.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty()) << "no picture (examples/scan.jpg missing?)";
        const std::string path = folder.Put("picture", c.bytes);
        for (const Mode& mode : modes) {
            SCOPED_TRACE(mode.name);
            linograph::ConversionOptions options;
            options.midlines = false;
            options.keepShapes = mode.keepShapes;
            options.arcFit = mode.arcFit;
            linograph::PictureResult read = linograph::ReadPicture(path, options);
            ASSERT_EQ(read.ok(), c.readable) << static_cast<int>(read.failure());
            const linograph::ReadConversionResult fromFile = linograph::ReadAndConvert(path, options);
            const linograph::ReadConversionResult fromMemory =
                linograph::ReadAndConvertFromMemory(c.bytes.data(), c.bytes.size(), options);
            // The test closes the descriptor itself after the call.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const linograph::ReadConversionResult fromDescriptor = linograph::ReadAndConvert(fd, options);
            ::close(fd);
            ExpectSameProblem(fromFile.read.problem, read.problem);
            ExpectSameProblem(fromMemory.read.problem, read.problem);
            ExpectSameProblem(fromDescriptor.read.problem, read.problem);
            // For damaged input only the kind of failure, the matching problem and an empty
            // drawing from the path are checked.
            if (!c.readable) {
                EXPECT_EQ(read.failure(), linograph::Failure::Damaged);
                EXPECT_TRUE(fromFile.converted.drawing.polylines.empty());
                continue;
            }
            // Converting the whole picture read first is the reference that the alongside
            // conversions must equal.
            const linograph::ConversionResult converted = linograph::Convert(read.picture, options);
            ASSERT_TRUE(converted.ok());
            ASSERT_TRUE(fromFile.ok());
            ASSERT_TRUE(fromMemory.ok());
            ASSERT_TRUE(fromDescriptor.ok());
            // The drawings are compared through their DXF text, so any difference in order or
            // coordinates shows.
            const std::string expected = linograph::DxfText(converted.drawing);
            // Every ring, the bar and the stroke: lines from every stripe.
            EXPECT_GE(converted.drawing.polylines.size(), 10u);
            EXPECT_EQ(linograph::DxfText(fromFile.converted.drawing), expected);
            EXPECT_EQ(linograph::DxfText(fromMemory.converted.drawing), expected);
            EXPECT_EQ(linograph::DxfText(fromDescriptor.converted.drawing), expected);
        }
    }
}

} // namespace
