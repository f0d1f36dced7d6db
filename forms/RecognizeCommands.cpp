// The recognition commands of the main window and its side of a run.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "engine/EngineStages.h"

std::array<QAbstractButton *, 9> TMainForm::RecognitionCommands() const {
    return {ErkennenBtn, BitBtnXP2,   SaveDXFBtn1, BitBtnXP3,   SelectScannerBtn,
            ScanBtn,     OpenPicsBtn, SavePicBtn,  DrawScaleBtn};
}

void TMainForm::UpdateActions() {
    // A picture being read pumps the window's events as a run does.
    for (QAbstractButton *command : RecognitionCommands())
        command->setEnabled(!running_ && !opening_);
}

void TMainForm::ErkennenBtn1Click() {
    // The disabled buttons keep a second run from starting; this keeps any other way out too.
    if (running_ || opening_) {
        lastRecognition_ = StageResult::Broken;
        return;
    }
    running_ = true;
    UpdateActions();
    ClearCancelNotice();
    EndLongStep();
    globalbreakit = false;
    runCancel_.Reset();
    livePieces_.Clear();
    livePieces_.Reserve(dibwidth(di), dibheight(di));
    liveLayer_.Invalidate();

    const int reportsBefore = OutOfMemoryReports();
    // The recognition of a conversion, with the lines prepared for fitted
    // arcs when the next file gets them; the lines stay in the store.
    const ArcPreparation preparation = PreparationForArcs();
    const linograph::ConversionOptions options = WindowConversion();
    linograph::Progress progress;
    progress.cancel = runCancel_;
    // The window works at the run's questions (every 10 ms, PumpAndTestBreak).
    progress.cancelRequested = [this] { return PumpAndTestBreak(); };
    progress.advanced = [this](double fraction, const char *stage) { ShowRunProgress(fraction, stage); };
    progress.stage = [this](int message) { ShowProgress(message); };
    progress.pieceFound = [this](int x1, int y1, int x2, int y2) {
        TLinePiece piece{};
        piece.x1 = x1;
        piece.y1 = y1;
        piece.x2 = x2;
        piece.y2 = y2;
        PieceStored(piece);
    };
    progress.repaint = [this] { Repaint(); };
    progress.showsPicture = ShowsPicture();
    linograph::RunProgress run(&progress, options, false);
    linograph::ProgressHost host(run);
    const StageResult result = linograph::RecognizeLines(di, store, options, host);
    preparedForArcs_ = result == StageResult::Done ? preparation : ArcPreparation::None;
    lastRecognition_ = result;
    // A list that ran out of memory has told the user already.
    if (result == StageResult::OutOfMemory && OutOfMemoryReports() == reportsBefore)
        ShowOutOfMemory(MessageText(5));
    if (result == StageResult::Broken) {
        // The title would keep the text of the stage that was cut short, and
        // the lines left look like a whole drawing.
        setWindowTitle(QString::fromStdString(TranslateText(std::string_view("Erkennung abgebrochen"))));
        ShowCancelNotice(QString::fromStdString(
            TranslateText(std::string_view("Abgebrochen: die orange gezeichneten Linien sind unvollständig. "
                                           "Beim Speichern wird neu erkannt."))));
    }
    StopRecognition();
}

void TMainForm::ShowCancelNotice(const QString &text) { CancelNoticeLabel->setText(text); }

void TMainForm::ClearCancelNotice() { CancelNoticeLabel->clear(); }

TMainForm::ArcPreparation TMainForm::PreparationForArcs() const {
    // A conversion from the command line fits arcs when it was asked to; the
    // window when its check box says so.
    if (!(commandLine.Converts() ? commandLine.On(linograph::Option::ArcFit) : FittedArcsCheck->isChecked()))
        return ArcPreparation::None;
    return CreateMidLinesCheck->isChecked() ? ArcPreparation::SpursPruned : ArcPreparation::CornersJoined;
}

void TMainForm::StopRecognition() {
    running_ = false;
    // The pieces are in the line store now; the live copies go.
    livePieces_ = SegmentTiles();
    liveLayer_ = LiveLayer();
    newPiecesMinX_ = newPiecesMinY_ = 1;
    newPiecesMaxX_ = newPiecesMaxY_ = 0;
    EndLongStep();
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
    if (running_)
        return;
    lines.Clear();
}

namespace {

// A clock that costs next to nothing to read, for the millions of questions
// of a run; it moves in steps of a few milliseconds, which is fine for
// letting the window work every 10 ms.
std::int64_t CoarseMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

bool TMainForm::PumpAndTestBreak() {
    // The stages ask at every step of their loops, millions of times on a
    // large sheet; letting the window work every 10 ms keeps it responsive
    // without the event loop costing more than the recognition itself. The
    // break flag is still tested at every point.
    if (ShowsPicture()) {
        const std::int64_t now = CoarseMilliseconds();
        if (now - lastPumpMs_ >= 10 || now < lastPumpMs_) {
            ShowNewPieces();
            QCoreApplication::processEvents();
            lastPumpMs_ = CoarseMilliseconds();
        }
    }
    return globalbreakit;
}

void TMainForm::ShowProgress(int messageNumber) {
    setWindowTitle(QString::fromStdString(MessageText(messageNumber, windowTitle().toStdString())));
}

void TMainForm::PieceStored(const TLinePiece &piece) {
    if (!ShowsPicture())
        return;
    livePieces_.Add({piece.x1, piece.y1, piece.x2, piece.y2});
    // The view learns of the new pieces at the next pump, as one rectangle:
    // asking for a repaint per piece cost more than the recognition.
    if (newPiecesMinX_ > newPiecesMaxX_) {
        newPiecesMinX_ = newPiecesMaxX_ = piece.x1;
        newPiecesMinY_ = newPiecesMaxY_ = piece.y1;
    }
    for (const std::int32_t x : {piece.x1, piece.x2}) {
        if (x < newPiecesMinX_)
            newPiecesMinX_ = x;
        if (x > newPiecesMaxX_)
            newPiecesMaxX_ = x;
    }
    for (const std::int32_t y : {piece.y1, piece.y2}) {
        if (y < newPiecesMinY_)
            newPiecesMinY_ = y;
        if (y > newPiecesMaxY_)
            newPiecesMaxY_ = y;
    }
}

void TMainForm::ShowNewPieces() {
    if (newPiecesMinX_ > newPiecesMaxX_)
        return;
    const double z = ZoomEd->value();
    // A piece's view pixels lie within the view rectangle of its end points.
    // The midline tracing whitens the pixels of a chain as it goes, and they
    // lie within the tolerance of the pieces made of it.
    const double margin = std::fabs(AbwEd->value()) + 2;
    const QPoint topLeft(static_cast<int>(ViewCoordinate(z, newPiecesMinX_ - margin)),
                         static_cast<int>(ViewCoordinate(z, newPiecesMinY_ - margin)));
    const QPoint bottomRight(static_cast<int>(ViewCoordinate(z, newPiecesMaxX_ + margin)),
                             static_cast<int>(ViewCoordinate(z, newPiecesMaxY_ + margin)));
    PaintBox1->update(QRect(topLeft, bottomRight));
    newPiecesMinX_ = newPiecesMinY_ = 1;
    newPiecesMaxX_ = newPiecesMaxY_ = 0;
}

void TMainForm::Repaint() {
    if (ShowsPicture())
        PaintBox1Paint();
}
