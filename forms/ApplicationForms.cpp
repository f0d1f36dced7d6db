#include "forms/ApplicationForms.h"

#include "forms/AboutBoxUnit.h"
#include "forms/MainUnit.h"
#include "forms/ScaleFUnit.h"
#include "forms/TranslateFUnit.h"

TApplicationForms::TApplicationForms(const CommandLineOptions &options) {
    forms_.push_back(new TMainForm(options));
    forms_.push_back(new TAboutBox);
    forms_.push_back(new TScaleForm);
    forms_.push_back(new TTranslateForm);
}

TApplicationForms::~TApplicationForms() {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        delete *it;
}

TMainForm *TApplicationForms::mainForm() const { return static_cast<TMainForm *>(forms_.front()); }
