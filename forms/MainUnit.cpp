#include "forms/MainUnit.h"

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QSpinBox>
#include <QUrl>
#include <cstring>
#include <sys/stat.h>

#include "forms/AboutBoxUnit.h"
#include "forms/MessageBoxes.h"
#include "forms/PictureCommands.h"
#include "forms/WindowTranslation.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"

TMainForm *MainForm = nullptr;

// ---------------------------------------------------------------------------
// TPaintBox

TPaintBox::TPaintBox(TMainForm *form, QWidget *parent) : QWidget(parent), form_(form) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TPaintBox::paintEvent(QPaintEvent *event) {
    QPainter canvas(this);
    form_->DrawView(canvas, event->rect());
}

void TPaintBox::mousePressEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    form_->PaintBox1MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TPaintBox::mouseMoveEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    form_->PaintBox1MouseMove(event->modifiers(), p.x(), p.y());
}

// ---------------------------------------------------------------------------
// TFormStorage

TFormStorage::TFormStorage(QWidget *form, QObject *parent) : QObject(parent), form_(form) {}

namespace {

QString StorageKey(const QWidget *form, const QString &prop) { return form->objectName() + "/" + prop; }

QCheckBox *StoredCheckBox(QWidget *form, const QString &prop) {
    const QString name = prop.section('.', 0, 0);
    return form->findChild<QCheckBox *>(name);
}

} // namespace

void TFormStorage::RestoreFormPlacement() {
    QSettings settings("Brovik", "Linograph");
    for (const QString &prop : StoredProps) {
        QCheckBox *box = StoredCheckBox(form_, prop);
        const QVariant value = settings.value(StorageKey(form_, prop));
        if (box != nullptr && value.isValid())
            box->setChecked(value.toBool());
    }
}

void TFormStorage::SaveFormPlacement() {
    QSettings settings("Brovik", "Linograph");
    for (const QString &prop : StoredProps)
        if (QCheckBox *box = StoredCheckBox(form_, prop); box != nullptr && !runOnly_.contains(prop))
            settings.setValue(StorageKey(form_, prop), box->isChecked());
    settings.sync();
}

void TFormStorage::BeginRunOnlySettings() {
    beforeRunOnly_.clear();
    for (const QString &prop : StoredProps)
        if (QCheckBox *box = StoredCheckBox(form_, prop))
            beforeRunOnly_.insert(prop, box->isChecked());
}

void TFormStorage::EndRunOnlySettings() {
    for (const QString &prop : StoredProps) {
        QCheckBox *box = StoredCheckBox(form_, prop);
        if (box == nullptr || !beforeRunOnly_.contains(prop) ||
            beforeRunOnly_.value(prop) == box->isChecked() || runOnly_.contains(prop))
            continue;
        runOnly_.insert(prop);
        // clicked comes only from the user (mouse, keyboard), never from setChecked.
        connect(box, &QAbstractButton::clicked, this, [this, prop] { runOnly_.remove(prop); });
    }
    beforeRunOnly_.clear();
}

// ---------------------------------------------------------------------------
// TMainForm: construction

TMainForm::TMainForm(const CommandLineOptions &commandLineOptions, QWidget *parent)
    : QMainWindow(parent), commandLine(commandLineOptions) {
    // Spin edits read and show numbers with a point, whatever the user's locale.
    QLocale::setDefault(QLocale::c());
    setObjectName("MainForm");
    MainForm = this;
    CreateControls();
    FormCreate();
}

TMainForm::~TMainForm() {
    StopTranslationStore(*this);
    freedib(&di);
    freedib(&pictureSource);
    if (MainForm == this)
        MainForm = nullptr;
}

// ---------------------------------------------------------------------------
// Start

void TMainForm::FormCreate() {
    QLocale::setDefault(QLocale::c());

    lines.buffersize = 100000;

    progpath =
        QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath().toStdString() : ".";
    if (progpath.empty() || progpath.back() != '/')
        progpath += '/';

    appdatapath = GetProgramDir(true);

    plines.buffersize = 100000;
    cplines.buffersize = 100000;

    if (OpenDialog1 != nullptr)
        OpenDialog1->setNameFilters(DialogFilters(GetDIBOpenFilter()));

    dib blank{};
    newdib(&blank, 320, 200, 1, nullptr, 0);
    // A new picture is all zeros, which is ink: the blank picture is paper.
    if (blank.poi != nullptr)
        std::memset(blank.poi, 0xFF, static_cast<std::size_t>(blank.bytew) * 200);
    di = blank;

    AbwEd->setValue(1.0);
    AbweichEd->setValue(0.1);

    InstallOutOfMemoryReporter();
    // The stored check marks are in place before the window can be used.
    FormStorage1->RestoreFormPlacement();

    StartTranslationStore(*this);
}

void TMainForm::FormShow() {
    if (firsttime)
        return;
    firsttime = true;

    LoadOptions();
    RegisterMessages();
    language = languagesetto;
    TranslateApplication(*this);
    maincap = windowTitle();

    ApplyCommandLineSettings();
    const std::vector<std::string> &paths = commandLine.paths;
    if (paths.empty())
        return;

    if (paths.size() >= 2 && paths[1] != "-" &&
        (paths[0] == "-" ? IsStandardInput(paths[1]) : SameFile(paths[0], paths[1]))) {
        // The DXF file would replace the picture it is made from.
        ShowMessageBox(MessageText(7) + " " + paths[1] + " (" +
                           TranslateText(std::string_view(
                               "das ist das Bild selbst; die DXF-Datei braucht einen anderen Namen")) +
                           ")",
                       std::string(), MsgIcon::Error);
        exitStatus = 1;
        QCoreApplication::exit(exitStatus);
        return;
    }

    if (paths.size() >= 2)
        SetOutOfMemorySubject(paths[0]);
    const bool opened =
        paths[0] == "-" ? OpenPicFromStandardInput() : OpenPic(QString::fromStdString(paths[0]));
    if (paths.size() < 2)
        return;
    if (opened && commandLine.clean.units && !commandLine.clean.dpi &&
        !(pictureDpiX > 0 && pictureDpiY > 0)) {
        // Like a bad option: the conversion cannot be what was asked.
        ShowMessageBox(paths[0] + ": " + TranslateText(kUnknownResolutionText), std::string(),
                       MsgIcon::Error);
        exitStatus = 2;
        QCoreApplication::exit(exitStatus);
        return;
    }

    // A picture that cannot be read gives no DXF file: the DXF of the blank
    // picture would look like a successful conversion.
    bool written = false;
    if (opened) {
        const QString target = QString::fromStdString(paths[1]);
        written = SaveDrawing(target, commandLine.arcs || commandLine.arcFit, commandLine.arcFit,
                              commandLine.WritesSvg(paths[1]));
    }
    exitStatus = written ? 0 : 1;
    if (written) {
        // The one line a script or a newcomer sees on success; on standard
        // error when the drawing itself went to standard output.
        struct stat out {
        }, written{};
        const bool toStdout =
            paths[1] == "-" || (::fstat(1, &out) == 0 && ::stat(paths[1].c_str(), &written) == 0 &&
                                out.st_dev == written.st_dev && out.st_ino == written.st_ino);
        std::FILE *report = toStdout ? stderr : stdout;
        std::fprintf(report, "linograph: %s: %u %s polylines written%s\n", paths[1].c_str(), plines.count,
                     wasmidlines ? "midline" : "outline", CleanupReport().c_str());
        std::fflush(report);
    }
    QCoreApplication::exit(exitStatus);
}

bool TMainForm::OpenPicFromStandardInput() {
    // Read as every picture file is (its format told from its content),
    // straight from the descriptor: its header is checked as it arrives.
    return OpenPicFrom(0, QString(), "-");
}

bool IsStandardInput(const std::string &path) {
    struct stat in {
    }, file{};
    // Only a file can be replaced; a pipe or a device read from is no picture on disk.
    return ::fstat(0, &in) == 0 && S_ISREG(in.st_mode) && ::stat(path.c_str(), &file) == 0 &&
           in.st_dev == file.st_dev && in.st_ino == file.st_ino;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void TMainForm::ApplyCommandLineSettings() {
    // The options hold for this run: the marks they set are not stored.
    FormStorage1->BeginRunOnlySettings();
    ApplyCommandLineOptions();
    FormStorage1->EndRunOnlySettings();
}

void TMainForm::ApplyCommandLineOptions() {
    const CommandLineOptions &o = commandLine;
    if (o.midlines)
        CreateMidLinesCheck->setChecked(*o.midlines);
    if (o.threshold)
        SchwellEd->setValue(*o.threshold);
    if (o.tolerance)
        AbwEd->setValue(*o.tolerance);
    if (o.outputScale)
        SkaleOutEd->setValue(*o.outputScale);
    if (o.scale) {
        // As if a distance had been marked on the picture.
        scalezoom = *o.scale;
        scalesetted = true;
    }
    if (o.arcTolerance)
        AbweichEd->setValue(*o.arcTolerance);
    if (o.arcSamples)
        TestEd->setValue(*o.arcSamples);
    if (o.lineSamples)
        Test2Ed->setValue(*o.lineSamples);
    if (o.maxMegapixels)
        MaxPixelEd->setValue(*o.maxMegapixels);
    if (o.arcs && !o.Converts())
        KreisBogenCheck->setChecked(true);
    if (o.arcFitTolerance)
        arcFitTolerancePixels = *o.arcFitTolerance;
    if (o.arcFit && !o.Converts())
        FittedArcsCheck->setChecked(true);
    ApplyCleanupSettings();
}

QStringList TMainForm::CleanupStoredProps() {
    return {"AutoThresholdCheck.Checked", "UnitsCheck.Checked", "ClosedCheck.Checked",
            "KeepShapesCheck.Checked", "ConnectCheck.Checked"};
}

void TMainForm::ApplyCleanupSettings() {
    const CleanupOptions &c = commandLine.clean;
    if (commandLine.Converts()) {
        // A conversion from the command line does what its options say, not
        // what was last ticked in the window.
        AutoThresholdCheck->setChecked(c.thresholdAuto);
        UnitsCheck->setChecked(c.units.has_value());
        ClosedCheck->setChecked(c.closed);
        KeepShapesCheck->setChecked(c.keepShapes);
        ConnectCheck->setChecked(c.connect);
    } else {
        if (c.thresholdAuto)
            AutoThresholdCheck->setChecked(true);
        if (c.units)
            UnitsCheck->setChecked(true);
        if (c.closed)
            ClosedCheck->setChecked(true);
        if (c.keepShapes)
            KeepShapesCheck->setChecked(true);
        if (c.connect)
            ConnectCheck->setChecked(true);
    }
    if (c.despeckle)
        DespeckleEd->setValue(*c.despeckle);
    if (c.units)
        UnitsCombo->setCurrentIndex(*c.units == DrawingUnit::Millimetre   ? 0
                                    : *c.units == DrawingUnit::Centimetre ? 1
                                                                          : 2);
    if (c.dpi)
        DpiEd->setValue(*c.dpi);
}

std::string TMainForm::CleanupReport() const {
    std::string text;
    const CleanupOptions &c = commandLine.clean;
    if (c.thresholdAuto)
        text += ", threshold " + std::to_string(pictureThreshold) + " % (automatic)";
    if (c.despeckle && *c.despeckle > 1)
        text += ", " + std::to_string(pictureSpecks.specks) + " specks removed, " +
                std::to_string(pictureSpecks.holes) + " holes filled";
    if (c.units) {
        const double dpi = c.dpi ? *c.dpi : pictureDpiX;
        char number[32];
        std::snprintf(number, sizeof number, "%.4g", dpi);
        // %g follows the locale; the C locale's point is wanted here.
        for (char *p = number; *p != 0; ++p)
            if (*p == ',')
                *p = '.';
        text += std::string(", in ") + DrawingUnitName(*c.units) + " at " + number + " dpi";
    }
    return text;
}

std::optional<DrawingUnit> TMainForm::ChosenUnit() const {
    if (!UnitsCheck->isChecked())
        return std::nullopt;
    switch (UnitsCombo->currentIndex()) {
    case 1:
        return DrawingUnit::Centimetre;
    case 2:
        return DrawingUnit::Inch;
    default:
        return DrawingUnit::Millimetre;
    }
}

void TMainForm::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    FormShow();
}

void TMainForm::closeEvent(QCloseEvent *event) {
    if (running_) {
        // The run must end before the window can go: stop it, close afterwards.
        globalbreakit = true;
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    FormStorage1->SaveFormPlacement();
    StopScanning();
    event->accept();
}

// ---------------------------------------------------------------------------
// Shell commands

void TMainForm::BitBtnXP1Click() { close(); }

void TMainForm::BreakBtnClick() { globalbreakit = true; }

void TMainForm::AboutBtnClick() {
    if (AboutBox != nullptr)
        AboutBox->exec();
}

void TMainForm::wwwBtnClick() { QDesktopServices::openUrl(QUrl(QString::fromStdString(MessageText(6)))); }
