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
// PaintBox

PaintBox::PaintBox(TMainForm *form, QWidget *parent) : QWidget(parent), form_(form) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void PaintBox::paintEvent(QPaintEvent *event) {
    QPainter canvas(this);
    form_->DrawView(canvas, event->rect());
}

void PaintBox::mousePressEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    form_->PaintBox1MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void PaintBox::mouseMoveEvent(QMouseEvent *event) {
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
    using linograph::Option;
    const CommandLineOptions &o = commandLine;
    if (const std::optional<double> scale = o.Given(Option::Scale)) {
        // As if a distance had been marked on the picture.
        scalezoom = *scale;
        scalesetted = true;
    }
    if (const std::optional<double> tolerance = o.Given(Option::ArcFitTolerance))
        arcFitTolerancePixels = *tolerance;
    for (const linograph::OptionRow &row : linograph::OptionRows())
        ApplyCommandLineOption(row, o.Given(row.id));
}

std::optional<double> TMainForm::WindowValue(const linograph::OptionRow &row) const {
    // The inverse of ApplyCommandLineOption: a stored mark that is off
    // leaves the option out, whatever its edit holds.
    if (row.setting != nullptr) {
        const QString setting = QString::fromLatin1(row.setting);
        const auto *check = findChild<QCheckBox *>(setting.left(setting.indexOf('.')));
        if (check == nullptr || !check->isChecked())
            return std::nullopt;
    }
    if (row.widget == nullptr)
        return std::nullopt;
    const QWidget *widget = findChild<QWidget *>(QString::fromLatin1(row.widget));
    if (const auto *spin = qobject_cast<const QSpinBox *>(widget))
        return spin->value();
    if (const auto *spin = qobject_cast<const QDoubleSpinBox *>(widget))
        return spin->value();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentIndex();
    if (const auto *check = qobject_cast<const QCheckBox *>(widget)) {
        if (row.kind == linograph::OptionKind::Choice)
            return check->isChecked() ? 0 : 1; // ticked: the first choice
        return check->isChecked() ? std::optional<double>(1) : std::nullopt;
    }
    return std::nullopt;
}

linograph::ConversionOptions TMainForm::WindowOptions() const {
    linograph::OptionValues values;
    for (const linograph::OptionRow &row : linograph::OptionRows())
        values[row.id] = WindowValue(row);
    return linograph::OptionsOf(values);
}

void TMainForm::ApplyCommandLineOption(const linograph::OptionRow &row, const std::optional<double> &value) {
    // The check box whose stored mark turns the option on.
    if (row.setting != nullptr) {
        const QString setting = QString::fromLatin1(row.setting);
        auto *check = findChild<QCheckBox *>(setting.left(setting.indexOf('.')));
        // A conversion from the command line does what its options say, not
        // what was last ticked in the window; its arcs it takes from the
        // command line itself (RecognizeCommands), the arc marks stay.
        const bool arcMark = row.id == linograph::Option::Arcs || row.id == linograph::Option::ArcFit;
        if (check != nullptr && commandLine.Converts() && !arcMark)
            check->setChecked(value.has_value());
        else if (check != nullptr && value && !commandLine.Converts())
            check->setChecked(true);
    }
    if (!value || row.widget == nullptr)
        return;
    QWidget *widget = findChild<QWidget *>(QString::fromLatin1(row.widget));
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(static_cast<int>(*value));
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(widget))
        spin->setValue(*value);
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(static_cast<int>(*value));
    else if (auto *check = qobject_cast<QCheckBox *>(widget);
             check != nullptr && row.kind == linograph::OptionKind::Choice)
        check->setChecked(*value == 0); // ticked: the first choice
}

QStringList TMainForm::StoredCheckBoxes() {
    QStringList props = {"ShowLinesCheck.Checked", "ScanUsingWIAChecked.Checked"};
    for (const linograph::OptionRow &row : linograph::OptionRows())
        if (row.setting != nullptr)
            props << QString::fromLatin1(row.setting);
    return props;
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
