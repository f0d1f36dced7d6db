// Writing DXF files (and SVG pictures of them): the main window's save commands.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QSpinBox>
#include <cerrno>
#include <cstdio>

#include "core/AtomicFile.h"
#include "core/TempFileRegistry.h"
#include "dxf/ArcFitting.h"
#include "dxf/ArcRecognition.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfUnits.h"
#include "dxf/DxfWriter.h"
#include "engine/DxfDrawing.h"
#include "engine/SvgWriter.h"
#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "lang/FileErrorText.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"

namespace {

std::string LocalPath(const QString &name) { return QFile::encodeName(name).toStdString(); }

// Copies a file through a temporary file and a rename; 0 or the errno of the failure.
int CopyFileAtomically(const std::string &from, const std::string &to) {
    std::string content;
    if (!ReadWholeFile(from, content))
        return EIO;
    AtomicFile out(to);
    if (!out.Open())
        return out.error();
    out.Write(content);
    return out.Commit() ? 0 : out.error();
}

} // namespace

void TMainForm::ShowWriteFailure(const QString &name, int error, const std::string &detail) {
    // Message 7, the name, and why, in the words of the translation store.
    std::string reason = FileErrorText(error);
    if (!detail.empty())
        reason = detail + ": " + reason;
    ShowMessageBox(MessageText(7) + " " + name.toStdString() + " (" + reason + ")", std::string(),
                   MsgIcon::Error);
}

bool TMainForm::SaveAsDXF(const QString &fname) { return WriteDxf(fname, fname); }

bool TMainForm::WriteDxf(const QString &fname, const QString &shownName) {
    // A run that did not finish left a part of the drawing: recognise anew;
    // likewise when the lines were prepared for fitted arcs (outlines joined
    // at corners, midlines without spurs) and this file gets none, or the
    // other way round.
    if (plines.count == 0 || lastRecognition_ != StageResult::Done ||
        preparedForArcs_ != PreparationForArcs()) {
        ErkennenBtn1Click();
        // A run that ran out of memory, was cancelled or was ended by closing
        // the window leaves a part of the drawing: writing it would pass it
        // off as the whole one and replace the user's file. Nothing is written.
        if (lastRecognition_ != StageResult::Done) {
            if (lastRecognition_ == StageResult::Broken)
                ShowNotWrittenAfterCancel(shownName);
            return false;
        }
    }
    DxfExtras extras;
    if (!CleanupDxfExtras(extras))
        return false;
    // Midline rings connected for fitted arcs are closed polylines.
    if (preparedForArcs_ == ArcPreparation::SpursPruned)
        extras.closed = true;
    ShowProgress(13);
    const double factor = DxfOutputFactor(scalesetted, scalezoom, SkaleOutEd->value(), dibwidth(di));
    const bool midlines = CreateMidLinesCheck->isChecked();
    const DxfWriteResult result =
        SaveDxfFile(LocalPath(fname), store, midlines, dibheight(di), factor, extras);
    // Where each pixel went, for fitting arcs to this file in pixels.
    dxfPixelFrame = PixelFrameOfDxfFile(midlines, dibwidth(di), factor, extras);
    if (!result.ok)
        ShowWriteFailure(shownName, result.error,
                         fname == shownName ? std::string()
                                            : TranslateText(std::string_view("temporäre Datei")));
    ShowProgress(15);
    return result.ok;
}

void TMainForm::ShowNotWrittenAfterCancel(const QString &name) {
    QString text = QString::fromStdString(TranslateText(std::string_view(
        "Abgebrochen: %1 wurde nicht geschrieben; die orange gezeichneten Linien sind unvollständig.")));
    // It goes with the lines, as the word of the cancelled run does.
    ShowCancelNotice(text.replace("%1", name));
}

bool TMainForm::CleanupDxfExtras(DxfExtras &extras) {
    extras = DxfExtras();
    extras.closed = ClosedCheck->isChecked();
    const std::optional<DrawingUnit> unit = ChosenUnit();
    if (!unit)
        return true;
    // A resolution given on the command line counts as given, not as the
    // edit rounds it to its one decimal.
    const double given =
        commandLine.Converts() && commandLine.clean.dpi ? *commandLine.clean.dpi : DpiEd->value();
    const double dpiX = given > 0 ? given : pictureDpiX;
    const double dpiY = given > 0 ? given : pictureDpiY;
    if (!(dpiX > 0) || !(dpiY > 0)) {
        ShowMessageBox(TranslateText(kUnknownResolutionText), std::string(), MsgIcon::Error);
        return false;
    }
    // The output scale enlarges or reduces real units as it does the others.
    const double units = UnitsPerInch(*unit) * SkaleOutEd->value() / 100;
    extras.insunits = InsUnitsCode(*unit);
    extras.unitsPerPixelX = units / dpiX;
    extras.unitsPerPixelY = units / dpiY;
    extras.border = pictureBorder;
    return true;
}

bool TMainForm::KreisBogen(const QString &fromname, const QString &toname) {
    ArcParameters parameters;
    parameters.tolerance = AbweichEd->value();
    parameters.arcSamples = TestEd->value();
    parameters.lineSamples = Test2Ed->value();
    const std::string from = LocalPath(fromname);
    const std::string to = LocalPath(toname);
    return ReportArcResult(::KreisBogen(from, to, parameters, arcfit, polygons), fromname, toname);
}

bool TMainForm::ReportArcResult(const KreisBogenResult &result, const QString &fromname,
                                const QString &toname) {
    switch (result.status) {
    case KreisBogenResult::Ok:
        return true;
    case KreisBogenResult::InputUnreadable:
        ShowMessageBox(MessageText(3) + " " + fromname.toStdString(), std::string(), MsgIcon::Error);
        return false;
    case KreisBogenResult::NoPolylines: {
        // Nothing to fit: the user still gets the file asked for, as written.
        const int error = CopyFileAtomically(LocalPath(fromname), LocalPath(toname));
        if (error == 0)
            return true;
        ShowWriteFailure(toname, error);
        return false;
    }
    case KreisBogenResult::OutputFailed:
        ShowWriteFailure(toname, result.error);
        return false;
    }
    return false;
}

bool TMainForm::FitArcs(const QString &fromname, const QString &toname) {
    // The tolerance is in picture pixels whatever the units and scales the
    // file was written in (by WriteDxf, just before).
    const std::string from = LocalPath(fromname);
    const std::string to = LocalPath(toname);
    return ReportArcResult(
        FitArcsInDxf(from, to, arcFitTolerancePixels, dxfPixelFrame, FittedArcParameters(), polygons),
        fromname, toname);
}

QString TMainForm::MakeTempDxf(const QString &chosen, int &slot) {
    std::string temp;
    int error = 0;
    slot = -1;
    {
        CleanupSignalsBlocked blocked;
        temp = MakeTempFileName("thedxfout", ".dxf");
        error = errno;
        if (!temp.empty())
            slot = RegisterTempFile(temp.c_str());
    }
    if (temp.empty()) {
        // The user asked for their file, not for the temporary one: name theirs.
        ShowWriteFailure(chosen, error,
                         TranslateText(std::string_view("temporäre Datei in")) + " " + TempFolder());
        return QString();
    }
    return QFile::decodeName(temp.c_str());
}

bool TMainForm::SaveWithArcs(const QString &chosen, bool fitted) {
    int slot = -1;
    const QString tempName = MakeTempDxf(chosen, slot);
    if (tempName.isEmpty())
        return false;
    bool ok = WriteDxf(tempName, chosen);
    ShowProgress(19);
    // A temporary file that could not be written holds no drawing to fit arcs to.
    if (ok)
        ok = fitted ? FitArcs(tempName, chosen) : KreisBogen(tempName, chosen);
    ShowProgress(18);
    std::remove(LocalPath(tempName).c_str());
    UnregisterTempFile(slot);
    return ok;
}

bool TMainForm::SaveDrawing(const QString &chosen, bool arcs, bool fitted, bool svg) {
    if (!svg)
        return arcs ? SaveWithArcs(chosen, fitted) : SaveAsDXF(chosen);
    // The SVG picture shows what the DXF file would hold, arcs included: the
    // DXF file is made first, in the temporary folder.
    int slot = -1;
    const QString tempName = MakeTempDxf(chosen, slot);
    if (tempName.isEmpty())
        return false;
    bool ok = arcs ? SaveWithArcs(tempName, fitted) : WriteDxf(tempName, chosen);
    if (ok)
        ok = WriteSvgOfDxf(tempName, chosen);
    std::remove(LocalPath(tempName).c_str());
    UnregisterTempFile(slot);
    return ok;
}

bool TMainForm::WriteSvgOfDxf(const QString &dxfName, const QString &chosen) {
    std::string dxf;
    if (!ReadWholeFile(LocalPath(dxfName), dxf)) {
        ShowMessageBox(MessageText(3) + " " + dxfName.toStdString(), std::string(), MsgIcon::Error);
        return false;
    }
    linograph::Unit unit = linograph::Unit::None;
    if (const std::optional<DrawingUnit> chosenUnit = ChosenUnit()) {
        switch (*chosenUnit) {
        case DrawingUnit::Millimetre:
            unit = linograph::Unit::Millimetre;
            break;
        case DrawingUnit::Centimetre:
            unit = linograph::Unit::Centimetre;
            break;
        case DrawingUnit::Inch:
            unit = linograph::Unit::Inch;
            break;
        }
    }
    const linograph::Drawing drawing =
        DrawingFromDxfText(dxf, CreateMidLinesCheck->isChecked(), unit, dxfPixelFrame);
    dxf = std::string();
    const linograph::WriteResult written = linograph::WriteSvg(drawing, LocalPath(chosen));
    if (!written.ok()) {
        ShowWriteFailure(chosen, written.problem.systemError);
        return false;
    }
    return true;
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
        const bool arcs = FittedArcsCheck->isChecked() || KreisBogenCheck->isChecked();
        SaveDrawing(chosen, arcs, FittedArcsCheck->isChecked(), linograph::HasSvgEnding(LocalPath(chosen)));
        if (!arcs)
            ShowProgress(18);
    }
    setWindowTitle(maincap);
}
