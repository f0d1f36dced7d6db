/*
 * Creates the program's windows in a fixed order, deletes them in reverse, and relies on the main
 * window being first, because mainForm() casts forms_.front().
 */
#include "forms/ApplicationForms.h"

#include "forms/AboutBoxUnit.h"
#include "forms/MainUnit.h"
#include "forms/ScaleFUnit.h"
#include "forms/TranslateFUnit.h"

ApplicationForms::ApplicationForms(const CommandLineOptions &options) {
    forms_.push_back(new TMainForm(options));
    forms_.push_back(new TAboutBox);
    forms_.push_back(new TScaleForm);
    forms_.push_back(new TTranslateForm);
}

ApplicationForms::~ApplicationForms() {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        delete *it;
}

TMainForm *ApplicationForms::mainForm() const { return static_cast<TMainForm *>(forms_.front()); }
