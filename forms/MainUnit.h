// The main window: the program's state for its whole run and every command.
//
// The commands are methods of TMainForm, defined beside it, one file per
// subsystem (PictureCommands.cpp, RecognizeCommands.cpp, SaveCommands.cpp,
// ...). Controls are public members named as the
// window was designed, and carry the same objectName.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "engine/Linograph.h"
#include "engine/OpenPicture.h"
#include "dxf/ArcFitting.h"
#include "dxf/ArcRecognition.h"
#include "dxf/DxfUnits.h"
#include "dxf/DxfPolys.h"
#include "libs/pixbank3/PixBank3.h"
#include "raster/DustRemoval.h"
#include "raster/ViewRaster.h"
#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"

class QAbstractButton;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
struct DxfExtras;
class QDoubleSpinBox;
class QFileDialog;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPainter;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStatusBar;
class QToolButton;
class TMainForm;
namespace scanport2 {
class TCommonDialogWIA;
struct ScanReport;
} // namespace scanport2

// The view in which the picture is drawn; its size follows the zoom.
class PaintBox : public QWidget {
    Q_OBJECT
  public:
    PaintBox(TMainForm *form, QWidget *parent);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

  private:
    TMainForm *form_;
};

// Keeps the check marks of named check boxes of a window between runs of the
// program (QSettings "Brovik"/"Linograph"). StoredProps names them as
// "<objectName>.Checked".
class TFormStorage : public QObject {
    Q_OBJECT
  public:
    TFormStorage(QWidget *form, QObject *parent);
    QStringList StoredProps;
    void RestoreFormPlacement();
    void SaveFormPlacement();
    // Snapshots the stored boxes (call before setting them for this run
    // only), then marks those that changed since (call after): a mark set
    // for this run is not stored, so the stored value stays as it was, until
    // the user clicks that box in the window.
    void BeginRunOnlySettings();
    void EndRunOnlySettings();

  private:
    QWidget *form_;
    QHash<QString, bool> beforeRunOnly_;
    QSet<QString> runOnly_;
};

class TMainForm : public QMainWindow, public RecognitionHost {
    Q_OBJECT
  public:
    explicit TMainForm(const CommandLineOptions &commandLine = CommandLineOptions(),
                       QWidget *parent = nullptr);
    ~TMainForm() override;

    // ---- Controls, in creation order ----
    QMenuBar *MainMenu1;
    QMenu *Sprache1;
    QActionGroup *LanguageGroup;
    QAction *Deutsch1;
    QAction *English1;
    QAction *N1;
    QAction *bersetzen1;
    QStatusBar *StatusBar1;
    QFrame *Panel9;
    QToolButton *wwwBtn;
    QFrame *Panel10;
    QPushButton *AboutBtn;
    QPushButton *BitBtnXP1;
    QFrame *Panel4;
    QFrame *Panel6;
    QFrame *Panel5;
    QPushButton *SelectScannerBtn;
    QPushButton *ScanBtn;
    QPushButton *OpenPicsBtn;
    QPushButton *SavePicBtn;
    QPushButton *ErkennenBtn;
    QPushButton *SaveDXFBtn1;
    QPushButton *BitBtnXP2;
    QPushButton *BitBtnXP3;
    QPushButton *DrawScaleBtn;
    QPushButton *BreakBtn;
    QFrame *Panel7;
    QFrame *Panel8;
    QLabel *Label1;
    QLabel *Label2;
    QDoubleSpinBox *AbwEd;
    QLabel *Label3;
    QSpinBox *SchwellEd;
    QLabel *Label4;
    QLabel *Label9;
    QSpinBox *SkaleOutEd;
    QLabel *Label10;
    QLabel *Label7;
    QSpinBox *ZoomEd;
    QLabel *Label8;
    QCheckBox *CreateMidLinesCheck;
    QCheckBox *ViewPicCheck;
    QCheckBox *ShowLinesCheck;
    QCheckBox *ScanUsingWIAChecked;
    QCheckBox *KreisBogenCheck;
    // Fitted arcs (dxf/ArcFitting.h) in place of the arc recognition.
    QCheckBox *FittedArcsCheck;
    QGroupBox *GroupBox1;
    QLabel *Label11;
    QDoubleSpinBox *AbweichEd;
    QLabel *Label13;
    QSpinBox *TestEd;
    QLabel *Label12;
    QSpinBox *Test2Ed;
    // Pictures above this many megapixels are refused before they are read.
    QLabel *MaxPixelLabel;
    QSpinBox *MaxPixelEd;
    // Extra settings for drawings a CAD program can use as they come.
    QGroupBox *CleanupGroup;
    QCheckBox *AutoThresholdCheck;
    QCheckBox *AdaptiveThresholdCheck, *DeskewCheck; // scans and photographs
    QLabel *DespeckleLabel;
    QSpinBox *DespeckleEd;
    QCheckBox *UnitsCheck;
    QComboBox *UnitsCombo;
    QLabel *DpiLabel;
    QDoubleSpinBox *DpiEd;
    QCheckBox *ClosedCheck;
    QCheckBox *KeepShapesCheck;
    QCheckBox *ConnectCheck;
    QCheckBox *CadCheck; // --cad: the drawing as LINE, ARC and CIRCLE on layers
    QScrollArea *ScrollBox1;
    PaintBox *PaintBox1;
    QFileDialog *OpenDialog1;
    QFileDialog *SaveDialog2;
    QFileDialog *SaveDialog3;
    scanport2::TCommonDialogWIA *CommonDialogWIA1;
    TFormStorage *FormStorage1;

    // Every component the window owns, in creation order.
    std::vector<QObject *> Components;

    // ---- Program state ----
    std::string progpath;    // the program's folder, ending in "/"
    std::string appdatapath; // the application-data folder, ending in "/"
    dib di{};                // the current picture
    bool firsttime = false;
    bool globalbreakit = false;
    QString maincap;
    int language = 3;
    int languagesetto = 3;
    bool dontchlang = false;

    // The line store; the names below are the store's own fields.
    LineStore store;
    TDynaArray<TLinePiece> &lines = store.lines;
    TDynaArray<PolySlot> &plines = store.plines;
    TDynaArray<PolySlot> &cplines = store.cplines;
    std::vector<std::unique_ptr<TDynaArray<TLinePiece>>> &ilines = store.ilines;
    TLinePiece *&alineinf = store.alineinf;
    PolySlot *&apline = store.apline;
    TPixVertex *&avex = store.avex;
    bool &wasmidlines = store.wasmidlines;

    // The polylines read back for the arc recognition.
    PolygonList polygons;
    std::vector<tpoly> &polys = polygons.polys;
    std::int32_t &anzpoly = polygons.anzpoly;
    // The last circle fit of the arc recognition.
    ArcFit arcfit;
    // The fitted arcs' tolerance in picture pixels (--arc-fit-tolerance).
    double arcFitTolerancePixels = 1.0;

    // Scale marking.
    bool inscale = false;
    std::int32_t scalemode = 0;
    double scalex = 0, scaley = 0, scalex2 = 0, scaley2 = 0;
    double scaleunits = 0;
    double scalezoom = 0;
    bool scalesetted = false;

    // What the open picture's file says of its resolution (dots per inch, 0:
    // unknown), the light border the threshold put around it, and the
    // threshold percentage and speck removal it was opened with.
    double pictureDpiX = 0, pictureDpiY = 0;
    int pictureBorder = 0;
    int pictureThreshold = 0;
    bool pictureAdaptive = false; // the picture shown was made by the adaptive threshold
    DespeckleCount pictureSpecks;
    // The open picture as it was read or scanned, so that a change of the
    // threshold or of the speck removal applies to it at once; none in batch
    // mode, where nothing changes after opening.
    linograph::PictureSource pictureSource;
    int pictureDespeckle = 0; // the speck area the open picture was cleaned with, 0: none

    // The arguments the program was started with.
    CommandLineOptions commandLine;

    // ---- Program start and shell commands ----
    void FormCreate();
    void FormShow();
    void BitBtnXP1Click();
    void BreakBtnClick();
    void AboutBtnClick();
    void wwwBtnClick();

    // ---- Options and application-data folder ----
    std::string GetProgramDir(bool create);
    void LoadOptions();
    void SaveOptions();

    // ---- Pictures ----
    // A failure names shownName when one is given (the picture read from standard input).
    bool OpenPic(const QString &s, const QString &shownName = QString());
    // The picture of the name "-": standard input, any format read here.
    bool OpenPicFromStandardInput();
    // OpenPic from the descriptor fd when it is 0 or more, else from the file s.
    bool OpenPicFrom(int fd, const QString &s, const QString &shownName);
    void OpenPicsBtnClick();
    void SavePicBtnClick();
    void SelectScannerBtnClick();
    void ScanBtnClick();
    // ---- Scanning (ScanCommands.cpp) ----
    void WMUser2(std::uintptr_t WParam);
    void UseScannedDib(dib di2);
    // The settings of the threshold group box that make a picture two-colour,
    // and the cap on its size, as the engine reads them.
    linograph::ConversionOptions CleaningOptions() const;
    // Makes the picture read or scanned the open one, with what it was made of.
    void ShowOpenedPicture(linograph::OpenedPicture &opened);
    // Makes the open picture anew from pictureSource with the threshold and
    // the speck removal set now (the automatic threshold, when ticked).
    // The lines recognised from the old picture are dropped. During a
    // recognition it waits for the run to end.
    void ApplyCleanupToPicture();

    // ---- View and scale marking ----
    void PaintBox1Paint();
    void ZoomEdChange();
    void ViewPicCheckClick();
    void ShowLinesCheckClick();
    void DrawScaleBtnClick();
    // "Maße in" clicked: says when it takes over from a marked scale.
    void UnitsCheckClick();
    void PaintBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void PaintBox1MouseMove(Qt::KeyboardModifiers shift, int X, int Y);
    // Draws the part exposed of the picture and the lines; called by the
    // paint box's paint event. Every pixel is the one that drawing the whole
    // view would give there.
    void DrawView(QPainter &canvas, const QRect &exposed);
    // The marking's length in picture pixels cannot set a scale when it is 0.
    bool ScaleMarkingHasLength() const;

    // ---- Recognition ----
    void ErkennenBtn1Click();
    void ErkennenBtnClick();
    void BitBtnXP2Click();
    void AbwEdChange();
    void StopRecognition();
    bool RecognitionRunning() const { return running_; }

    // ---- DXF ----
    bool SaveAsDXF(const QString &fname);
    // The save dialog of drawings: a filter per output format
    // (engine/OutputFormats.h), the chosen one's ending for a name without.
    void PrepareDrawingDialog(QFileDialog *dialog);
    void SaveDXFBtn1Click();
    void BitBtnXP3Click();
    void SaveDXFBtnClick();

    // ---- Language ----
    void Deutsch1Click();
    void English1Click();
    void bersetzen1Click();

    // The nine commands that a recognition disables, in the order they are disabled.
    std::array<QAbstractButton *, 9> RecognitionCommands() const;
    // Enables or disables the commands for the state of the window.
    void UpdateActions();

    // ---- RecognitionHost ----
    bool PumpAndTestBreak() override;
    void ShowProgress(int messageNumber) override;
    void PieceStored(const TLinePiece &piece) override;
    void Repaint() override;
    // In batch mode nothing is shown: no pump, no live drawing, no picture
    // kept up to date between passes.
    bool ShowsPicture() const override { return !commandLine.Converts(); }

    // How many pieces are drawn live during the current run.
    std::size_t LivePieceCount() const { return livePieces_.size(); }
    // The lines in the store are what a cancelled run (or one that ran out
    // of memory) left: the view draws them in orange, not red.
    bool LinesIncomplete() const { return !running_ && lastRecognition_ != StageResult::Done; }
    // The status bar's word on lines left by a cancelled run; taken back
    // when those lines go (a new run, a new picture). A label of its own,
    // so that the status tips of menus and buttons do not wipe it out.
    QLabel *CancelNoticeLabel = nullptr;
    void ShowCancelNotice(const QString &text);
    void ClearCancelNotice();
    // The status bar's text and bar of a long step (opening a picture, the
    // steps of a recognition), hidden between steps; after a save the text
    // names the file written.
    QLabel *ProgressLabel = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    // Shows text and the fraction done (0 to 1; -1: the bar busy). A new
    // text is shown at once (the events are pumped).
    void ShowLongStep(const QString &text, double fraction);
    void EndLongStep();
    // The status bar's word that name was written.
    void ShowSaved(const QString &name);
    // The reading of a picture: fraction of its rows read; the window works
    // at each percent, its commands disabled (UpdateActions).
    void ShowOpenProgress(double fraction);
    bool OpeningPicture() const { return opening_; }
    // How far a recognition run has got: the fraction of the whole run and
    // its stage (linograph::kProgressStages), named in the status bar.
    void ShowRunProgress(double fraction, const char *stage);
    // Stops the recognition run in progress (the Cancel button, Esc, the
    // window's close): the break flag (globalbreakit) that the window's
    // pump tests, and the engine's token, which the run asks at every step
    // without a pump.
    void BreakRun();
    // The status bar's word that the DXF file name was not written because
    // the recognition it needed was cancelled.
    void ShowNotWrittenAfterCancel(const QString &name);

    // The folder where the file dialog of each kind of file starts; the
    // folder of the last file chosen in it, kept while the program runs.
    enum class FileKind { OpenPicture, SavePicture, SaveDxf };
    QString DialogFolder(FileKind kind) const;
    void RememberDialogFolder(FileKind kind, const QString &chosenFile);

    // The options of a conversion that the window's controls hold, read
    // through the option table's rows (the marked scale and the arcs aside).
    linograph::ConversionOptions WindowOptions() const;

  protected:
    // The file dialogs; tests answer them by overriding. Empty: cancelled.
    virtual QStringList AskPictureNames();
    virtual QString AskDxfName();
    // The picture save's name and filter index (1 BMP, 2 JPG, 3 PNG); an
    // empty name: cancelled.
    virtual std::pair<QString, int> AskPictureSaveName();
    // The scale dialog; true when it ended with OK.
    virtual bool AskScaleUnits();

    void showEvent(QShowEvent *event) override;
    // The scanning library's events: 1025 (a page) and the end of a scan.
    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    // The controls, in their designed order, a part of the window each.
    void CreateControls();
    void CreateMenuAndStatus();
    QGridLayout *CreateFrame();
    void CreateCommandButtons(QGridLayout *commands);
    void CreateSettings(QHBoxLayout *strip);
    void CreateArcControls(QHBoxLayout *strip);
    void CreateDialogs();
    void ConnectControls();
    // The group box of extra settings, added to the control strip.
    void CreateCleanupControls(QWidget *parent, QGridLayout *layout, int row);
    // The check boxes kept between runs: the options' (engine/OptionTable.h)
    // and the window's own.
    static QStringList StoredCheckBoxes();
    // One option of the command line into its edit or check box.
    void ApplyCommandLineOption(const linograph::OptionRow &row, const std::optional<double> &value);
    // What the window's control of row holds, as the command line would
    // give it (none: the control is absent, or its stored mark is off).
    std::optional<double> WindowValue(const linograph::OptionRow &row) const;
    // The glyph of a bitmap button; none in batch mode, where nothing is shown.
    QIcon ButtonIcon(QStyle::StandardPixmap which) const;
    template <class T> T *Own(T *component, const char *name);
    // The arguments' settings go into the controls, for this run only.
    void ApplyCommandLineSettings();
    void ApplyCommandLineOptions();
    // The recognised lines over the view pixels of region.
    void DrawViewLines(std::uint32_t *out, std::ptrdiff_t stride, const QRect &region, double zoom);
    // Picture-pixel bounds of each polyline of plines, for skipping those a paint does not show.
    void UpdatePolylineBounds();
    // The conversion the window's controls ask for (without arcs).
    linograph::ConversionOptions WindowConversion() const;
    // The unit asked for in the group box; none when real units are off.
    std::optional<DrawingUnit> ChosenUnit() const;
    // Writes the chosen DXF file through the arc recognition.
    bool SaveWithArcs(const QString &chosen, bool fitted = false);
    // The drawing of the lines (recognised anew when they are not those the
    // file wants) written into fname, with sampled or fitted arcs: an SVG
    // picture when the name ends in .svg, else a DXF file.
    bool SaveDrawing(const QString &fname, bool arcs, bool fitted);
    // Message 7 with the name and the reason: detail (translated already) and the errno's text.
    void ShowWriteFailure(const QString &name, int error, const std::string &detail = std::string());

    bool running_ = false;
    // A picture is being read; the window's events are pumped meanwhile.
    bool opening_ = false;
    const char *shownStage_ = nullptr;
    linograph::CancelToken runCancel_;
    // How the last recognition run ended.
    StageResult lastRecognition_ = StageResult::Done;
    // How the recognition prepares the lines for the fitted arcs that the
    // next DXF file gets: outlines joined where ink touches only at a pixel
    // corner (CornerTouches.h); midlines without the spurs of rough edges
    // (SpurPruning.h), connected (ConnectMidlines) and their rings written
    // with the closed flag; None when it gets no fitted arcs.
    enum class ArcPreparation { None, CornersJoined, SpursPruned };
    ArcPreparation PreparationForArcs() const;
    // How the lines in the store were prepared.
    ArcPreparation preparedForArcs_ = ArcPreparation::None;
    // The scan through the image-acquisition layer; false when it ended
    // without a picture and the other way must not follow.
    bool ScanThroughAcquisitionLayer();
    void ScanEnded(const scanport2::ScanReport &report);
    // Cancels scans in progress; pictures that arrive later are dropped.
    void StopScanning();
    bool scanningStopped_ = false;
    bool cleanupPending_ = false;
    // When the last pump of a run ended (CLOCK_MONOTONIC_COARSE, ms).
    std::int64_t lastPumpMs_ = INT64_MIN / 2;
    bool closeAfterRun_ = false;
    SegmentTiles livePieces_;
    // The live pieces as view pixels, and the picture rectangle of the pieces
    // stored since the last pump (empty when minX > maxX).
    LiveLayer liveLayer_;
    std::int32_t newPiecesMinX_ = 1, newPiecesMinY_ = 1, newPiecesMaxX_ = 0, newPiecesMaxY_ = 0;
    // The view repaints where new pieces were stored.
    void ShowNewPieces();
    // The view pixels of one paint; kept between paints so that a paint allocates nothing.
    std::vector<std::uint32_t> viewPixels_;
    struct PolylineBounds {
        const VertexArray *vertices;
        std::uint32_t count;
        std::int32_t minX, minY, maxX, maxY;
    };
    std::vector<PolylineBounds> polylineBounds_;
    QString dialogFolders_[3];
};

// The application's windows; each exists once while the program runs.
extern TMainForm *MainForm;
