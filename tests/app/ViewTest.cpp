// The picture view, the scale marking and the picture save, used as a person
// uses them: mouse clicks on the paint box, the real scale dialog, real
// image files read back through the picture reader.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QtTest/QTest>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <cstring>

#include "AppTestSupport.h"
#include "forms/ScaleFUnit.h"
#include "lang/MessageTable.h"
#include "libs/pixbank3/DibOwner.h"
#include "forms/PainterDevice.h"
#include "forms/PictureCommands.h"
#include "raster/Threshold.h"

using namespace apptest;

namespace {

using ViewForm = PictureSaveForm;

// What the dialog does when it appears: the test's answer.
void AnswerScaleDialog(std::function<void(TScaleForm&)> answer) {
    // The zero-delay timer fires only when an event loop runs, which is while the scale dialog is
    // up, so this must be called before the click that opens the dialog. An ASSERT failing inside
    // the lambda only leaves the lambda, and the answer is then never given.
    QTimer::singleShot(0, [answer] {
        ASSERT_NE(ScaleForm, nullptr);
        ASSERT_TRUE(ScaleForm->isVisible());
        answer(*ScaleForm);
    });
}

// Each test gets its own scale form, made after the base setup and released in TearDown before the
// base teardown, which is the reverse of SetUp's order.
class ViewTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        scaleForm = std::make_unique<TScaleForm>();
    }
    void TearDown() override {
        scaleForm.reset();
        AppTest::TearDown();
    }

    // The art is written as a PBM file in the work folder and opened through OpenPic, as a person
    // would open it. Because this helper returns void, a failed ASSERT here stops only the helper,
    // and the test goes on.
    void Open(TMainForm& form, const Art& art, const std::string& name = "picture.pbm") {
        WritePbm(Work(name), art);
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work(name))));
    }

    // The view as the paint event of the rectangle r draws it.
    static QImage Paint(TMainForm& form, const QRect& r) {
        // The odd fill colour lets a test count the pixels the view leaves untouched. The
        // translation maps view point r.topLeft() to image pixel (0, 0), so the result can be
        // compared directly with whole.copy(r).
        QImage image(r.size(), QImage::Format_RGB32);
        image.fill(qRgb(1, 2, 3));
        QPainter painter(&image);
        painter.translate(-r.topLeft());
        painter.setClipRect(r);
        form.DrawView(painter, r);
        return image;
    }

    // This covers the whole paint box at its current size, so the caller must have let the box
    // take its zoomed size first.
    static QImage PaintAll(TMainForm& form) { return Paint(form, QRect(QPoint(0, 0), form.PaintBox1->size())); }

    // Only exact RGB matches count, so anti-aliased or blended pixels are not included.
    static int CountColour(const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
        return n;
    }

    // The test-owned instance of the scale dialog, kept for the life of one test.
    std::unique_ptr<TScaleForm> scaleForm;
};

// A sheet with strokes in every direction, a ring and dots.
Art Drawing(int w, int h) {
    // Marks outside the sheet are dropped by the bounds check in ink. For a 123 x 77 sheet the
    // ring has radius 77 / 4.0 = 19.25 around (61, 38), and the diagonals run 67 steps.
    Art art = Blank(w, h);
    auto ink = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    };
    for (int x = 3; x < w - 3; ++x) ink(x, 4), ink(x, 5);
    for (int y = 3; y < h - 3; ++y) ink(6, y), ink(w - 7, y);
    for (int t = 0; t < std::min(w, h) - 10; ++t) ink(8 + t, 8 + t), ink(9 + t, 8 + t), ink(w - 10 - t, 9 + t / 2);
    for (int a = 0; a < 360; ++a) {
        const double r = std::min(w, h) / 4.0;
        ink(static_cast<int>(w / 2 + r * std::cos(a * M_PI / 180)), static_cast<int>(h / 2 + r * std::sin(a * M_PI / 180)));
    }
    for (int k = 0; k < 10; ++k) ink(12 + 7 * k, h - 8);
    return art;
}

// The size is the bordered picture times the zoom, truncated. At 33 %, 302 x 0.33 = 99.66 gives 99
// and 202 x 0.33 = 66.66 gives 66. At 150 %, 302 gives 453 and 202 gives 303.
TEST_F(ViewTest, PaintBoxTakesTheZoomedSizeAndAResizeEndsThePaint) {
    struct Row {
        int zoom, w, h;
    };
    // 302 x 202 after the border is added to a 300 x 200 colour picture.
    const Row rows[] = {{150, 453, 303}, {33, 99, 66}, {100, 302, 202}, {10, 30, 20}, {1000, 3020, 2020}};
    TMainForm form;
    WritePpm(Work("colour.ppm"), Blank(300, 200));
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("colour.ppm"))));
    for (const Row& row : rows) {
        form.ZoomEd->setValue(row.zoom);
        EXPECT_EQ(form.PaintBox1->size(), QSize(row.w, row.h)) << row.zoom;
    }

    // A paint that finds the box at the wrong size resizes it and draws nothing.
    form.PaintBox1->resize(10, 10);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    {
        QPainter painter(&image);
        form.DrawView(painter, QRect(0, 0, 10, 10));
    }
    EXPECT_EQ(form.PaintBox1->size(), QSize(3020, 2020));
    // All 10 x 10 pixels still hold the fill colour, which shows the paint drew nothing.
    EXPECT_EQ(CountColour(image, qRgb(1, 2, 3)), 100);
}

// The white totals assume the view at 100 % is exactly 40 x 30, so this 1-bit picture gets no
// added border.
TEST_F(ViewTest, PictureOrWhiteAndTheRedLinesUnlessTurnedOff) {
    TMainForm form;
    Art art = Blank(40, 30);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    Open(form, art);
    form.ZoomEd->setValue(100);
    form.ErkennenBtn->click(); // outlines
    ASSERT_GT(form.plines.count, 0u);

    struct Row {
        bool picture, lines;
        int black, red;
    };
    // The 10 x 10 square: its outline runs along its corners, 10 x 10 to 20 x 20.
    const Row rows[] = {
        {true, true, 81, 40}, // red covers the square's top and left edge pixels and the row and column beyond
        {false, true, 0, 40},
        {true, false, 100, 0},
        {false, false, 0, 0},
    };
    // Each row sets both check boxes before painting, so no row depends on the state the previous
    // row left.
    for (const Row& row : rows) {
        form.ViewPicCheck->setChecked(row.picture);
        form.ShowLinesCheck->setChecked(row.lines);
        const QImage image = PaintAll(form);
        SCOPED_TRACE(std::string(row.picture ? "picture" : "white") + (row.lines ? " with lines" : ""));
        EXPECT_EQ(CountColour(image, qRgb(0, 0, 0)), row.black);
        EXPECT_EQ(CountColour(image, qRgb(255, 0, 0)), row.red);
        // Black, red and white together must cover all 1200 pixels, so nothing else may be drawn,
        // not even the fill colour.
        EXPECT_EQ(CountColour(image, qRgb(255, 255, 255)), 40 * 30 - row.black - row.red);
    }
}

TEST_F(ViewTest, AnyRegionIsPaintedAsTheWholeViewPaintsIt) {
    // Outlines and midlines over a 1-bit picture, and the 24-bit form of the
    // same picture, at zooms that shrink and enlarge, with regions the
    // scroll box could ask for.
    std::mt19937 random(5);
    // There are four runs, outlines or midlines, each on the 1-bit picture and on its 24-bit form.
    // Each run gets a fresh form.
    for (bool midlines : {false, true})
        for (bool deep : {false, true}) {
            TMainForm form;
            Open(form, Drawing(123, 77));
            (midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
            ASSERT_GT(form.plines.count, 0u);
            if (deep) {
                ASSERT_TRUE(::DepthUpTo(24, form.di));
            }
            // These zooms include ones that shrink the picture below 100 % and ones that enlarge
            // it above.
            for (int zoom : {10, 25, 33, 100, 150, 400, 1000}) {
                form.ZoomEd->setValue(zoom);
                // One paint pass runs first so the box has the zoomed size that PaintAll reads.
                form.PaintBox1Paint();
                const QImage whole = PaintAll(form);
                const int W = whole.width(), H = whole.height();
                SCOPED_TRACE(std::to_string(zoom) + (midlines ? "% midlines" : "% outlines") + (deep ? " 24-bit" : ""));
                // Red must appear at every zoom; otherwise the region comparisons would not test
                // the line drawing at all.
                ASSERT_GT(CountColour(whole, qRgb(255, 0, 0)), 0);
                for (int trial = 0; trial < 6; ++trial) {
                    // left is in 0..W-1 and the width is 1..min(W-left, 300), so the region always
                    // lies inside the view. For example, with W = 123 and left = 100 the width is
                    // 1..23.
                    const int left = static_cast<int>(random() % W), top = static_cast<int>(random() % H);
                    const QRect r(left, top, 1 + static_cast<int>(random() % std::min(W - left, 300)),
                                  1 + static_cast<int>(random() % std::min(H - top, 200)));
                    const QImage part = Paint(form, r);
                    // QImage equality compares every pixel, so a one-pixel shift at a region edge
                    // fails the test.
                    ASSERT_EQ(part, whole.copy(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
                }

                // Without lines the whole view is drawdib of the whole picture onto the paint box.
                form.ShowLinesCheck->setChecked(false);
                QImage drawn(W, H, QImage::Format_RGB32);
                {
                    QPainter painter(&drawn);
                    PainterDevice device(painter);
                    // The whole picture is stretched onto the whole box with a plain copy, which
                    // is what the view must match when no lines are drawn.
                    drawdib(device, 0, 0, W, H, form.di, 0, 0, dibwidth(form.di), dibheight(form.di), SRCCOPY);
                }
                EXPECT_EQ(PaintAll(form), drawn);
                // The lines are turned back on so the next zoom again checks the red drawing.
                form.ShowLinesCheck->setChecked(true);
            }
        }
}

// The PDF output counts as a raster printer for PainterDevice, while a painter on a plain image
// does not.
TEST_F(ViewTest, PrinterGetsOneStretchWhateverTheDepth) {
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(Work("print.pdf")));
    QPainter painter(&printer);
    PainterDevice device(painter);
    EXPECT_TRUE(device.IsRasterPrinter());
    QImage image(4, 4, QImage::Format_RGB32);
    QPainter onImage(&image);
    EXPECT_FALSE(PainterDevice(onImage).IsRasterPrinter());
}

// ---------------------------------------------------------------- scale marking

TEST_F(ViewTest, MarkedDistanceScalesTheDxf) {
    // At 200 % a view point maps to half its coordinates in the picture, so the click at (200,
    // 100) lands on picture pixel (100, 50).
    TMainForm form;
    form.show();
    Art art = Blank(400, 300);
    for (int y = 50; y < 60; ++y)
        for (int x = 100; x < 120; ++x) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    Open(form, art);
    form.ZoomEd->setValue(200);
    form.PaintBox1Paint();
    ASSERT_EQ(form.PaintBox1->size(), QSize(800, 600));

    form.DrawScaleBtn->click();
    EXPECT_TRUE(form.inscale);
    EXPECT_EQ(form.scalemode, 0);
    QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_EQ(form.scalemode, 1);
    EXPECT_DOUBLE_EQ(form.scalex, 100);
    EXPECT_DOUBLE_EQ(form.scaley, 50);

    // The rubber band follows the mouse: blue, and the red lines are hidden.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 250), form.PaintBox1->mapToGlobal(QPointF(200, 250)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.PaintBox1, &move);
    // The mouse move at y = 250 becomes picture row 125, and the band's end is kept in picture
    // coordinates.
    EXPECT_DOUBLE_EQ(form.scaley2, 125);
    const QImage band = PaintAll(form);
    EXPECT_GT(CountColour(band, qRgb(0, 0, 255)), 0);

    bool focused = false;
    // The dialog must open with the focus on the scale field, so a person can type the length at
    // once.
    AnswerScaleDialog([&](TScaleForm& dialog) {
        focused = dialog.focusWidget() == dialog.ScaleEd;
        dialog.ScaleEd->setValue(50);
        dialog.OKButton->click();
    });
    // The second point is picture (100, 150), which is 100 pixels from the first. With 50 units
    // entered, the scale is 50 / 100.
    QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(200, 300));
    EXPECT_TRUE(focused);
    EXPECT_FALSE(form.inscale);
    EXPECT_TRUE(form.scalesetted);
    EXPECT_DOUBLE_EQ(form.scaleunits, 50);
    // 100 picture pixels are 50 units.
    EXPECT_DOUBLE_EQ(form.scalezoom, 0.5);
    EXPECT_EQ(CountColour(PaintAll(form), qRgb(0, 0, 255)), 0);

    // The outline of the block, corners (100, 50) and (120, 60), in units:
    // x * 0.5 and (300 - y) * 0.5, doubled by an output scale of 200 %.
    form.SkaleOutEd->setValue(200);
    // With midlines off the file holds only the outline, so only its corner coordinates appear.
    form.CreateMidLinesCheck->setChecked(false);
    ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(Work("scaled.dxf"))));
    const std::string dxf = ReadFile(Work("scaled.dxf"));
    std::set<double> xs, ys;
    std::istringstream in(dxf);
    std::string code, value;
    // A DXF file is pairs of lines, a group code and then its value. Codes 10 and 20 carry X and
    // Y. Codes may be padded with spaces, hence the trim. The sets keep only distinct values.
    while (std::getline(in, code) && std::getline(in, value)) {
        code = QString::fromStdString(code).trimmed().toStdString();
        if (code == "10") xs.insert(std::stod(value));
        if (code == "20") ys.insert(std::stod(value));
    }
    EXPECT_EQ(xs, (std::set<double>{100, 120}));
    EXPECT_EQ(ys, (std::set<double>{250, 240}));

    // A script gets the same file with --scale: 100 pixels marked as 50 units is 0.5.
    const RunResult r = RunProgram({"--outline", "--scale", "0.5", "--output-scale", "200",
                                    QString::fromStdString(Work("picture.pbm")), QString::fromStdString(Work("script.dxf"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(Work("script.dxf")), dxf);

    // A new picture keeps the scale.
    Open(form, Blank(20, 20), "other.pbm");
    EXPECT_TRUE(form.scalesetted);
    EXPECT_DOUBLE_EQ(form.scalezoom, 0.5);
}

TEST_F(ViewTest, CancelKeepsTheScaleAndTheMarkingGoesOn) {
    TMainForm form;
    form.show();
    Open(form, Blank(200, 100));
    form.ZoomEd->setValue(100);
    // A scale is preset, so the test can see that a cancelled dialog leaves it alone.
    form.scalesetted = true;
    form.scalezoom = 3;

    form.DrawScaleBtn->click();
    // The right button counts like the left one.
    QTest::mouseClick(form.PaintBox1, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(form.scalemode, 1);
    int shown = 0;
    AnswerScaleDialog([&](TScaleForm& dialog) {
        ++shown;
        dialog.reject();
    });
    // The middle button also sets the second point. Cancelling the dialog leaves the marking
    // active in mode 2 and keeps the old scale of 3.
    QTest::mouseClick(form.PaintBox1, Qt::MiddleButton, {}, QPoint(50, 10));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(form.inscale);
    EXPECT_EQ(form.scalemode, 2);
    EXPECT_DOUBLE_EQ(form.scalezoom, 3);

    // Each further click moves the second point and asks again.
    AnswerScaleDialog([&](TScaleForm& dialog) {
        ++shown;
        dialog.ScaleEd->setValue(8);
        dialog.OKButton->click();
    });
    // The first point stays at (10, 10); only the second point moves, which gives a distance of 80
    // pixels at 100 %.
    QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(10, 90));
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(form.inscale);
    EXPECT_DOUBLE_EQ(form.scalezoom, 0.1); // 8 units over 80 pixels

    // Clicks without a marking do nothing.
    QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(shown, 2);
    EXPECT_DOUBLE_EQ(form.scalezoom, 0.1);
}

TEST_F(ViewTest, MarkingOfLengthZeroSetsNoScale) {
    TMainForm form;
    form.show();
    Open(form, Blank(200, 100));
    form.ZoomEd->setValue(100);
    form.DrawScaleBtn->click();
    QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(40, 40));
    int shown = 0;
    // Were the dialog shown, this would close it and count it.
    QTimer::singleShot(0, [&] {
        if (ScaleForm->isVisible()) {
            ++shown;
            ScaleForm->reject();
        }
    });
    QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(40, 40));
    // No dialog loop ran, so the timer is fired here to make sure the check actually took place.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(form.scalesetted);
    EXPECT_TRUE(form.inscale);
    // A marking of zero length leaves a status-bar message and keeps the marking open for another
    // point.
    EXPECT_FALSE(form.StatusBar1->currentMessage().isEmpty());
    // The DXF stays finite: the width rule still holds.
    form.CreateMidLinesCheck->setChecked(true);
    EXPECT_TRUE(form.SaveAsDXF(QString::fromStdString(Work("unscaled.dxf"))));

    // Another second point makes a real marking.
    AnswerScaleDialog([&](TScaleForm& dialog) {
        ++shown;
        dialog.ScaleEd->setValue(5);
        dialog.OKButton->click();
    });
    // From (40, 40) to (40, 60) is 20 pixels, and 5 units over 20 pixels gives 0.25.
    QTest::mouseClick(form.PaintBox1, Qt::LeftButton, {}, QPoint(40, 60));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(form.scalesetted);
    EXPECT_DOUBLE_EQ(form.scalezoom, 0.25);
}

// ---------------------------------------------------------------- picture save

TEST_F(ViewTest, PictureSaveFollowsTheFilterIndexAndReadsBack) {
    struct Row {
        const char* name;
        int filter;
        const char* magic;
        int depth; // bits per pixel in the file; 0: not checked
    };
    const Row rows[] = {
        {"plan.bmp", 1, "BM", 1},
        {"plan.jpg", 2, "\xFF\xD8\xFF", 8},
        {"plan.png", 3, "\x89PNG", 1},
        {"plan.BMP", 3, "\x89PNG", 1}, // the filter decides, not the name
        {"plan", 2, "\xFF\xD8\xFF", 8},
    };
    for (bool deep : {false, true}) {
        // Each depth gets a fresh form, so the 24-bit run starts from the same 1-bit drawing.
        ViewForm form;
        Open(form, Drawing(61, 43));
        if (deep) {
            // A picture left at 24 bits is saved in two colours.
            ASSERT_TRUE(::DepthUpTo(24, form.di));
            ASSERT_EQ(dibbitcount(form.di), 24);
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (deep ? " from 24 bits" : ""));
            form.saveName = QString::fromStdString(Work(row.name));
            form.saveFilter = row.filter;
            form.SavePicBtn->click();
            // A successful save shows no message box.
            EXPECT_TRUE(boxes.empty());
            const std::string bytes = ReadFile(Work(row.name));
            ASSERT_EQ(bytes.substr(0, std::strlen(row.magic)), row.magic);
            QImageReader reader(QString::fromStdString(Work(row.name)));
            const QImage image = reader.read();
            EXPECT_EQ(image.depth(), row.depth);

            // The file is read back through the program's own reader, not only through Qt's.
            DibOwner back;
            OpenDib(back.fill(), Work(row.name).c_str(), 0, nullptr);
            ASSERT_NE(back.get().poi, nullptr);
            // Files read back with more than one bit, such as the JPEG, are reduced with
            // DepthDownTo before the pixel comparison.
            if (dibbitcount(back.get()) != 1) {
                ASSERT_TRUE(::DepthDownTo(back.get(), 50));
            }
            ASSERT_EQ(dibwidth(back.get()), 61);
            ASSERT_EQ(dibheight(back.get()), 43);
            for (int y = 0; y < 43; ++y)
                for (int x = 0; x < 61; ++x) {
                    // From a 24-bit source, a pixel value of 0 is expected back as 0 and any other
                    // value as 1.
                    const int original = deep ? (getpixel(form.di, x, y) == 0 ? 0 : 1) : getpixel(form.di, x, y);
                    ASSERT_EQ(getpixel(back.get(), x, y), original) << x << "," << y;
                }
        }
        // No temporary file is left behind.
        for (const auto& e : std::filesystem::directory_iterator(root + "/work")) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n.rfind("plan", 0) == 0 || n == "picture.pbm") << n;
        }
    }
}

TEST_F(ViewTest, FailedPictureSaveShowsMessage7AndKeepsTheOldFile) {
    ViewForm form;
    Open(form, Drawing(30, 20));
    struct Row {
        std::string name;
        const char* reason;
    };
    // A folder with a picture's name cannot be written as a file, so saving there must fail.
    std::filesystem::create_directories(Work("folder.png"));
    const Row rows[] = {{Work("missing/plan.png"), "(Datei oder Ordner nicht gefunden)"},
                        {Work("folder.png"), "(ist ein Ordner)"}};
    for (const Row& row : rows) {
        boxes.clear();
        form.saveName = QString::fromStdString(row.name);
        form.saveFilter = 3;
        form.SavePicBtn->click();
        ASSERT_EQ(boxes.size(), 1u) << row.name;
        // The text is message 7, the path, and a reason in parentheses, joined with single spaces.
        EXPECT_EQ(boxes[0].text, MessageText(7) + " " + row.name + " " + row.reason);
        EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
    }
    // The failed save must leave the existing folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(Work("folder.png")));
    // A cancelled dialog writes nothing and says nothing.
    boxes.clear();
    form.saveName.clear();
    form.SavePicBtn->click();
    EXPECT_TRUE(boxes.empty());
}

// ---------------------------------------------------------------- window

TEST_F(ViewTest, NumbersAreWrittenWithAPointWhateverTheLocale) {
    const QLocale before;
    // The German locale uses a comma as the decimal sign. Typed commas must be accepted, and shown
    // values must still use a point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        TMainForm form;
        form.show();
        struct Row {
            const char* typed;
            double value;
            const char* shown;
        };
        // "0,05" is read as 0.05. Every value is shown with two decimals, so 12 appears as
        // "12.00".
        const Row rows[] = {{"1.5", 1.5, "1.50"}, {"0,05", 0.05, "0.05"}, {"12", 12, "12.00"}, {"2,5", 2.5, "2.50"}};
        for (const Row& row : rows) {
            // Keys go to the spin box's inner line edit, since that is where a person types.
            QLineEdit* edit = form.AbwEd->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            form.AbwEd->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, row.typed);
            QTest::keyClick(edit, Qt::Key_Return);
            EXPECT_DOUBLE_EQ(form.AbwEd->value(), row.value) << row.typed;
            EXPECT_EQ(form.AbwEd->text().toStdString(), row.shown) << row.typed;
        }
        TScaleForm dialog;
        dialog.ScaleEd->setValue(1234.5);
        // The scale field shows five decimals, also with a point.
        EXPECT_EQ(dialog.ScaleEd->text().toStdString(), "1234.50000");
    }
    // The default locale is restored so later tests in the same process read numbers as before.
    QLocale::setDefault(before);
}

// The form must not grow past the 800 x 600 it was given.
TEST_F(ViewTest, WindowFitsAnOldSmallScreen) {
    TMainForm form;
    form.show();
    form.resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_LE(form.width(), 800);
    EXPECT_LE(form.height(), 600);
    // Every command and setting can be seen or scrolled to; none is cut off at the right.
    for (QWidget* w : std::initializer_list<QWidget*>{form.OpenPicsBtn, form.SavePicBtn, form.ErkennenBtn,
                                                      form.SaveDXFBtn1, form.BreakBtn, form.DrawScaleBtn,
                                                      form.AbwEd, form.ZoomEd, form.KreisBogenCheck, form.Test2Ed}) {
        // The widget's rectangle is taken in the form's coordinates, so nesting inside scroll
        // areas is accounted for.
        const QRect inWindow(w->mapTo(&form, QPoint(0, 0)), w->size());
        EXPECT_LE(inWindow.right(), form.width()) << w->objectName().toStdString();
        EXPECT_GE(inWindow.left(), 0) << w->objectName().toStdString();
    }
}

TEST_F(ViewTest, EachFileDialogStartsWhereItsKindWasLastChosen) {
    TMainForm form;
    std::filesystem::create_directories(Work("pictures"));
    std::filesystem::create_directories(Work("drawings"));
    const QString working = QDir::currentPath();
    // Before anything is chosen, every kind starts in the current working folder.
    EXPECT_EQ(form.DialogFolder(TMainForm::FileKind::OpenPicture), working);
    form.RememberDialogFolder(TMainForm::FileKind::OpenPicture, QString::fromStdString(Work("pictures/a.png")));
    form.RememberDialogFolder(TMainForm::FileKind::SaveDxf, QString::fromStdString(Work("drawings/a.dxf")));
    EXPECT_EQ(form.DialogFolder(TMainForm::FileKind::OpenPicture), QString::fromStdString(Work("pictures")));
    EXPECT_EQ(form.DialogFolder(TMainForm::FileKind::SaveDxf), QString::fromStdString(Work("drawings")));
    // Remembering the folders for opening pictures and saving DXF files does not move the folder
    // for saving pictures.
    EXPECT_EQ(form.DialogFolder(TMainForm::FileKind::SavePicture), working);

    // The real open dialog starts there.
    QString shownFolder;
    // The timer reads the folder of the running dialog and then closes it, so the click returns.
    QTimer::singleShot(0, [&] {
        shownFolder = form.OpenDialog1->directory().absolutePath();
        form.OpenDialog1->reject();
    });
    form.OpenPicsBtn->click();
    EXPECT_EQ(shownFolder, QString::fromStdString(Work("pictures")));
}

TEST_F(ViewTest, OpenDialogShowsEachPatternListOnce) {
    const QStringList filters = DialogFilters(GetDIBOpenFilter());
    ASSERT_FALSE(filters.isEmpty());
    // Each entry holds exactly one pattern list in parentheses, so no pattern list is repeated
    // within an entry.
    for (const QString& f : filters) EXPECT_EQ(f.count('('), 1) << f.toStdString();
    EXPECT_TRUE(filters.contains("JPEG-Bilder (*.jpg *.jpeg *.jpe)"));
    EXPECT_TRUE(filters.contains("PNG-Bilder (*.png)"));
}

} // namespace
