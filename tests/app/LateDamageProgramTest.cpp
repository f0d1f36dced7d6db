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
#include "PictureDamage.h"
#include "PictureWriters.h"
#include "engine/Linograph.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/pixbank3/PixBank3.h"

using namespace apptest;
namespace fs = std::filesystem;

namespace {

using namespace testpics;

// Grids of lines and rings over grey noise: every row differs, so the
// compressed data of each format runs evenly to the end of the file.
Image Drawing(int width, int height) {
    Image img = blankImage(width, height);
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
    PngWriteOptions smallChunks;
    smallChunks.idatBytes = 8192;
    struct Case {
        const char* name;
        Bytes bytes;
        bool fails; // false: the decoder reads on over the damage
    };
    const std::vector<Case> cases = {
        {"png-cut.png", cutAt(writePng(img, PngKind::Rgb8), 0.7), true},
        {"png-crc.png", wrongLateIdatCrc(writePng(img, PngKind::Grey8, false, smallChunks)), true},
        {"jpeg-cut.jpg", cutAt(writeJpeg(img, false, 90), 0.7), true},
        {"jpeg-garbage.jpg", spoiltAt(writeJpeg(img, true, 90), 0.7, 24), true},
        {"jpeg-second-soi.jpg", secondStartOfImage(writeJpeg(img, true, 90)), true},
        {"tiff-strip-beyond.tif", lateStripBeyondTheFile(writeTiff(img, TiffKind::DeflateGrey8)), true},
        {"tiff-strip-cut.tif", lateStripCutOff(writeTiff(img, TiffKind::LzwWhiteGrey8)), true},
        {"tiff-rgb-strip-beyond.tif", lateStripBeyondTheFile(writeTiff(img, TiffKind::LzwRgb)), true},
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
        EXPECT_GE(RowsHandedOn(c.bytes).rows, 300);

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
