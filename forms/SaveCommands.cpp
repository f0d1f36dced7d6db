// Writing DXF files (or SVG pictures of the same drawing): the main window's save commands.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QSpinBox>

#include "app/ConversionMessages.h"
#include "dxf/DxfUnits.h"
#include "engine/EngineStages.h"
#include "engine/OutputFormats.h"
#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "raster/Skew.h"

namespace {

std::string LocalPath(const QString &name) { return QFile::encodeName(name).toStdString(); }

} // namespace

void TMainForm::ShowWriteFailure(const QString &name, int error, const std::string &detail) {
    // Message 7, the name, and why, in the words of the translation store.
    ShowMessageBox(WriteFailureText(name.toStdString(), error, detail), std::string(), MsgIcon::Error);
}

bool TMainForm::SaveAsDXF(const QString &fname) { return SaveDrawing(fname, false, false); }

void TMainForm::PrepareDrawingDialog(QFileDialog *dialog) {
    QStringList filters;
    for (const linograph::OutputFormat &format : linograph::OutputFormats())
        filters << QString::fromStdString(linograph::DialogFilter(format));
    const std::string_view ending = linograph::DefaultOutputFormat().endings.front();
    dialog->setDefaultSuffix(QString::fromStdString(std::string(ending)));
    dialog->setNameFilters(filters);
    // A name typed without an ending gets the one of the chosen kind. The
    // filter is matched by its place: its words may be translated.
    connect(dialog, &QFileDialog::filterSelected, this, [dialog](const QString &filter) {
        const std::span<const linograph::OutputFormat> formats = linograph::OutputFormats();
        const qsizetype i = dialog->nameFilters().indexOf(filter);
        if (i < 0 || static_cast<std::size_t>(i) >= formats.size())
            return;
        const std::string_view ending = formats[static_cast<std::size_t>(i)].endings.front();
        dialog->setDefaultSuffix(QString::fromStdString(std::string(ending)));
    });
}

bool TMainForm::SaveWithArcs(const QString &chosen, bool fitted) {
    const bool ok = SaveDrawing(chosen, true, fitted);
    ShowProgress(18);
    return ok;
}

linograph::ConversionOptions TMainForm::WindowConversion() const {
    linograph::ConversionOptions o = WindowOptions();
    // What the window holds beside its controls: the scale marked on the
    // picture, and the fitted arcs' tolerance of the command line. Its arc
    // marks say how the lines are prepared; a save says which arcs it writes.
    if (scalesetted)
        o.scale = scalezoom;
    o.arcs = false;
    o.arcFit = PreparationForArcs() != ArcPreparation::None;
    o.arcFitTolerance = arcFitTolerancePixels;
    return o;
}

bool TMainForm::SaveDrawing(const QString &fname, bool arcs, bool fitted) {
    // The word of an earlier save goes: it would pass for this one's.
    EndLongStep();
    // A run that did not finish left a part of the drawing: recognise anew;
    // likewise when the lines were prepared for fitted arcs (outlines joined
    // at corners, midlines without spurs) and this file gets none, or the
    // other way round.
    // So when the CAD drawing is asked for and the lines were not
    // recognised for it, or the other way round.
    const linograph::ConversionOptions asked = WindowConversion();
    if (plines.count == 0 || lastRecognition_ != StageResult::Done ||
        preparedForArcs_ != PreparationForArcs() || store.cad.made != (asked.cad && asked.midlines)) {
        ErkennenBtn1Click();
        // A run that ran out of memory, was cancelled or was ended by closing
        // the window leaves a part of the drawing: writing it would pass it
        // off as the whole one and replace the user's file. Nothing is written.
        if (lastRecognition_ != StageResult::Done) {
            if (lastRecognition_ == StageResult::Broken)
                ShowNotWrittenAfterCancel(fname);
            return false;
        }
    }
    linograph::ConversionOptions options = WindowConversion();
    options.arcs = arcs && !fitted;
    options.arcFit = arcs && fitted;
    linograph::Progress progress;
    progress.stage = [this](int message) { ShowProgress(message); };
    const linograph::PictureFacts facts{dibwidth(di), dibheight(di), pictureDpiX, pictureDpiY, pictureBorder,
                                        options.deskew ? PageSkewDegrees(di) : 0.0};
    // The lines stay in the store: they are shown, and saved again.
    const linograph::ConversionResult converted = linograph::DrawingOfLines(store, true, facts, options, &progress);
    bool ok = converted.ok();
    if (ok) {
        const std::string path = LocalPath(fname);
        const linograph::WriteResult written =
            linograph::OutputFormatForName(path).writeFile(converted.drawing, path);
        ok = written.ok();
        if (ok)
            ShowSaved(fname);
        else
            ShowWriteFailure(fname, written.problem.systemError);
    } else if (converted.failure() == linograph::Failure::UnknownResolution) {
        ShowMessageBox(TranslateText(kUnknownResolutionText), std::string(), MsgIcon::Error);
    } else if (converted.failure() == linograph::Failure::OutOfMemory) {
        ShowOutOfMemory(MessageText(5));
    } else {
        ShowMessageBox(ConversionFailureText(converted.problem, fname.toStdString()), std::string(),
                       MsgIcon::Error);
    }
    if (!arcs && converted.failure() != linograph::Failure::UnknownResolution)
        ShowProgress(15);
    return ok;
}

void TMainForm::ShowNotWrittenAfterCancel(const QString &name) {
    QString text = QString::fromStdString(TranslateText(std::string_view(
        "Abgebrochen: %1 wurde nicht geschrieben; die orange gezeichneten Linien sind unvollständig.")));
    // It goes with the lines, as the word of the cancelled run does.
    ShowCancelNotice(text.replace("%1", name));
}

QString TMainForm::AskDxfName() {
    if (SaveDialog2 == nullptr)
        return QString();
    SaveDialog2->setDirectory(DialogFolder(FileKind::SaveDxf));
    if (SaveDialog2->exec() != QDialog::Accepted)
        return QString();
    const QStringList files = SaveDialog2->selectedFiles();
    if (files.isEmpty())
        return QString();
    RememberDialogFolder(FileKind::SaveDxf, files.front());
    return files.front();
}

void TMainForm::SaveDXFBtn1Click() {
    CreateMidLinesCheck->setChecked(false);
    // The polylines of a midline run are no outlines: recognise again.
    if (wasmidlines) {
        lines.Clear();
        LineStore::ClearPolylines(plines);
    }
    SaveDXFBtnClick();
}

void TMainForm::BitBtnXP3Click() {
    CreateMidLinesCheck->setChecked(true);
    if (!wasmidlines) {
        lines.Clear();
        LineStore::ClearPolylines(plines);
    }
    SaveDXFBtnClick();
}

void TMainForm::SaveDXFBtnClick() {
    const QString chosen = AskDxfName();
    if (!chosen.isEmpty()) {
        ShowProgress(17);
        if (FittedArcsCheck->isChecked() || KreisBogenCheck->isChecked()) {
            SaveWithArcs(chosen, FittedArcsCheck->isChecked());
        } else {
            SaveAsDXF(chosen);
            ShowProgress(18);
        }
    }
    setWindowTitle(maincap);
}
