// A picture opened to be looked at (engine/OpenPicture.h) is the picture
// ReadPicture gives with the same options, kept so that it can be made
// two-colour again: every cleaning made of the kept picture is the picture
// reading the file with those settings gives, and a scanned picture is the
// one read, without the light border.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PictureWriters.h"
#include "engine/OpenPicture.h"
#include "engine/PictureBitmap.h"

namespace {

namespace fs = std::filesystem;
using linograph::ConversionOptions;
using linograph::Failure;
using linograph::OpenedPicture;
using linograph::Picture;
using linograph::PictureResult;
using linograph::Viewing;
using namespace testpics;

// A fresh folder under /tmp, removed with all it holds when the object goes; if mkdtemp fails the
// path stays empty and each name becomes "/name".
class Folder {
public:
    Folder() {
        // mkdtemp rewrites the six X's in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/linograph-openpicture-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The bytes go out as they are; the binary flag asks for no newline translation.
void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Faint strokes (a cross and a frame) on light paper with dark 2 x 2 dust:
// at 50 % only the dust is ink, the automatic threshold finds the strokes.
Image Sheet(bool colour) {
    // A 90 x 70 sheet of paper at grey 215.
    Image img = blankImage(90, 70);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            int grey = 215;
            // Strokes at grey 150: rows 20 to 22 from x 8 to 81, and columns 44 to 46 from y 8 to
            // 61.
            if ((y >= 20 && y < 23 && x >= 8 && x < 82) || (x >= 44 && x < 47 && y >= 8 && y < 62)) grey = 150;
            // The frame is the outline of the 22 x 22 square from (60, 40) to (81, 61).
            if (x >= 60 && x < 82 && y >= 40 && y < 62 && (x == 60 || x == 81 || y == 40 || y == 61)) grey = 150;
            // x % 17 / 2 == 1 picks x % 17 of 2 or 3, and y % 13 / 2 == 2 picks y % 13 of 4 or 5,
            // so dust is 2 x 2 squares at grey 40, as at (19, 17), left of x 40 only.
            if (x % 17 / 2 == 1 && y % 13 / 2 == 2 && x < 40) grey = 40;
            // In colour, strokes get -30 and paper +20 while dust stays grey; blue takes twice the
            // tint the other way, so a stroke is (120, 120, 210) and paper (235, 235, 175).
            const int tint = colour ? (grey == 150 ? -30 : grey == 215 ? 20 : 0) : 0;
            const auto c = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            // c clamps each channel to 0..255 before it is packed as opaque alpha, red, green,
            // blue from the high byte down.
            img.set(x, y, 0xFF000000u | c(grey + tint) << 16 | c(grey + tint) << 8 | c(grey - 2 * tint));
        }
    return img;
}

// The picture, one character a pixel, with the facts a conversion uses.
std::string Described(const Picture& p) {
    // Two pictures are compared through this string, so a mismatch in size, border, threshold,
    // resolution or cleaning counts shows up in the first line, ahead of the pixels.
    std::string s = std::to_string(p.width()) + "x" + std::to_string(p.height()) + " border " +
                    std::to_string(p.border) + " at " + std::to_string(p.thresholdPercent) + "% dpi " +
                    std::to_string(p.dpiX) + "/" + std::to_string(p.dpiY) + " specks " +
                    std::to_string(p.specksRemoved) + "/" + std::to_string(p.holesFilled) + ":";
    for (int y = 0; y < p.height(); ++y) {
        s += '\n';
        for (int x = 0; x < p.width(); ++x) s += p.Ink(x, y) ? '#' : '.';
    }
    return s;
}

struct Settings {
    const char* name;
    int percent;
    bool automatic;
    int despeckle;
    bool midlines;
};
// Fixed and automatic thresholds, with and without despeckling, in both centre-line and outline
// modes.
const Settings kSettings[] = {
    {"50 %", 50, false, 0, true},
    {"35 % outlines", 35, false, 0, false},
    {"automatic", 50, true, 0, true},
    {"automatic outlines, despeckle 10", 50, true, 10, false},
    {"70 %, despeckle 5", 70, false, 5, true},
};

// Every option not in the settings keeps its default.
ConversionOptions OptionsOf(const Settings& s) {
    ConversionOptions o;
    o.thresholdPercent = s.percent;
    o.thresholdAuto = s.automatic;
    o.despeckle = s.despeckle;
    o.midlines = s.midlines;
    return o;
}

struct File {
    const char* name;
    Bytes bytes;
};

// One sheet in several formats and kinds, grey and colour, interlaced and not, lossy and palette
// ones, plus a small two-colour PBM whose ink is given as art.
std::vector<File> Files() {
    Image ink = asciiImage({"..........", ".####.....", ".#..#..##.", ".####..##.", ".........."});
    return {
        {"grey.png", writePng(Sheet(false), PngKind::Grey8, false, {0, 0, 300})},
        {"colour.png", writePng(Sheet(true), PngKind::Rgb8, false, {0, 0, 150})},
        {"interlaced.png", writePng(Sheet(false), PngKind::Grey8, true)},
        {"colour.ppm", writePnm(Sheet(true), 6)},
        {"grey.jpg", writeJpeg(Sheet(false), true, 95, 200)},
        {"palette.gif", writeGif(Sheet(false), 8)},
        {"two.pbm", writePnm(ink, 4)},
    };
}

// Whether or not the source is kept, opening must give the picture ReadPicture gives with the same
// options, and the kept source is empty exactly when keeping was not asked for.
TEST(OpenPictureTest, ThePictureShownIsThePictureRead) {
    Folder folder;
    for (const File& f : Files()) {
        const std::string path = folder / f.name;
        Write(path, f.bytes);
        for (const Settings& s : kSettings) {
            SCOPED_TRACE(std::string(f.name) + ", " + s.name);
            const ConversionOptions o = OptionsOf(s);
            const PictureResult read = linograph::ReadPicture(path, o);
            ASSERT_TRUE(read.ok());
            for (const bool keep : {true, false}) {
                Viewing viewing;
                viewing.keepSource = keep;
                const OpenedPicture opened = linograph::OpenPicture(path, o, viewing);
                ASSERT_TRUE(opened.ok()) << keep;
                EXPECT_EQ(Described(opened.read.picture), Described(read.picture)) << keep;
                EXPECT_EQ(opened.source.empty(), !keep);
            }
            // The same file opened from a descriptor with default viewing must give the same
            // picture again.
            const int fd = open(path.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            const OpenedPicture fromDescriptor = linograph::OpenPicture(fd, o, Viewing{});
            close(fd);
            ASSERT_TRUE(fromDescriptor.ok());
            EXPECT_EQ(Described(fromDescriptor.read.picture), Described(read.picture));
        }
    }
}

// The file is opened once at the first setting; cleaning the kept source with each other setting
// must match a fresh read with that setting, so the threshold and despeckling used when opening
// leave the source unchanged.
TEST(OpenPictureTest, EveryCleaningOfTheKeptPictureIsTheOneReadingGives) {
    Folder folder;
    for (const File& f : Files()) {
        const std::string path = folder / f.name;
        Write(path, f.bytes);
        const OpenedPicture opened = linograph::OpenPicture(path, OptionsOf(kSettings[0]), Viewing{});
        ASSERT_TRUE(opened.ok()) << f.name;
        for (const Settings& s : kSettings) {
            SCOPED_TRACE(std::string(f.name) + ", " + s.name);
            const PictureResult read = linograph::ReadPicture(path, OptionsOf(s));
            const PictureResult again = opened.source.Clean(OptionsOf(s));
            ASSERT_TRUE(read.ok());
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(Described(again.picture), Described(read.picture));
        }
        const PictureResult automatic = linograph::ReadPicture(path, OptionsOf(kSettings[2]));
        // The kept source must find the same automatic threshold that reading with kSettings[2]
        // chooses.
        EXPECT_EQ(opened.source.AutoThresholdPercent(), automatic.picture.thresholdPercent) << f.name;
    }
}

TEST(OpenPictureTest, AScannedPictureIsTheOneReadWithoutTheBorder) {
    for (const bool colour : {false, true}) {
        const Image sheet = Sheet(colour);
        const Bytes ppm = writePnm(sheet, 6);
        for (const Settings& s : kSettings) {
            SCOPED_TRACE(std::string(colour ? "colour, " : "grey, ") + s.name);
            const ConversionOptions o = OptionsOf(s);
            // The same sheet read as a P6 PPM from memory gains a one-pixel border, which the
            // scanned picture must lack.
            const PictureResult read = linograph::ReadPictureFromMemory(ppm.data(), ppm.size(), o);
            ASSERT_TRUE(read.ok());
            ASSERT_EQ(read.picture.border, 1);
            // The scanner's picture: 24-bit, 600 dpi.
            dib scanned{};
            newdib(&scanned, sheet.width, sheet.height, 24, nullptr, 0);
            ASSERT_NE(scanned.poi, nullptr);
            // 23622 pixels per metre is 600 / 0.0254 rounded, hence the small allowance on dpiX
            // below.
            scanned.pmi->bmiHeader.biXPelsPerMeter = scanned.pmi->bmiHeader.biYPelsPerMeter = 23622;
            for (int y = 0; y < sheet.height; ++y)
                for (int x = 0; x < sheet.width; ++x) {
                    // Each 24-bit pixel holds blue, green, red in that order, taken from the low
                    // byte of the packed value upwards.
                    uint8_t* px = dibrow(&scanned, y) + 3 * x;
                    px[0] = sheet.at(x, y) & 0xFF;
                    px[1] = sheet.at(x, y) >> 8 & 0xFF;
                    px[2] = sheet.at(x, y) >> 16 & 0xFF;
                }
            const OpenedPicture opened = linograph::OpenScannedPicture(scanned, o, true);
            ASSERT_TRUE(opened.ok());
            const Picture& p = opened.read.picture;
            ASSERT_EQ(p.width(), sheet.width);
            ASSERT_EQ(p.height(), sheet.height);
            EXPECT_EQ(p.border, 0);
            EXPECT_EQ(p.thresholdPercent, read.picture.thresholdPercent);
            EXPECT_NEAR(p.dpiX, 600, 0.01);
            EXPECT_EQ(p.specksRemoved, read.picture.specksRemoved);
            EXPECT_EQ(p.holesFilled, read.picture.holesFilled);
            std::string inner, scannedInk;
            for (int y = 0; y < sheet.height; ++y)
                for (int x = 0; x < sheet.width; ++x) {
                    // The read picture's pixel (x + 1, y + 1) is the scanned picture's (x, y), its
                    // border being one pixel wide.
                    inner += read.picture.Ink(x + 1, y + 1) ? '#' : '.';
                    scannedInk += p.Ink(x, y) ? '#' : '.';
                }
            EXPECT_EQ(scannedInk, inner);
            // Made again from what was kept: the same picture, still without a border.
            const PictureResult again = opened.source.Clean(o);
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(Described(again.picture), Described(p));
        }
    }
}

// Progress comes once a row, 70 times for the 70-row sheet, strictly rising and ending at 1.0, all
// before the cleaning, which is announced once.
TEST(OpenPictureTest, ReadingTellsHowFarItIsAndWhenTheCleaningBegins) {
    Folder folder;
    const std::string path = folder / "grey.png";
    Write(path, writePng(Sheet(false), PngKind::Grey8));
    std::vector<double> fractions;
    int cleanings = 0;
    Viewing viewing;
    viewing.rowsRead = [&](double f) {
        fractions.push_back(f);
        // No progress may be reported once cleaning has begun.
        EXPECT_EQ(cleanings, 0);
    };
    viewing.cleaning = [&] { ++cleanings; };
    ASSERT_TRUE(linograph::OpenPicture(path, ConversionOptions{}, viewing).ok());
    EXPECT_EQ(cleanings, 1);
    ASSERT_EQ(fractions.size(), 70u);
    for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_LT(fractions[i - 1], fractions[i]);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST(OpenPictureTest, FailuresAreTheReadingsOwn) {
    Folder folder;
    const std::string big = folder / "big.pgm";
    {
        std::ofstream out(big, std::ios::binary);
        // Only a header promising 3000 x 2000, 6 megapixels against the limit of 5 set below, with
        // no pixel data after it.
        out << "P5\n3000 2000\n255\n";
    }
    const std::string damaged = folder / "damaged.png";
    Bytes png = writePng(Sheet(false), PngKind::Grey8);
    // Half a PNG, cut off inside its data.
    png.resize(png.size() / 2);
    Write(damaged, png);
    ConversionOptions o;
    o.maxMegapixels = 5;
    struct Case {
        std::string path;
        Failure failure;
    };
    const Case cases[] = {
        {folder / "missing.png", Failure::NoFile},
        {big, Failure::TooManyPixels},
        {damaged, Failure::Damaged},
    };
    // Each failure, with or without keeping, must be the one ReadPicture gives, leave no kept
    // source and never reach the cleaning.
    for (const Case& c : cases)
        for (const bool keep : {true, false}) {
            Viewing viewing;
            viewing.keepSource = keep;
            int cleanings = 0;
            viewing.cleaning = [&] { ++cleanings; };
            const OpenedPicture opened = linograph::OpenPicture(c.path, o, viewing);
            EXPECT_EQ(opened.failure(), c.failure) << c.path << " " << keep;
            EXPECT_EQ(opened.failure(), linograph::ReadPicture(c.path, o).failure()) << c.path;
            EXPECT_TRUE(opened.source.empty());
            EXPECT_EQ(cleanings, 0);
        }
    // An empty dib and a default PictureSource are both refused as invalid pictures.
    EXPECT_EQ(linograph::OpenScannedPicture(dib{}, o, true).failure(), Failure::InvalidPicture);
    EXPECT_EQ(linograph::PictureSource().Clean(o).failure(), Failure::InvalidPicture);
}

} // namespace
