/*
 * Builds the scale dialog: a label, a number edit with five decimals starting at 1, and an OK
 * button that accepts. Each constructed dialog puts itself in ScaleForm, and showing it puts the
 * focus in the edit.
 */
#include "forms/ScaleFUnit.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/NumberEdit.h"

// Set by the last constructed dialog; null once that dialog is destroyed.
TScaleForm *ScaleForm = nullptr;

TScaleForm::TScaleForm(QWidget *parent) : QDialog(parent) {
    setObjectName("ScaleForm");
    setWindowTitle(QString::fromUtf8("Maßstab festlegen"));
    auto *layout = new QVBoxLayout(this);
    DistanceLabel = new QLabel("Diese Strecke entspricht sovielen DXF Koordinaten:", this);
    DistanceLabel->setObjectName("DistanceLabel");
    ScaleEd = new PointSpinBox(this);
    ScaleEd->setObjectName("ScaleEd");
    ScaleEd->setDecimals(5);
    // The lower bound keeps the value above zero.
    ScaleEd->setRange(0.00001, 1000000000);
    ScaleEd->setValue(1);
    ScaleEd->setAlignment(Qt::AlignRight);
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    Components = {DistanceLabel, ScaleEd, OKButton};
    layout->addWidget(DistanceLabel);
    layout->addWidget(ScaleEd);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    ScaleForm = this;
}

TScaleForm::~TScaleForm() {
    // A later dialog may have taken the pointer over; only our own entry is cleared.
    if (ScaleForm == this)
        ScaleForm = nullptr;
}

void TScaleForm::FormShow() { ScaleEd->setFocus(); }

void TScaleForm::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    FormShow();
}
