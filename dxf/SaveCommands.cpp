// Writing DXF files: the main window's save commands.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QSpinBox>
#include <cstdio>

#include "app/MainUnit.h"
#include "app/MessageBoxes.h"
#include "core/AtomicFile.h"
#include "dxf/ArcRecognition.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "lang/MessageTable.h"

namespace {

// QFile::encodeName gives the name in the local 8-bit file-name encoding, which the std::string
// file functions take.
std::string LocalPath(const QString& name) { return QFile::encodeName(name).toStdString(); }

// Copies a file through a temporary file and a rename.
bool CopyFileAtomically(const std::string& from, const std::string& to) {
    std::string content;
    // A failed read returns before the AtomicFile is made, so `to` is not touched.
    if (!ReadWholeFile(from, content)) return false;
    AtomicFile out(to);
    if (!out.Open()) return false;
    out.Write(content);
    return out.Commit();
}

} // namespace

bool TMainForm::SaveAsDXF(const QString& fname) {
    // Polylines emptied by SaveDXFBtn1Click or BitBtnXP3Click arrive here with count 0, so
    // ErkennenBtn1Click is called before writing.
    if (plines.count == 0) ErkennenBtn1Click();
    ShowProgress(13);
    const double factor = DxfOutputFactor(scalesetted, scalezoom, SkaleOutEd->value(), dibwidth(di));
    const DxfWriteResult result =
        SaveDxfFile(LocalPath(fname), store, CreateMidLinesCheck->isChecked(), dibheight(di), factor);
    // The failure is reported here with MessageText(7) and the name; the caller gets only the
    // boolean.
    if (!result.ok) ShowMessageBox(MessageText(7) + fname.toStdString(), std::string(), MsgIcon::Error);
    ShowProgress(15);
    return result.ok;
}

bool TMainForm::KreisBogen(const QString& fromname, const QString& toname) {
    ArcParameters parameters;
    parameters.tolerance = AbweichEd->value();
    parameters.arcSamples = TestEd->value();
    parameters.lineSamples = Test2Ed->value();
    const std::string from = LocalPath(fromname);
    const std::string to = LocalPath(toname);
    // The qualified call reaches the free KreisBogen function, not this member of the same name.
    const KreisBogenResult result = ::KreisBogen(from, to, parameters, arcfit, polygons);
    switch (result.status) {
    case KreisBogenResult::Ok:
        return true;
    case KreisBogenResult::InputUnreadable:
        ShowMessageBox(MessageText(3) + " " + fromname.toStdString(), std::string(), MsgIcon::Error);
        return false;
    case KreisBogenResult::NoPolylines:
        // Nothing to fit: the user still gets the file asked for, as written.
        if (CopyFileAtomically(from, to)) return true;
        // A failed copy is reported like a failed write of toname.
        [[fallthrough]];
    case KreisBogenResult::OutputFailed:
        ShowMessageBox(MessageText(7) + " " + toname.toStdString(), std::string(), MsgIcon::Error);
        return false;
    }
    // Reached only by a status outside the four cases.
    return false;
}

bool TMainForm::SaveWithArcs(const QString& chosen) {
    const std::string temp = MakeTempFileName("thedxfout", ".dxf");
    // An empty name means no temporary file name could be made; the message names TempFolder.
    if (temp.empty()) {
        ShowMessageBox(MessageText(7) + " " + TempFolder(), std::string(), MsgIcon::Error);
        return false;
    }
    const QString tempName = QFile::decodeName(temp.c_str());
    bool ok = SaveAsDXF(tempName);
    ShowProgress(19);
    // A temporary file that could not be written holds no drawing to fit arcs to.
    if (ok) ok = KreisBogen(tempName, chosen);
    ShowProgress(18);
    // The temporary file is removed whether saving or fitting failed or succeeded.
    std::remove(temp.c_str());
    return ok;
}

QString TMainForm::AskDxfName() {
    // An empty QString means nothing to save: no dialog, a cancel or no selection.
    if (SaveDialog2 == nullptr) return QString();
    SaveDialog2->setDirectory(DialogFolder(FileKind::SaveDxf));
    if (SaveDialog2->exec() != QDialog::Accepted) return QString();
    const QStringList files = SaveDialog2->selectedFiles();
    if (files.isEmpty()) return QString();
    RememberDialogFolder(FileKind::SaveDxf, files.front());
    return files.front();
}

void TMainForm::SaveDXFBtn1Click() {
    // The check box is set before SaveDXFBtnClick, since SaveAsDXF reads it to choose outline or
    // midline output.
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
    // Polylines kept from an outline run are cleared so they are recognised again as midlines.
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
        // The arc path shows progress 18 inside SaveWithArcs, so only the plain path sets it here.
        if (KreisBogenCheck->isChecked()) {
            SaveWithArcs(chosen);
        } else {
            SaveAsDXF(chosen);
            ShowProgress(18);
        }
    }
    // The title is restored whether or not a name was chosen.
    setWindowTitle(maincap);
}
