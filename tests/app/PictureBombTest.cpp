// Pictures that cannot or must not be read, through the real program: every
// case ends with status 1, no DXF file, and one line that names the file and
// the reason; picture bombs are refused from their header, before their
// pixels are allocated. In the window the same reason shows in a message box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSpinBox>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AppTestSupport.h"
#include "app/PictureNeed.h"
#include "raster/ConversionMemory.h"

using namespace apptest;

namespace {

using Bytes = std::string;

void Put32BE(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
}
void Put16LE(Bytes& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
void Put32LE(Bytes& b, std::uint32_t v) {
    Put16LE(b, v & 0xFFFF);
    Put16LE(b, v >> 16);
}

std::uint32_t Crc32(const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes PngChunk(const std::string& type, const Bytes& data) {
    Bytes chunk;
    Put32BE(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += type + data;
    Put32BE(chunk, Crc32(type + data));
    return chunk;
}

// A PNG of one-bit grey whose header claims width x height; the pixel data
// is a stored deflate block of a few rows, far too few for the size.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    Bytes ihdr;
    Put32BE(ihdr, width);
    Put32BE(ihdr, height);
    ihdr += Bytes("\x01\x00\x00\x00\x00", 5);
    const Bytes idat("\x78\x01\x01\x04\x00\xfb\xff\x00\x00\x00\x00\x00\x04\x00\x01", 15);
    return Bytes("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

// A valid 8 x 4 one-bit PNG: a black bar on white.
Bytes SmallPng() {
    Bytes ihdr;
    Put32BE(ihdr, 8);
    Put32BE(ihdr, 4);
    ihdr += Bytes("\x01\x00\x00\x00\x00", 5);
    // Rows: filter byte 0, then 8 pixels (1 = white in grey).
    const Bytes raw("\x00\xff\x00\x00\x00\xff\x00\xff", 8);
    Bytes stored("\x78\x01\x01\x08\x00\xf7\xff", 7);
    stored += raw;
    // Adler-32 of the raw rows.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32BE(stored, (b << 16) | a);
    return Bytes("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", stored) + PngChunk("IEND", "");
}

// 35 bytes: a 1 x 1 frame on a 65535 x 65535 screen.
Bytes GifBomb() {
    Bytes g("GIF89a", 6);
    Put16LE(g, 65535);
    Put16LE(g, 65535);
    g += Bytes("\x80\x00\x00", 3);              // global table of 2 colours
    g += Bytes("\x00\x00\x00\xff\xff\xff", 6);  // black, white
    g += ',';
    Put16LE(g, 0);
    Put16LE(g, 0);
    Put16LE(g, 1);
    Put16LE(g, 1);
    g += Bytes("\x00\x02\x02\x44\x01\x00;", 7);
    return g;
}

// A Group 4 fax TIFF whose header claims 65000 x 65000 pixels in one strip of 8 bytes.
Bytes TiffG4Bomb() {
    Bytes t("II*\0", 4);
    Put32LE(t, 8);
    const std::uint32_t entries[][3] = {
        {256, 4, 65000}, {257, 4, 65000}, {258, 3, 1}, {259, 3, 4}, {262, 3, 0},
        {273, 4, 0 /* set below */}, {277, 3, 1}, {278, 4, 65000}, {279, 4, 8},
    };
    const std::uint32_t n = sizeof entries / sizeof entries[0];
    const std::uint32_t stripAt = 8 + 2 + n * 12 + 4;
    Put16LE(t, n);
    for (const auto& e : entries) {
        Put16LE(t, e[0]);
        Put16LE(t, e[1]);
        Put32LE(t, 1);
        const std::uint32_t value = e[0] == 273 ? stripAt : e[2];
        if (e[1] == 3) {
            Put16LE(t, value);
            Put16LE(t, 0);
        } else {
            Put32LE(t, value);
        }
    }
    Put32LE(t, 0);
    t += Bytes("\x00\x10\x01\x00\x10\x01\x00\x00", 8);
    return t;
}

// 64 bytes: an 8-bit RLE BMP of 46000 x 46000 whose only code ends the picture.
Bytes RleBmpBomb() {
    Bytes info;
    Put32LE(info, 40);
    Put32LE(info, 46000);
    Put32LE(info, 46000);
    Put16LE(info, 1);
    Put16LE(info, 8);
    Put32LE(info, 1);  // RLE8
    Put32LE(info, 2);  // data bytes
    Put32LE(info, 0);
    Put32LE(info, 0);
    Put32LE(info, 2);  // colours used
    Put32LE(info, 0);
    const Bytes palette("\x00\x00\x00\x00\xff\xff\xff\x00", 8);
    const Bytes data("\x00\x01", 2);
    Bytes file("BM", 2);
    Put32LE(file, static_cast<std::uint32_t>(14 + info.size() + palette.size() + data.size()));
    Put32LE(file, 0);
    Put32LE(file, static_cast<std::uint32_t>(14 + info.size() + palette.size()));
    return file + info + palette + data;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class PictureBombTest : public AppTest {
protected:
    RunResult Convert(const std::string& picture, QStringList options = {}) {
        options << QString::fromStdString(picture) << QString::fromStdString(Work("out.dxf"));
        return RunProgram(options);
    }
    std::string Refusal(const std::string& picture, const std::string& reason) const {
        return "linograph: Konnte diese Datei nicht öffnen: " + picture + "! " + reason + "\n";
    }
};

// Case, fixture, options, the line on standard error.
TEST_F(PictureBombTest, RefusedPicturesNameTheReason) {
    WriteBytes(Work("bomb.gif"), GifBomb());
    WriteBytes(Work("g4.tif"), TiffG4Bomb());
    WriteBytes(Work("rle.bmp"), RleBmpBomb());
    WriteBytes(Work("huge.png"), PngHeaderOnly(131000, 131000));
    WriteBytes(Work("text.png"), "this is no picture\n");
    Bytes crc = SmallPng();
    crc[29] = static_cast<char>(crc[29] ^ 0x55); // the IHDR chunk's CRC
    WriteBytes(Work("crc.png"), crc);
    Bytes cut = SmallPng();
    cut.resize(45);
    WriteBytes(Work("cut.png"), cut);
    std::filesystem::create_directories(Work("folder.png"));
    // A PNG signature on a 4 GiB file of zeros: refused from its first bytes.
    WriteBytes(Work("sparse.png"), Bytes("\x89PNG\r\n\x1a\n", 8));
    std::filesystem::resize_file(Work("sparse.png"), std::uintmax_t{4} << 30);

    struct Row {
        const char* name;
        std::string file;
        QStringList options;
        std::string reason;
    };
    const Row rows[] = {
        {"missing", Work("missing.png"), {}, "(Datei nicht gefunden)"},
        {"missing folder", Work("no/such/p.png"), {}, "(Datei nicht gefunden)"},
        {"folder", Work("folder.png"), {}, "(keine gewöhnliche Datei)"},
        {"text", Work("text.png"), {}, "(kein Bild, das dieses Programm liest)"},
        {"empty name", "", {}, "(Datei nicht gefunden)"},
        {"CRC", Work("crc.png"), {}, "(beschädigtes PNG: Prüfsumme falsch)"},
        {"truncated", Work("cut.png"), {}, "(beschädigtes PNG: die Datei endet vorzeitig)"},
        {"sparse 4 GiB", Work("sparse.png"), {}, "(beschädigtes PNG: fehlerhafte Bilddaten)"},
        {"GIF bomb", Work("bomb.gif"), {},
         "(Bild von 65535 x 65535 Pixeln liegt über der Grenze von 1000 Megapixeln)"},
        {"G4 TIFF bomb", Work("g4.tif"), {},
         "(Bild von 65000 x 65000 Pixeln liegt über der Grenze von 1000 Megapixeln)"},
        {"RLE BMP bomb", Work("rle.bmp"), {},
         "(Bild von 46000 x 46000 Pixeln liegt über der Grenze von 1000 Megapixeln)"},
        {"PNG bomb", Work("huge.png"), {},
         "(Bild von 131000 x 131000 Pixeln liegt über der Grenze von 1000 Megapixeln)"},
        {"lowered cap", Work("bomb.gif"), {"--max-megapixels", "10"},
         "(Bild von 65535 x 65535 Pixeln liegt über der Grenze von 10 Megapixeln)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = Convert(row.file, row.options);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, Refusal(row.file, row.reason));
        EXPECT_FALSE(std::filesystem::exists(Work("out.dxf")));
    }
}

// Raised above the default cap, a bomb meets the memory check: the need of the
// whole conversion against MemAvailable, stated in the line.
TEST_F(PictureBombTest, RaisedCapMeetsTheMemoryCheck) {
    WriteBytes(Work("huge.png"), PngHeaderOnly(131000, 131000));
    const std::uint64_t need = ConversionMemoryNeed(131000, 131000, 1, false);
    const std::uint64_t available = MemoryAvailableBytes();
    if (available == 0 || available >= need) GTEST_SKIP() << "this machine has " << available << " bytes free";
    const RunResult r = Convert(Work("huge.png"), {"--max-megapixels", "20000"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string prefix = "linograph: Konnte diese Datei nicht öffnen: " + Work("huge.png") + "! (braucht " +
                               ByteSizeText(need) + ", ";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    EXPECT_NE(r.err.find(" GB verfügbar)\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Work("out.dxf")));
}

// The cap counts pixels, not bytes: a picture just at the cap converts, one
// pixel row more does not; and a good picture with 4 GiB after its end is read
// without reading the rest.
TEST_F(PictureBombTest, CapBoundaryAndTrailingBulk) {
    WritePbm(Work("at.pbm"), Blank(1000, 1000));
    WritePbm(Work("above.pbm"), Blank(1000, 1001));
    RunResult r = Convert(Work("at.pbm"), {"--max-megapixels", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::filesystem::remove(Work("out.dxf"));
    r = Convert(Work("above.pbm"), {"--max-megapixels", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, Refusal(Work("above.pbm"), "(Bild von 1000 x 1001 Pixeln liegt über der Grenze von 1 Megapixeln)"));
    EXPECT_FALSE(std::filesystem::exists(Work("out.dxf")));

    WriteBytes(Work("tail.png"), SmallPng());
    std::filesystem::resize_file(Work("tail.png"), std::uintmax_t{4} << 30);
    r = Convert(Work("tail.png"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "linograph: " + Work("out.dxf") + ": 1 Mittellinien-Polylinien geschrieben\n");
}

TEST_F(PictureBombTest, UnreadableFileSaysPermissionDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    WritePbm(Work("locked.pbm"), Blank(10, 10));
    chmod(Work("locked.pbm").c_str(), 0);
    const RunResult r = Convert(Work("locked.pbm"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, Refusal(Work("locked.pbm"), "(keine Berechtigung zum Lesen)"));
}

TEST(MaxMegapixelsOption, Range) {
    EXPECT_EQ(ParseCommandLine({"--max-megapixels", "5", "a.png", "b.dxf"}).options.Given(linograph::Option::MaxMegapixels), 5);
    EXPECT_EQ(ParseCommandLine({"--max-megapixels=1000000", "a.png"}).options.Given(linograph::Option::MaxMegapixels), 1000000);
    for (const char* bad : {"0", "1000001", "-3", "2.5", "many"})
        EXPECT_FALSE(ParseCommandLine({"--max-megapixels", bad, "a.png"}).error.empty()) << bad;
}

// In the window: the refusal is a message box, the picture shown stays, and
// the setting in the window is the cap.
TEST_F(PictureBombTest, WindowShowsTheRefusalAndKeepsThePicture) {
    TMainForm form;
    form.show();
    const dib before = form.di;
    EXPECT_EQ(form.MaxPixelEd->value(), 1000);
    // The setting is on the window's panel, beside the others, whole.
    for (QWidget* w : {static_cast<QWidget*>(form.MaxPixelEd), static_cast<QWidget*>(form.MaxPixelLabel)}) {
        EXPECT_TRUE(w->isVisible());
        const QRect inWindow(w->mapTo(&form, QPoint(0, 0)), w->size());
        EXPECT_TRUE(form.rect().contains(inWindow)) << w->objectName().toStdString();
    }
    WriteBytes(Work("bomb.gif"), GifBomb());
    EXPECT_FALSE(form.OpenPic(QString::fromStdString(Work("bomb.gif"))));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Konnte diese Datei nicht öffnen: " + Work("bomb.gif") +
                                 "! (Bild von 65535 x 65535 Pixeln liegt über der Grenze von 1000 Megapixeln)");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(form.di.poi, before.poi);

    WritePbm(Work("two.pbm"), Blank(2000, 1000));
    form.MaxPixelEd->setValue(1);
    boxes.clear();
    EXPECT_FALSE(form.OpenPic(QString::fromStdString(Work("two.pbm"))));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("(Bild von 2000 x 1000 Pixeln liegt über der Grenze von 1 Megapixeln)"),
              std::string::npos);
    form.MaxPixelEd->setValue(2);
    boxes.clear();
    EXPECT_TRUE(form.OpenPic(QString::fromStdString(Work("two.pbm"))));
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(form.di.poi, before.poi);
    EXPECT_GE(dibwidth(form.di), 2000);
}

// The start of many conversions at once weighs each picture by the same
// rule, told from its header alone.
TEST_F(PictureBombTest, PictureNeedFromTheHeader) {
    WriteBytes(Work("bomb.gif"), GifBomb());
    WritePbm(Work("small.pbm"), Blank(100, 50));
    WriteBytes(Work("text.png"), "this is no picture\n");
    const CommandLineOptions options;
    EXPECT_EQ(PictureNeed(Work("bomb.gif"), options), ConversionMemoryNeed(65535, 65535, 1, false));
    EXPECT_EQ(PictureNeed(Work("small.pbm"), options), ConversionMemoryNeed(100, 50, 1, false));
    EXPECT_EQ(PictureNeed(Work("text.png"), options), 0u);
    EXPECT_EQ(PictureNeed(Work("missing.png"), options), 0u);
    EXPECT_EQ(PictureNeed("-", options), 0u);
}

TEST(ConversionMemory, Rule) {
    // Batch: max(loading, 2 two-colour blocks + 3 bytes per bordered pixel) + 32 MB.
    const std::uint64_t mb32 = std::uint64_t{32} << 20;
    const std::uint64_t twoColour = 4 * 1002 * ((1002 + 31) / 32); // rows of 1002 bits
    EXPECT_EQ(ConversionMemoryNeed(1000, 1000, 1, false), 2 * twoColour + 3 * 1002 * 1002 + mb32);
    // The window keeps the picture as read besides: 1000 rows of 1000 bits.
    const std::uint64_t kept = 4 * 1000 * ((1000 + 31) / 32);
    EXPECT_EQ(ConversionMemoryNeed(1000, 1000, 1, true), 2 * twoColour + 6 * 1002 * 1002 + kept + mb32);
    // The depth of the file counts only while loading; a 24-bit row of
    // 100000 pixels: converting 2 x 3 rows of 100002 bits + 3 bytes x 3 x 100002.
    const std::uint64_t thin = 3 * 4 * ((100002 + 31) / 32);
    EXPECT_EQ(ConversionMemoryNeed(100000, 1, 24, false), 2 * thin + 3 * 3 * 100002 + mb32);
    EXPECT_EQ(ConversionMemoryNeed(0, 10, 1, false), 0u);
    EXPECT_EQ(ConversionMemoryNeed(2147483647, 2147483647, 24, true), UINT64_MAX);
}

TEST(ConversionMemory, MeminfoAndSizes) {
    EXPECT_EQ(MemoryAvailableFromMeminfo("MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    6100000 kB\n"),
              std::uint64_t{6100000} * 1024);
    EXPECT_EQ(MemoryAvailableFromMeminfo("MemTotal: 1 kB\n"), 0u);
    EXPECT_EQ(MemoryAvailableFromMeminfo("MemAvailable: lots\n"), 0u);
    EXPECT_GT(MemoryAvailableBytes(), 0u);
    EXPECT_EQ(ByteSizeText(9400000000ull), "9.4 GB");
    EXPECT_EQ(ByteSizeText(6149999999ull), "6.1 GB");
    EXPECT_EQ(ByteSizeText(512000000ull), "512.0 MB");
    EXPECT_EQ(ByteSizeText(999999999ull), "1000.0 MB");
    EXPECT_EQ(ByteSizeText(0), "0.0 MB");
}

} // namespace
