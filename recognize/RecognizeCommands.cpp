// The recognition commands of the main window and its side of a run.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <cmath>

#include "app/MainUnit.h"
#include "app/MessageBoxes.h"
#include "lang/MessageTable.h"
#include "recognize/MidlineConnecting.h"
#include "recognize/Recognition.h"
#include "recognize/ShapeKeeping.h"

std::array<QAbstractButton*, 9> TMainForm::RecognitionCommands() const {
    return {ErkennenBtn, BitBtnXP2, SaveDXFBtn1, BitBtnXP3, SelectScannerBtn,
            ScanBtn,     OpenPicsBtn, SavePicBtn, DrawScaleBtn};
}

void TMainForm::UpdateActions() {
    for (QAbstractButton* command : RecognitionCommands()) command->setEnabled(!running_);
}

void TMainForm::ErkennenBtn1Click() {
    // The disabled buttons keep a second run from starting; this keeps any other way out too.
    if (running_) {
        lastRecognition_ = StageResult::Broken;
        return;
    }
    running_ = true;
    UpdateActions();
    globalbreakit = false;
    livePieces_.Clear();
    livePieces_.Reserve(dibwidth(di), dibheight(di));

    const int reportsBefore = OutOfMemoryReports();
    // Keeping shapes and joining corners simplify after the run, from the
    // outlines at tolerance 0 (the stages use the tolerance only for their
    // last step, the simplification).
    const bool keepShapes = !CreateMidLinesCheck->isChecked() && KeepShapesCheck->isChecked();
    const ArcPreparation preparation = PreparationForArcs();
    // Fitted arcs want outlines that touch only at vertices (joined at
    // corners, keeping their shapes) and midlines without spurs, connected
    // whatever the check box says, so that arcs can run along whole lines.
    const StageResult result =
        preparation != ArcPreparation::None
            ? RecognizeForFittedArcs(di, store, CreateMidLinesCheck->isChecked(), AbwEd->value(), *this)
            : RunRecognition(di, store, CreateMidLinesCheck->isChecked(), keepShapes ? 0.0 : AbwEd->value(), *this);
    if (result == StageResult::Done && preparation == ArcPreparation::None) {
        if (keepShapes) SimplifyKeepingShapes(store, std::fabs(AbwEd->value()));
        if (CreateMidLinesCheck->isChecked() && ConnectCheck->isChecked()) ConnectMidlines(store, di);
    }
    preparedForArcs_ = result == StageResult::Done ? preparation : ArcPreparation::None;
    lastRecognition_ = result;
    // A list that ran out of memory has told the user already.
    if (result == StageResult::OutOfMemory && OutOfMemoryReports() == reportsBefore)
        ShowOutOfMemory(MessageText(5));
    StopRecognition();
}

TMainForm::ArcPreparation TMainForm::PreparationForArcs() const {
    // A conversion from the command line fits arcs when it was asked to; the
    // window when its check box says so.
    if (!(commandLine.Converts() ? commandLine.arcFit : FittedArcsCheck->isChecked())) return ArcPreparation::None;
    return CreateMidLinesCheck->isChecked() ? ArcPreparation::SpursPruned : ArcPreparation::CornersJoined;
}

void TMainForm::StopRecognition() {
    running_ = false;
    // The pieces are in the line store now; the live copies go.
    livePieces_ = SegmentTiles();
    PaintBox1Paint();
    UpdateActions();
    if (closeAfterRun_) {
        // The window was closed during the run; it goes once the current command is over.
        closeAfterRun_ = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TMainForm::ErkennenBtnClick() {
    CreateMidLinesCheck->setChecked(false);
    ErkennenBtn1Click();
}

void TMainForm::BitBtnXP2Click() {
    CreateMidLinesCheck->setChecked(true);
    ErkennenBtn1Click();
}

void TMainForm::AbwEdChange() {
    // A run fixed its tolerance at its start and owns its piece list until it ends.
    if (running_) return;
    lines.Clear();
}

bool TMainForm::PumpAndTestBreak() {
    // The stages ask at every step of their loops, millions of times on a
    // large sheet; letting the window work every 10 ms keeps it responsive
    // without the event loop costing more than the recognition itself. The
    // break flag is still tested at every point.
    if (ShowsPicture() && (!lastPump_.isValid() || lastPump_.elapsed() >= 10)) {
        QCoreApplication::processEvents();
        lastPump_.start();
    }
    return globalbreakit;
}

void TMainForm::ShowProgress(int messageNumber) {
    setWindowTitle(QString::fromStdString(MessageText(messageNumber, windowTitle().toStdString())));
}

void TMainForm::PieceStored(const TLinePiece& piece) {
    if (!ShowsPicture()) return;
    livePieces_.Add({piece.x1, piece.y1, piece.x2, piece.y2});
    PaintBox1->update();
}

void TMainForm::Repaint() {
    if (ShowsPicture()) PaintBox1Paint();
}
