// The recognition commands: the window around a run.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QPushButton>
#include <QtTest/QTest>
#include <functional>

#include "AppTestSupport.h"
#include "lang/MessageTable.h"

using namespace apptest;

namespace {

// The main window with a hook in the pump, where the user's actions happen.
class PumpingForm : public TestMainForm {
public:
    using TestMainForm::TestMainForm;
    std::function<void()> onPump;
    int pumps = 0;

    bool PumpAndTestBreak() override {
        ++pumps;
        if (onPump) onPump();
        return TMainForm::PumpAndTestBreak();
    }
};

// Records every change of the enabled state of the watched buttons.
class EnabledRecorder : public QObject {
public:
    std::vector<std::pair<std::string, bool>> changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            auto* w = static_cast<QWidget*>(watched);
            changes.emplace_back(w->objectName().toStdString(), w->isEnabled());
        }
        return false;
    }
};

const std::vector<std::string> kNine = {"ErkennenBtn", "BitBtnXP2",   "SaveDXFBtn1", "BitBtnXP3",   "SelectScannerBtn",
                                        "ScanBtn",     "OpenPicsBtn", "SavePicBtn",  "DrawScaleBtn"};

class RecognitionCommandsTest : public AppTest {
protected:
    // Vertical bars crossing the stripe border at row 100, and dots below it.
    static Art BarsAndDots() {
        Art art = Blank(40, 230);
        for (int x = 3; x < 36; x += 4)
            for (int y = 5; y < 190; ++y) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
        for (int x = 3; x < 36; x += 4) art[210][static_cast<std::size_t>(x)] = '#';
        return art;
    }

    void Open(TMainForm& form, const Art& art) {
        WritePbm(Work("picture.pbm"), art);
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("picture.pbm"))));
    }

    static std::vector<std::uint8_t> Pixels(const dib& d) {
        const std::uint8_t* p = d.poi;
        return std::vector<std::uint8_t>(p, p + static_cast<std::size_t>(d.bytew) * static_cast<std::size_t>(dibheight(d)));
    }
};

TEST_F(RecognitionCommandsTest, CommandsAreDisabledInOrderWhileRunningAndComeBack) {
    PumpingForm form;
    Open(form, BarsAndDots());
    EnabledRecorder recorder;
    for (QAbstractButton* b : form.RecognitionCommands()) b->installEventFilter(&recorder);
    bool allDisabledInPump = true;
    form.onPump = [&] {
        for (QAbstractButton* b : form.RecognitionCommands()) allDisabledInPump &= !b->isEnabled();
        allDisabledInPump &= form.BreakBtn->isEnabled();
    };
    form.ErkennenBtn->click();
    ASSERT_GT(form.pumps, 0);
    EXPECT_TRUE(allDisabledInPump);

    std::vector<std::pair<std::string, bool>> expected;
    for (const std::string& name : kNine) expected.emplace_back(name, false);
    for (const std::string& name : kNine) expected.emplace_back(name, true);
    EXPECT_EQ(recorder.changes, expected);
}

TEST_F(RecognitionCommandsTest, ButtonsChooseTheModeAndACompleteRunSaysSo) {
    for (bool midlines : {false, true}) {
        SCOPED_TRACE(midlines);
        TMainForm form;
        Open(form, BarsAndDots());
        const std::vector<std::uint8_t> before = Pixels(form.di);
        (midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        EXPECT_EQ(form.CreateMidLinesCheck->isChecked(), midlines);
        EXPECT_EQ(form.wasmidlines, midlines);
        EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));
        EXPECT_GT(form.plines.count, 0u);
        EXPECT_EQ(form.lines.count, 0u);
        EXPECT_EQ(form.cplines.count, 0u);
        EXPECT_TRUE(form.LivePieceCount() == 0);
        // The picture from before the run, not a working form of it.
        EXPECT_EQ(dibbitcount(form.di), 1);
        EXPECT_EQ(Pixels(form.di), before);
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(RecognitionCommandsTest, CancelDuringJoiningEndsTheRunOnce) {
    std::uint32_t complete = 0;
    {
        TMainForm form;
        Open(form, BarsAndDots());
        form.ErkennenBtn->click();
        complete = form.plines.count;
    }
    PumpingForm form;
    Open(form, BarsAndDots());
    const std::vector<std::uint8_t> before = Pixels(form.di);
    EnabledRecorder recorder;
    for (QAbstractButton* b : form.RecognitionCommands()) b->installEventFilter(&recorder);
    form.onPump = [&] {
        if (form.windowTitle().toStdString() == MessageText(10)) form.BreakBtn->click();
    };
    form.ErkennenBtn->click();

    EXPECT_NE(form.windowTitle().toStdString(), MessageText(12));
    EXPECT_LT(form.plines.count, complete);
    EXPECT_EQ(Pixels(form.di), before);
    int reenabled = 0;
    for (const auto& change : recorder.changes) reenabled += change.second ? 1 : 0;
    EXPECT_EQ(reenabled, 9);
    for (QAbstractButton* b : form.RecognitionCommands()) EXPECT_TRUE(b->isEnabled());

    // The request is gone with the next run.
    form.onPump = nullptr;
    form.ErkennenBtn->click();
    EXPECT_EQ(form.plines.count, complete);
    EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));
}

TEST_F(RecognitionCommandsTest, ToleranceEditDuringARunLeavesTheRunAlone) {
    std::uint32_t expected = 0;
    {
        TMainForm form;
        Open(form, BarsAndDots());
        form.BitBtnXP2->click();
        expected = form.plines.count;
    }
    PumpingForm form;
    Open(form, BarsAndDots());
    double next = 5;
    form.onPump = [&] { form.AbwEd->setValue(next += 1); };
    form.BitBtnXP2->click();
    EXPECT_EQ(form.plines.count, expected);
    EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));

    // Outside a run the edit drops the pieces.
    form.onPump = nullptr;
    form.lines.Add();
    form.AbwEd->setValue(2);
    EXPECT_EQ(form.lines.count, 0u);
}

TEST_F(RecognitionCommandsTest, ClosingDuringARunStopsItAndClosesAfterwards) {
    PumpingForm form;
    Open(form, BarsAndDots());
    form.show();
    bool visibleAfterClose = false;
    form.onPump = [&] {
        if (form.pumps == 1) {
            form.close();
            visibleAfterClose = form.isVisible();
        }
    };
    form.ErkennenBtn->click();
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_NE(form.windowTitle().toStdString(), MessageText(12));
    for (QAbstractButton* b : form.RecognitionCommands()) EXPECT_TRUE(b->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(RecognitionCommandsTest, EscapeCancelsARunningRecognitionOnly) {
    PumpingForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Open(form, BarsAndDots());
    // Esc before a run does nothing.
    QTest::keyClick(form.ZoomEd, Qt::Key_Escape);
    EXPECT_FALSE(form.globalbreakit);

    bool pressed = false;
    form.onPump = [&] {
        if (!pressed && form.windowTitle().toStdString() == MessageText(10)) {
            pressed = true;
            // The focus is wherever the user left it.
            QTest::keyClick(form.AbwEd, Qt::Key_Escape);
        }
    };
    form.ErkennenBtn->click();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(form.globalbreakit);
    EXPECT_NE(form.windowTitle().toStdString(), MessageText(12));
}

TEST_F(RecognitionCommandsTest, BreakBeforeARunHasNoLastingEffect) {
    TMainForm form;
    Open(form, BarsAndDots());
    form.BreakBtn->click();
    form.BitBtnXP2->click();
    EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));
    EXPECT_FALSE(form.globalbreakit);
}

TEST_F(RecognitionCommandsTest, LivePiecesAreKeptForTheViewDuringTheRun) {
    PumpingForm form;
    Open(form, BarsAndDots());
    std::size_t most = 0;
    form.onPump = [&] { most = std::max(most, form.LivePieceCount()); };
    form.BitBtnXP2->click();
    EXPECT_GT(most, 0u);
    EXPECT_TRUE(form.LivePieceCount() == 0);
}

} // namespace

TEST_F(RecognitionCommandsTest, NoMemoryForTheCopiesEndsTheRunOnceWithMessage5) {
    for (bool midlines : {false, true}) {
        SCOPED_TRACE(midlines);
        boxes.clear();
        TMainForm form;
        Open(form, BarsAndDots());
        const std::vector<std::uint8_t> before = Pixels(form.di);
        EnabledRecorder recorder;
        for (QAbstractButton* b : form.RecognitionCommands()) b->installEventFilter(&recorder);

        // No picture block can be had: the saved copy already fails.
        const size_t oldLimit = PixBankSetMaxBlock(1);
        (midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        PixBankSetMaxBlock(oldLimit);

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, MessageText(5));
        EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
        EXPECT_NE(form.windowTitle().toStdString(), MessageText(12));
        // The picture is still the one from before, and the commands are back, once each.
        ASSERT_NE(form.di.poi, nullptr);
        EXPECT_EQ(Pixels(form.di), before);
        EXPECT_EQ(form.plines.count, 0u);
        EXPECT_FALSE(form.RecognitionRunning());
        std::vector<std::pair<std::string, bool>> expected;
        for (const std::string& name : kNine) expected.emplace_back(name, false);
        for (const std::string& name : kNine) expected.emplace_back(name, true);
        EXPECT_EQ(recorder.changes, expected);
    }
}
