// The window's check box for fitted arcs: where it sits, that it is kept
// between runs, and that a save with it gives the file of --arc-fit.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

#include <cmath>
#include <functional>

#include "AppTestSupport.h"
#include "tests/dxf/ArcShapes.h"

using namespace apptest;

namespace {

class FittedArcWindowTest : public AppTest {};

// The inner block destroys the first form before the second is built, so the second form shows
// what the first one left behind after the box was checked and the form closed.
TEST_F(FittedArcWindowTest, CheckBoxSitsBelowTheArcRecognitionAndIsKept) {
    {
        TMainForm form;
        form.show();
        ASSERT_NE(form.FittedArcsCheck, nullptr);
        EXPECT_EQ(form.FittedArcsCheck->objectName(), "FittedArcsCheck");
        EXPECT_EQ(form.FittedArcsCheck->text(), QString("Kreisbögen und Kreise einpassen"));
        EXPECT_FALSE(form.FittedArcsCheck->isChecked());
        auto* grid = qobject_cast<QGridLayout*>(form.GroupBox1->layout());
        ASSERT_NE(grid, nullptr);
        // Both rows start at -1, so a check box missing from the grid can never pass the row
        // comparison, even if neither is found (-1 is not 0).
        int row = -1, col, rs, cs;
        grid->getItemPosition(grid->indexOf(form.FittedArcsCheck), &row, &col, &rs, &cs);
        int arcRow = -1;
        grid->getItemPosition(grid->indexOf(form.KreisBogenCheck), &arcRow, &col, &rs, &cs);
        // The fitted arc box must sit in the row directly below KreisBogenCheck.
        EXPECT_EQ(row, arcRow + 1);
        form.FittedArcsCheck->setChecked(true);
        form.close();
    }
    TMainForm form;
    EXPECT_TRUE(form.FittedArcsCheck->isChecked());
    // Only the fitted arc setting carries over; the arc recognition box stays unchecked.
    EXPECT_FALSE(form.KreisBogenCheck->isChecked());
}

// A whole ring, a ring cut to a 3.5 radian sweep from 0.2, and a straight stroke give both circles
// and arcs to fit.
TEST_F(FittedArcWindowTest, SaveWithTheCheckBoxWritesTheFileOfTheBatchOption) {
    arcshapes::InkPicture pic(240, 160);
    pic.Ring(80, 80, 50, 5);
    pic.Ring(190, 60, 25, 3, 0.2, 3.5);
    pic.Stroke(150, 130, 230, 120, 3);
    const Art art = ArtOf(240, 160, [&](int x, int y) { return pic.Ink(x, y); });
    const std::string picture = Work("rings.pbm");
    WritePbm(picture, art);

    TestMainForm form;
    form.FormShow();
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
    form.FittedArcsCheck->setChecked(true);
    form.dxfName = QString::fromStdString(Work("window.dxf"));
    form.SaveDXFBtn1->click();
    // No message box may be recorded during the save.
    EXPECT_TRUE(boxes.empty());

    // The batch conversion of the same picture with --outline --arc-fit must give a file byte for
    // byte equal to the window's save.
    const RunResult r = RunProgram({"--outline", "--arc-fit", QString::fromStdString(picture),
                                    QString::fromStdString(Work("batch.dxf"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string window = ReadFile(Work("window.dxf"));
    EXPECT_EQ(window, ReadFile(Work("batch.dxf")));
    // Group code 42 carries a bulge, so its presence proves at least one arc vertex was written;
    // the search assumes CRLF line ends.
    EXPECT_NE(window.find("\r\n42\r\n"), std::string::npos) << "no arc written";
    EXPECT_EQ(form.windowTitle(), form.maincap);
}

TEST_F(FittedArcWindowTest, LinesRecognisedBeforeTheCheckBoxChangedAreRecognisedAgainForTheSave) {
    // Outlines: thin rings, whose outlines for fitted arcs join at the pixel
    // corners where the ink touches only diagonally. Midlines: a ring with
    // bumps on its edges, whose midline for fitted arcs loses the spurs.
    // Either way the two files differ.
    struct Mode {
        const char *name;
        std::function<void(arcshapes::InkPicture &)> draw;
    };
    const std::vector<Mode> modes = {
        {"--outline",
         [](arcshapes::InkPicture &pic) {
             pic.Ring(50, 50, 30.3, 1.1);
             pic.Ring(140, 50, 22.6, 1.0);
         }},
        {"--midline",
         [](arcshapes::InkPicture &pic) {
             pic.Ring(60, 50, 35, 6);
             for (int k = 0; k < 6; ++k) {
                 // Dots alternate between radius 38.6 and 31.4, just outside the ring's edges at
                 // 38 and 32, at angles 0.4 rad apart plus steps of 1.05, making bumps on both
                 // edges.
                 const double a = 0.4 + 1.05 * k, r = k % 2 == 0 ? 38.6 : 31.4;
                 pic.Stroke(60 + r * std::cos(a), 50 + r * std::sin(a), 60.5 + r * std::cos(a), 50 + r * std::sin(a), 2);
             }
         }},
    };
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        arcshapes::InkPicture pic(200, 100);
        mode.draw(pic);
        const Art art = ArtOf(200, 100, [&](int x, int y) { return pic.Ink(x, y); });
        const std::string picture = Work("lines.pbm");
        WritePbm(picture, art);
        for (const char *file : {"plain", "fitted"}) {
            const RunResult r =
                RunProgram({mode.name, QString(file) == "fitted" ? "--arc-fit" : mode.name,
                            QString::fromStdString(picture), QString::fromStdString(Work(file) + ".dxf")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        // The two files must differ, or the window saves below could not tell which recognition
        // they used.
        ASSERT_NE(ReadFile(Work("plain") + ".dxf"), ReadFile(Work("fitted") + ".dxf"));

        TestMainForm form;
        form.FormShow();
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(picture)));
        // The box is cleared before recognising, so the lines held afterwards are the plain ones.
        form.FittedArcsCheck->setChecked(false);
        // The mode's own buttons: recognise, and recognise and save.
        const bool midline = std::string(mode.name) == "--midline";
        QPushButton *save = midline ? form.BitBtnXP3 : form.SaveDXFBtn1;
        (midline ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        // Checking the box only after recognition means the save must recognise again to match the
        // fitted batch file.
        form.FittedArcsCheck->setChecked(true);
        form.dxfName = QString::fromStdString(Work("window-fitted.dxf"));
        save->click();
        EXPECT_EQ(ReadFile(Work("window-fitted.dxf")), ReadFile(Work("fitted") + ".dxf"));
        // And back: without fitted arcs the file is the plain one again.
        form.FittedArcsCheck->setChecked(false);
        form.dxfName = QString::fromStdString(Work("window-plain.dxf"));
        save->click();
        EXPECT_EQ(ReadFile(Work("window-plain.dxf")), ReadFile(Work("plain") + ".dxf"));
        EXPECT_TRUE(boxes.empty());
    }
}

} // namespace
