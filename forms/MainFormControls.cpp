// The main window's controls: created in their designed order, named as
// designed, laid out, and connected to the commands of TMainForm.
#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "dxf/DxfUnits.h"
#include "forms/ApplicationForms.h"
#include "forms/MainUnit.h"
#include "forms/NumberEdit.h"
#include "lang/MessageTable.h"
#include "libs/scanport2/WiaLayer.h"
#include "raster/ConversionMemory.h"

// The pointer comes back unchanged and with its own type; Components keeps every owned object in
// creation order.
template <class T> T *TMainForm::Own(T *component, const char *name) {
    component->setObjectName(QString::fromLatin1(name));
    Components.push_back(component);
    return component;
}

// In a command-line conversion no style icon is loaded, and buttons get an empty icon.
QIcon TMainForm::ButtonIcon(QStyle::StandardPixmap which) const {
    return commandLine.Converts() ? QIcon() : style()->standardIcon(which);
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

// The range is set before the value, because QSpinBox clamps to its current range: with the
// default 0..99, a value of 100 set first would become 99 and stay there after the range changes.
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
    // Decimals come first, because QDoubleSpinBox rounds its range and value to the current number
    // of decimals (two by default), so a finer default would otherwise be cut.
    auto *spin = new PointSpinBox(parent);
    spin->setDecimals(decimals);
    spin->setRange(min, max);
    spin->setSingleStep(step);
    spin->setValue(value);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

// The edit of an option as its row says (engine/OptionTable.h): range,
// step, decimal places and default. An option without a default holds 0
// for none (the resolution: the one the file states).
template <class Spin> Spin *MakeOptionEdit(QWidget *parent, linograph::Option id) {
    const linograph::OptionRow &row = linograph::RowOf(id);
    // With no default the lower bound drops to 0, so the edit can hold 0, meaning none.
    const double min = row.defaultKind == linograph::OptionDefault::None ? 0 : row.min;
    // For the integer box every bound, the step and the default are cast to int, which cuts any
    // fraction toward zero.
    if constexpr (std::is_same_v<Spin, QSpinBox>)
        return MakeSpin(parent, static_cast<int>(min), static_cast<int>(row.max), static_cast<int>(row.step),
                        static_cast<int>(row.defaultValue));
    else
        return MakeDoubleSpin(parent, min, row.max, row.step, row.decimals, row.defaultValue);
}

// The file name's completion list is a window of its own, and the dialog
// leaves it open when Enter takes a name while the list shows: over the main
// window it would swallow the next click only to close itself.
void CloseCompletionWithDialog(QFileDialog *dialog) {
    // The dialog is the context object, so the connection ends with it; on every close, accepted
    // or not, each completer popup among its children is hidden.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter *completer : dialog->findChildren<QCompleter *>())
            completer->popup()->hide();
    });
}

QFrame *MakePanel(QWidget *parent) {
    auto *panel = new QFrame(parent);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

} // namespace

// The order of the steps matters: CreateFrame makes Panel5 and Panel7, CreateCommandButtons makes
// DrawScaleBtn for the scale row, CreateSettings makes SchwellEd and ScanUsingWIAChecked, which
// CreateCleanupControls and the strip use, and ConnectControls needs every button to exist.
void TMainForm::CreateControls() {
    setWindowTitle(kApplicationTitle);
    QFont designFont = font();
    // Set on the window, so every child created later inherits the 11-pixel font.
    designFont.setPixelSize(11);
    setFont(designFont);
    resize(778, 578);

    CreateMenuAndStatus();
    QGridLayout *commands = CreateFrame();
    CreateCommandButtons(commands);

    // The control strip: the settings beside the arc settings, the scale
    // marking and the scanner choice under both.
    auto *panel7Layout = static_cast<QVBoxLayout *>(Panel7->layout());
    Panel8 = Own(MakePanel(Panel7), "Panel8");
    Panel8->setMinimumHeight(217);
    panel7Layout->addWidget(Panel8);
    auto *stripLayout = new QVBoxLayout(Panel8);
    stripLayout->setContentsMargins(6, 4, 6, 4);
    stripLayout->setSpacing(3);
    auto *strip = new QHBoxLayout;
    stripLayout->addLayout(strip);
    CreateSettings(strip);
    CreateArcControls(strip);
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
    // The picture keeps its own size, starting at 105 by 105, and the area scrolls over it instead
    // of fitting it to the view.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PaintBox1 = Own(new PaintBox(this, ScrollBox1), "PaintBox1");
    PaintBox1->resize(105, 105);
    ScrollBox1->setWidget(PaintBox1);
    panel7Layout->addWidget(ScrollBox1, 1);

    CreateDialogs();
    // Created in every mode, unlike the file dialogs.
    CommonDialogWIA1 = Own(new scanport2::TCommonDialogWIA(this), "CommonDialogWIA1");
    FormStorage1 = Own(new TFormStorage(this, this), "FormStorage1");
    FormStorage1->StoredProps = StoredCheckBoxes();
    ConnectControls();
}

void TMainForm::CreateMenuAndStatus() {
    // The window's own menu and status bars are only named and recorded here.
    MainMenu1 = Own(menuBar(), "MainMenu1");
    Sprache1 = Own(MainMenu1->addMenu("Sprache"), "Sprache1");
    LanguageGroup = new QActionGroup(this);
    // Exclusive: checking one language unchecks the other, and German is checked until the options
    // say otherwise.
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
    // These three are named by hand and not recorded in Components. The notice label takes the
    // spare width; the bar stays hidden until a run shows it, and as a permanent widget it sits at
    // the right end.
    CancelNoticeLabel = new QLabel(StatusBar1);
    CancelNoticeLabel->setObjectName("CancelNoticeLabel");
    StatusBar1->addWidget(CancelNoticeLabel, 1);
    ProgressLabel = new QLabel(StatusBar1);
    ProgressLabel->setObjectName("ProgressLabel");
    StatusBar1->addWidget(ProgressLabel);
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setFixedWidth(160);
    ProgressBar1->setVisible(false);
    StatusBar1->addPermanentWidget(ProgressBar1);
}

// The panels: the bottom strip, the picture's column and the commands'
// column. Returns the grid of the commands.
QGridLayout *TMainForm::CreateFrame() {
    auto *client = new QWidget(this);
    setCentralWidget(client);
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    auto *upper = new QHBoxLayout;
    upper->setSpacing(0);
    // The upper row takes all the height left over by the 41-pixel bottom strip.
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
    // The picture's column takes the spare width; the commands' column keeps at least 265 pixels.
    upper->addWidget(Panel7, 1);

    // Right column: the commands.
    Panel4 = Own(MakePanel(client), "Panel4");
    Panel4->setMinimumWidth(265);
    auto *panel4Layout = new QVBoxLayout(Panel4);
    panel4Layout->setContentsMargins(0, 0, 0, 0);
    panel4Layout->setSpacing(0);
    Panel6 = Own(MakePanel(Panel4), "Panel6");
    // A fixed 17-pixel band above the commands.
    Panel6->setFixedHeight(17);
    panel4Layout->addWidget(Panel6);
    Panel5 = Own(MakePanel(Panel4), "Panel5");
    panel4Layout->addWidget(Panel5, 1);
    upper->addWidget(Panel4);

    auto *commands = new QGridLayout(Panel5);
    commands->setContentsMargins(6, 0, 6, 6);
    commands->setVerticalSpacing(4);
    return commands;
}

void TMainForm::CreateCommandButtons(QGridLayout *commands) {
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
    // Each command in its cell: row, column, rows and columns spanned; an
    // empty row of 8 pixels between the groups.
    const struct {
        QPushButton *button;
        int row, column, columns;
    } cells[] = {{SelectScannerBtn, 0, 0, 2}, {ScanBtn, 1, 0, 2},     {OpenPicsBtn, 3, 0, 2},
                 {SavePicBtn, 4, 0, 2},       {ErkennenBtn, 6, 0, 1}, {SaveDXFBtn1, 6, 1, 1},
                 {BitBtnXP2, 7, 0, 1},        {BitBtnXP3, 7, 1, 1},   {BreakBtn, 9, 0, 2}};
    for (const auto &cell : cells)
        commands->addWidget(cell.button, cell.row, cell.column, 1, cell.columns);
    // Rows 2, 5 and 8 stay empty as 8-pixel gaps, and row 11 stretches, so the buttons stay at the
    // top of the column.
    for (const int gap : {2, 5, 8})
        commands->setRowMinimumHeight(gap, 8);
    commands->setRowStretch(11, 1);
}

void TMainForm::CreateSettings(QHBoxLayout *strip) {
    using linograph::Option;
    auto *settings = new QGridLayout;
    settings->setVerticalSpacing(2);
    strip->addLayout(settings);

    Label1 = Own(MakeLabel(Panel8, "Abweichung von sovielen Pixeln maximal zulassen:"), "Label1");
    AbwEd = Own(MakeOptionEdit<QDoubleSpinBox>(Panel8, Option::Tolerance), "AbwEd");
    Label2 = Own(MakeLabel(Panel8, "(größerer Wert=ungenauer aber glatter)"), "Label2");
    Label3 = Own(MakeLabel(Panel8, "Schwellwert zur Schwarz/Weiß Trennung:"), "Label3");
    SchwellEd = Own(MakeOptionEdit<QSpinBox>(Panel8, Option::Threshold), "SchwellEd");
    Label4 = Own(MakeLabel(Panel8, "%"), "Label4");
    Label9 = Own(MakeLabel(Panel8, "Ausgabe vergrößern/verkleinern:"), "Label9");
    SkaleOutEd = Own(MakeOptionEdit<QSpinBox>(Panel8, Option::OutputScale), "SkaleOutEd");
    Label10 = Own(MakeLabel(Panel8, "%"), "Label10");
    Label7 = Own(MakeLabel(Panel8, "Zoom:"), "Label7");
    ZoomEd = Own(MakeSpin(Panel8, 10, 1000, 5, 100), "ZoomEd");
    Label8 = Own(MakeLabel(Panel8, "%"), "Label8");
    CreateMidLinesCheck =
        Own(new QCheckBox("Mittellinien erzeugen anstatt Umrisse", Panel8), "CreateMidLinesCheck");
    // Ticked when the mode option's default is 0; the box stays hidden.
    CreateMidLinesCheck->setChecked(linograph::RowOf(Option::Mode).defaultValue == 0);
    CreateMidLinesCheck->setVisible(false);
    ViewPicCheck = Own(new QCheckBox("Zeige Original Bild", Panel8), "ViewPicCheck");
    ViewPicCheck->setChecked(true);
    ShowLinesCheck = Own(new QCheckBox("Zeige erkannte Linien", Panel8), "ShowLinesCheck");
    ShowLinesCheck->setChecked(true);
    ScanUsingWIAChecked = Own(
        new QCheckBox("Benutze die WIA Schnittstelle zum Scannen anstatt der TWAIN Schnittstelle", Panel8),
        "ScanUsingWIAChecked");
    ScanUsingWIAChecked->setChecked(true);

    // The explicit list type gives the four different spin box types one element type.
    for (QAbstractSpinBox *spin :
         std::initializer_list<QAbstractSpinBox *>{AbwEd, SchwellEd, SkaleOutEd, ZoomEd})
        spin->setFixedWidth(72);
    // The long captions wrap, so that the window fits an 800 x 600 screen.
    for (QLabel *label : {Label1, Label2, Label3, Label9})
        label->setWordWrap(true);
    // Each caption spans the grid's three columns, with its edit below it in column 0 and the unit
    // or note beside the edit; column 2 takes the spare width.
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
    MaxPixelEd = Own(MakeOptionEdit<QSpinBox>(Panel8, Option::MaxMegapixels), "MaxPixelEd");
    MaxPixelEd->setFixedWidth(72);
    settings->addWidget(MaxPixelLabel, 9, 0, 1, 3);
    settings->addWidget(MaxPixelEd, 10, 0);
    settings->setColumnStretch(2, 1);
}

void TMainForm::CreateArcControls(QHBoxLayout *strip) {
    using linograph::Option;
    // Created with Panel8 as parent, but adding them to the group's grid moves them into
    // GroupBox1.
    KreisBogenCheck =
        Own(new QCheckBox("Kreisbogen Erkennung durchführen (langsam)", Panel8), "KreisBogenCheck");
    FittedArcsCheck = Own(new QCheckBox("Kreisbögen und Kreise einpassen", Panel8), "FittedArcsCheck");
    GroupBox1 = Own(new QGroupBox("Kreisbogen Erkennung", Panel8), "GroupBox1");
    auto *arcs = new QGridLayout(GroupBox1);
    arcs->setVerticalSpacing(1);
    Label11 = Own(MakeLabel(GroupBox1, "Maximale Abweichung von Line und Kreisbogen:"), "Label11");
    AbweichEd = Own(MakeOptionEdit<QDoubleSpinBox>(GroupBox1, Option::ArcTolerance), "AbweichEd");
    Label13 = Own(MakeLabel(GroupBox1, "Kreisbogen an sovielen Stellen testen:"), "Label13");
    TestEd = Own(MakeOptionEdit<QSpinBox>(GroupBox1, Option::ArcSamples), "TestEd");
    Label12 = Own(MakeLabel(GroupBox1, "Linie an sovielen Stellen testen:"), "Label12");
    Test2Ed = Own(MakeOptionEdit<QSpinBox>(GroupBox1, Option::LineSamples), "Test2Ed");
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
    // Kept at the top of the strip, and the stretch after it holds the group next to the settings.
    strip->addWidget(GroupBox1, 0, Qt::AlignTop);
    strip->addStretch(1);
}

void TMainForm::CreateDialogs() {
    // A conversion from the command line never asks, and building three file
    // dialogs costs more than recognising an A4 sheet.
    OpenDialog1 = SaveDialog2 = SaveDialog3 = nullptr;
    if (commandLine.Converts())
        return;
    OpenDialog1 = Own(new QFileDialog(this), "OpenDialog1");
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    SaveDialog2 = Own(new QFileDialog(this), "SaveDialog2");
    SaveDialog2->setAcceptMode(QFileDialog::AcceptSave);
    // Saving a drawing asks nothing before it overwrites a file.
    SaveDialog2->setOption(QFileDialog::DontConfirmOverwrite, true);
    PrepareDrawingDialog(SaveDialog2);
    SaveDialog3 = Own(new QFileDialog(this), "SaveDialog3");
    SaveDialog3->setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets .BMP.
    SaveDialog3->setDefaultSuffix("BMP");
    SaveDialog3->setNameFilters({"BMP Dateien (*.bmp)", "JPG Dateien (*.jpg)", "PNG Dateien (*.png)"});
    for (QFileDialog *dialog : {OpenDialog1, SaveDialog2, SaveDialog3})
        CloseCompletionWithDialog(dialog);
}

void TMainForm::ConnectControls() {
    // The commands: a click on each calls its handler.
    const std::pair<QAbstractButton *, void (TMainForm::*)()> clicks[] = {
        {wwwBtn, &TMainForm::wwwBtnClick},
        {AboutBtn, &TMainForm::AboutBtnClick},
        {BitBtnXP1, &TMainForm::BitBtnXP1Click},
        {SelectScannerBtn, &TMainForm::SelectScannerBtnClick},
        {ScanBtn, &TMainForm::ScanBtnClick},
        {OpenPicsBtn, &TMainForm::OpenPicsBtnClick},
        {SavePicBtn, &TMainForm::SavePicBtnClick},
        {ErkennenBtn, &TMainForm::ErkennenBtnClick},
        {SaveDXFBtn1, &TMainForm::SaveDXFBtn1Click},
        {BitBtnXP2, &TMainForm::BitBtnXP2Click},
        {BitBtnXP3, &TMainForm::BitBtnXP3Click},
        {ViewPicCheck, &TMainForm::ViewPicCheckClick},
        {ShowLinesCheck, &TMainForm::ShowLinesCheckClick},
        {DrawScaleBtn, &TMainForm::DrawScaleBtnClick},
        {BreakBtn, &TMainForm::BreakBtnClick},
    };
    for (const auto &[button, handler] : clicks)
        connect(button, &QAbstractButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
    connect(ZoomEd, &QSpinBox::valueChanged, this, [this] { ZoomEdChange(); });
    // A change of the output scale runs the same handler as the zoom.
    connect(SkaleOutEd, &QSpinBox::valueChanged, this, [this] { ZoomEdChange(); });
    connect(AbwEd, &QDoubleSpinBox::valueChanged, this, [this] { AbwEdChange(); });
    // Esc presses "Cancel" while a run is on, wherever the focus is.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Active while any widget of this window has focus. Outside a run Esc does nothing; during
    // one, click() goes through the same BreakBtnClick path as a mouse click.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (running_)
            BreakBtn->click();
    });
    connect(Deutsch1, &QAction::triggered, this, [this] { Deutsch1Click(); });
    connect(English1, &QAction::triggered, this, [this] { English1Click(); });
    connect(bersetzen1, &QAction::triggered, this, [this] { bersetzen1Click(); });
}

void TMainForm::CreateCleanupControls(QWidget *parent, QGridLayout *layout, int row) {
    CleanupGroup = Own(new QGroupBox("Für CAD aufbereiten", parent), "CleanupGroup");
    auto *grid = new QGridLayout(CleanupGroup);
    grid->setVerticalSpacing(1);
    AutoThresholdCheck =
        Own(new QCheckBox("Schwellwert automatisch wählen", CleanupGroup), "AutoThresholdCheck");
    AdaptiveThresholdCheck =
        Own(new QCheckBox("Schwellwert dem Papier anpassen", CleanupGroup), "AdaptiveThresholdCheck");
    DespeckleLabel =
        Own(MakeLabel(CleanupGroup, "Flecken unter so vielen Pixeln entfernen:"), "DespeckleLabel");
    DespeckleEd = Own(MakeOptionEdit<QSpinBox>(CleanupGroup, linograph::Option::Despeckle), "DespeckleEd");
    UnitsCheck = Own(new QCheckBox("Maße in", CleanupGroup), "UnitsCheck");
    UnitsCombo = Own(new QComboBox(CleanupGroup), "UnitsCombo");
    // The unit names as a CAD program shows them, in every language.
    for (const linograph::OptionChoice &unit : linograph::RowOf(linograph::Option::Units).choices)
        UnitsCombo->addItem(QString::fromLatin1(unit.name));
    DpiLabel = Own(MakeLabel(CleanupGroup, "dpi (0 = aus der Datei):"), "DpiLabel");
    DpiEd = Own(MakeOptionEdit<QDoubleSpinBox>(CleanupGroup, linograph::Option::Dpi), "DpiEd");
    ClosedCheck = Own(new QCheckBox("Geschlossene Polylinien markieren", CleanupGroup), "ClosedCheck");
    KeepShapesCheck =
        Own(new QCheckBox("Formen beim Vereinfachen erhalten", CleanupGroup), "KeepShapesCheck");
    ConnectCheck = Own(new QCheckBox("Mittellinien verbinden", CleanupGroup), "ConnectCheck");
    CadCheck = Own(new QCheckBox("Für CAD aufbereiten", CleanupGroup), "CadCheck");
    DeskewCheck = Own(new QCheckBox("Schräglage der Seite ausgleichen", CleanupGroup), "DeskewCheck");
    DespeckleLabel->setWordWrap(true);
    DespeckleEd->setFixedWidth(72);
    DpiEd->setFixedWidth(72);
    // Both apply to the open picture at once. The speck area applies when
    // its number is entered, not at each digit typed.
    DespeckleEd->setKeyboardTracking(false);
    // The automatic and the adaptive threshold are one choice: one at a time.
    connect(AutoThresholdCheck, &QCheckBox::toggled, this, [this](bool on) {
        // Unticking the other box fires its own toggled handler, which calls ApplyCleanupToPicture
        // before this one does, so the picture is processed twice on that switch.
        if (on)
            AdaptiveThresholdCheck->setChecked(false);
        ApplyCleanupToPicture();
    });
    connect(AdaptiveThresholdCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            AutoThresholdCheck->setChecked(false);
        ApplyCleanupToPicture();
    });
    connect(DespeckleEd, &QSpinBox::valueChanged, this, [this] { ApplyCleanupToPicture(); });
    connect(UnitsCheck, &QCheckBox::clicked, this, [this] { UnitsCheckClick(); });
    // So does the threshold, when it is entered (not at each digit typed);
    // while the automatic one is ticked, the spin box only shows the one chosen.
    SchwellEd->setKeyboardTracking(false);
    connect(SchwellEd, &QSpinBox::valueChanged, this, [this] {
        // With either automatic choice ticked, a change of the box is not applied.
        if (!AutoThresholdCheck->isChecked() && !AdaptiveThresholdCheck->isChecked())
            ApplyCleanupToPicture();
    });
    grid->addWidget(AutoThresholdCheck, 0, 0, 1, 2);
    grid->addWidget(AdaptiveThresholdCheck, 1, 0, 1, 2);
    grid->addWidget(DespeckleLabel, 2, 0, 1, 2);
    grid->addWidget(DespeckleEd, 3, 0);
    grid->addWidget(UnitsCheck, 4, 0);
    grid->addWidget(UnitsCombo, 4, 1);
    grid->addWidget(DpiLabel, 5, 0);
    grid->addWidget(DpiEd, 5, 1);
    grid->addWidget(ClosedCheck, 6, 0, 1, 2);
    grid->addWidget(KeepShapesCheck, 7, 0, 1, 2);
    grid->addWidget(ConnectCheck, 8, 0, 1, 2);
    grid->addWidget(CadCheck, 9, 0, 1, 2);
    grid->addWidget(DeskewCheck, 10, 0, 1, 2);
    // The whole group spans both columns of the given row of the caller's grid.
    layout->addWidget(CleanupGroup, row, 0, 1, 2);
}
