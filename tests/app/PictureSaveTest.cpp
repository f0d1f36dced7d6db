// "Bild speichern...": the saved file keeps the resolution of the picture
// (or states none where the picture had none), and a failed save says why.
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <cmath>

#include "AppTestSupport.h"
#include "lang/MessageTable.h"
#include "libs/pixbank3/DibOwner.h"

using namespace apptest;

namespace {

using SaveForm = PictureSaveForm;

// ImageMagick's reading of a file.
std::string Identify(const QStringList& args, const std::string& path) {
    QProcess identify;
    identify.start("identify", args + QStringList{QString::fromStdString(path)});
    identify.waitForFinished(30000);
    return identify.readAllStandardOutput().toStdString();
}
// "<x> <y>", the resolution in dots per inch.
std::string IdentifyDpi(const std::string& path) { return Identify({"-units", "PixelsPerInch", "-format", "%x %y"}, path); }
// The units the file states its resolution in: "Undefined" for none.
std::string IdentifyUnits(const std::string& path) { return Identify({"-format", "%U"}, path); }

// The resolution the program's own reader finds, in dots per inch (0: none).
std::pair<double, double> ReadDpi(const std::string& path) {
    DibOwner d;
    OpenDib(d.fill(), path.c_str(), 0, nullptr);
    if (d.get().poi == nullptr) return {-1, -1};
    return {d.get().pmi->bmiHeader.biXPelsPerMeter * 0.0254, d.get().pmi->bmiHeader.biYPelsPerMeter * 0.0254};
}

class PictureSaveTest : public AppTest {
protected:
    // A small drawing at the given resolution (0: none), written by the
    // toolkit in `format`; the PBM form states none.
    std::string Source(const char* format, int dpiX, int dpiY) {
        const std::string path = Work(std::string("source.") + format);
        QImage image(40, 30, QImage::Format_Grayscale8);
        image.fill(255);
        for (int x = 5; x < 35; ++x) image.setPixel(x, 15, qRgb(0, 0, 0));
        if (dpiX > 0) {
            image.setDotsPerMeterX(static_cast<int>(std::lround(dpiX / 0.0254)));
            image.setDotsPerMeterY(static_cast<int>(std::lround(dpiY / 0.0254)));
        }
        EXPECT_TRUE(image.save(QString::fromStdString(path), format));
        return path;
    }
};

TEST_F(PictureSaveTest, SavedPictureKeepsItsResolution) {
    if (QProcess::execute("identify", {"-version"}) != 0) GTEST_SKIP() << "identify (imagemagick) is not installed";
    struct Origin {
        const char* format;
        int dpiX, dpiY;
    };
    const Origin origins[] = {{"png", 300, 300}, {"jpg", 300, 300}, {"bmp", 300, 300}, {"png", 600, 200}};
    struct Target {
        const char* name;
        int filter;
    };
    const Target targets[] = {{"out.bmp", 1}, {"out.jpg", 2}, {"out.png", 3}};
    for (const Origin& source : origins) {
        SaveForm form;
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(Source(source.format, source.dpiX, source.dpiY))));
        for (const Target& target : targets) {
            SCOPED_TRACE(std::string(source.format) + " at " + std::to_string(source.dpiX) + " x " +
                         std::to_string(source.dpiY) + " dpi saved as " + target.name);
            form.saveName = QString::fromStdString(Work(target.name));
            form.saveFilter = target.filter;
            form.SavePicBtn->click();
            EXPECT_TRUE(boxes.empty());
            const auto [x, y] = ReadDpi(Work(target.name));
            EXPECT_NEAR(x, source.dpiX, 0.01);
            EXPECT_NEAR(y, source.dpiY, 0.01);
            EXPECT_EQ(IdentifyDpi(Work(target.name)), std::to_string(source.dpiX) + " " + std::to_string(source.dpiY));
            EXPECT_EQ(IdentifyUnits(Work(target.name)), target.filter == 2 ? "PixelsPerInch" : "PixelsPerCentimeter");
        }
    }
}

TEST_F(PictureSaveTest, PictureWithoutResolutionIsSavedWithoutOne) {
    if (QProcess::execute("identify", {"-version"}) != 0) GTEST_SKIP() << "identify (imagemagick) is not installed";
    struct Target {
        const char* name;
        int filter;
    };
    const Target targets[] = {{"out.bmp", 1}, {"out.jpg", 2}, {"out.png", 3}};
    for (const char* format : {"pbm", "pgm"}) {
        SaveForm form;
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(Source(format, 0, 0))));
        for (const Target& target : targets) {
            SCOPED_TRACE(std::string(format) + " saved as " + target.name);
            form.saveName = QString::fromStdString(Work(target.name));
            form.saveFilter = target.filter;
            form.SavePicBtn->click();
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(ReadDpi(Work(target.name)), std::make_pair(0.0, 0.0));
            const std::string bytes = ReadFile(Work(target.name));
            switch (target.filter) {
            case 1: // 0 pixels per metre: not stated
                ASSERT_GE(bytes.size(), 46u);
                EXPECT_EQ(bytes.substr(38, 8), std::string(8, '\0'));
                break;
            case 2: // JFIF without unit, aspect 1:1
                EXPECT_EQ(bytes.substr(13, 5), std::string("\0\0\1\0\1", 5));
                EXPECT_EQ(IdentifyUnits(Work(target.name)), "Undefined");
                break;
            case 3: // no pHYs chunk
                EXPECT_EQ(bytes.find("pHYs"), std::string::npos);
                EXPECT_EQ(IdentifyUnits(Work(target.name)), "Undefined");
                break;
            }
        }
    }
}

// The round trip the resolution is for: a 300 dpi scan saved by the window
// and converted in millimetres comes out at its real size.
TEST_F(PictureSaveTest, SavedScanConvertsAtItsRealSize) {
    SaveForm form;
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Source("png", 300, 300))));
    form.saveName = QString::fromStdString(Work("saved.png"));
    form.saveFilter = 3;
    form.SavePicBtn->click();
    ASSERT_TRUE(boxes.empty());
    const RunResult run = RunProgram({"--units", "mm", "--outline", QString::fromStdString(Work("saved.png")),
                                      QString::fromStdString(Work("saved.dxf"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string dxf = ReadFile(Work("saved.dxf"));
    // Every x coordinate (group 10) lies within the picture's width in
    // millimetres: 42 pixels (with the border) at 300 dpi.
    double largest = 0;
    for (std::size_t at = dxf.find("\n10\r\n"); at != std::string::npos; at = dxf.find("\n10\r\n", at + 1))
        largest = std::max(largest, std::stod(dxf.substr(at + 5)));
    EXPECT_GT(largest, 25 * 25.4 / 300);
    EXPECT_LE(largest, 42 * 25.4 / 300);
}

TEST_F(PictureSaveTest, FailedSaveSaysWhy) {
    SaveForm form;
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Source("png", 300, 300))));
    std::filesystem::create_directories(Work("folder.png"));
    std::ofstream(Work("old.png")) << "old";
    struct Row {
        std::string name;
        int filter;
        const char* reason;
    };
    const Row rows[] = {
        {Work("missing/plan.png"), 3, "(Datei oder Ordner nicht gefunden)"},
        {Work("folder.png"), 3, "(ist ein Ordner)"},
        {Work("old.png/plan.bmp"), 1, "(ein Teil des Pfades ist kein Ordner)"},
        {"/dev/full", 2, "(kein Platz mehr auf dem Datenträger)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.clear();
        form.saveName = QString::fromStdString(row.name);
        form.saveFilter = row.filter;
        form.SavePicBtn->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Konnte diese Datei nicht erstellen: " + row.name + " " + row.reason);
        EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
    }
    EXPECT_EQ(ReadFile(Work("old.png")), "old");

    // In English (the prepared store beside the program), the reason is English too.
    form.language = 1;
    boxes.clear();
    form.saveName = QString::fromStdString(Work("missing/plan.png"));
    form.saveFilter = 3;
    form.SavePicBtn->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Could not create this file: " + Work("missing/plan.png") + " (no such file or folder)");
}

} // namespace
