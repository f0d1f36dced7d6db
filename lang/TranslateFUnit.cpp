/*
 * The editor dialog registers itself in TranslateForm when built, and on destruction clears it
 * only if it is still the registered one.
 */
#include "lang/TranslateFUnit.h"

TTranslateForm* TranslateForm = nullptr;

TTranslateForm::TTranslateForm(QWidget* parent) : QDialog(parent) {
    setObjectName("TranslateForm");
    setWindowTitle(QString::fromUtf8("Übersetzen"));
    TranslateForm = this;
}

TTranslateForm::~TTranslateForm() {
    if (TranslateForm == this) TranslateForm = nullptr;
}
