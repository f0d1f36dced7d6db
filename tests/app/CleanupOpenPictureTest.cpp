// The threshold, the automatic threshold and the speck removal, changed
// while a picture is open, apply to that picture at once: it becomes the
// picture that opening it with those settings gives, and the lines
// recognised from the old one are dropped.
#include <QCheckBox>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>

#include "AppTestSupport.h"

using namespace apptest;

namespace {

// Faint grey strokes (a cross and a frame) on light grey paper with dark
// dust; in colour the strokes are bluish and the paper yellowish. At 50 %
// the strokes are paper and only the dust is ink.
void WriteSheet(const std::string& path, bool colour) {
    const int w = 120, h = 90;
    std::ofstream out(path, std::ios::binary);
    out << (colour ? "P6\n" : "P5\n") << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int grey = 215;
            if ((y >= 20 && y < 23 && x >= 10 && x < 110) || (x >= 58 && x < 61 && y >= 10 && y < 80)) grey = 150;
            if (x >= 80 && x < 110 && y >= 50 && y < 80 && (x == 80 || x == 109 || y == 50 || y == 79)) grey = 150;
            if (x % 17 / 2 == 1 && y % 13 / 2 == 2 && !(x >= 55 && x < 64) && x < 75) grey = 40; // 2 x 2 specks
            if (colour) {
                const int tint = grey == 150 ? -30 : grey == 215 ? 20 : 0;
                out.put(static_cast<char>(grey + tint)).put(static_cast<char>(grey + tint)).put(static_cast<char>(grey - 2 * tint));
            } else {
                out.put(static_cast<char>(grey));
            }
        }
}

// The two-colour picture, one character a pixel.
std::string Pixels(const dib& d) {
    std::string s = std::to_string(dibwidth(d)) + "x" + std::to_string(dibheight(d)) + ":";
    for (int y = 0; y < dibheight(d); ++y)
        for (int x = 0; x < dibwidth(d); ++x) s += getpixel(d, x, y) == 0 ? '#' : '.';
    return s;
}

struct Settings {
    bool autoThreshold = false;
    int despeckle = 0;
};

void Set(TMainForm& form, const Settings& s) {
    form.AutoThresholdCheck->setChecked(s.autoThreshold);
    form.DespeckleEd->setValue(s.despeckle);
}

class CleanupOpenPictureTest : public AppTest {};

TEST_F(CleanupOpenPictureTest, AChangeMakesThePictureOpeningWithItGives) {
    struct Case {
        const char* name;
        Settings opened, changed;
    };
    const Case cases[] = {
        {"automatic threshold ticked", {false, 0}, {true, 0}},
        {"specks removed", {true, 0}, {true, 10}},
        {"specks back", {true, 10}, {true, 0}},
        {"both", {false, 0}, {true, 10}},
        {"smaller specks", {true, 30}, {true, 3}},
    };
    for (const bool colour : {false, true}) {
        const std::string picture = Work(colour ? "sheet.ppm" : "sheet.pgm");
        WriteSheet(picture, colour);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (colour ? ", colour" : ", grey"));
            TestMainForm expected;
            expected.show();
            Set(expected, c.changed);
            ASSERT_TRUE(expected.OpenPic(QString::fromStdString(picture)));
            const std::string dxfExpected = Work("expected.dxf");
            ASSERT_TRUE(expected.SaveAsDXF(QString::fromStdString(dxfExpected)));

            TestMainForm form;
            form.show();
            Set(form, c.opened);
            ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
            const std::string before = Pixels(form.di);
            form.ErkennenBtn1Click();
            ASSERT_GT(form.plines.count, 0u);
            Set(form, c.changed);
            EXPECT_NE(Pixels(form.di), before);
            EXPECT_EQ(Pixels(form.di), Pixels(expected.di));
            EXPECT_EQ(form.SchwellEd->value(), expected.SchwellEd->value());
            // The old picture's lines are gone: the DXF file is the new picture's.
            EXPECT_EQ(form.plines.count, 0u);
            const std::string dxf = Work("changed.dxf");
            ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(dxf)));
            EXPECT_EQ(ReadFile(dxf), ReadFile(dxfExpected));
        }
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

// What the view shows of the picture, lines hidden.
QImage ViewOf(TestMainForm& form) {
    form.ShowLinesCheck->setChecked(false);
    QApplication::processEvents();
    return form.PaintBox1->grab().toImage();
}

TEST_F(CleanupOpenPictureTest, TheThresholdEnteredMakesTheOpenPictureAnew) {
    // At 50 % only the dust is ink; at 70 % the strokes are too; at 10 % not even the dust.
    const std::string picture = Work("sheet.pgm");
    WriteSheet(picture, false);
    for (const int threshold : {70, 10}) {
        SCOPED_TRACE(threshold);
        TestMainForm expected;
        expected.resize(800, 600);
        expected.show();
        expected.SchwellEd->setValue(threshold);
        ASSERT_TRUE(expected.OpenPic(QString::fromStdString(picture)));
        expected.ZoomEd->setValue(100);
        expected.ErkennenBtn1Click();
        const std::string dxfExpected = Work("expected.dxf");
        ASSERT_TRUE(expected.SaveAsDXF(QString::fromStdString(dxfExpected)));

        TestMainForm form;
        form.resize(800, 600);
        form.show();
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
        form.ZoomEd->setValue(100);
        form.ErkennenBtn1Click();
        ASSERT_GT(form.plines.count, 0u);
        const std::string before = Pixels(form.di);
        const QImage viewBefore = ViewOf(form);
        form.ShowLinesCheck->setChecked(true);
        form.SchwellEd->setValue(threshold);
        EXPECT_NE(Pixels(form.di), before);
        EXPECT_EQ(Pixels(form.di), Pixels(expected.di));
        // The lines of the old picture are gone; recognising again gives the new picture's.
        EXPECT_EQ(form.plines.count, 0u);
        form.ErkennenBtn1Click();
        const std::string dxf = Work("changed.dxf");
        ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(dxf)));
        EXPECT_EQ(ReadFile(dxf), ReadFile(dxfExpected));
        // The view shows the new black and white picture.
        const QImage view = ViewOf(form);
        EXPECT_NE(view, viewBefore);
        EXPECT_EQ(view, ViewOf(expected));
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

TEST_F(CleanupOpenPictureTest, TheThresholdAppliesWhenEnteredNotAtEachDigit) {
    const std::string picture = Work("sheet.pgm");
    WriteSheet(picture, false);
    TestMainForm expected;
    expected.show();
    expected.SchwellEd->setValue(61);
    ASSERT_TRUE(expected.OpenPic(QString::fromStdString(picture)));

    TestMainForm form;
    form.show();
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
    const std::string opened = Pixels(form.di);
    // Typed over the 50: "6" alone would make the whole sheet paper.
    form.SchwellEd->setFocus();
    form.SchwellEd->selectAll();
    QTest::keyClicks(form.SchwellEd, "6");
    EXPECT_EQ(Pixels(form.di), opened);
    QTest::keyClicks(form.SchwellEd, "1");
    EXPECT_EQ(Pixels(form.di), opened);
    QTest::keyClick(form.SchwellEd, Qt::Key_Return);
    EXPECT_EQ(form.SchwellEd->value(), 61);
    EXPECT_EQ(Pixels(form.di), Pixels(expected.di));
}

TEST_F(CleanupOpenPictureTest, WithTheAutomaticThresholdTheSpinBoxChangesNothing) {
    const std::string picture = Work("sheet.pgm");
    WriteSheet(picture, false);
    TestMainForm form;
    form.show();
    form.AutoThresholdCheck->setChecked(true);
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
    const std::string opened = Pixels(form.di);
    const int chosen = form.SchwellEd->value();
    form.SchwellEd->setValue(chosen > 50 ? 10 : 90);
    EXPECT_EQ(Pixels(form.di), opened);
}

TEST_F(CleanupOpenPictureTest, AScannedPictureIsMadeAnewAsAScanMakesIt) {
    // A scan gets no light border; the picture made anew gets none either.
    const std::string picture = Work("sheet.ppm");
    WriteSheet(picture, true);
    auto scan = [&] {
        dib page{};
        OpenDib(&page, picture.c_str(), 0, nullptr);
        return page;
    };
    TestMainForm expected;
    expected.show();
    Set(expected, {true, 10});
    expected.UseScannedDib(scan());
    ASSERT_NE(expected.di.poi, nullptr);

    TestMainForm form;
    form.show();
    form.UseScannedDib(scan());
    const std::string before = Pixels(form.di);
    Set(form, {true, 10});
    EXPECT_NE(Pixels(form.di), before);
    EXPECT_EQ(Pixels(form.di), Pixels(expected.di));
}

TEST_F(CleanupOpenPictureTest, NoChangeToThePictureKeepsItsLines) {
    const std::string picture = Work("sheet.pgm");
    WriteSheet(picture, false);
    TestMainForm form;
    form.show();
    form.AutoThresholdCheck->setChecked(true);
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
    form.ErkennenBtn1Click();
    const std::uint32_t lines = form.plines.count;
    ASSERT_GT(lines, 0u);
    // The picture keeps the threshold chosen for it; areas 0 and 1 remove nothing.
    form.AutoThresholdCheck->setChecked(false);
    form.DespeckleEd->setValue(1);
    EXPECT_EQ(form.plines.count, lines);
    form.DespeckleEd->setValue(5);
    EXPECT_EQ(form.plines.count, 0u);
}

} // namespace
