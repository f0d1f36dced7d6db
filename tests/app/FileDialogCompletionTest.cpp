// The file dialogs' name completion: its list is a window of its own, which
// must close with the dialog. Left open, it took the next click in the main
// window (on "Bild speichern...", "Bilddatei öffnen..." or "Beenden") only
// to close itself.
#include <QAbstractItemView>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "AppTestSupport.h"

using namespace apptest;

namespace {

// The completion list of the dialog's file name field.
QAbstractItemView *CompletionList(QFileDialog *dialog) {
    auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
    return edit != nullptr && edit->completer() != nullptr ? edit->completer()->popup() : nullptr;
}

class FileDialogCompletionTest : public AppTest {};

// A name typed into each file dialog shows the completion list; Enter takes
// the name and closes the dialog. The command does its work, the list goes
// with the dialog, and the next click on "Beenden" ends the program at once.
TEST_F(FileDialogCompletionTest, CompletionListClosesWithTheDialogAndTheNextClickCounts) {
    struct Case {
        const char *command; // the button that opens the dialog
        const char *typed;   // the name typed; existing names start with it
        const char *written; // the file the command writes, or none
    };
    const Case cases[] = {
        {"OpenPicsBtn", "plan-one.pbm", nullptr},
        {"SavePicBtn", "plan", "plan.BMP"},
        {"SaveDXFBtn1", "plan", "plan.dxf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        boxes.clear();
        const std::string folder = Work(c.command);
        std::filesystem::create_directories(folder);
        // Names the typed one is the start of, so that the list has something to offer.
        WritePbm(folder + "/plan-one.pbm", Blank(37, 21));
        std::ofstream(folder + "/plan-one.bmp") << "older";
        std::ofstream(folder + "/plan-one.dxf") << "older";
        TMainForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        for (auto kind : {TMainForm::FileKind::OpenPicture, TMainForm::FileKind::SavePicture,
                          TMainForm::FileKind::SaveDxf})
            form.RememberDialogFolder(kind, QString::fromStdString(folder + "/x"));

        QFileDialog *shown = nullptr;
        bool listShown = false;
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (shown == nullptr)
                return;
            auto *edit = shown->findChild<QLineEdit *>("fileNameEdit");
            // The user reads the folder first: it is listed by then.
            WaitFor([] { return false; }, 300);
            edit->setFocus();
            QTest::keyClicks(edit, c.typed);
            listShown = WaitFor([&] { return CompletionList(shown)->isVisible(); });
            // The keys go to the list while it shows, as the list holds the keyboard.
            QTest::keyClick(listShown ? static_cast<QWidget *>(CompletionList(shown)) : edit, Qt::Key_Return);
            // A dialog that did not take the name must not hold up the test.
            if (shown->isVisible())
                shown->reject();
        });
        form.findChild<QPushButton *>(c.command)->click();
        ASSERT_NE(shown, nullptr) << "no file dialog";
        EXPECT_TRUE(listShown) << "the completion list did not show";
        EXPECT_FALSE(shown->isVisible());
        EXPECT_TRUE(boxes.empty()) << boxes[0].text;
        if (c.written == nullptr)
            EXPECT_EQ(dibwidth(form.di) - 2 * form.pictureBorder, 37);
        else
            EXPECT_TRUE(std::filesystem::exists(folder + "/" + c.written));

        // Whatever the toolkit still had to do for the list is done.
        WaitFor([] { return false; }, 300);
        EXPECT_FALSE(CompletionList(shown)->isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // A click as the window system delivers it: an open list would take it.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                          form.BitBtnXP1->mapTo(&form, form.BitBtnXP1->rect().center()));
        EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }, 2000)) << "the click on \"Beenden\" was lost";
    }
}

} // namespace
