// Marking a known distance on the picture: how the DXF output gets real units.
#include <QDialog>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStatusBar>
#include <cmath>

#include "forms/MainUnit.h"
#include "forms/ScaleFUnit.h"
#include "lang/translateunit.h"

void TMainForm::DrawScaleBtnClick() {
    inscale = true;
    scalemode = 0;
}

bool TMainForm::ScaleMarkingHasLength() const { return scalex != scalex2 || scaley != scaley2; }

bool TMainForm::AskScaleUnits() { return ScaleForm != nullptr && ScaleForm->exec() == QDialog::Accepted; }

void TMainForm::PaintBox1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    // Any button counts.
    if (!inscale)
        return;
    ++scalemode;
    const double z = ZoomEd->value();
    if (scalemode == 1) {
        scalex = X * 100 / z;
        scaley = Y * 100 / z;
        return;
    }
    scalex2 = X * 100 / z;
    scaley2 = Y * 100 / z;
    // Both points on one spot measure nothing; dividing by that length would
    // make every later DXF of the run infinite. The marking stays on and the
    // next click sets the second point again.
    if (!ScaleMarkingHasLength()) {
        StatusBar1->showMessage(QString::fromStdString(TranslateText(
            "Beide Punkte liegen aufeinander: bitte den zweiten Punkt an anderer Stelle anklicken.")));
        return;
    }
    if (!AskScaleUnits())
        return;
    StatusBar1->clearMessage();
    scaleunits = ScaleForm != nullptr ? ScaleForm->ScaleEd->value() : scaleunits;
    scalesetted = true;
    inscale = false;
    scalezoom = scaleunits /
                std::sqrt((scalex - scalex2) * (scalex - scalex2) + (scaley - scaley2) * (scaley - scaley2));
    PaintBox1Paint();
}

void TMainForm::PaintBox1MouseMove(Qt::KeyboardModifiers, int X, int Y) {
    if (!inscale || scalemode != 1)
        return;
    const double z = ZoomEd->value();
    scalex2 = X * 100 / z;
    scaley2 = Y * 100 / z;
    PaintBox1Paint();
}
