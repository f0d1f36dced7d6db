// What the window says while a scale is marked: what to click, the scale it
// set, and that "Maße in" and a marked scale do not go together.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QtTest/QTest>
#include <set>
#include <sstream>

#include "AppTestSupport.h"
#include "forms/ScaleFUnit.h"

using namespace apptest;

namespace {

class ScaleMarkingWordsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        scaleForm = std::make_unique<TScaleForm>();
    }
    void TearDown() override {
        scaleForm.reset();
        AppTest::TearDown();
    }
    std::unique_ptr<TScaleForm> scaleForm;
};

// The x and y values of every vertex of a DXF file.
std::pair<std::set<double>, std::set<double>> Coordinates(const std::string &dxf) {
    std::set<double> xs, ys;
    std::istringstream in(dxf);
    std::string code, value;
    while (std::getline(in, code) && std::getline(in, value)) {
        code = QString::fromStdString(code).trimmed().toStdString();
        if (code == "10")
            xs.insert(std::stod(value));
        if (code == "20")
            ys.insert(std::stod(value));
    }
    return {xs, ys};
}

// A marking started with "Maße in" ticked or not: ticked, it goes off and the
// user is told why before the first click. Either way the status bar says
// what to click and which scale was set, and the DXF follows the marking.
TEST_F(ScaleMarkingWordsTest, MarkingSaysWhatToClickAndTheScaleItSet) {
    for (const bool unitsTicked : {true, false}) {
        SCOPED_TRACE(unitsTicked ? "\"Maße in\" ticked" : "\"Maße in\" not ticked");
        boxes.clear();
        TMainForm form;
        form.show();
        Art art = Blank(400, 300);
        for (int y = 50; y < 60; ++y)
            for (int x = 100; x < 120; ++x)
                art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
        WritePbm(Work("block.pbm"), art);
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("block.pbm"))));
        form.ZoomEd->setValue(100);
        form.CreateMidLinesCheck->setChecked(false);
        form.DpiEd->setValue(300);
        if (unitsTicked)
            form.UnitsCheck->click();
        ASSERT_EQ(form.UnitsCheck->isChecked(), unitsTicked);

        QTest::mouseClick(form.DrawScaleBtn, Qt::LeftButton);
        if (unitsTicked) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(
                boxes[0].text,
                "\"Maße in\" wurde ausgeschaltet: ein eingezeichneter Maßstab und die Maße aus der Auflösung "
                "des Bildes passen nicht zusammen. Die DXF Ausgabe folgt jetzt dem eingezeichneten Maßstab.");
            EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_FALSE(form.UnitsCheck->isChecked());
        EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(),
                  "Maßstab einzeichnen: bitte den Anfang der bekannten Strecke im Bild anklicken.");

        QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(100, 50));
        EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(), "Bitte das Ende der Strecke anklicken.");
        // Closing the dialog without OK: the marking goes on, and says so.
        QTimer::singleShot(0, [] { ScaleForm->reject(); });
        QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(200, 50));
        EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(), "Bitte das Ende der Strecke anklicken.");
        QTimer::singleShot(0, [] {
            ScaleForm->ScaleEd->setValue(8);
            ScaleForm->OKButton->click();
        });
        QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(100, 150));
        ASSERT_TRUE(form.scalesetted);
        // 8 units over 100 pixels.
        EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(),
                  "Maßstab gesetzt: 1 Pixel = 0.08 DXF Einheiten");

        // The DXF has the marked scale: the block's corners (100, 50) and
        // (120, 60) at 0.08 units a pixel, y upward from the bottom (300).
        ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(Work("marked.dxf"))));
        const auto [xs, ys] = Coordinates(ReadFile(Work("marked.dxf")));
        ASSERT_EQ(xs.size(), 2u);
        ASSERT_EQ(ys.size(), 2u);
        EXPECT_NEAR(*xs.begin(), 8, 1e-9);
        EXPECT_NEAR(*xs.rbegin(), 9.6, 1e-9);
        EXPECT_NEAR(*ys.begin(), 19.2, 1e-9);
        EXPECT_NEAR(*ys.rbegin(), 20, 1e-9);
        EXPECT_EQ(boxes.size(), unitsTicked ? 1u : 0u);
    }
}

// Ticking "Maße in" with a scale marked: the DXF follows the resolution from
// then on, and the status bar says that the marked scale does not count.
TEST_F(ScaleMarkingWordsTest, TickingMaßeInOverAMarkedScaleSaysSo) {
    TMainForm form;
    form.show();
    form.scalesetted = true;
    form.scalezoom = 0.08;
    form.UnitsCheck->click();
    ASSERT_TRUE(form.UnitsCheck->isChecked());
    EXPECT_EQ(
        form.StatusBar1->currentMessage().toStdString(),
        "\"Maße in\": die DXF Ausgabe folgt der Auflösung des Bildes, nicht dem eingezeichneten Maßstab.");
    // Without a marked scale, ticking it says nothing.
    TMainForm plain;
    plain.show();
    plain.UnitsCheck->click();
    ASSERT_TRUE(plain.UnitsCheck->isChecked());
    EXPECT_TRUE(plain.StatusBar1->currentMessage().isEmpty());
}

} // namespace
