// Marking a known distance on the picture: how the DXF output gets real units.
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStatusBar>
#include <cmath>

#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "forms/ScaleFUnit.h"
#include "lang/translateunit.h"

namespace {

QString Translated(const char *german) { return QString::fromStdString(TranslateText(std::string_view(german))); }

} // namespace

void TMainForm::DrawScaleBtnClick() {
    // "Maße in" takes the scale from the picture's resolution, so a marked
    // one would be passed over without a word. The user who starts marking
    // wants the marked scale: "Maße in" goes off, and the user hears why
    // before the first click rather than after a DXF of the wrong size.
    if (UnitsCheck->isChecked()) {
        UnitsCheck->setChecked(false);
        ShowMessageBox(TranslateText(std::string_view(
                           "\"Maße in\" wurde ausgeschaltet: ein eingezeichneter Maßstab und die Maße aus der "
                           "Auflösung des Bildes passen nicht zusammen. Die DXF Ausgabe folgt jetzt dem "
                           "eingezeichneten Maßstab.")),
                       std::string(), MsgIcon::Information);
    }
    inscale = true;
    scalemode = 0;
    StatusBar1->showMessage(
        Translated("Maßstab einzeichnen: bitte den Anfang der bekannten Strecke im Bild anklicken."));
}

void TMainForm::UnitsCheckClick() {
    // The other way round: the units from the resolution take over from a
    // scale marked or being marked, which is kept for when they go off.
    if (UnitsCheck->isChecked() && (scalesetted || inscale))
        StatusBar1->showMessage(Translated("\"Maße in\": die DXF Ausgabe folgt der Auflösung des Bildes, nicht dem "
                                           "eingezeichneten Maßstab."));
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
        StatusBar1->showMessage(Translated("Bitte das Ende der Strecke anklicken."));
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
    if (!AskScaleUnits()) {
        // The marking goes on: the next click sets the end again.
        StatusBar1->showMessage(Translated("Bitte das Ende der Strecke anklicken."));
        return;
    }
    scaleunits = ScaleForm != nullptr ? ScaleForm->ScaleEd->value() : scaleunits;
    scalesetted = true;
    inscale = false;
    scalezoom = scaleunits /
                std::sqrt((scalex - scalex2) * (scalex - scalex2) + (scaley - scaley2) * (scaley - scaley2));
    // QString::number spells with a point whatever the locale.
    StatusBar1->showMessage(
        Translated("Maßstab gesetzt: 1 Pixel = %1 DXF Einheiten").arg(QString::number(scalezoom, 'g', 6)));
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
