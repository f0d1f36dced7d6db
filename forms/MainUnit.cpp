#include "forms/MainUnit.h"

#include <cstdio>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>
#include <sys/stat.h>

#include "core/brovik.h"
#include "forms/AboutBoxUnit.h"
#include "forms/ApplicationForms.h"
#include "forms/MessageBoxes.h"
#include "forms/NumberEdit.h"
#include "forms/PictureCommands.h"
#include "forms/WindowTranslation.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "libs/scanport2/WiaLayer.h"
#include "raster/ConversionMemory.h"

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

template <class T> T *TMainForm::Own(T *component, const char *name) {
    component->setObjectName(QString::fromLatin1(name));
    Components.push_back(component);
    return component;
}

QIcon TMainForm::ButtonIcon(QStyle::StandardPixmap which) const {
    return commandLine.Converts() ? QIcon() : style()->standardIcon(which);
}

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

namespace {

QLabel *MakeLabel(QWidget *parent, const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    return label;
}

QPushButton *MakeButton(QWidget *parent, const char *text) {
    auto *button = new QPushButton(QString::fromUtf8(text), parent);
    return button;
}

QSpinBox *MakeSpin(QWidget *parent, int min, int max, int step, int value) {
    auto *spin = new QSpinBox(parent);
    UsePointNumbers(spin);
    spin->setRange(min, max);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

QDoubleSpinBox *MakeDoubleSpin(QWidget *parent, double min, double max, double step, int decimals,
                               double value) {
    auto *spin = new TPointSpinBox(parent);
    spin->setDecimals(decimals);
    spin->setRange(min, max);
    spin->setSingleStep(step);
    spin->setValue(value);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

QFrame *MakePanel(QWidget *parent) {
    auto *panel = new QFrame(parent);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

} // namespace

void TMainForm::CreateControls() {
    setWindowTitle(kApplicationTitle);
    QFont designFont = font();
    designFont.setPixelSize(11);
    setFont(designFont);
    resize(778, 578);

    // Menu.
    MainMenu1 = Own(menuBar(), "MainMenu1");
    Sprache1 = Own(MainMenu1->addMenu("Sprache"), "Sprache1");
    LanguageGroup = new QActionGroup(this);
    LanguageGroup->setExclusive(true);
    Deutsch1 = Own(Sprache1->addAction("Deutsch"), "Deutsch1");
    Deutsch1->setCheckable(true);
    Deutsch1->setChecked(true);
    LanguageGroup->addAction(Deutsch1);
    English1 = Own(Sprache1->addAction("English"), "English1");
    English1->setCheckable(true);
    LanguageGroup->addAction(English1);
    N1 = Own(Sprache1->addSeparator(), "N1");
    bersetzen1 = Own(Sprache1->addAction(QString::fromUtf8("Übersetzen...")), "bersetzen1");

    StatusBar1 = Own(statusBar(), "StatusBar1");
    CancelNoticeLabel = new QLabel(StatusBar1);
    CancelNoticeLabel->setObjectName("CancelNoticeLabel");
    StatusBar1->addWidget(CancelNoticeLabel, 1);

    auto *client = new QWidget(this);
    setCentralWidget(client);
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    auto *upper = new QHBoxLayout;
    upper->setSpacing(0);
    clientLayout->addLayout(upper, 1);

    // Bottom strip: web address on the left, about and quit on the right.
    Panel9 = Own(MakePanel(client), "Panel9");
    Panel9->setFixedHeight(41);
    auto *bottom = new QHBoxLayout(Panel9);
    bottom->setContentsMargins(6, 4, 6, 4);
    wwwBtn = Own(new QToolButton(Panel9), "wwwBtn");
    wwwBtn->setAutoRaise(true);
    wwwBtn->setText(QString::fromStdString(MessageTableText(6)));
    wwwBtn->setToolTip("Auf zur Brovik Homepage...");
    bottom->addWidget(wwwBtn);
    bottom->addStretch(1);
    Panel10 = Own(MakePanel(Panel9), "Panel10");
    Panel10->setFixedWidth(250);
    auto *bottomRight = new QHBoxLayout(Panel10);
    bottomRight->setContentsMargins(0, 0, 0, 0);
    AboutBtn = Own(MakeButton(Panel10, "Über das Programm"), "AboutBtn");
    AboutBtn->setIcon(ButtonIcon(QStyle::SP_MessageBoxInformation));
    BitBtnXP1 = Own(MakeButton(Panel10, "Beenden"), "BitBtnXP1");
    BitBtnXP1->setIcon(ButtonIcon(QStyle::SP_DialogCloseButton));
    bottomRight->addWidget(AboutBtn);
    bottomRight->addWidget(BitBtnXP1);
    bottom->addWidget(Panel10);
    clientLayout->addWidget(Panel9);

    // Client area: the control strip over the picture.
    Panel7 = Own(MakePanel(client), "Panel7");
    auto *panel7Layout = new QVBoxLayout(Panel7);
    panel7Layout->setContentsMargins(0, 0, 0, 0);
    panel7Layout->setSpacing(0);
    upper->addWidget(Panel7, 1);

    // Right column: the commands.
    Panel4 = Own(MakePanel(client), "Panel4");
    Panel4->setMinimumWidth(265);
    auto *panel4Layout = new QVBoxLayout(Panel4);
    panel4Layout->setContentsMargins(0, 0, 0, 0);
    panel4Layout->setSpacing(0);
    Panel6 = Own(MakePanel(Panel4), "Panel6");
    Panel6->setFixedHeight(17);
    panel4Layout->addWidget(Panel6);
    Panel5 = Own(MakePanel(Panel4), "Panel5");
    panel4Layout->addWidget(Panel5, 1);
    upper->addWidget(Panel4);

    auto *commands = new QGridLayout(Panel5);
    commands->setContentsMargins(6, 0, 6, 6);
    commands->setVerticalSpacing(4);
    SelectScannerBtn = Own(MakeButton(Panel5, "Scanner auswählen"), "SelectScannerBtn");
    ScanBtn = Own(MakeButton(Panel5, "Scannen..."), "ScanBtn");
    OpenPicsBtn = Own(MakeButton(Panel5, "Bilddatei öffnen..."), "OpenPicsBtn");
    OpenPicsBtn->setIcon(ButtonIcon(QStyle::SP_DialogOpenButton));
    SavePicBtn = Own(MakeButton(Panel5, "Bild speichern..."), "SavePicBtn");
    SavePicBtn->setIcon(ButtonIcon(QStyle::SP_DialogSaveButton));
    ErkennenBtn = Own(MakeButton(Panel5, "Außenlinien erkennen"), "ErkennenBtn");
    SaveDXFBtn1 = Own(MakeButton(Panel5, "Als DXF speichern..."), "SaveDXFBtn1");
    BitBtnXP2 = Own(MakeButton(Panel5, "Mittellinien erkennen"), "BitBtnXP2");
    BitBtnXP3 = Own(MakeButton(Panel5, "Als DXF speichern..."), "BitBtnXP3");
    DrawScaleBtn = Own(MakeButton(Panel5, "Maßstab in Bild einzeichnen (um DXF Ausgabe zu skalieren)..."),
                       "DrawScaleBtn");
    BreakBtn = Own(MakeButton(Panel5, "Cancel"), "BreakBtn");
    BreakBtn->setIcon(ButtonIcon(QStyle::SP_DialogCancelButton));
    commands->addWidget(SelectScannerBtn, 0, 0, 1, 2);
    commands->addWidget(ScanBtn, 1, 0, 1, 2);
    commands->setRowMinimumHeight(2, 8);
    commands->addWidget(OpenPicsBtn, 3, 0, 1, 2);
    commands->addWidget(SavePicBtn, 4, 0, 1, 2);
    commands->setRowMinimumHeight(5, 8);
    commands->addWidget(ErkennenBtn, 6, 0);
    commands->addWidget(SaveDXFBtn1, 6, 1);
    commands->addWidget(BitBtnXP2, 7, 0);
    commands->addWidget(BitBtnXP3, 7, 1);
    commands->setRowMinimumHeight(8, 8);
    commands->addWidget(BreakBtn, 9, 0, 1, 2);
    commands->setRowStretch(11, 1);

    // The control strip: the settings beside the arc settings, the scale
    // marking and the scanner choice under both.
    Panel8 = Own(MakePanel(Panel7), "Panel8");
    Panel8->setMinimumHeight(217);
    panel7Layout->addWidget(Panel8);
    auto *stripLayout = new QVBoxLayout(Panel8);
    stripLayout->setContentsMargins(6, 4, 6, 4);
    stripLayout->setSpacing(3);
    auto *strip = new QHBoxLayout;
    stripLayout->addLayout(strip);
    auto *settings = new QGridLayout;
    settings->setVerticalSpacing(2);
    strip->addLayout(settings);

    Label1 = Own(MakeLabel(Panel8, "Abweichung von sovielen Pixeln maximal zulassen:"), "Label1");
    AbwEd = Own(MakeDoubleSpin(Panel8, 0, 100, 0.1, 2, 1), "AbwEd");
    Label2 = Own(MakeLabel(Panel8, "(größerer Wert=ungenauer aber glatter)"), "Label2");
    Label3 = Own(MakeLabel(Panel8, "Schwellwert zur Schwarz/Weiß Trennung:"), "Label3");
    SchwellEd = Own(MakeSpin(Panel8, 1, 99, 1, 50), "SchwellEd");
    Label4 = Own(MakeLabel(Panel8, "%"), "Label4");
    Label9 = Own(MakeLabel(Panel8, "Ausgabe vergrößern/verkleinern:"), "Label9");
    SkaleOutEd = Own(MakeSpin(Panel8, 10, 1000, 5, 100), "SkaleOutEd");
    Label10 = Own(MakeLabel(Panel8, "%"), "Label10");
    Label7 = Own(MakeLabel(Panel8, "Zoom:"), "Label7");
    ZoomEd = Own(MakeSpin(Panel8, 10, 1000, 5, 100), "ZoomEd");
    Label8 = Own(MakeLabel(Panel8, "%"), "Label8");
    CreateMidLinesCheck =
        Own(new QCheckBox("Mittellinien erzeugen anstatt Umrisse", Panel8), "CreateMidLinesCheck");
    CreateMidLinesCheck->setChecked(true);
    CreateMidLinesCheck->setVisible(false);
    ViewPicCheck = Own(new QCheckBox("Zeige Original Bild", Panel8), "ViewPicCheck");
    ViewPicCheck->setChecked(true);
    ShowLinesCheck = Own(new QCheckBox("Zeige erkannte Linien", Panel8), "ShowLinesCheck");
    ShowLinesCheck->setChecked(true);
    ScanUsingWIAChecked = Own(
        new QCheckBox("Benutze die WIA Schnittstelle zum Scannen anstatt der TWAIN Schnittstelle", Panel8),
        "ScanUsingWIAChecked");
    ScanUsingWIAChecked->setChecked(true);

    for (QAbstractSpinBox *spin :
         std::initializer_list<QAbstractSpinBox *>{AbwEd, SchwellEd, SkaleOutEd, ZoomEd})
        spin->setFixedWidth(72);
    // The long captions wrap, so that the window fits an 800 x 600 screen.
    for (QLabel *label : {Label1, Label2, Label3, Label9})
        label->setWordWrap(true);
    settings->addWidget(Label1, 0, 0, 1, 3);
    settings->addWidget(AbwEd, 1, 0);
    settings->addWidget(Label2, 1, 1, 1, 2);
    settings->addWidget(Label3, 2, 0, 1, 3);
    settings->addWidget(SchwellEd, 3, 0);
    settings->addWidget(Label4, 3, 1, 1, 2);
    settings->addWidget(Label9, 4, 0, 1, 3);
    settings->addWidget(SkaleOutEd, 5, 0);
    settings->addWidget(Label10, 5, 1, 1, 2);
    auto *zoomRow = new QHBoxLayout;
    zoomRow->addWidget(Label7);
    zoomRow->addWidget(ZoomEd);
    zoomRow->addWidget(Label8);
    zoomRow->addStretch(1);
    settings->addLayout(zoomRow, 6, 0, 1, 3);
    settings->addWidget(ViewPicCheck, 7, 0, 1, 3);
    settings->addWidget(ShowLinesCheck, 8, 0, 1, 3);
    MaxPixelLabel = Own(MakeLabel(Panel8, "Bilder bis zu sovielen Megapixeln öffnen:"), "MaxPixelLabel");
    MaxPixelLabel->setWordWrap(true);
    MaxPixelEd =
        Own(MakeSpin(Panel8, 1, 1000000, 100, static_cast<int>(kDefaultMaxMegapixels)), "MaxPixelEd");
    MaxPixelEd->setFixedWidth(72);
    settings->addWidget(MaxPixelLabel, 9, 0, 1, 3);
    settings->addWidget(MaxPixelEd, 10, 0);
    settings->setColumnStretch(2, 1);

    KreisBogenCheck =
        Own(new QCheckBox("Kreisbogen Erkennung durchführen (langsam)", Panel8), "KreisBogenCheck");
    FittedArcsCheck = Own(new QCheckBox("Kreisbögen und Kreise einpassen", Panel8), "FittedArcsCheck");
    GroupBox1 = Own(new QGroupBox("Kreisbogen Erkennung", Panel8), "GroupBox1");
    auto *arcs = new QGridLayout(GroupBox1);
    arcs->setVerticalSpacing(1);
    Label11 = Own(MakeLabel(GroupBox1, "Maximale Abweichung von Line und Kreisbogen:"), "Label11");
    AbweichEd = Own(MakeDoubleSpin(GroupBox1, 0, 1000000, 1, 5, 0.1), "AbweichEd");
    Label13 = Own(MakeLabel(GroupBox1, "Kreisbogen an sovielen Stellen testen:"), "Label13");
    TestEd = Own(MakeSpin(GroupBox1, 1, 1000, 1, 100), "TestEd");
    Label12 = Own(MakeLabel(GroupBox1, "Linie an sovielen Stellen testen:"), "Label12");
    Test2Ed = Own(MakeSpin(GroupBox1, 1, 1000, 1, 100), "Test2Ed");
    for (QLabel *label : {Label11, Label13, Label12})
        label->setWordWrap(true);
    TestEd->setAlignment(Qt::AlignRight);
    Test2Ed->setAlignment(Qt::AlignRight);
    AbweichEd->setFixedWidth(110);
    TestEd->setFixedWidth(72);
    Test2Ed->setFixedWidth(72);
    arcs->addWidget(KreisBogenCheck, 0, 0, 1, 2);
    arcs->addWidget(FittedArcsCheck, 1, 0, 1, 2);
    arcs->addWidget(Label11, 2, 0, 1, 2);
    arcs->addWidget(AbweichEd, 3, 0);
    arcs->addWidget(Label13, 4, 0, 1, 2);
    arcs->addWidget(TestEd, 5, 0);
    arcs->addWidget(Label12, 6, 0, 1, 2);
    arcs->addWidget(Test2Ed, 7, 0);
    arcs->setColumnStretch(1, 1);
    strip->addWidget(GroupBox1, 0, Qt::AlignTop);
    strip->addStretch(1);
    // Below the commands, where the column has room to spare.
    CreateCleanupControls(Panel5, commands, 10);

    auto *scaleRow = new QHBoxLayout;
    scaleRow->addWidget(DrawScaleBtn);
    scaleRow->addStretch(1);
    stripLayout->addLayout(scaleRow);
    stripLayout->addWidget(ScanUsingWIAChecked);

    // The picture.
    ScrollBox1 = Own(new QScrollArea(Panel7), "ScrollBox1");
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PaintBox1 = Own(new TPaintBox(this, ScrollBox1), "PaintBox1");
    PaintBox1->resize(105, 105);
    ScrollBox1->setWidget(PaintBox1);
    panel7Layout->addWidget(ScrollBox1, 1);

    // Dialogs. A conversion from the command line never asks, and building
    // three file dialogs costs more than recognising an A4 sheet.
    OpenDialog1 = SaveDialog2 = SaveDialog3 = nullptr;
    if (!commandLine.Converts()) {
        OpenDialog1 = Own(new QFileDialog(this), "OpenDialog1");
        OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        SaveDialog2 = Own(new QFileDialog(this), "SaveDialog2");
        SaveDialog2->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog2->setDefaultSuffix("dxf");
        SaveDialog2->setNameFilter("DXF-Dateien (*.dxf)");
        SaveDialog2->setOption(QFileDialog::DontConfirmOverwrite, true);
        SaveDialog3 = Own(new QFileDialog(this), "SaveDialog3");
        SaveDialog3->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog3->setDefaultSuffix("BMP");
        SaveDialog3->setNameFilters({"BMP Dateien (*.bmp)", "JPG Dateien (*.jpg)", "PNG Dateien (*.png)"});
    }
    CommonDialogWIA1 = Own(new scanport2::TCommonDialogWIA(this), "CommonDialogWIA1");
    FormStorage1 = Own(new TFormStorage(this, this), "FormStorage1");
    FormStorage1->StoredProps = {"KreisBogenCheck.Checked", "ShowLinesCheck.Checked",
                                 "ScanUsingWIAChecked.Checked", "FittedArcsCheck.Checked"};
    FormStorage1->StoredProps << CleanupStoredProps();

    // Events.
    connect(wwwBtn, &QToolButton::clicked, this, [this] { wwwBtnClick(); });
    connect(AboutBtn, &QPushButton::clicked, this, [this] { AboutBtnClick(); });
    connect(BitBtnXP1, &QPushButton::clicked, this, [this] { BitBtnXP1Click(); });
    connect(ZoomEd, &QSpinBox::valueChanged, this, [this] { ZoomEdChange(); });
    connect(SkaleOutEd, &QSpinBox::valueChanged, this, [this] { ZoomEdChange(); });
    connect(AbwEd, &QDoubleSpinBox::valueChanged, this, [this] { AbwEdChange(); });
    connect(SelectScannerBtn, &QPushButton::clicked, this, [this] { SelectScannerBtnClick(); });
    connect(ScanBtn, &QPushButton::clicked, this, [this] { ScanBtnClick(); });
    connect(OpenPicsBtn, &QPushButton::clicked, this, [this] { OpenPicsBtnClick(); });
    connect(SavePicBtn, &QPushButton::clicked, this, [this] { SavePicBtnClick(); });
    connect(ErkennenBtn, &QPushButton::clicked, this, [this] { ErkennenBtnClick(); });
    connect(SaveDXFBtn1, &QPushButton::clicked, this, [this] { SaveDXFBtn1Click(); });
    connect(BitBtnXP2, &QPushButton::clicked, this, [this] { BitBtnXP2Click(); });
    connect(BitBtnXP3, &QPushButton::clicked, this, [this] { BitBtnXP3Click(); });
    connect(ViewPicCheck, &QCheckBox::clicked, this, [this] { ViewPicCheckClick(); });
    connect(ShowLinesCheck, &QCheckBox::clicked, this, [this] { ShowLinesCheckClick(); });
    connect(DrawScaleBtn, &QPushButton::clicked, this, [this] { DrawScaleBtnClick(); });
    connect(BreakBtn, &QPushButton::clicked, this, [this] { BreakBtnClick(); });
    // Esc presses "Cancel" while a run is on, wherever the focus is.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (running_)
            BreakBtn->click();
    });
    connect(Deutsch1, &QAction::triggered, this, [this] { Deutsch1Click(); });
    connect(English1, &QAction::triggered, this, [this] { English1Click(); });
    connect(bersetzen1, &QAction::triggered, this, [this] { bersetzen1Click(); });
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
        written = commandLine.arcs || commandLine.arcFit ? SaveWithArcs(target, commandLine.arcFit)
                                                         : SaveAsDXF(target);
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

void TMainForm::CreateCleanupControls(QWidget *parent, QGridLayout *layout, int row) {
    CleanupGroup = Own(new QGroupBox("Für CAD aufbereiten", parent), "CleanupGroup");
    auto *grid = new QGridLayout(CleanupGroup);
    grid->setVerticalSpacing(1);
    AutoThresholdCheck =
        Own(new QCheckBox("Schwellwert automatisch wählen", CleanupGroup), "AutoThresholdCheck");
    DespeckleLabel =
        Own(MakeLabel(CleanupGroup, "Flecken unter so vielen Pixeln entfernen:"), "DespeckleLabel");
    DespeckleEd = Own(MakeSpin(CleanupGroup, 0, 1000000, 1, 0), "DespeckleEd");
    UnitsCheck = Own(new QCheckBox("Maße in", CleanupGroup), "UnitsCheck");
    UnitsCombo = Own(new QComboBox(CleanupGroup), "UnitsCombo");
    // The unit names as a CAD program shows them, in every language.
    UnitsCombo->addItems({"mm", "cm", "in"});
    DpiLabel = Own(MakeLabel(CleanupGroup, "dpi (0 = aus der Datei):"), "DpiLabel");
    DpiEd = Own(MakeDoubleSpin(CleanupGroup, 0, kMaxDotsPerInch, 1, 1, 0), "DpiEd");
    ClosedCheck = Own(new QCheckBox("Geschlossene Polylinien markieren", CleanupGroup), "ClosedCheck");
    KeepShapesCheck =
        Own(new QCheckBox("Formen beim Vereinfachen erhalten", CleanupGroup), "KeepShapesCheck");
    ConnectCheck = Own(new QCheckBox("Mittellinien verbinden", CleanupGroup), "ConnectCheck");
    DespeckleLabel->setWordWrap(true);
    DespeckleEd->setFixedWidth(72);
    DpiEd->setFixedWidth(72);
    // Both apply to the open picture at once. The speck area applies when
    // its number is entered, not at each digit typed.
    DespeckleEd->setKeyboardTracking(false);
    connect(AutoThresholdCheck, &QCheckBox::toggled, this, [this] { ApplyCleanupToPicture(); });
    connect(DespeckleEd, &QSpinBox::valueChanged, this, [this] { ApplyCleanupToPicture(); });
    grid->addWidget(AutoThresholdCheck, 0, 0, 1, 2);
    grid->addWidget(DespeckleLabel, 1, 0, 1, 2);
    grid->addWidget(DespeckleEd, 2, 0);
    grid->addWidget(UnitsCheck, 3, 0);
    grid->addWidget(UnitsCombo, 3, 1);
    grid->addWidget(DpiLabel, 4, 0);
    grid->addWidget(DpiEd, 4, 1);
    grid->addWidget(ClosedCheck, 5, 0, 1, 2);
    grid->addWidget(KeepShapesCheck, 6, 0, 1, 2);
    grid->addWidget(ConnectCheck, 7, 0, 1, 2);
    layout->addWidget(CleanupGroup, row, 0, 1, 2);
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
