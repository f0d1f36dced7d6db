// The translation editor window.
#pragma once

#include <QDialog>
#include <vector>

class TTranslateForm : public QDialog {
    Q_OBJECT
public:
    explicit TTranslateForm(QWidget* parent = nullptr);
    ~TTranslateForm() override;

    std::vector<QObject*> Components;
};

// Null before any editor window is built and after the registered one is destroyed.
extern TTranslateForm* TranslateForm;
