// A picture found damaged late in its reading, through the real program. The
// outlines are recognised beside the reading, so several stripes of them
// were done when the damage is met; the run must end as the midline run
// ends, which recognises nothing before the picture was read: the same
// status, the same message naming the file and the reason, nothing on
// standard output, an old DXF untouched, nothing else written. The same from
// standard input. A file that is read in spite of its damage gives the
// drawing of the picture read whole.
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "PictureWriters.h"
#include "engine/Linograph.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

using testpics::Bytes;
using testpics::Image;

// Grids of lines and rings over grey noise: every row differs, so the
// compressed data of each format runs evenly to the end of the file.
Image Drawing(int width, int height) {
    Image img = testpics::blankImage(width, height);
    std::mt19937 rng(23);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool line = x % 53 < 3 || y % 47 < 2;
            const double ring = std::fabs(std::hypot(x % 120 - 60.0, y % 110 - 55.0) - 30);
            const uint32_t v = line || ring < 1.5 ? 10 + rng() % 40 : 190 + rng() % 66;
            img.set(x, y, 0xFF000000u | (v << 16) | (((v + rng() % 7) & 0xFF) << 8) | v);
        }
    return img;
}

std::size_t Be32(const Bytes& b, std::size_t at) {
    return (std::size_t{b[at]} << 24) | (std::size_t{b[at + 1]} << 16) | (std::size_t{b[at + 2]} << 8) | b[at + 3];
}

// A late IDAT chunk of a PNG with its CRC wrong.
Bytes WrongLateCrc(Bytes png) {
    std::vector<std::size_t> idats;
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + Be32(png, at))
        if (std::equal(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       "IDAT"))
            idats.push_back(at);
    EXPECT_GT(idats.size(), 8u);
    if (idats.empty()) return png;
    const std::size_t late = idats[idats.size() * 3 / 4];
    png[late + 8 + Be32(png, late)] ^= 0x5A;
    return png;
}

// The strip offsets (LONG values) and byte counts (LONG or SHORT values) of
// a little-endian TIFF's first directory.
struct TiffStrips {
    std::size_t offsets = 0, counts = 0; // where their arrays are
    unsigned countBytes = 4;             // 2: the byte counts are SHORT values
    std::size_t strips = 0;
};

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}
void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

TiffStrips StripsOf(const Bytes& tif) {
    TiffStrips s;
    EXPECT_EQ('I', tif[0]);
    const std::size_t ifd = Le32(tif, 4);
    const std::size_t entries = tif[ifd] | (std::size_t{tif[ifd + 1]} << 8);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const unsigned tag = tif[e] | (unsigned{tif[e + 1]} << 8), type = tif[e + 2] | (unsigned{tif[e + 3]} << 8);
        if (tag == 273 && type == 4 && Le32(tif, e + 4) > 1) {
            s.strips = Le32(tif, e + 4);
            s.offsets = Le32(tif, e + 8);
        }
        if (tag == 279 && (type == 4 || type == 3) && Le32(tif, e + 4) > 2) {
            s.countBytes = type == 4 ? 4 : 2;
            s.counts = Le32(tif, e + 8);
        }
    }
    EXPECT_GT(s.strips, 50u);
    EXPECT_NE(0u, s.offsets);
    EXPECT_NE(0u, s.counts);
    return s;
}

// The strip at 70 % of the picture starts beyond the end of the file.
Bytes LateStripBeyondTheFile(Bytes tif) {
    const TiffStrips s = StripsOf(tif);
    if (s.offsets != 0) PutLe32(tif, s.offsets + 4 * (s.strips * 7 / 10), static_cast<std::uint32_t>(tif.size() + 4096));
    return tif;
}

// The strip at 70 % of the picture cut to a third of its bytes.
Bytes LateStripCutOff(Bytes tif) {
    const TiffStrips s = StripsOf(tif);
    if (s.counts != 0) {
        const std::size_t at = s.counts + s.countBytes * (s.strips * 7 / 10);
        const std::uint32_t count = s.countBytes == 4 ? Le32(tif, at) : tif[at] | (std::uint32_t{tif[at + 1]} << 8);
        tif[at] = static_cast<std::uint8_t>(count / 3);
        tif[at + 1] = static_cast<std::uint8_t>((count / 3) >> 8);
        if (s.countBytes == 4) PutLe32(tif, at, count / 3);
    }
    return tif;
}

// A second start of image late in a JPEG's scan data: the decoder meets it
// once every row was decoded.
Bytes SecondStartOfImage(Bytes jpeg) {
    const std::size_t at = jpeg.size() * 97 / 100;
    jpeg[at] = 0xFF;
    jpeg[at + 1] = 0xD8;
    return jpeg;
}

Bytes Cut(const Bytes& b) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() * 7 / 10)); }

Bytes Garbage(Bytes b) {
    for (std::size_t i = b.size() * 7 / 10; i < b.size() * 7 / 10 + 24; ++i) b[i] ^= 0xA5;
    return b;
}

// The rows the reader hands on before it fails.
int32_t CountBegin(void*, int32_t, int32_t, int32_t) { return 1; }
void CountRow(void* context, const dib*, int32_t) { ++*static_cast<int*>(context); }

int RowsBeforeTheDamage(const Bytes& bytes) {
    int rows = 0;
    TDibRowSink sink{};
    sink.begin = CountBegin;
    sink.row = CountRow;
    sink.context = &rows;
    TDibOpenLimits limits{};
    limits.rowSink = &sink;
    DibOwner d;
    OpenDibFromMemoryChecked(d.fill(), bytes.data(), bytes.size(), &limits, nullptr);
    return rows;
}

class LateDamageProgramTest : public AppTest {
protected:
    RunResult Piped(const QStringList& args, const Bytes& bytes) {
        QProcess process;
        PrepareProgram(process, args);
        process.start();
        process.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        process.closeWriteChannel();
        return FinishProgram(process);
    }
};

TEST_F(LateDamageProgramTest, FailsAsTheMidlineRunAndWritesNothing) {
    const Image img = Drawing(640, 720);
    testpics::PngWriteOptions smallChunks;
    smallChunks.idatBytes = 8192;
    struct Case {
        const char* name;
        Bytes bytes;
        bool fails; // false: the decoder reads on over the damage
    };
    const std::vector<Case> cases = {
        {"png-cut.png", Cut(testpics::writePng(img, testpics::PngKind::Rgb8)), true},
        {"png-crc.png", WrongLateCrc(testpics::writePng(img, testpics::PngKind::Grey8, false, smallChunks)), true},
        {"jpeg-cut.jpg", Cut(testpics::writeJpeg(img, false, 90)), true},
        {"jpeg-garbage.jpg", Garbage(testpics::writeJpeg(img, true, 90)), false},
        {"jpeg-second-soi.jpg", SecondStartOfImage(testpics::writeJpeg(img, true, 90)), true},
        {"tiff-strip-beyond.tif", LateStripBeyondTheFile(testpics::writeTiff(img, testpics::TiffKind::DeflateGrey8)), true},
        {"tiff-strip-cut.tif", LateStripCutOff(testpics::writeTiff(img, testpics::TiffKind::LzwWhiteGrey8)), true},
        {"tiff-rgb-strip-beyond.tif", LateStripBeyondTheFile(testpics::writeTiff(img, testpics::TiffKind::LzwRgb)), true},
    };
    const std::string oldText = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
    const std::string dxf = Work("old.dxf");
    std::set<std::string> expected = {"old.dxf"};
    linograph::ConversionOptions outlines;
    outlines.midlines = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = Work(c.name);
        { std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size())); }
        expected.insert(c.name);
        // Several stripes of rows were there before the damage was met.
        EXPECT_GE(RowsBeforeTheDamage(c.bytes), 300);

        { std::ofstream(dxf, std::ios::binary) << oldText; }
        const RunResult outline = RunProgram({"--outline", QString::fromStdString(picture), QString::fromStdString(dxf)});
        const linograph::PictureResult whole = linograph::ReadPicture(picture, outlines);
        ASSERT_EQ(c.fails, !whole.ok());
        if (!c.fails) {
            linograph::PictureResult read = linograph::ReadPicture(picture, outlines);
            const linograph::ConversionResult converted = linograph::Convert(read.picture, outlines);
            EXPECT_EQ(0, outline.exitCode) << outline.err;
            EXPECT_TRUE(ReadFile(dxf) == linograph::DxfText(converted.drawing));
            continue;
        }
        EXPECT_EQ(1, outline.exitCode);
        EXPECT_EQ("", outline.out);
        // One line naming the file, and after it the reason.
        const std::size_t named = outline.err.find(picture + "!");
        ASSERT_NE(std::string::npos, named) << outline.err;
        EXPECT_GT(outline.err.size(), named + picture.size() + 4) << outline.err;
        EXPECT_EQ(1, std::count(outline.err.begin(), outline.err.end(), '\n')) << outline.err;
        EXPECT_EQ(oldText, ReadFile(dxf));

        const RunResult midline = RunProgram({"--midline", QString::fromStdString(picture), QString::fromStdString(dxf)});
        EXPECT_EQ(midline.exitCode, outline.exitCode);
        EXPECT_EQ(midline.err, outline.err);
        EXPECT_EQ(midline.out, outline.out);
        EXPECT_EQ(oldText, ReadFile(dxf));

        // From standard input.
        const RunResult pipedOutline = Piped({"--outline", "-", QString::fromStdString(dxf)}, c.bytes);
        const RunResult pipedMidline = Piped({"--midline", "-", QString::fromStdString(dxf)}, c.bytes);
        EXPECT_EQ(1, pipedOutline.exitCode);
        EXPECT_NE(std::string::npos, pipedOutline.err.find("-!")) << pipedOutline.err;
        EXPECT_EQ(pipedMidline.exitCode, pipedOutline.exitCode);
        EXPECT_EQ(pipedMidline.err, pipedOutline.err);
        EXPECT_EQ(pipedMidline.out, pipedOutline.out);
        EXPECT_EQ(oldText, ReadFile(dxf));
    }
    // Nothing else in the folder, nothing left in the temporary folder.
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(root + "/work")) found.insert(e.path().filename().string());
    EXPECT_EQ(expected, found);
    EXPECT_TRUE(fs::is_empty(TempFolderPath()));
}

} // namespace
