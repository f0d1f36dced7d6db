// Outlines recognised beside the reading (ReadAndConvert) against the picture
// read whole and converted afterwards (ReadPicture, then Convert): for every
// format the readers know and every set of options, the same picture facts
// and, byte for byte, the same DXF text, from a file, from memory and from a
// descriptor. A picture found damaged after several stripes of its rows were
// handed on fails as its reading fails, with no drawing.
#include "PictureDamage.h"
#include "PictureWriters.h"
#include "engine/Linograph.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using linograph::ConversionOptions;
using linograph::Unit;
using namespace testpics;

// ---------------------------------------------------------------------------
// The drawing: lines, rings and letter strokes over light grey noise, in few
// enough colours for a 4-bit palette. Several of them cross or touch the
// seams of the recognition's stripes (every 100 rows of the two-colour
// picture, whose first row is its light border: picture rows 99, 199, ...).

constexpr uint32_t kInk = 0xFF000000, kDarkGrey = 0xFF303030, kDarkBlue = 0xFF1C2A80, kSpeck = 0xFF767676;
constexpr uint32_t kPaper = 0xFFFFFFFF, kLightGrey = 0xFFE6E6E6, kGrey = 0xFFC8C8C8, kNearPaper = 0xFF8A8A8A,
                   kCream = 0xFFF0E0C0;

double DistanceToSegment(double px, double py, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    const double t = len2 == 0 ? 0 : std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0);
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

void Stroke(Image& img, double x0, double y0, double x1, double y1, double width, uint32_t colour) {
    const int left = std::max(0, static_cast<int>(std::min(x0, x1) - width)),
              right = std::min(img.width - 1, static_cast<int>(std::max(x0, x1) + width));
    const int top = std::max(0, static_cast<int>(std::min(y0, y1) - width)),
              bottom = std::min(img.height - 1, static_cast<int>(std::max(y0, y1) + width));
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (DistanceToSegment(x + 0.5, y + 0.5, x0, y0, x1, y1) <= width / 2) img.set(x, y, colour);
}

void Ring(Image& img, double cx, double cy, double r, double width, uint32_t colour) {
    for (int y = std::max(0, static_cast<int>(cy - r - width)); y <= std::min(img.height - 1, static_cast<int>(cy + r + width)); ++y)
        for (int x = std::max(0, static_cast<int>(cx - r - width)); x <= std::min(img.width - 1, static_cast<int>(cx + r + width)); ++x)
            if (std::fabs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r) <= width / 2) img.set(x, y, colour);
}

// Letter-like strokes of the given height with their top left at (x, y).
void Letters(Image& img, double x, double y, double h, uint32_t colour) {
    const double w = h * 0.6, s = 2;
    // L
    Stroke(img, x, y, x, y + h, s, colour);
    Stroke(img, x, y + h, x + w, y + h, s, colour);
    x += w + 5;
    // I N
    Stroke(img, x, y, x, y + h, s, colour);
    x += 6;
    Stroke(img, x, y + h, x, y, s, colour);
    Stroke(img, x, y, x + w, y + h, s, colour);
    Stroke(img, x + w, y + h, x + w, y, s, colour);
    x += w + 5;
    // O
    Ring(img, x + w / 2, y + h / 2, h / 2, s, colour);
    x += w + 6;
    // A
    Stroke(img, x, y + h, x + w / 2, y, s, colour);
    Stroke(img, x + w / 2, y, x + w, y + h, s, colour);
    Stroke(img, x + w / 4, y + h / 2, x + 3 * w / 4, y + h / 2, s, colour);
}

Image Drawing(int width, int height) {
    Image img = blankImage(width, height, kPaper);
    std::mt19937 rng(27);
    for (uint32_t& c : img.argb) {
        const unsigned r = rng() % 1000;
        c = r < 20 ? kLightGrey : r < 30 ? kGrey : r < 34 ? kNearPaper : r < 37 ? kCream : r < 39 ? kSpeck : kPaper;
    }
    const double w = width, h = height;
    // A frame near the edges, ink on the first and the last row.
    Stroke(img, 3, 3, w - 4, 3, 3, kInk);
    Stroke(img, w - 4, 3, w - 4, h - 4, 3, kInk);
    Stroke(img, w - 4, h - 4, 3, h - 4, 3, kInk);
    Stroke(img, 3, h - 4, 3, 3, 3, kInk);
    Stroke(img, 20, 0.5, 90, 0.5, 1, kInk);
    Stroke(img, 40, h - 0.5, 120, h - 0.5, 1, kDarkGrey);
    // Long lines across every seam.
    Stroke(img, 20, 20, w - 22, h - 26, 2.5, kInk);
    Stroke(img, w - 30, 30, 30, h - 40, 1.5, kDarkGrey);
    Stroke(img, 100, 10, 100, h - 12, 2, kInk);
    Stroke(img, 0.6 * w, 12, 0.6 * w + 3, h - 14, 4, kDarkBlue);
    // Lines along the seams: on them, just above, just below.
    for (int seam = 99; seam < height; seam += 100) {
        Stroke(img, 30, seam + 0.5, 0.45 * w, seam + 0.5, 1, kInk);
        Stroke(img, 0.5 * w, seam - 1.0, 0.8 * w, seam - 1.0, 2, kInk);
        Stroke(img, 0.62 * w, seam + 2.0, 0.9 * w, seam + 2.0, 2, kDarkGrey);
        Ring(img, 0.85 * w, seam + 0.5, 6, 1.5, kInk);
        for (int x = 12; x < width - 12; x += 37) img.set(x, seam + (x / 37) % 3 - 1, kSpeck);
    }
    // Rings large and small, thin and thick.
    Ring(img, 0.5 * w, 0.46 * h, 0.24 * w, 3, kInk);
    Ring(img, 0.75 * w, 0.23 * h, 40, 2, kDarkGrey);
    Ring(img, 0.25 * w, 0.76 * h, 60, 6, kInk);
    Ring(img, 0.25 * w, 0.76 * h, 20, 14, kDarkBlue);
    Ring(img, 0.7 * w, 0.8 * h, 9, 2, kInk);
    // Letters across two seams.
    Letters(img, 0.18 * w, 90, 16, kInk);
    Letters(img, 0.52 * w, 191, 12, kDarkBlue);
    Letters(img, 0.3 * w, 0.9 * h, 20, kDarkGrey);
    return img;
}

// ---------------------------------------------------------------------------
// The formats, each as its writer writes it, and whether its reader hands the
// rows on as it decodes them (which is when the outlines can be recognised
// beside the reading).

struct Format {
    std::string name;
    Bytes bytes;
    bool handsRowsOn;
    bool statesResolution;
};

const Image& Picture() {
    static const Image img = Drawing(372, 436);
    return img;
}

// Black and white, for the formats of two colours that take a palette.
Image TwoColours(Image img) {
    for (uint32_t& c : img.argb) c = greyOf(c) < 128 ? kInk : kPaper;
    return img;
}

const std::vector<Format>& Formats() {
    static const std::vector<Format> formats = [] {
        const Image& img = Picture();
        PngWriteOptions at300;
        at300.dpi = 300;
        PngWriteOptions smallChunks;
        smallChunks.idatBytes = 4096;
        return std::vector<Format>{
            {"PNG grey 8-bit", writePng(img, PngKind::Grey8, false, at300), true, true},
            {"PNG grey 16-bit", writePng(img, PngKind::Grey16), true, false},
            {"PNG grey 8-bit in small chunks", writePng(img, PngKind::Grey8, false, smallChunks), true, false},
            {"PNG palette 4-bit", writePng(img, PngKind::Palette4), true, false},
            {"PNG palette 8-bit", writePng(img, PngKind::Palette8, false, at300), true, true},
            {"PNG RGB", writePng(img, PngKind::Rgb8), true, false},
            {"PNG RGBA", writePng(img, PngKind::Rgba8), true, false},
            {"PNG interlaced", writePng(img, PngKind::Grey8, true, at300), false, true},
            {"PNG grey 2-bit", writePng(img, PngKind::Grey2), true, false},
            {"PNG grey and alpha", writePng(img, PngKind::GreyAlpha8), true, false},
            {"PNG palette 2-bit", writePng(TwoColours(img), PngKind::Palette2), true, false},
            {"PNG 1-bit", writePng(img, PngKind::Grey1), false, false},
            {"PNG palette 1-bit", writePng(TwoColours(img), PngKind::Palette1), false, false},
            {"JPEG grey", writeJpeg(img, true, 90, 300), true, true},
            {"JPEG colour", writeJpeg(img, false, 85), true, false},
            {"JPEG CMYK", writeJpegCmyk(img, 90), true, false},
            {"TIFF strips uncompressed", writeTiff(img, TiffKind::RawGrey8, 300), true, true},
            {"TIFF strips LZW", writeTiff(img, TiffKind::LzwWhiteGrey8), true, false},
            {"TIFF strips deflate", writeTiff(img, TiffKind::DeflateGrey8), true, false},
            {"TIFF palette 4-bit", writeTiff(img, TiffKind::Palette4), true, false},
            {"TIFF palette 8-bit", writeTiff(img, TiffKind::Palette8), true, false},
            {"TIFF grey 16-bit", writeTiff(img, TiffKind::LzwGrey16), true, false},
            {"TIFF RGB strips", writeTiff(img, TiffKind::LzwRgb), true, false},
            {"TIFF RGBA strips", writeTiff(img, TiffKind::Rgba), true, false},
            {"TIFF tiles", writeTiff(img, TiffKind::TiledRgb, 150), true, true},
            {"TIFF G4", writeTiff(img, TiffKind::G4, 300), false, true},
            {"TIFF PackBits 1-bit", writeTiff(img, TiffKind::PackBits1), false, false},
            {"GIF", writeGif(img, 4), false, false},
            {"GIF interlaced", writeGif(img, 8, true), false, false},
            {"BMP 24-bit", writeBmp(img, BmpKind::Bits24), false, true},
            {"BMP 8-bit", writeBmp(img, BmpKind::Bits8), false, true},
            {"BMP 4-bit", writeBmp(img, BmpKind::Bits4), false, true},
            {"BMP RLE8", writeBmp(img, BmpKind::Rle8), false, true},
            {"BMP 1-bit", writeBmp(TwoColours(img), BmpKind::Bits1), false, true},
            {"BMP 32-bit top-down", writeBmp(img, BmpKind::Bits32, true), false, true},
            {"PGM", writePnm(img, 5), false, false},
            {"PGM text", writePnm(img, 2), false, false},
            {"PPM", writePnm(img, 6), false, false},
            {"PBM", writePnm(img, 4), false, false},
        };
    }();
    return formats;
}


// ---------------------------------------------------------------------------
// What a reading and a conversion come to, to be compared.

struct Outcome {
    std::string facts; // the reading's failure or the picture's facts, the conversion's failure
    std::string dxf;
    std::size_t polylines = 0;
};

std::string FactsOf(const linograph::PictureResult& read) {
    std::ostringstream s;
    s << "read failure " << static_cast<int>(read.failure());
    if (!read.ok()) {
        const linograph::Problem& p = read.problem;
        s << " step " << static_cast<int>(p.step) << " error " << p.systemError << " format '" << p.format
          << "' detail '" << p.detail << "' size " << p.width << "x" << p.height;
        return s.str();
    }
    const linograph::Picture& pic = read.picture;
    s << "; picture " << pic.width() << "x" << pic.height() << " border " << pic.border << " dpi " << pic.dpiX << ","
      << pic.dpiY << " threshold " << pic.thresholdPercent << " specks " << pic.specksRemoved << " holes "
      << pic.holesFilled;
    return s.str();
}

void AddConversion(Outcome& out, const linograph::ConversionResult& converted) {
    out.facts += "; conversion failure " + std::to_string(static_cast<int>(converted.failure())) + " step " +
                 std::to_string(static_cast<int>(converted.problem.step));
    out.dxf = linograph::DxfText(converted.drawing);
    out.polylines = converted.drawing.polylines.size();
}

// The picture read whole, then converted.
Outcome Whole(linograph::PictureResult read, const ConversionOptions& options) {
    Outcome out;
    out.facts = FactsOf(read);
    if (read.ok()) AddConversion(out, linograph::Convert(read.picture, options));
    return out;
}

Outcome Along(const linograph::ReadConversionResult& done) {
    Outcome out;
    out.facts = FactsOf(done.read);
    if (done.read.ok()) AddConversion(out, done.converted);
    else if (!done.converted.drawing.polylines.empty() || !done.converted.ok())
        out.facts += "; a drawing or a conversion failure after a failed reading";
    return out;
}

// The first line where two DXF texts part.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ga = static_cast<bool>(std::getline(sa, la)), gb = static_cast<bool>(std::getline(sb, lb));
        if (!ga && !gb) return "none";
        if (!ga || !gb || la != lb)
            return "line " + std::to_string(line) + ": '" + (ga ? la : "<end>") + "' / '" + (gb ? lb : "<end>") + "'";
    }
}

void ExpectSame(const Outcome& whole, const Outcome& along, const std::string& what) {
    EXPECT_EQ(whole.facts, along.facts) << what;
    EXPECT_EQ(whole.polylines, along.polylines) << what;
    EXPECT_TRUE(whole.dxf == along.dxf) << what << ": the DXF texts part at " << FirstDifference(whole.dxf, along.dxf);
}

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/linograph-alongside-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ReadAndConvert from the reading end of a pipe that a second thread fills.
linograph::ReadConversionResult FromPipe(const Bytes& bytes, const ConversionOptions& options) {
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    std::thread writer([&bytes, fd = ends[1]] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    linograph::ReadConversionResult result = linograph::ReadAndConvert(ends[0], options);
    writer.join();
    close(ends[0]);
    return result;
}

// ---------------------------------------------------------------------------
// The options: each set is converted from every format both ways.

struct OptionSet {
    const char* name;
    std::function<void(ConversionOptions&)> set;
    bool everySource; // also from the file's name and from descriptors, not only from memory
};

const std::vector<OptionSet>& OptionSets() {
    static const std::vector<OptionSet> sets = {
        {"Outlines", [](ConversionOptions& o) { o.midlines = false; }, true},
        {"OutlinesAtTolerance0", [](ConversionOptions& o) { o.midlines = false; o.tolerance = 0; }, false},
        {"OutlinesAtTolerance2_5", [](ConversionOptions& o) { o.midlines = false; o.tolerance = 2.5; }, false},
        {"KeptShapes", [](ConversionOptions& o) { o.midlines = false; o.keepShapes = true; o.tolerance = linograph::kKeptShapesTolerance; }, false},
        {"FittedArcs", [](ConversionOptions& o) { o.midlines = false; o.arcFit = true; }, false},
        {"KeptShapesAndFittedArcs", [](ConversionOptions& o) { o.midlines = false; o.keepShapes = true; o.arcFit = true; o.tolerance = 2; }, false},
        {"SampledArcs", [](ConversionOptions& o) { o.midlines = false; o.arcs = true; }, false},
        {"Closed", [](ConversionOptions& o) { o.midlines = false; o.closed = true; }, false},
        {"Threshold30", [](ConversionOptions& o) { o.midlines = false; o.thresholdPercent = 30; }, false},
        {"MillimetresAt300Dpi", [](ConversionOptions& o) { o.midlines = false; o.units = Unit::Millimetre; o.dpi = 300; }, false},
        {"CentimetresAtTheFilesDpi", [](ConversionOptions& o) { o.midlines = false; o.units = Unit::Centimetre; }, true},
        {"OutputScale", [](ConversionOptions& o) { o.midlines = false; o.outputScalePercent = 250; }, false},
        {"MarkedScale", [](ConversionOptions& o) { o.midlines = false; o.scale = 0.5; o.outputScalePercent = 50; }, false},
        {"Midlines", [](ConversionOptions&) {}, false},
        {"OutlinesAutomaticThreshold", [](ConversionOptions& o) { o.midlines = false; o.thresholdAuto = true; }, false},
        {"OutlinesDespeckled", [](ConversionOptions& o) { o.midlines = false; o.despeckle = 8; }, false},
    };
    return sets;
}

class ReadAlongsideTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadAlongsideTest, EveryFormatGivesTheDrawingOfTheWholeReading) {
    const OptionSet& set = OptionSets()[GetParam()];
    ConversionOptions options;
    set.set(options);
    Folder folder;
    for (const Format& format : Formats()) {
        const std::string what = std::string(set.name) + ", " + format.name;
        const Outcome whole = Whole(linograph::ReadPictureFromMemory(format.bytes.data(), format.bytes.size(), options), options);
        // Every format is read, and the drawing is no empty one.
        EXPECT_NE(std::string::npos, whole.facts.find("read failure 0;")) << what << ": " << whole.facts;
        const bool resolutionMissing = options.units != Unit::None && options.dpi == 0 && !format.statesResolution;
        if (resolutionMissing)
            EXPECT_NE(std::string::npos, whole.facts.find("conversion failure " +
                                                          std::to_string(static_cast<int>(linograph::Failure::UnknownResolution))))
                << what;
        else
            EXPECT_GT(whole.polylines, 40u) << what << ": " << whole.facts;

        ExpectSame(whole, Along(linograph::ReadAndConvertFromMemory(format.bytes.data(), format.bytes.size(), options)),
                   what + ", from memory");
        if (!set.everySource) continue;
        const std::string path = folder / "picture";
        WriteBytes(path, format.bytes);
        ExpectSame(whole, Along(linograph::ReadAndConvert(path, options)), what + ", from its name");
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ExpectSame(whole, Along(linograph::ReadAndConvert(fd, options)), what + ", from a descriptor");
        // The descriptor stays open.
        EXPECT_EQ(0, close(fd)) << what;
        ExpectSame(whole, Along(FromPipe(format.bytes, options)), what + ", from a pipe");
    }
}

INSTANTIATE_TEST_SUITE_P(OptionSets, ReadAlongsideTest, ::testing::Range<std::size_t>(0, OptionSets().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(OptionSets()[info.param].name);
                         });

// Which readers hand their rows on, in order, all of them: the pictures
// whose outlines are recognised beside the reading.
TEST(ReadAlongside, ReadersThatHandRowsOn) {
    for (const Format& format : Formats()) {
        bool opened = false;
        const RowCount count = RowsHandedOn(format.bytes, &opened);
        EXPECT_TRUE(opened) << format.name;
        EXPECT_TRUE(count.inOrder) << format.name;
        EXPECT_EQ(format.handsRowsOn ? Picture().height : 0, count.rows) << format.name;
    }
}

// Pictures whose heights put the last rows on either side of a seam of the
// stripes (the two-colour picture is two rows higher than the file's), and
// pictures of a row or a column: each gives the drawing of the whole reading.
TEST(ReadAlongside, HeightsAroundTheSeams) {
    ConversionOptions options;
    options.midlines = false;
    options.tolerance = 1.5;
    const Image& big = Picture();
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {1, 7}, {9, 1}, {40, 2}, {41, 97}, {41, 98}, {41, 99}, {41, 100}, {41, 101},
                 {57, 197}, {57, 198}, {57, 199}, {57, 200}, {300, 298}, {300, 299}, {300, 300}};
    for (const auto& size : sizes) {
        Image img = blankImage(size.width, size.height);
        // A window of the drawing from its middle, which has ink at its edges.
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) img.set(x, y, big.at(x + (big.width - size.width) / 2, y + (big.height - size.height) / 2));
        for (const Bytes& bytes : {writePng(img, PngKind::Grey8), writeTiff(img, TiffKind::DeflateGrey8), writeJpeg(img, false)}) {
            const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                                     std::string(bytes[0] == 0x89 ? "PNG" : bytes[0] == 0xFF ? "JPEG" : "TIFF");
            ASSERT_EQ(size.height, RowsHandedOn(bytes).rows) << what;
            ExpectSame(Whole(linograph::ReadPictureFromMemory(bytes.data(), bytes.size(), options), options),
                       Along(linograph::ReadAndConvertFromMemory(bytes.data(), bytes.size(), options)), what);
        }
    }
}

// ---------------------------------------------------------------------------
// Damage found late.

struct Damage {
    std::string name;
    Bytes bytes;
};

// The files of the formats that hand rows on, damaged past the middle of
// their pixel data and at their very end.
std::vector<Damage> Damages() {
    std::vector<Damage> out;
    for (const Format& f : Formats()) {
        if (!f.handsRowsOn) continue;
        if (f.name.rfind("TIFF", 0) == 0) {
            // Its directory comes last: a cut file has none.
            out.push_back({f.name + " with a late strip beyond the file", lateStripBeyondTheFile(f.bytes)});
            out.push_back({f.name + " with a late strip cut off", lateStripCutOff(f.bytes)});
        } else {
            out.push_back({f.name + " cut at 70 %", cutAt(f.bytes, 0.7)});
            out.push_back({f.name + " cut just before its end", Bytes(f.bytes.begin(), f.bytes.end() - 16)});
        }
        out.push_back({f.name + " spoilt at 70 %", spoiltAt(f.bytes, 0.7, 16)});
        if (f.name.rfind("JPEG", 0) == 0)
            out.push_back({f.name + " with a second start of image late in its scan", secondStartOfImage(f.bytes)});
        if (f.name == "PNG grey 8-bit in small chunks")
            out.push_back({f.name + " with the CRC of a late IDAT chunk wrong", wrongLateIdatCrc(f.bytes)});
    }
    return out;
}

TEST(ReadAlongside, DamageFoundLateFailsAsTheReading) {
    ConversionOptions options;
    options.midlines = false;
    int failedLate = 0, failedAfterAll = 0, damages = 0;
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        ++damages;
        bool opened = false;
        const RowCount handed = RowsHandedOn(damage.bytes, &opened);
        const Outcome whole =
            Whole(linograph::ReadPictureFromMemory(damage.bytes.data(), damage.bytes.size(), options), options);
        const linograph::ReadConversionResult along =
            linograph::ReadAndConvertFromMemory(damage.bytes.data(), damage.bytes.size(), options);
        ExpectSame(whole, Along(along), damage.name);
        if (opened) continue; // read in spite of the damage: the drawings were compared
        EXPECT_FALSE(along.read.ok());
        EXPECT_TRUE(along.converted.drawing.polylines.empty());
        EXPECT_EQ(linograph::Failure::None, along.converted.failure());
        // Two stripes of 100 rows had their rows before the damage was met.
        if (handed.rows >= 200) ++failedLate;
        if (handed.rows == handed.height) ++failedAfterAll;
    }
    // Most of them fail late (a small file held in one chunk fails before
    // its first row), several only after their last row.
    EXPECT_EQ(70, damages);
    EXPECT_GE(failedLate, 55);
    EXPECT_GE(failedAfterAll, 8);
}

} // namespace
