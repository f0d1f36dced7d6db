// The recognition commands: the window around a run.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QPushButton>
#include <QLabel>
#include <QStatusTipEvent>
#include <filesystem>
#include <fstream>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>

#include "AppTestSupport.h"
#include "lang/MessageTable.h"

using namespace apptest;

namespace {

// The main window with a hook in the pump, where the user's actions happen.
class PumpingForm : public TestMainForm {
public:
    using TestMainForm::TestMainForm;
    // Called at every pump before the base pump runs, so a test can click, press keys or read the
    // window from inside a running recognition; left empty, the pump behaves as the base one.
    std::function<void()> onPump;
    // Counts every pump, hook or not; tests use it to prove that a run pumped at all, or to act at
    // one pump only.
    int pumps = 0;

    // The hook runs first, so a Cancel click or a close it makes is already there when the base
    // pump tests for a break in this same call, and the base pump's answer goes back to the run.
    bool PumpAndTestBreak() override {
        ++pumps;
        if (onPump) onPump();
        return TMainForm::PumpAndTestBreak();
    }
};

// Records every change of the enabled state of the watched buttons.
class EnabledRecorder : public QObject {
public:
    // Object name and new enabled state, in the order the events arrived; only buttons that have
    // this filter installed add entries.
    std::vector<std::pair<std::string, bool>> changes;

protected:
    // Always returns false, so the button still gets and handles the event; the filter only
    // watches.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            // The cast relies on the filter being installed on widgets only, as every test here
            // installs it on the recognition command buttons.
            auto* w = static_cast<QWidget*>(watched);
            changes.emplace_back(w->objectName().toStdString(), w->isEnabled());
        }
        return false;
    }
};

// The expected order of the enabled changes: tests compare the recorder with these nine going
// disabled and then the same nine coming back, so this order must match the order in which the
// window switches them.
const std::vector<std::string> kNine = {"ErkennenBtn", "BitBtnXP2",   "SaveDXFBtn1", "BitBtnXP3",   "SelectScannerBtn",
                                        "ScanBtn",     "OpenPicsBtn", "SavePicBtn",  "DrawScaleBtn"};

class RecognitionCommandsTest : public AppTest {
protected:
    // Vertical bars crossing the stripe border at row 100, and dots below it.
    static Art BarsAndDots() {
        // 40 pixels wide, 230 tall, indexed [y][x]; the nine bars at x = 3, 7, …, 35 run from row
        // 5 to row 189.
        Art art = Blank(40, 230);
        for (int x = 3; x < 36; x += 4)
            for (int y = 5; y < 190; ++y) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
        // One dot under each bar at row 210, rows apart from the bars' end at 189, so each dot
        // stays a piece of its own.
        for (int x = 3; x < 36; x += 4) art[210][static_cast<std::size_t>(x)] = '#';
        return art;
    }

    // ASSERT_TRUE in a helper returns only from the helper, so a failed open is reported but the
    // calling test goes on.
    void Open(TMainForm& form, const Art& art) {
        WritePbm(Work("picture.pbm"), art);
        ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("picture.pbm"))));
    }

    // bytew bytes a row times the height, the raw bytes from poi, so a picture can be compared
    // byte for byte before and after a run.
    static std::vector<std::uint8_t> Pixels(const dib& d) {
        const std::uint8_t* p = d.poi;
        return std::vector<std::uint8_t>(p, p + static_cast<std::size_t>(d.bytew) * static_cast<std::size_t>(dibheight(d)));
    }
};

TEST_F(RecognitionCommandsTest, CommandsAreDisabledInOrderWhileRunningAndComeBack) {
    PumpingForm form;
    Open(form, BarsAndDots());
    EnabledRecorder recorder;
    // Installed before the click, so every enabled change the run makes is recorded.
    for (QAbstractButton* b : form.RecognitionCommands()) b->installEventFilter(&recorder);
    bool allDisabledInPump = true;
    form.onPump = [&] {
        // &= over all pumps: a single pump that finds a command enabled, or Cancel disabled, makes
        // the result false.
        for (QAbstractButton* b : form.RecognitionCommands()) allDisabledInPump &= !b->isEnabled();
        allDisabledInPump &= form.BreakBtn->isEnabled();
    };
    form.ErkennenBtn->click();
    // With no pump at all, allDisabledInPump would stay true without having checked anything.
    ASSERT_GT(form.pumps, 0);
    EXPECT_TRUE(allDisabledInPump);

    // Exactly 18 entries: any extra switch, a command switched twice or another order fails the
    // comparison.
    std::vector<std::pair<std::string, bool>> expected;
    for (const std::string& name : kNine) expected.emplace_back(name, false);
    for (const std::string& name : kNine) expected.emplace_back(name, true);
    EXPECT_EQ(recorder.changes, expected);
}

TEST_F(RecognitionCommandsTest, ButtonsChooseTheModeAndACompleteRunSaysSo) {
    // Once per mode with a fresh form each time: ErkennenBtn for outlines, BitBtnXP2 for midlines.
    for (bool midlines : {false, true}) {
        SCOPED_TRACE(midlines);
        TMainForm form;
        Open(form, BarsAndDots());
        const std::vector<std::uint8_t> before = Pixels(form.di);
        (midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        // The button that started the run also sets the check box to its mode.
        EXPECT_EQ(form.CreateMidLinesCheck->isChecked(), midlines);
        EXPECT_EQ(form.wasmidlines, midlines);
        EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));
        // After a complete run the result is in plines only; lines and cplines are empty.
        EXPECT_GT(form.plines.count, 0u);
        EXPECT_EQ(form.lines.count, 0u);
        EXPECT_EQ(form.cplines.count, 0u);
        // The pieces kept for the view during the run are all gone at its end.
        EXPECT_TRUE(form.LivePieceCount() == 0);
        // The picture from before the run, not a working form of it.
        EXPECT_EQ(dibbitcount(form.di), 1);
        EXPECT_EQ(Pixels(form.di), before);
        // No message box was shown.
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(RecognitionCommandsTest, CancelDuringJoiningEndsTheRunOnce) {
    // The polyline count of a run that nobody cancels, as the measure for the cancelled run below.
    std::uint32_t complete = 0;
    {
        // This form is destroyed at the closing brace, before the second form is made.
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
        // Clicks Cancel at every pump that shows the caption MessageText(10); the same caption the
        // cancel table below triggers on "while joining".
        if (form.windowTitle().toStdString() == MessageText(10)) form.BreakBtn->click();
    };
    form.ErkennenBtn->click();

    EXPECT_NE(form.windowTitle().toStdString(), MessageText(12));
    // Fewer polylines than the complete run shows the run stopped early instead of finishing.
    EXPECT_LT(form.plines.count, complete);
    EXPECT_EQ(Pixels(form.di), before);
    int reenabled = 0;
    for (const auto& change : recorder.changes) reenabled += change.second ? 1 : 0;
    // Exactly nine switches back to enabled: each command came back once, not once for the cancel
    // and again for the end of the run.
    EXPECT_EQ(reenabled, 9);
    for (QAbstractButton* b : form.RecognitionCommands()) EXPECT_TRUE(b->isEnabled());

    // The request is gone with the next run.
    form.onPump = nullptr;
    form.ErkennenBtn->click();
    // The full count again: the break request of the cancelled run did not carry over into this
    // run.
    EXPECT_EQ(form.plines.count, complete);
    EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));
}

TEST_F(RecognitionCommandsTest, ToleranceEditDuringARunLeavesTheRunAlone) {
    std::uint32_t expected = 0;
    {
        TMainForm form;
        Open(form, BarsAndDots());
        // The undisturbed midline run gives the count the disturbed one must match.
        form.BitBtnXP2->click();
        expected = form.plines.count;
    }
    PumpingForm form;
    Open(form, BarsAndDots());
    double next = 5;
    // Each pump sets a new value (6, 7, 8, …), so each pump really changes the tolerance during
    // the run.
    form.onPump = [&] { form.AbwEd->setValue(next += 1); };
    form.BitBtnXP2->click();
    // The same count as without edits: the value changes during the run left its result alone.
    EXPECT_EQ(form.plines.count, expected);
    EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));

    // Outside a run the edit drops the pieces.
    form.onPump = nullptr;
    // One piece added so that dropping it shows in the count.
    form.lines.Add();
    form.AbwEd->setValue(2);
    EXPECT_EQ(form.lines.count, 0u);
}

TEST_F(RecognitionCommandsTest, ClosingDuringARunStopsItAndClosesAfterwards) {
    PumpingForm form;
    Open(form, BarsAndDots());
    // Shown, so that the close has a visible window to hide.
    form.show();
    bool visibleAfterClose = false;
    form.onPump = [&] {
        // Closes at the first pump only; later pumps do nothing.
        if (form.pumps == 1) {
            form.close();
            // Read right after close(): the window must still be visible while the run is going.
            visibleAfterClose = form.isVisible();
        }
    };
    form.ErkennenBtn->click();
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_NE(form.windowTitle().toStdString(), MessageText(12));
    // The run stopped, and its commands came back before the window went.
    for (QAbstractButton* b : form.RecognitionCommands()) EXPECT_TRUE(b->isEnabled());
    // The close waits until events are processed after the run; only then is the window hidden.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(RecognitionCommandsTest, EscapeCancelsARunningRecognitionOnly) {
    PumpingForm form;
    form.show();
    form.activateWindow();
    // The window must be active for the key clicks to reach its widgets.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Open(form, BarsAndDots());
    // Esc before a run does nothing.
    QTest::keyClick(form.ZoomEd, Qt::Key_Escape);
    // No run, so Esc sets no break request.
    EXPECT_FALSE(form.globalbreakit);

    bool pressed = false;
    form.onPump = [&] {
        // The flag makes this a single Esc, at the first pump with caption MessageText(10).
        if (!pressed && form.windowTitle().toStdString() == MessageText(10)) {
            pressed = true;
            // The focus is wherever the user left it.
            QTest::keyClick(form.AbwEd, Qt::Key_Escape);
        }
    };
    form.ErkennenBtn->click();
    EXPECT_TRUE(pressed);
    // The request is still set after the cancelled run; the run that follows a Break click clears
    // it, as a test below checks.
    EXPECT_TRUE(form.globalbreakit);
    EXPECT_NE(form.windowTitle().toStdString(), MessageText(12));
}

// Pixels of the view in the colour of recognised lines (red) and of lines
// that a cancelled run left (orange).
struct LineColours {
    // Counts of view pixels exactly in each colour.
    int red = 0, orange = 0;
};

LineColours ViewLineColours(TMainForm& form) {
    // grab() renders the paint box as it is drawn; RGB32 gives every pixel the same layout for the
    // comparisons below.
    const QImage shot = form.PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    LineColours found;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            // Forcing the alpha byte to FF compares colour only; shaded edge pixels of other
            // values count as neither.
            const QRgb p = shot.pixel(x, y) | 0xFF000000u;
            found.red += p == 0xFFFF0000u ? 1 : 0;
            found.orange += p == 0xFFFF8C00u ? 1 : 0;
        }
    return found;
}

// Exact texts of the window's default language, compared in full.
const std::string kCancelledTitle = "Erkennung abgebrochen";
const std::string kCancelledStatus =
    "Abgebrochen: die orange gezeichneten Linien sind unvollständig. Beim Speichern wird neu erkannt.";

TEST_F(RecognitionCommandsTest, ACancelledRunSaysSoAndDrawsItsLinesAsIncomplete) {
    struct Row {
        const char* name;
        bool midlines;
        bool escape; // Esc instead of a click on "Cancel"
        // Cancel once the stage with this title runs (outline mode), or
        // once pieces were traced (midline mode).
        int stageTitle;
    };
    // Three cases: Cancel and Esc in outline mode at two stage captions, Cancel in midline mode at
    // the first traced piece.
    const Row rows[] = {
        {"outlines, Cancel while joining", false, false, 10},
        {"outlines, Esc at the end of a stripe", false, true, 11},
        {"midlines, Cancel while tracing", true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PumpingForm form;
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        Open(form, BarsAndDots());
        bool cancelled = false;
        form.onPump = [&] {
            // Midline mode waits for the first live piece; outline mode waits for the row's stage
            // caption.
            const bool now = row.midlines ? form.LivePieceCount() > 0
                                          : form.windowTitle().toStdString() == MessageText(row.stageTitle);
            // Cancels once; later pumps return at once.
            if (cancelled || !now) return;
            cancelled = true;
            if (row.escape) QTest::keyClick(form.AbwEd, Qt::Key_Escape);
            else form.BreakBtn->click();
        };
        (row.midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        // Without it, a trigger that never matched would check a run that ran to its end.
        ASSERT_TRUE(cancelled);

        EXPECT_EQ(form.windowTitle().toStdString(), kCancelledTitle);
        EXPECT_EQ(form.CancelNoticeLabel->text().toStdString(), kCancelledStatus);
        EXPECT_TRUE(form.CancelNoticeLabel->isVisible());
        // The pointer passing over a menu item or a button (an empty status tip).
        QStatusTipEvent tip{QString()};
        // The empty tip must not wipe the notice from the status area.
        QCoreApplication::sendEvent(&form, &tip);
        EXPECT_EQ(form.CancelNoticeLabel->text().toStdString(), kCancelledStatus);
        EXPECT_TRUE(form.CancelNoticeLabel->isVisible());
        // What the run left is still drawn, but not as finished lines.
        EXPECT_GT(form.plines.count + form.lines.count, 0u);
        const LineColours cancelledView = ViewLineColours(form);
        EXPECT_GT(cancelledView.orange, 0);
        // Not a single pixel in the red of finished lines.
        EXPECT_EQ(cancelledView.red, 0);

        // A run to its end takes the word back and draws in red.
        form.onPump = nullptr;
        (row.midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));
        // A complete run clears the notice.
        EXPECT_TRUE(form.CancelNoticeLabel->text().isEmpty());
        const LineColours finishedView = ViewLineColours(form);
        EXPECT_GT(finishedView.red, 0);
        EXPECT_EQ(finishedView.orange, 0);
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(RecognitionCommandsTest, TheCancelNoticeGoesWithTheLinesOfANewPicture) {
    PumpingForm form;
    Open(form, BarsAndDots());
    form.onPump = [&] {
        if (form.windowTitle().toStdString() == MessageText(10)) form.BreakBtn->click();
    };
    form.ErkennenBtn->click();
    // The notice must be there before the new picture can clear it.
    ASSERT_EQ(form.CancelNoticeLabel->text().toStdString(), kCancelledStatus);
    // Opening the same file again counts as a new picture and drops the notice.
    Open(form, BarsAndDots());
    EXPECT_TRUE(form.CancelNoticeLabel->text().isEmpty());
}

TEST_F(RecognitionCommandsTest, ASaveRecognisesAfterACancelAndWritesNothingWhenItsOwnRunIsCancelled) {
    // A reference save, the save after a cancel and a cancelled save, each to its own file.
    const std::string whole = Work("whole.dxf"), afterCancel = Work("after-cancel.dxf"),
                      cancelled = Work("cancelled.dxf");
    {
        TestMainForm form;
        Open(form, BarsAndDots());
        // Setting dxfName before the click gives the save its file name.
        form.dxfName = QString::fromStdString(whole);
        // This form has no lines yet, so the save recognises the picture on its own.
        form.SaveDXFBtn1->click();
    }
    // The reference must not be empty, or the comparison below would prove nothing.
    ASSERT_FALSE(ReadFile(whole).empty());

    PumpingForm form;
    form.show();
    Open(form, BarsAndDots());
    auto cancelWhileJoining = [&] {
        if (form.windowTitle().toStdString() == MessageText(10)) form.BreakBtn->click();
    };
    // The same hook serves the run here and the save's own run further down.
    form.onPump = cancelWhileJoining;
    form.ErkennenBtn->click();
    ASSERT_EQ(form.CancelNoticeLabel->text().toStdString(), kCancelledStatus);

    // The save recognises the whole drawing; the word of the cancel goes.
    form.onPump = nullptr;
    form.dxfName = QString::fromStdString(afterCancel);
    form.SaveDXFBtn1->click();
    // Byte for byte the reference: the save recognised the whole drawing again instead of writing
    // the lines the cancelled run left.
    EXPECT_EQ(ReadFile(afterCancel), ReadFile(whole));
    EXPECT_TRUE(form.CancelNoticeLabel->text().isEmpty());
    EXPECT_EQ(form.windowTitle(), form.maincap);

    // A new picture has no lines: the save recognises, and that run is cancelled.
    Open(form, BarsAndDots());
    // The save's own recognition now stops at the stage caption MessageText(10).
    form.onPump = cancelWhileJoining;
    form.dxfName = QString::fromStdString(cancelled);
    form.SaveDXFBtn1->click();
    EXPECT_FALSE(std::filesystem::exists(cancelled));
    // The notice names the file that was not written.
    EXPECT_EQ(form.CancelNoticeLabel->text().toStdString(),
              "Abgebrochen: " + cancelled +
                  " wurde nicht geschrieben; die orange gezeichneten Linien sind unvollständig.");
    EXPECT_EQ(form.windowTitle(), form.maincap);
    // The lines the cancelled save run left are drawn in orange.
    EXPECT_GT(ViewLineColours(form).orange, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RecognitionCommandsTest, TheCancelNoticeIsInTheInterfaceLanguage) {
    // Language slot 1 (English) in the options file, as the language menu stores it.
    std::filesystem::create_directories(DataFolder());
    // Four bytes, the first 1 and the rest 0, written before the form is made so that it reads
    // them.
    const char english[4] = {1, 0, 0, 0};
    std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(english, 4);
    PumpingForm form;
    form.show();
    ASSERT_EQ(form.language, 1);
    Open(form, BarsAndDots());
    form.onPump = [&] {
        // Clicks Cancel from the second pump on, until a break request is set; then the hook stops
        // clicking.
        if (!form.globalbreakit && form.pumps > 1) form.BreakBtn->click();
    };
    form.ErkennenBtn->click();
    EXPECT_EQ(form.windowTitle().toStdString(), "Recognition cancelled");
    EXPECT_EQ(form.CancelNoticeLabel->text().toStdString(),
              "Cancelled: the lines drawn in orange are incomplete. Saving recognises them again.");
}

TEST_F(RecognitionCommandsTest, BreakBeforeARunHasNoLastingEffect) {
    TMainForm form;
    Open(form, BarsAndDots());
    // Cancel with no run going.
    form.BreakBtn->click();
    form.BitBtnXP2->click();
    EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));
    // The run went to its end and the request of the Break click is gone.
    EXPECT_FALSE(form.globalbreakit);
}

TEST_F(RecognitionCommandsTest, LivePiecesAreKeptForTheViewDuringTheRun) {
    PumpingForm form;
    Open(form, BarsAndDots());
    std::size_t most = 0;
    // The largest number of live pieces seen at any pump.
    form.onPump = [&] { most = std::max(most, form.LivePieceCount()); };
    form.BitBtnXP2->click();
    EXPECT_GT(most, 0u);
    // All live pieces are gone once the run is over.
    EXPECT_TRUE(form.LivePieceCount() == 0);
}

// The pieces show in red while the run goes on, and more of them as it goes.
TEST_F(RecognitionCommandsTest, TheViewDrawsTheLivePiecesDuringTheRun) {
    for (bool midlines : {false, true}) {
        SCOPED_TRACE(midlines);
        PumpingForm form;
        form.show();
        Open(form, BarsAndDots());
        std::vector<int> redDuringRun;
        form.onPump = [&] {
            // Samples the red pixels only at pumps with live pieces.
            if (form.LivePieceCount() > 0) redDuringRun.push_back(ViewLineColours(form).red);
        };
        (midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        // Two samples at least, or being sorted would say nothing.
        ASSERT_GE(redDuringRun.size(), 2u);
        EXPECT_GT(redDuringRun.front(), 0);
        // Non-decreasing: the red area never shrinks while the run goes on.
        EXPECT_TRUE(std::is_sorted(redDuringRun.begin(), redDuringRun.end()));
        EXPECT_EQ(form.windowTitle().toStdString(), MessageText(12));
    }
}

} // namespace

TEST_F(RecognitionCommandsTest, NoMemoryForTheCopiesEndsTheRunOnceWithMessage5) {
    for (bool midlines : {false, true}) {
        SCOPED_TRACE(midlines);
        // The test runs twice in one setup, so the boxes of the first round are cleared.
        boxes.clear();
        TMainForm form;
        Open(form, BarsAndDots());
        const std::vector<std::uint8_t> before = Pixels(form.di);
        EnabledRecorder recorder;
        for (QAbstractButton* b : form.RecognitionCommands()) b->installEventFilter(&recorder);

        // No picture block can be had: the saved copy already fails.
        const size_t oldLimit = PixBankSetMaxBlock(1);
        (midlines ? form.BitBtnXP2 : form.ErkennenBtn)->click();
        // Restored before the assertions, so a failing ASSERT cannot leave the limit at 1 for what
        // follows.
        PixBankSetMaxBlock(oldLimit);

        // Exactly one box: the failure ends the run once, not once per stage.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, MessageText(5));
        EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
        EXPECT_NE(form.windowTitle().toStdString(), MessageText(12));
        // The picture is still the one from before, and the commands are back, once each.
        ASSERT_NE(form.di.poi, nullptr);
        EXPECT_EQ(Pixels(form.di), before);
        EXPECT_EQ(form.plines.count, 0u);
        // No run is left marked as going.
        EXPECT_FALSE(form.RecognitionRunning());
        // The same 18 switches as a normal run: nine off in kNine order, then the same nine on.
        std::vector<std::pair<std::string, bool>> expected;
        for (const std::string& name : kNine) expected.emplace_back(name, false);
        for (const std::string& name : kNine) expected.emplace_back(name, true);
        EXPECT_EQ(recorder.changes, expected);
    }
}
