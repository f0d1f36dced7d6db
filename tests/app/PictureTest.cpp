// Opening pictures and showing them.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

#include "AppTestSupport.h"
#include "forms/PictureCommands.h"

using namespace apptest;

namespace {

// Adds nothing to AppTest; the tests that open pictures use it for the form setup and the captured
// message boxes, while the pure-function tests below are plain TEST cases.
class PictureTest : public AppTest {};

TEST(ZoomForWidth, RoundsHalfToEvenAndClamps) {
    struct Row {
        int viewport, width, zoom;
    };
    // The expected zoom is the viewport width over the picture width in percent, rounded half to
    // even and held between 10 and 1000: 3 / 8 is 37.5 % and gives 38, 1 / 8 is 12.5 % and gives
    // 12, and a zero-wide viewport gives 10.
    const Row rows[] = {
        {604, 302, 200}, {302, 302, 100}, {100, 200, 50},
        {1, 400, 10},                      // 0.25 % held at 10
        {5000, 4, 1000},                   // 125000 % held at 1000
        {1, 8, 12},                        // 12.5 -> 12 (half to even)
        {3, 8, 38},                        // 37.5 -> 38
        {201, 1000, 20},                   // 20.1
        {0, 300, 10},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ZoomForWidth(row.viewport, row.width), row.zoom) << row.viewport << " / " << row.width;
}

TEST(DialogFilters, BarSeparatedPairsBecomeQtFilters) {
    struct Row {
        const char* filter;
        QStringList expected;
    };
    // Each "name|patterns" pair becomes "name (patterns)" with semicolons turned into spaces, and
    // a name that already ends in its pattern is kept as it is. An empty string, or a name with no
    // bar, gives no filter.
    const Row rows[] = {
        {"Alle Bilder|*.png;*.jpg", {"Alle Bilder (*.png *.jpg)"}},
        {"PNG-Bilder (*.png)|*.png|BMP|*.bmp;*.dib", {"PNG-Bilder (*.png)", "BMP (*.bmp *.dib)"}},
        {"Alle Dateien|*.*", {"Alle Dateien (*.*)"}},
        {"", {}},
        {"Ohne Muster", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(DialogFilters(row.filter), row.expected) << row.filter;
    // The program's own open filter must give at least one entry, so the dialog always has a
    // choice.
    EXPECT_FALSE(DialogFilters(GetDIBOpenFilter()).isEmpty());
}

TEST_F(PictureTest, ImageOfAPictureIsTopDown) {
    // Rows are stored bottom-up; the view must show row 0 at the top.
    dib one{};
    // All nine by three pixels are set to 1 (paper, shown white) and two opposite corners to 0
    // (ink), so a flipped row order would swap black and white at (0,0) and (0,2).
    newdib(&one, 9, 3, 1, nullptr, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) setpixel(one, x, y, 1);
    setpixel(one, 0, 0, 0);
    setpixel(one, 8, 2, 0);
    const QImage mono = DibToImage(one);
    ASSERT_EQ(mono.size(), QSize(9, 3));
    EXPECT_EQ(mono.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(mono.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(mono.pixel(8, 2), qRgb(0, 0, 0));
    EXPECT_EQ(mono.pixel(0, 2), qRgb(255, 255, 255));
    freedib(&one);

    dib colour{};
    newdib(&colour, 2, 2, 24, nullptr, 0);
    // The colour value has red in the low byte, so 0x0000FF must come out as qRgb(255, 0, 0) and
    // 0xFF0000 as blue.
    setpixel(colour, 0, 0, 0x0000FF);      // red
    setpixel(colour, 1, 1, 0xFF0000);      // blue
    const QImage rgb = DibToImage(colour);
    EXPECT_EQ(rgb.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(rgb.pixel(1, 1), qRgb(0, 0, 255));
    // A pixel that was never set comes out black.
    EXPECT_EQ(rgb.pixel(1, 0), qRgb(0, 0, 0));
    freedib(&colour);
    EXPECT_TRUE(DibToImage(dib{}).isNull());
}

TEST_F(PictureTest, ColourPictureGetsThresholdAndBorder) {
    Art art = Blank(300, 200);
    art[50][60] = '#';
    WritePpm(Work("colour.ppm"), art);
    TMainForm form;
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("colour.ppm"))));
    // A 300 x 200 colour picture becomes one bit deep with a one-pixel border on every side, so it
    // is 302 x 202. The ink drawn at art[50][60] (row 50, column 60) moves to (61, 51).
    EXPECT_EQ(dibwidth(form.di), 302);
    EXPECT_EQ(dibheight(form.di), 202);
    EXPECT_EQ(dibbitcount(form.di), 1);
    EXPECT_EQ(getpixel(form.di, 61, 51), 0);  // the ink, moved by the border
    EXPECT_EQ(getpixel(form.di, 0, 0), 1);    // the border is paper
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PictureTest, TwoColourPictureIsTakenUnchanged) {
    Art art = Blank(40, 10);
    art[0][0] = '#';
    WritePbm(Work("mono.pbm"), art);
    TMainForm form;
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("mono.pbm"))));
    // A two-colour picture gets no border, so its size and pixel (0, 0) stay as they were written.
    EXPECT_EQ(dibwidth(form.di), 40);
    EXPECT_EQ(dibheight(form.di), 10);
    EXPECT_EQ(getpixel(form.di, 0, 0), 0);
}

TEST_F(PictureTest, OpeningEmptiesTheLineStoreAndSetsTheZoom) {
    Art art = Blank(100, 50);
    WritePbm(Work("p.pbm"), art);
    TMainForm form;
    form.show();
    // One polyline and one line are added before opening, so that OpenPic can be seen emptying
    // both stores.
    VertexArray* v = form.store.AddPolyline(form.plines, 10);
    v->Add();
    form.lines.Add();
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("p.pbm"))));
    EXPECT_EQ(form.plines.count, 0u);
    EXPECT_EQ(form.lines.count, 0u);
    EXPECT_EQ(form.ZoomEd->value(), ZoomForWidth(form.ScrollBox1->viewport()->width(), 100));
    // The view takes the picture's size at that zoom.
    const int z = form.ZoomEd->value();
    // At zoom z the view is the picture size times z / 100 in integer arithmetic.
    EXPECT_EQ(form.PaintBox1->size(), QSize(100 * z / 100, 50 * z / 100));
}

TEST_F(PictureTest, FailedOpenKeepsPictureAndLines) {
    TMainForm form;
    // The pixel pointer is kept so each failed open can be checked to leave the same picture in
    // place.
    const dib before = form.di;
    VertexArray* v = form.store.AddPolyline(form.plines, 10);
    v->Add();
    std::ofstream(Work("broken.png")) << "not a picture";
    const std::pair<std::string, std::string> cases[] = {
        {Work("missing.png"), "(Datei nicht gefunden)"},
        {Work("broken.png"), "(kein Bild, das dieses Programm liest)"},
    };
    for (const auto& [name, reason] : cases) {
        boxes.clear();
        EXPECT_FALSE(form.OpenPic(QString::fromStdString(name)));
        ASSERT_EQ(boxes.size(), 1u);
        // The message puts "! " before the reason, and its title stays empty.
        EXPECT_EQ(boxes[0].text, "Konnte diese Datei nicht öffnen: " + name + "! " + reason);
        EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
        EXPECT_EQ(boxes[0].title, "");
        EXPECT_EQ(form.plines.count, 1u);
        EXPECT_EQ(form.di.poi, before.poi);
    }
}

TEST_F(PictureTest, OpenCommandOpensEveryChosenFileLastStays) {
    WritePbm(Work("a.pbm"), Blank(10, 10));
    WritePbm(Work("b.pbm"), Blank(20, 7));
    TestMainForm form;
    // TestMainForm takes these names in place of the file dialog. The missing middle file costs
    // one error box, and the later b.pbm is still opened and stays.
    form.pictureNames = {QString::fromStdString(Work("a.pbm")), QString::fromStdString(Work("missing.pbm")),
                         QString::fromStdString(Work("b.pbm"))};
    form.OpenPicsBtn->click();
    EXPECT_EQ(dibwidth(form.di), 20);
    EXPECT_EQ(boxes.size(), 1u);
    // An empty list stands for a cancelled dialog and must leave the picture alone.
    form.pictureNames.clear(); // cancelled
    form.OpenPicsBtn->click();
    EXPECT_EQ(dibwidth(form.di), 20);
}

TEST_F(PictureTest, ViewDrawsPictureAndRedLinesAtTheZoom) {
    Art art = Blank(20, 10);
    for (int x = 3; x < 17; ++x) art[5][static_cast<std::size_t>(x)] = '#';
    WritePbm(Work("line.pbm"), art);
    TMainForm form;
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("line.pbm"))));
    form.ZoomEd->setValue(300);
    form.BitBtnXP2->click();
    ASSERT_GT(form.plines.count, 0u);
    // 20 x 10 pixels at 300 % give a 60 x 30 view.
    EXPECT_EQ(form.PaintBox1->size(), QSize(60, 30));

    // Grabs a new image on each call, so the counts follow the toggles below.
    auto countColour = [&](QRgb colour) {
        const QImage shot = form.PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == colour ? 1 : 0;
        return n;
    };
    // The midline lies on row 5: view row 15, drawn in red over the black ink.
    const QImage shot = form.PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // View (30, 15) is picture (10, 5), inside the stroke from x 3 to 16. View row 5 is picture
    // row 1, which is paper.
    EXPECT_EQ(shot.pixel(30, 15), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(30, 5), qRgb(255, 255, 255));
    EXPECT_GT(countColour(qRgb(0, 0, 0)), 0);

    // Hiding the lines leaves no red. Hiding the picture as well leaves all 60 x 30 pixels white.
    form.ShowLinesCheck->click();
    EXPECT_EQ(countColour(qRgb(255, 0, 0)), 0);
    form.ViewPicCheck->click();
    EXPECT_EQ(countColour(qRgb(255, 255, 255)), 60 * 30);
}

TEST_F(PictureTest, OneArgumentOpensThePictureAndStays) {
    WritePbm(Work("start.pbm"), Blank(33, 22));
    CommandLineOptions options;
    options.paths = {Work("start.pbm")};
    // A single path in the options is opened while the form is built, and the window stays open
    // afterwards.
    TMainForm form(options);
    form.show();
    EXPECT_EQ(dibwidth(form.di), 33);
    EXPECT_TRUE(form.isVisible());
}

} // namespace
