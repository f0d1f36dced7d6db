// The language menu of the main window.
#include <QAction>

#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "forms/TranslateFUnit.h"
#include "lang/MessageTable.h"

namespace {

// Asks for a restart, in the language just chosen.
void AskForRestart() { ShowMessageBox(MessageText(1), MessageText(2), MsgIcon::Information); }

} // namespace

void TMainForm::Deutsch1Click() {
    if (dontchlang)
        return;
    Deutsch1->setChecked(true);
    // "German changed": the German texts with the corrections of slot 3.
    language = 3;
    AskForRestart();
    SaveOptions();
}

void TMainForm::English1Click() {
    if (dontchlang)
        return;
    English1->setChecked(true);
    language = 1;
    AskForRestart();
    SaveOptions();
}

void TMainForm::bersetzen1Click() {
    if (TranslateForm != nullptr) {
        TranslateForm->FillStringGrid();
        TranslateForm->exec();
    }
    // The lookup index is built at start only: edits count from the next one.
    AskForRestart();
}
