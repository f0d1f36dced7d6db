// The program's four windows.
#pragma once

#include <QWidget>
#include <vector>

#include "app/CommandLine.h"
#include "app/Version.h"

class TMainForm;

// The windows of the program, created once in their fixed order (main
// window, about box, scale dialog, translation editor) and released in the
// opposite order when the program ends.
class ApplicationForms {
  public:
    explicit ApplicationForms(const CommandLineOptions &options);
    ~ApplicationForms();
    ApplicationForms(const ApplicationForms &) = delete;
    ApplicationForms &operator=(const ApplicationForms &) = delete;

    TMainForm *mainForm() const;
    // In creation order.
    const std::vector<QWidget *> &forms() const { return forms_; }

  private:
    std::vector<QWidget *> forms_;
};
