// Scans and photographs through the engine's one reading path: the adaptive
// threshold gives the same picture however the file hands on its rows (row
// by row, with the outlines recognised beside the reading, or read whole),
// keeps the ink of a shadowed page, and is what the window makes again of
// the picture kept; --deskew turns the drawing of a skewed page back so
// that its horizontals lie level.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PictureWriters.h"
#include "engine/Linograph.h"
#include "engine/OpenPicture.h"

namespace {

namespace fs = std::filesystem;
using linograph::ConversionOptions;
using namespace testpics;

constexpr double kPi = 3.14159265358979323846;

class Folder {
  public:
    Folder() {
        char pattern[] = "/tmp/linograph-scancleaning-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void Write(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Ink of a drawing turned counter-clockwise by degrees about the centre of
// a w x h page: a frame, level and upright lines, a box.
bool TurnedInk(int x, int y, int w, int h, double degrees) {
    const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    const double px = x + 0.5 - w / 2.0, py = -(y + 0.5 - h / 2.0);
    const double ux = px * c + py * s, uy = -px * s + py * c;
    const double dx = ux + w / 2.0, dy = h / 2.0 - uy;
    const auto in = [](double v, double lo, double hi) { return v >= lo && v < hi; };
    return ((in(dx, 10, 14) || in(dx, w - 14, w - 10)) && in(dy, 10, h - 10)) ||
           ((in(dy, 10, 14) || in(dy, h - 14, h - 10)) && in(dx, 10, w - 10)) ||
           (in(dy, 60, 63) && in(dx, 30, w - 30)) || (in(dx, 150, 153) && in(dy, 30, h - 30)) ||
           ((in(dx, 200, 202) || in(dx, 260, 262)) && in(dy, 100, 160)) ||
           ((in(dy, 100, 102) || in(dy, 158, 160)) && in(dx, 200, 262));
}

// The page in grey: paper at 235 in full light, a shadow band across its
// middle at half the light, ink at 12 % of the paper it lies on.
Image ShadowedPage(int w, int h, double degrees, bool colour) {
    Image img = blankImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double inside = 1 / (1 + std::exp(-(h / 6.0 - std::abs(y - h / 2.0)) / 8.0));
            const double level = 235 * (1 - 0.5 * inside);
            const bool ink = TurnedInk(x, y, w, h, degrees);
            const auto c = [](double v) {
                return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
            };
            if (colour) // blue ink on cream paper
                img.set(x, y,
                        0xFF000000u | c(level * (ink ? 0.15 : 1.0)) << 16 |
                            c(level * (ink ? 0.25 : 0.96)) << 8 | c(level * (ink ? 0.7 : 0.8)));
            else
                img.set(x, y, 0xFF000000u | c(level * (ink ? 0.12 : 1.0)) * 0x010101u);
        }
    return img;
}

std::string Pixels(const linograph::Picture &p) {
    std::string s = std::to_string(p.width()) + "x" + std::to_string(p.height()) + ":";
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            s += p.Ink(x, y) ? '#' : '.';
    return s;
}

ConversionOptions Adaptive(bool midlines = false) {
    ConversionOptions o;
    o.midlines = midlines;
    o.thresholdAdaptive = true;
    return o;
}

TEST(ScanCleaning, TheAdaptiveThresholdKeepsTheInkOfAShadowedPage) {
    const int w = 320, h = 240;
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "blue on cream" : "grey");
        Folder folder;
        const std::string png = folder / "page.png";
        Write(png, writePng(ShadowedPage(w, h, 0, colour), colour ? PngKind::Rgb8 : PngKind::Grey8));
        linograph::PictureResult read = linograph::ReadPicture(png, Adaptive());
        ASSERT_TRUE(read.ok());
        int lost = 0, wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool ink = read.picture.Ink(x + read.picture.border, y + read.picture.border);
                if (TurnedInk(x, y, w, h, 0))
                    lost += ink ? 0 : 1;
                else
                    wrong += ink ? 1 : 0;
            }
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(wrong, 0);
        // The plain threshold turns the shadow into ink.
        linograph::PictureResult plain = linograph::ReadPicture(png, ConversionOptions());
        ASSERT_TRUE(plain.ok());
        int plainInk = 0;
        for (int y = 0; y < plain.picture.height(); ++y)
            for (int x = 0; x < plain.picture.width(); ++x)
                plainInk += plain.picture.Ink(x, y) ? 1 : 0;
        EXPECT_GT(plainInk, w * h / 5);
    }
}

// PNG and JPEG hand their rows on as they are decoded; BMP, PNM and
// interlaced PNG are read whole: the same two-colour picture either way,
// and the outlines recognised beside the reading are those of the picture.
TEST(ScanCleaning, EveryWayOfReadingGivesTheSamePictureAndDrawing) {
    const Image page = ShadowedPage(320, 720, 0, false);
    Folder folder;
    struct File {
        const char *name;
        Bytes bytes;
    };
    const File files[] = {
        {"rows.png", writePng(page, PngKind::Grey8)},
        {"interlaced.png", writePng(page, PngKind::Grey8, true)},
        {"whole.bmp", writeBmp(page, BmpKind::Bits24)},
        {"rows.tif", writeTiff(page, TiffKind::LzwRgb)},
    };
    std::string first;
    for (const File &f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = folder / f.name;
        Write(path, f.bytes);
        for (const bool midlines : {false, true}) {
            SCOPED_TRACE(midlines ? "midlines" : "outlines");
            linograph::PictureResult read = linograph::ReadPicture(path, Adaptive(midlines));
            ASSERT_TRUE(read.ok());
            if (first.empty())
                first = Pixels(read.picture);
            EXPECT_EQ(Pixels(read.picture), first);
            const linograph::ConversionResult converted =
                linograph::Convert(read.picture, Adaptive(midlines));
            ASSERT_TRUE(converted.ok());
            // The reading held back a little at each step: the outlines
            // recognised beside it would run ahead onto rows not yet final.
            linograph::Progress slow;
            slow.advanced = [](double, const char *) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            };
            const linograph::ReadConversionResult both =
                linograph::ReadAndConvert(path, Adaptive(midlines), &slow);
            ASSERT_TRUE(both.ok());
            EXPECT_EQ(linograph::DxfText(both.converted.drawing), linograph::DxfText(converted.drawing));
        }
    }
}

// The window makes the picture kept two-colour again: the adaptive
// threshold of a colour picture sees its ink values there as when it was read.
TEST(ScanCleaning, ThePictureKeptForTheWindowThresholdsAsTheFileRead) {
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "blue on cream" : "grey");
        Folder folder;
        const std::string png = folder / "page.png";
        Write(png, writePng(ShadowedPage(200, 160, 0, colour), colour ? PngKind::Rgb8 : PngKind::Grey8));
        linograph::Viewing viewing;
        linograph::OpenedPicture opened = linograph::OpenPicture(png, ConversionOptions(), viewing);
        ASSERT_TRUE(opened.ok());
        linograph::PictureResult again = opened.source.Clean(Adaptive());
        ASSERT_TRUE(again.ok());
        linograph::PictureResult read = linograph::ReadPicture(png, Adaptive());
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(Pixels(again.picture), Pixels(read.picture));
        EXPECT_NE(Pixels(again.picture), Pixels(opened.read.picture));
    }
}

// The rectangle round the drawing's vertices.
struct Box {
    double minX, minY, maxX, maxY;
};
Box BoxOf(const linograph::Drawing &d) { return {d.minX, d.minY, d.maxX, d.maxY}; }
double Apart(const Box &a, const Box &b) {
    return std::max({std::fabs(a.minX - b.minX), std::fabs(a.minY - b.minY), std::fabs(a.maxX - b.maxX),
                     std::fabs(a.maxY - b.maxY)});
}

// How far the longest LINE of a CAD drawing is off the nearest axis, degrees.
double AxisDegreesOfLongestLine(const linograph::Drawing &d) {
    double longest = -1, off = 90;
    for (const linograph::Entity &e : d.entities) {
        if (e.kind != linograph::EntityKind::Line)
            continue;
        const double length = std::hypot(e.x2 - e.x1, e.y2 - e.y1);
        if (length <= longest)
            continue;
        longest = length;
        const double degrees = std::fabs(std::atan2(e.y2 - e.y1, e.x2 - e.x1)) * 180 / 3.14159265358979323846;
        off = std::min({degrees, std::fabs(90 - degrees), std::fabs(180 - degrees)});
    }
    return off;
}

// The drawing of a skewed page, turned back, covers what the drawing of the
// same page lying straight covers; without the turn it is wider and taller
// by the skew.
TEST(ScanCleaning, DeskewTurnsTheDrawingOfASkewedPageBack) {
    const int w = 400, h = 300;
    Folder folder;
    const std::string straight = folder / "straight.png";
    Write(straight, writePng(ShadowedPage(w, h, 0, false), PngKind::Grey8));
    for (const double degrees : {0.7, -1.5, 2.8}) {
        SCOPED_TRACE(degrees);
        const std::string png = folder / "skewed.png";
        Write(png, writePng(ShadowedPage(w, h, degrees, false), PngKind::Grey8));
        // Outlines, midlines, and the entities of a CAD drawing.
        for (const int kind : {0, 1, 2}) {
            SCOPED_TRACE(kind == 0 ? "outlines" : kind == 1 ? "midlines" : "CAD entities");
            ConversionOptions o = Adaptive(kind != 0);
            o.cad = kind == 2;
            o.scale = 1; // one unit a pixel
            const linograph::ReadConversionResult level = linograph::ReadAndConvert(straight, o);
            const linograph::ReadConversionResult plain = linograph::ReadAndConvert(png, o);
            o.deskew = true;
            const linograph::ReadConversionResult turned = linograph::ReadAndConvert(png, o);
            ASSERT_TRUE(level.ok());
            ASSERT_TRUE(plain.ok());
            ASSERT_TRUE(turned.ok());
            EXPECT_NEAR(turned.converted.drawing.skewDegrees, degrees, 0.05);
            EXPECT_EQ(plain.converted.drawing.skewDegrees, 0.0);
            const Box want = BoxOf(level.converted.drawing);
            EXPECT_LE(Apart(BoxOf(turned.converted.drawing), want), 1.5);
            EXPECT_GE(Apart(BoxOf(plain.converted.drawing), want), 2.0);
            if (kind == 2) {
                // The longest line lies along the page's edge again.
                ASSERT_FALSE(turned.converted.drawing.entities.empty());
                EXPECT_LT(AxisDegreesOfLongestLine(turned.converted.drawing), 0.1);
                EXPECT_GT(AxisDegreesOfLongestLine(plain.converted.drawing), 0.5);
            }
            // Turned about the frame's centre: the frame stays the picture's.
            EXPECT_EQ(turned.converted.drawing.frameMinX, plain.converted.drawing.frameMinX);
            EXPECT_EQ(turned.converted.drawing.frameMaxY, plain.converted.drawing.frameMaxY);
        }
    }
}

TEST(ScanCleaning, AStraightPageIsLeftAsItIs) {
    Folder folder;
    const std::string png = folder / "straight.png";
    Write(png, writePng(ShadowedPage(400, 300, 0, false), PngKind::Grey8));
    ConversionOptions o = Adaptive();
    const linograph::ReadConversionResult plain = linograph::ReadAndConvert(png, o);
    o.deskew = true;
    const linograph::ReadConversionResult deskewed = linograph::ReadAndConvert(png, o);
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(deskewed.ok());
    EXPECT_LT(std::fabs(deskewed.converted.drawing.skewDegrees), 0.05);
    EXPECT_EQ(linograph::DxfText(deskewed.converted.drawing), linograph::DxfText(plain.converted.drawing));
}

} // namespace
