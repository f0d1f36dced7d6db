#include "forms/MainUnit.h"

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
    // A picture named on the command line opens in the window. (A
    // conversion runs without a window: app/BatchConversion.cpp.)
    const std::vector<std::string> &paths = commandLine.paths;
    if (!paths.empty())
        paths[0] == "-" ? OpenPicFromStandardInput() : OpenPic(QString::fromStdString(paths[0]));
}

bool TMainForm::OpenPicFromStandardInput() {
    // Read as every picture file is (its format told from its content),
    // straight from the descriptor: its header is checked as it arrives.
    return OpenPicFrom(0, QString(), "-");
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
    if (running_ || opening_) {
        // The run (or the reading) must end before the window can go: stop
        // it, close afterwards.
        BreakRun();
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

void TMainForm::BreakBtnClick() { BreakRun(); }

void TMainForm::BreakRun() {
    globalbreakit = true;
    runCancel_.Cancel();
}

void TMainForm::AboutBtnClick() {
    if (AboutBox != nullptr)
        AboutBox->exec();
}

void TMainForm::wwwBtnClick() { QDesktopServices::openUrl(QUrl(QString::fromStdString(MessageText(6)))); }
