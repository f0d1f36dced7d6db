// What the main window shows of its long steps (opening a picture, each step
// of a recognition) in the status bar, and its word after a save.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "forms/MainUnit.h"
#include "lang/StageWords.h"
#include "lang/translateunit.h"

void TMainForm::ShowLongStep(const QString &text, double fraction) {
    if (!ShowsPicture())
        return;
    const bool newText = ProgressLabel->text() != text;
    if (newText)
        ProgressLabel->setText(text);
    // A step that cannot tell how far it is shows the bar busy.
    if (fraction < 0) {
        ProgressBar1->setRange(0, 0);
    } else {
        if (ProgressBar1->maximum() == 0)
            ProgressBar1->setRange(0, 100);
        ProgressBar1->setValue(static_cast<int>(std::min(fraction, 1.0) * 100));
    }
    ProgressBar1->setVisible(true);
    // A new step is shown at once: some steps ask for no pump before they end.
    if (newText)
        QCoreApplication::processEvents();
}

void TMainForm::EndLongStep() {
    shownStage_ = nullptr;
    ProgressLabel->clear();
    ProgressBar1->setVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->reset();
}

void TMainForm::ShowSaved(const QString &name) {
    EndLongStep();
    ProgressLabel->setText(
        QString::fromStdString(TranslateText(std::string_view("Gespeichert: %1"))).replace("%1", name));
}

void TMainForm::ShowRunProgress(double fraction, const char *stage) {
    if (!running_)
        return;
    // The stage keys are the engine's constants: compared as pointers.
    if (stage != shownStage_) {
        shownStage_ = stage;
        ShowLongStep(QString::fromStdString(TranslateText(StageWords(stage))), fraction);
        return;
    }
    // Within a step only the bar moves, and the run's own pumps show it.
    if (fraction >= 0 && ProgressBar1->maximum() != 0)
        ProgressBar1->setValue(static_cast<int>(std::min(fraction, 1.0) * 100));
}

void TMainForm::ShowOpenProgress(double fraction) {
    const QString text = QString::fromStdString(TranslateText(std::string_view("Bild lesen...")));
    const int before = ProgressBar1->maximum() == 0 ? -1 : ProgressBar1->value();
    ShowLongStep(text, fraction);
    // The rows come thousands a second: the window works at each percent.
    if (fraction >= 0 && ProgressBar1->value() != before)
        QCoreApplication::processEvents();
}
