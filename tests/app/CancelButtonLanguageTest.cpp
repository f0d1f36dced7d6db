// Every cancel button the window shows speaks the window's language: the
// recognition's, the message boxes', the file dialogs', the scanner choice's
// and the scan progress's. The German window once showed an English
// "Cancel" beside its German buttons.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>
#include <thread>

#include "AppTestSupport.h"
#include "forms/ApplicationForms.h"
#include "libs/scanport2/ScanDialogs.h"
#include "libs/scanport2/ScanJob.h"

using namespace apptest;

namespace {

// The texts of the visible buttons of a window, without their shortcut marks.
QStringList ButtonTexts(QWidget *window) {
    QStringList texts;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->isVisible() && !button->text().isEmpty())
            texts << QString(button->text()).remove('&');
    return texts;
}

// Reads the buttons of the modal dialog the next command shows, then closes it.
void ReadNextDialog(QStringList &texts) {
    QTimer::singleShot(0, [&texts] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog == nullptr)
            return;
        texts = ButtonTexts(dialog);
        dialog->close();
    });
}

class CancelButtonLanguageTest : public AppTest {
  protected:
    void StartIn(std::int32_t slot) {
        std::filesystem::create_directories(DataFolder());
        const char bytes[4] = {static_cast<char>(slot), 0, 0, 0};
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes, 4);
    }
};

TEST_F(CancelButtonLanguageTest, EveryCancelButtonSpeaksTheWindowsLanguage) {
    struct Case {
        std::int32_t language;
        const char *cancel;  // what each cancel button says
        const char *foreign; // what none may say
    };
    for (const Case &c : {Case{3, "Abbrechen", "Cancel"}, Case{1, "Cancel", "Abbrechen"}}) {
        SCOPED_TRACE(c.language);
        StartIn(c.language);
        ApplicationForms forms{CommandLineOptions()};
        TMainForm &form = *forms.mainForm();
        form.show();
        ASSERT_EQ(form.language, c.language);

        std::vector<std::pair<std::string, QStringList>> shown;
        // The recognition's button in the window.
        shown.emplace_back("main window", ButtonTexts(&form));
        // A message box with a cancel button, as the program shows it.
        {
            QStringList texts;
            SetMessageBoxHandler(nullptr);
            ReadNextDialog(texts);
            ShowMessageBox("?", std::string(), MsgIcon::Question, MsgButtons::YesNoCancel);
            SetMessageBoxHandler([this](const MessageBoxCall &call) {
                boxes.push_back(call);
                return UnattendedAnswer(call.buttons);
            });
            shown.emplace_back("message box", texts);
        }
        // The three file dialogs, opened by their commands.
        for (QPushButton *command : {form.OpenPicsBtn, form.SavePicBtn, form.SaveDXFBtn1}) {
            QStringList texts;
            ReadNextDialog(texts);
            command->click();
            shown.emplace_back(command->objectName().toStdString() + " dialog", texts);
        }
        // The scanner choice.
        {
            QStringList texts;
            ReadNextDialog(texts);
            scanport2::ChooseDevice(&form, {{"test:0", "Noname", "frontend-tester", "virtual device"}},
                                    scanport2::ScanStatus::Done, std::string(), {}, true);
            shown.emplace_back("scanner choice", texts);
        }
        // The scan's progress, with a scan that runs until it is cancelled.
        {
            scanport2::ScanJob job(&form, scanport2::ScanSettings(),
                                   [](const scanport2::ScanSettings &, scanport2::ScanCancel &cancel,
                                      const scanport2::ProgressSink &, const scanport2::PageSink &) {
                                       while (!cancel.Requested())
                                           std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                       scanport2::ScanReport report;
                                       report.status = scanport2::ScanStatus::Cancelled;
                                       return report;
                                   });
            bool ended = false;
            job.onEnded = [&ended](const scanport2::ScanReport &) { ended = true; };
            job.Start();
            ASSERT_TRUE(WaitFor([&] { return job.Progress() != nullptr && job.Progress()->isVisible(); }));
            shown.emplace_back("scan progress", ButtonTexts(job.Progress()));
            job.Cancel();
            ASSERT_TRUE(WaitFor([&] { return ended; }));
        }

        for (const auto &[where, texts] : shown) {
            SCOPED_TRACE(where);
            EXPECT_TRUE(texts.contains(c.cancel)) << texts.join(" | ").toStdString();
            for (const QString &text : texts)
                EXPECT_FALSE(text.contains(c.foreign, Qt::CaseInsensitive)) << text.toStdString();
        }
        EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    }
}

} // namespace
