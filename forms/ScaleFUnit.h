// The dialog that asks how many DXF units a marked distance measures.
#pragma once

#include <QDialog>
#include <vector>

class QDoubleSpinBox;
class QLabel;
class QPushButton;

class TScaleForm : public QDialog {
    Q_OBJECT
  public:
    explicit TScaleForm(QWidget *parent = nullptr);
    ~TScaleForm() override;

    QLabel *DistanceLabel;
    QDoubleSpinBox *ScaleEd;
    QPushButton *OKButton;
    std::vector<QObject *> Components;

    void FormShow();

  protected:
    void showEvent(QShowEvent *event) override;
};

extern TScaleForm *ScaleForm;
