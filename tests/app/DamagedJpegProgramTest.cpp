// A JPEG whose scan data stop early at a marker, or hold corrupt bytes,
// through the real program. libjpeg reads on over both with a
// warning and fills the rows it lost with grey, which at --threshold 60 is
// ink: the bottom of the drawing became one black block, and the program
// said nothing. It must refuse the file as damaged, in both modes, with the
// reason in the interface language, and leave an old DXF alone.
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "AppTestSupport.h"
#include "PictureDamage.h"
#include "PictureWriters.h"

using namespace apptest;

namespace {

using namespace testpics;

Image Drawing(int width, int height) {
    Image img = blankImage(width, height);
    std::mt19937 rng(17);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool line = x % 31 < 2 || y % 29 < 2;
            const uint32_t v = line ? 20 + rng() % 30 : 200 + rng() % 50;
            img.set(x, y, 0xFF000000u | (v << 16) | (v << 8) | v);
        }
    return img;
}

class DamagedJpegProgramTest : public AppTest {
protected:
    void WriteOptions(std::int32_t language) {
        std::filesystem::create_directories(DataFolder());
        const char bytes[4] = {static_cast<char>(language), 0, 0, 0};
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes, 4);
    }
};

TEST_F(DamagedJpegProgramTest, LostOrCorruptScanDataIsRefused) {
    const Image img = Drawing(320, 400);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* german;
        const char* english;
    };
    const Case cases[] = {
        {"marker.jpg", scanEndsAtMarker(writeJpeg(img, true, 90), 0.6),
         "(beschädigtes JPEG: die Datei endet vorzeitig)", "(damaged JPEG: the file ends too early)"},
        {"marker-colour.jpg", scanEndsAtMarker(writeJpeg(img, false, 90), 0.5),
         "(beschädigtes JPEG: die Datei endet vorzeitig)", "(damaged JPEG: the file ends too early)"},
        // libjpeg: "Corrupt JPEG data: 148 extraneous bytes before marker 0xd9".
        {"corrupt.jpg", spoiltAt(writeJpeg(img, true, 90), 0.5, 24), "(beschädigtes JPEG: fehlerhafte Bilddaten)",
         "(damaged JPEG: faulty picture data)"},
        {"corrupt-colour.jpg", spoiltAt(writeJpeg(img, false, 90), 0.8, 24),
         "(beschädigtes JPEG: fehlerhafte Bilddaten)", "(damaged JPEG: faulty picture data)"},
    };
    const std::string oldText = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
    const std::string dxf = Work("old.dxf");
    for (const Case& c : cases) {
        const std::string picture = Work(c.name);
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        for (const char* mode : {"--outline", "--midline"}) {
            for (const int language : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + " " + mode + (language ? " English" : " German"));
                WriteOptions(language);
                { std::ofstream(dxf, std::ios::binary) << oldText; }
                const RunResult run = RunProgram(
                    {mode, "--threshold", "60", QString::fromStdString(picture), QString::fromStdString(dxf)});
                EXPECT_EQ(1, run.exitCode);
                EXPECT_EQ(language ? "linograph: Could not open this file: " + picture + "! " + c.english + "\n"
                                   : "linograph: Konnte diese Datei nicht öffnen: " + picture + "! " + c.german + "\n",
                          run.err);
                EXPECT_EQ(oldText, ReadFile(dxf));
            }
        }
    }
    // The same picture undamaged converts.
    const Bytes whole = writeJpeg(img, true, 90);
    std::ofstream(Work("whole.jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
    const RunResult run =
        RunProgram({"--outline", "--threshold", "60", QString::fromStdString(Work("whole.jpg")), QString::fromStdString(dxf)});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, ReadFile(dxf).find("POLYLINE"));
}

} // namespace
