// The window's long steps give signs of life in the status bar: the reading
// of a picture moves a bar with the rows read (the window repaints and keeps
// its commands disabled meanwhile), every step of a recognition is named
// while it runs, and each save says what it wrote.
#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <functional>

#include "AppTestSupport.h"
#include "raster/Threshold.h"

using namespace apptest;

namespace {

// What a widget showed: the texts of a label at each of its paints, and
// how often it was painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintWatch() override { widget_->removeEventFilter(this); }
    std::vector<std::string> texts;
    int paints = 0;
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        ++paints;
        if (onPaint) onPaint();
        if (auto* label = qobject_cast<QLabel*>(widget_)) {
            const std::string text = label->text().toStdString();
            if (!text.empty() && (texts.empty() || texts.back() != text)) texts.push_back(text);
        }
        return false;
    }

private:
    QWidget* widget_;
};

// Thick strokes of different slants on paper, in grey: w x h pixels, 0 ink.
QImage Strokes(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    image.fill(230);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool across = y % 60 >= 20 && y % 60 < 27 && x > 10 && x < w - 10;
            const bool slant = std::abs((x * 3 + y) % 97 - 48) < 4 && x > 20;
            if (across || slant) image.setPixel(x, y, qRgb(30, 30, 30));
        }
    return image;
}

std::string Pixels(const dib& d) {
    std::string s = std::to_string(dibwidth(d)) + "x" + std::to_string(dibheight(d)) + ":";
    for (int y = 0; y < dibheight(d); ++y)
        for (int x = 0; x < dibwidth(d); ++x) s += getpixel(d, x, y) == 0 ? '#' : '.';
    return s;
}

bool Contains(const std::vector<std::string>& seen, const std::string& text) {
    return std::find(seen.begin(), seen.end(), text) != seen.end();
}

class ProgressDisplayTest : public AppTest {};

TEST_F(ProgressDisplayTest, OpeningMovesTheBarWithTheRowsReadAndHoldsTheCommands) {
    // Several stripes of rows; PNG and JPEG hand on their rows as they decode them.
    const QImage sheet = Strokes(300, 1500);
    struct Case {
        const char* file;
        QImage image;
    };
    const Case cases[] = {
        {"grey.png", sheet},
        {"colour.png", sheet.convertToFormat(QImage::Format_RGB888)},
        {"grey.jpg", sheet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Work(c.file);
        ASSERT_TRUE(c.image.save(QString::fromStdString(path)));
        TestMainForm form;
        form.show();
        QApplication::processEvents();
        PaintWatch bar(form.ProgressBar1), label(form.ProgressLabel);
        std::vector<int> values;
        bool commandsHeld = true, clickedMidway = false;
        QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
            values.push_back(value);
            for (QAbstractButton* command : form.RecognitionCommands()) commandsHeld &= !command->isEnabled();
            if (value >= 50 && !clickedMidway) {
                // A person pressing "Außenlinien erkennen" during the reading: nothing starts.
                clickedMidway = true;
                form.ErkennenBtn->click();
                form.BitBtnXP2->click();
            }
        });
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(path)));
        ASSERT_GE(values.size(), 20u);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(values.back(), 100);
        EXPECT_TRUE(commandsHeld);
        EXPECT_TRUE(clickedMidway);
        EXPECT_FALSE(form.RecognitionRunning());
        EXPECT_EQ(form.plines.count, 0u);
        // The window repainted while it read, and a person saw what it did.
        EXPECT_GT(bar.paints, 0);
        EXPECT_TRUE(Contains(label.texts, "Bild lesen...")) << label.texts.size();
        // Afterwards: the commands back, the bar gone.
        for (QAbstractButton* command : form.RecognitionCommands()) EXPECT_TRUE(command->isEnabled());
        EXPECT_FALSE(form.ProgressBar1->isVisible());
        EXPECT_TRUE(form.ProgressLabel->text().isEmpty());
        // The picture is the one reading it whole gives.
        dib whole{};
        OpenDib(&whole, path.c_str(), 0, nullptr);
        ASSERT_NE(whole.poi, nullptr);
        ASSERT_TRUE(DepthDownToAddBorder(whole, 50));
        EXPECT_EQ(Pixels(form.di), Pixels(whole));
        freedib(&whole);
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

TEST_F(ProgressDisplayTest, APictureReadWholeShowsTheBarBusy) {
    // Two-colour pictures are read whole: the bar cannot count rows.
    const std::string path = Work("sheet.pbm");
    WritePbm(path, ArtOf(200, 300, [](int x, int y) { return y % 40 < 5 || x % 50 < 4; }));
    TestMainForm form;
    form.show();
    PaintWatch label(form.ProgressLabel), bar(form.ProgressBar1);
    bool busy = false;
    bar.onPaint = [&] { busy |= form.ProgressBar1->minimum() == 0 && form.ProgressBar1->maximum() == 0; };
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(path)));
    EXPECT_TRUE(busy);
    EXPECT_TRUE(Contains(label.texts, "Bild lesen..."));
    EXPECT_FALSE(form.ProgressBar1->isVisible());
}

TEST_F(ProgressDisplayTest, TheStatusBarNamesEachStepOfARun) {
    struct Case {
        const char* name;
        bool midlines, connect, fitted, keepShapes;
        std::vector<std::string> steps; // in this order
    };
    const Case cases[] = {
        {"midlines", true, false, false, false,
         {"Mittellinien: Verdünnen...", "Mittellinien: Verfolgen...", "Mittellinien: Polylinien bilden..."}},
        {"midlines connected", true, true, false, false,
         {"Mittellinien: Verdünnen...", "Mittellinien: Verfolgen...", "Mittellinien: Polylinien bilden...",
          "Mittellinien: Verbinden..."}},
        {"midlines for fitted arcs", true, false, true, false,
         {"Mittellinien: Verdünnen...", "Mittellinien: Sporne entfernen...", "Mittellinien: Verfolgen...",
          "Mittellinien: Polylinien bilden...", "Mittellinien: Verbinden..."}},
        {"outlines", false, false, false, false, {"Außenlinien: Streifen erkennen...", "Außenlinien: Vereinfachen..."}},
        {"outlines keeping shapes", false, false, false, true,
         {"Außenlinien: Streifen erkennen...", "Außenlinien: Vereinfachen...", "Außenlinien: Formen erhalten..."}},
        {"outlines for fitted arcs", false, false, true, false,
         {"Außenlinien: Streifen erkennen...", "Außenlinien: Vereinfachen...", "Außenlinien: an Ecken verbinden..."}},
    };
    const std::string path = Work("strokes.png");
    ASSERT_TRUE(Strokes(300, 400).save(QString::fromStdString(path)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMainForm form;
        form.show();
        form.ConnectCheck->setChecked(c.connect);
        form.FittedArcsCheck->setChecked(c.fitted);
        form.KeepShapesCheck->setChecked(c.keepShapes);
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(path)));
        PaintWatch label(form.ProgressLabel);
        (c.midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        ASSERT_GT(form.plines.count, 0u);
        EXPECT_EQ(label.texts, c.steps);
        // The run is over: no step is named any more.
        EXPECT_TRUE(form.ProgressLabel->text().isEmpty());
        EXPECT_FALSE(form.ProgressBar1->isVisible());
    }
}

TEST_F(ProgressDisplayTest, EverySaveSaysWhatItWrote) {
    const std::string path = Work("strokes.png");
    ASSERT_TRUE(Strokes(200, 200).save(QString::fromStdString(path)));
    PictureSaveForm form;
    form.show();
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(path)));
    PaintWatch label(form.ProgressLabel);
    for (const char* name : {"drawing.dxf", "drawing.svg"}) {
        form.dxfName = QString::fromStdString(Work(name));
        form.SaveDXFBtn1->click();
        ASSERT_TRUE(std::filesystem::exists(Work(name)));
        EXPECT_EQ(form.ProgressLabel->text().toStdString(), "Gespeichert: " + Work(name));
        QApplication::processEvents();
        ASSERT_FALSE(label.texts.empty());
        EXPECT_EQ(label.texts.back(), "Gespeichert: " + Work(name));
    }
    form.saveName = QString::fromStdString(Work("picture.png"));
    form.saveFilter = 3;
    form.SavePicBtn->click();
    ASSERT_TRUE(std::filesystem::exists(Work("picture.png")));
    EXPECT_EQ(form.ProgressLabel->text().toStdString(), "Gespeichert: " + Work("picture.png"));
    // A save that fails says nothing of the kind.
    form.dxfName = QString::fromStdString(Work("no-such-folder/drawing.dxf"));
    form.BitBtnXP3->click();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(form.ProgressLabel->text().startsWith("Gespeichert"));
}

} // namespace
