// The scan commands of the window against SANE's test backend: both ways,
// the dialogs as a user answers them, cancelling, failures, and a picture
// that arrives while a recognition runs.
#include <QApplication>
#include <QCheckBox>
#include <QScrollArea>
#include <QSpinBox>
#include <cstring>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <thread>

#include "lang/MessageTable.h"
#include "libs/pixbank3/DibOwner.h"
#include "libs/scanport2/ScanJob.h"
#include "libs/scanport2/ScanPort2.h"
#include "forms/PictureCommands.h"
#include "libs/scanport2/ScanPortEvents.h"
#include "tests/app/AppTestSupport.h"
#include "tests/scanport2/SaneTestScanner.h"

using namespace apptest;
using namespace scanport2;
using sanetest::Conf;
using sanetest::TestScanner;

namespace {

// A scan on the test backend may take long on a loaded machine.
bool WaitForScan(const std::function<bool()>& done, int ms = 30000) { return WaitFor(done, ms); }

QWidget* VisibleTopLevel(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == objectName) return w;
    return nullptr;
}

// Answers the next window of that name once it is shown (a modal dialog
// blocks the test in its own event loop until then).
void WhenShown(const char* objectName, std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    const std::string name = objectName;
    QObject::connect(timer, &QTimer::timeout, [timer, name, answer] {
        if (QWidget* w = VisibleTopLevel(name.c_str())) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start();
}

// The window, counting the ends of library scans it was told about.
class ScanForm : public TestMainForm {
public:
    int scansEnded = 0;
    // Set: the next page is held back for the test instead of installed.
    bool holdPage = false;
    std::uintptr_t heldPage = 0;
    std::function<void()> onPump;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == kScanEndedEventType) ++scansEnded;
        if (holdPage && event->type() == kScanPictureEventType) {
            holdPage = false;
            heldPage = static_cast<ScanPictureEvent*>(event)->WParam;
            return;
        }
        TestMainForm::customEvent(event);
    }

public:
    bool PumpAndTestBreak() override {
        if (onPump) onPump();
        return TestMainForm::PumpAndTestBreak();
    }
};

// The window with the picture save's dialog answered by the test.
class PictureSavingScanForm : public ScanForm {
public:
    QString saveName;
    int saveFilter = 0;

protected:
    std::pair<QString, int> AskPictureSaveName() override { return {saveName, saveFilter}; }
};

class ScanCommandsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        SetChosenSettings(ScanSettings());
    }
    void TearDown() override {
        // No scan of one test may reach the next.
        TWAIN_CancelScan();
        WaitForScan([] { return !TWAIN_Scanning(); });
        AppTest::TearDown();
    }

    std::vector<std::string> TempPngFiles() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(TempFolderPath()))
            if (e.path().filename().string().rfind("wiaimage", 0) == 0) found.push_back(e.path().filename().string());
        return found;
    }

    // Scans through the scanning library and waits for its end.
    static void LibraryScan(ScanForm& form) {
        const int before = form.scansEnded;
        form.ScanUsingWIAChecked->setChecked(false);
        form.ScanBtnClick();
        ASSERT_TRUE(WaitForScan([&] { return form.scansEnded > before; })) << "the scan did not end";
    }
};

// The size scanimage gives the test device at the program's settings: the
// whole 40 x 40 mm area at 100 dpi, the nearest to 300 the device offers.
std::pair<int, int> ScanimageSize(const std::string& mode) {
    const sanetest::Pnm p =
        sanetest::ScanImage(sanetest::ConfigFolder(), "--resolution 100 -l 0 -t 0 -x 40 -y 40 --mode " + mode);
    return {p.width, p.height};
}

const Conf kSlowScan = {{"read-limit", "true"},
                        {"read-limit-size", "500"},
                        {"read-delay", "true"},
                        {"read-delay-duration", "200000"},
                        {"resolution_max", "300.0"}};

} // namespace

// Each mode chosen in "Scanner auswählen" gives a two-colour picture of the
// size scanimage reports; it can be recognised and saved as DXF.
TEST_F(ScanCommandsTest, LibraryScanInEveryModeOfTheSelectDialog) {
    struct Case {
        int comboIndex; // Strichzeichnung, Graustufen, Farbe
        const char* picture;
        const char* scanimageMode;
    };
    for (const Case& c : {Case{0, "\"Grid\"", "Gray --depth 1"}, Case{1, "\"Grid\"", "Gray --depth 8"},
                          Case{2, "\"Color pattern\"", "Color --depth 8"}}) {
        SCOPED_TRACE(c.scanimageMode);
        TestScanner scanner(Conf{{"test-picture", c.picture}});
        ScanForm form;
        form.show();
        form.ScanUsingWIAChecked->setChecked(false);
        WhenShown("SelectScannerDialog", [&](QWidget* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>("ScannerList");
            auto* mode = dialog->findChild<QComboBox*>("ScanModeBox");
            if (list == nullptr || mode == nullptr) {
                static_cast<QDialog*>(dialog)->reject();
                return;
            }
            EXPECT_EQ(list->topLevelItemCount(), 1);
            EXPECT_EQ(list->topLevelItem(0)->text(0), "test:0");
            EXPECT_EQ(list->topLevelItem(0)->text(1), "Noname");
            EXPECT_EQ(list->topLevelItem(0)->text(2), "frontend-tester");
            mode->setCurrentIndex(c.comboIndex);
            static_cast<QDialog*>(dialog)->accept();
        });
        form.SelectScannerBtnClick();
        EXPECT_EQ(ChosenSettings().device, "test:0");

        LibraryScan(form);
        EXPECT_TRUE(boxes.empty()) << boxes[0].text;
        const auto [w, h] = ScanimageSize(c.scanimageMode);
        ASSERT_GT(w, 0);
        EXPECT_EQ(dibwidth(form.di), w);
        EXPECT_EQ(dibheight(form.di), h);
        EXPECT_EQ(dibbitcount(form.di), 1);
        EXPECT_EQ(PendingPages(), 0);
        if (c.comboIndex == 0) {
            // A line-art scan is installed as it came: scanimage's bitmap
            // (1 = black) bit for bit, 0 being ink here.
            const sanetest::Pnm p = sanetest::ScanImage(
                sanetest::ConfigFolder(), "--resolution 100 -l 0 -t 0 -x 40 -y 40 --mode Gray --depth 1");
            const int bytesPerRow = (p.width + 7) / 8;
            int differing = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const int black = (p.data[static_cast<std::size_t>(y * bytesPerRow + x / 8)] >> (7 - x % 8)) & 1;
                    if (getpixel(form.di, x, y) != (black ? 0 : 1)) ++differing;
                }
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(ScanCommandsTest, ScannedGridIsRecognisedAndWrittenAsDxf) {
    TestScanner scanner;
    ScanForm form;
    form.show();
    LibraryScan(form);
    ASSERT_EQ(dibbitcount(form.di), 1);
    form.ErkennenBtnClick();
    EXPECT_GT(form.plines.count, 0u);
    const std::string out = Work("grid.dxf");
    ASSERT_TRUE(form.SaveAsDXF(QString::fromStdString(out)));
    const std::string dxf = ReadFile(out);
    EXPECT_NE(dxf.find("POLYLINE"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
}

// The check box ticked (the default): the picture comes through the
// temporary PNG within the click, which never takes an existing name and
// leaves no file behind.
TEST_F(ScanCommandsTest, AcquisitionLayerInstallsThePictureAndDeletesTheTemporaryFile) {
    TestScanner scanner;
    ScanForm form;
    form.show();
    ASSERT_TRUE(form.ScanUsingWIAChecked->isChecked());
    std::ofstream(TempFolderPath() + "wiaimage0.png") << "someone else's";
    form.lines.Add();
    form.ScanBtnClick();
    const int viewWidth = form.ScrollBox1->viewport()->width();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    EXPECT_FALSE(TWAIN_Scanning());
    const auto [w, h] = ScanimageSize("Gray --depth 8");
    EXPECT_EQ(form.ZoomEd->value(), ZoomForWidth(viewWidth, w));
    EXPECT_EQ(dibwidth(form.di), w);
    EXPECT_EQ(dibheight(form.di), h);
    EXPECT_EQ(dibbitcount(form.di), 1);
    EXPECT_EQ(form.lines.count, 0u);
    EXPECT_EQ(TempPngFiles(), std::vector<std::string>{"wiaimage0.png"});
    EXPECT_EQ(ReadFile(TempFolderPath() + "wiaimage0.png"), "someone else's");
}

TEST_F(ScanCommandsTest, BothWaysGiveTheSamePicture) {
    TestScanner scanner;
    ScanForm form;
    form.show();
    form.ScanBtnClick();
    const DibOwner first(copydib(form.di));
    LibraryScan(form);
    ASSERT_EQ(dibwidth(form.di), dibwidth(first.get()));
    ASSERT_EQ(dibheight(form.di), dibheight(first.get()));
    for (int y = 0; y < dibheight(form.di); ++y)
        ASSERT_EQ(std::memcmp(dibrow(&form.di, y), dibrow(&first.get(), y), static_cast<std::size_t>(form.di.bytew)),
                  0)
            << "row " << y;
}

TEST_F(ScanCommandsTest, CancellingTheLibraryScanKeepsThePicture) {
    TestScanner scanner(kSlowScan);
    ScanForm form;
    form.show();
    const std::uint8_t* before = form.di.poi;
    form.ScanUsingWIAChecked->setChecked(false);
    form.ScanBtnClick();
    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(WaitForScan([&] {
        progress = qobject_cast<QProgressDialog*>(VisibleTopLevel("ScanProgress"));
        return progress != nullptr && progress->labelText() != ProgressText(0, 0);
    })) << "no progress shown";
    // The window is not blocked while the scan runs: it still paints.
    EXPECT_TRUE(TWAIN_Scanning());
    progress->findChild<QPushButton*>()->click();
    ASSERT_TRUE(WaitForScan([&] { return form.scansEnded > 0; }));
    EXPECT_EQ(form.di.poi, before);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    EXPECT_EQ(VisibleTopLevel("ScanProgress"), nullptr);
}

// Cancelling the acquisition ends the command: no library scan follows and
// nothing is said.
TEST_F(ScanCommandsTest, CancellingTheAcquisitionEndsTheCommand) {
    TestScanner scanner(kSlowScan);
    ScanForm form;
    form.show();
    const std::uint8_t* before = form.di.poi;
    WhenShown("ScanProgress", [](QWidget* w) {
        QTimer::singleShot(300, w, [w] { w->findChild<QPushButton*>()->click(); });
    });
    form.ScanBtnClick();
    EXPECT_FALSE(TWAIN_Scanning());
    WaitForScan([] { return false; }, 200);
    EXPECT_EQ(form.scansEnded, 0);
    EXPECT_EQ(form.di.poi, before);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    EXPECT_TRUE(TempPngFiles().empty());
}

TEST_F(ScanCommandsTest, NoScannerAtAll) {
    TestScanner scanner({}, false);
    ScanForm form;
    form.show();
    const std::uint8_t* before = form.di.poi;
    // The acquisition fails, the library is tried and says it once.
    form.ScanBtnClick();
    ASSERT_TRUE(WaitForScan([&] { return form.scansEnded > 0; }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("kein Scanner gefunden"), std::string::npos);
    EXPECT_EQ(boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(form.di.poi, before);

    // "Scanner auswählen" says so in its dialog.
    QString shown;
    WhenShown("SelectScannerDialog", [&](QWidget* dialog) {
        if (auto* label = dialog->findChild<QLabel*>("NoScannerLabel")) shown = label->text();
        static_cast<QDialog*>(dialog)->reject();
    });
    form.SelectScannerBtnClick();
    EXPECT_TRUE(shown.contains("kein Scanner gefunden")) << shown.toStdString();
}

// A device that fails while it is read: the acquisition fails, the library
// tries once more and reports what SANE said; nothing is installed, no file stays.
TEST_F(ScanCommandsTest, DeviceFailureIsReportedOnce) {
    struct Case {
        const char* status;
        const char* says;
    };
    for (const Case& c : {Case{"SANE_STATUS_IO_ERROR", "Error during device I/O"},
                          Case{"SANE_STATUS_JAMMED", "Document feeder jammed"},
                          Case{"SANE_STATUS_DEVICE_BUSY", "belegt"}}) {
        SCOPED_TRACE(c.status);
        TestScanner scanner(Conf{{"read-status-code", std::string("\"") + c.status + "\""}});
        boxes.clear();
        ScanForm form;
        form.show();
        const std::uint8_t* before = form.di.poi;
        form.ScanBtnClick();
        ASSERT_TRUE(WaitForScan([&] { return form.scansEnded > 0; }));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.says), std::string::npos) << boxes[0].text;
        EXPECT_EQ(form.di.poi, before);
        EXPECT_TRUE(TempPngFiles().empty());
    }
}

TEST_F(ScanCommandsTest, PictureTooLargeForMemoryGivesMessage5) {
    TestScanner scanner;
    ScanForm form;
    form.show();
    const std::uint8_t* before = form.di.poi;
    const std::size_t old = PixBankSetMaxBlock(1000);
    form.ScanBtnClick();
    const bool ended = WaitForScan([&] { return form.scansEnded > 0; });
    PixBankSetMaxBlock(old);
    ASSERT_TRUE(ended);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, MessageText(5));
    EXPECT_EQ(form.di.poi, before);
}

// What the window says for each way a library scan can end.
TEST_F(ScanCommandsTest, EndOfALibraryScanInWords) {
    struct Case {
        ScanStatus status;
        const char* device;
        int frameFormat, depth;
        const char* says; // empty: nothing is said
    };
    for (const Case& c : {Case{ScanStatus::Done, "test:0", -1, 0, ""}, Case{ScanStatus::Cancelled, "test:0", -1, 0, ""},
                          Case{ScanStatus::NoDevice, "", -1, 0, "kein Scanner gefunden"},
                          Case{ScanStatus::NoDevice, "test:7", -1, 0, "nicht mehr erreichbar: \"test:7\""},
                          Case{ScanStatus::Unsupported, "test:0", 1, 1, "nicht gelesen werden kann: RGB, 1 Bit"},
                          Case{ScanStatus::OutOfMemory, "test:0", -1, 0, "nicht genug Speicher"}}) {
        boxes.clear();
        ScanForm form;
        ScanReport r;
        r.status = c.status;
        r.device = c.device;
        r.frameFormat = c.frameFormat;
        r.depth = c.depth;
        QCoreApplication::postEvent(&form, new ScanEndedEvent(r));
        QCoreApplication::sendPostedEvents(&form);
        if (std::string(c.says).empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.says;
            EXPECT_NE(boxes[0].text.find(c.says), std::string::npos) << boxes[0].text;
        }
    }
}

TEST_F(ScanCommandsTest, ChoiceOfScannerIsKeptForTheRun) {
    TestScanner scanner(Conf{{"number_of_devices", "2"}});
    ScanForm form;
    form.show();
    form.ScanUsingWIAChecked->setChecked(false);
    WhenShown("SelectScannerDialog", [](QWidget* dialog) {
        auto* list = dialog->findChild<QTreeWidget*>("ScannerList");
        EXPECT_EQ(list->topLevelItemCount(), 2);
        list->setCurrentItem(list->topLevelItem(1));
        static_cast<QDialog*>(dialog)->accept();
    });
    form.SelectScannerBtnClick();
    EXPECT_EQ(ChosenSettings().device, "test:1");
    // Cancelling the dialog keeps the choice.
    WhenShown("SelectScannerDialog", [](QWidget* dialog) {
        auto* list = dialog->findChild<QTreeWidget*>("ScannerList");
        EXPECT_EQ(list->currentItem()->text(0), "test:1");
        static_cast<QDialog*>(dialog)->reject();
    });
    form.SelectScannerBtnClick();
    EXPECT_EQ(ChosenSettings().device, "test:1");
}

// A page that arrives while a recognition runs waits for the run's end; the
// run never sees its picture replaced.
TEST_F(ScanCommandsTest, PageDuringARecognitionIsInstalledAfterIt) {
    TestScanner scanner;
    ScanForm form;
    form.show();
    Art art = Blank(300, 300);
    for (int i = 10; i < 290; ++i) art[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = '#';
    WritePbm(Work("diagonal.pbm"), art);
    ASSERT_TRUE(form.OpenPic(QString::fromStdString(Work("diagonal.pbm"))));
    // The recognition may reallocate the picture it works on; the width tells
    // the opened picture (300) from the scanned one (157).
    const int opened = dibwidth(form.di);
    const int scannedWidth = ScanimageSize("Gray --depth 8").first;
    ASSERT_NE(opened, scannedWidth);

    form.holdPage = true;
    LibraryScan(form);
    ASSERT_NE(form.heldPage, 0u);
    ASSERT_EQ(dibwidth(form.di), opened);

    bool delivered = false;
    bool replacedDuringRun = false;
    form.onPump = [&] {
        if (!delivered) {
            delivered = true;
            ScanPictureEvent page(form.heldPage);
            QCoreApplication::sendEvent(&form, &page);
        }
        if (dibwidth(form.di) != opened) replacedDuringRun = true;
    };
    form.BitBtnXP2Click();
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(replacedDuringRun);
    ASSERT_TRUE(WaitForScan([&] { return dibwidth(form.di) == scannedWidth; }));
    EXPECT_EQ(form.plines.count, 0u);
}

// Closing the window during a library scan stops it; nothing arrives later.
TEST_F(ScanCommandsTest, ClosingTheWindowStopsTheScan) {
    TestScanner scanner(kSlowScan);
    ScanForm form;
    form.show();
    const std::uint8_t* before = form.di.poi;
    form.ScanUsingWIAChecked->setChecked(false);
    form.ScanBtnClick();
    ASSERT_TRUE(TWAIN_Scanning());
    form.close();
    ASSERT_TRUE(WaitForScan([] { return !TWAIN_Scanning(); }));
    WaitForScan([] { return false; }, 100);
    EXPECT_EQ(form.di.poi, before);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(PendingPages(), 0);
}

// A driver that hangs in its own cancel (SANE backends that end their reader
// thread asynchronously can) does not take the window with it: the job ends
// as cancelled, and what the stuck scan delivers later goes nowhere.
TEST_F(ScanCommandsTest, AScanThatDoesNotStopIsLeftBehindAndTheJobEnds) {
    QWidget owner;
    owner.show();
    std::atomic<bool> release{false};
    std::atomic<bool> workerDone{false};
    auto stuck = [&](const ScanSettings&, ScanCancel& cancel, const ProgressSink& progress, const PageSink& page) {
        progress(100, 1000);
        // Neither the cancel flag nor sane_cancel ends this read.
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(cancel.Requested());
        dib d{};
        newdib(&d, 8, 8, 8, nullptr, 0);
        page(d);
        ScanReport report;
        workerDone.store(true);
        return report;
    };
    int pagesTaken = 0;
    std::vector<ScanReport> ended;
    auto* job = new ScanJob(&owner, ScanSettings(), stuck);
    job->interruptAfter = std::chrono::milliseconds(100);
    job->giveUpAfter = std::chrono::milliseconds(100);
    job->onPage = [&](const dib& d) {
        ++pagesTaken;
        dib p = d;
        freedib(&p);
    };
    job->onEnded = [&](const ScanReport& r) {
        ended.push_back(r);
        job->deleteLater();
    };
    QPointer<ScanJob> alive(job);
    job->Start();
    ASSERT_TRUE(WaitForScan([&] { return job->Progress() != nullptr && job->Progress()->isVisible(); }));
    job->Cancel();
    ASSERT_TRUE(WaitForScan([&] { return !ended.empty(); }, 5000)) << "the job waited for a scan that does not stop";
    EXPECT_EQ(ended[0].status, ScanStatus::Cancelled);
    EXPECT_TRUE(WaitForScan([&] { return alive.isNull(); }, 1000)) << "the job was not deleted";
    // The stuck scan ends later and hands over a page: nobody takes it.
    release.store(true);
    ASSERT_TRUE(WaitForScan([&] { return workerDone.load(); }, 5000));
    WaitForScan([] { return false; }, 100);
    EXPECT_EQ(pagesTaken, 0);
    EXPECT_EQ(ended.size(), 1u);
    EXPECT_EQ(VisibleTopLevel("ScanProgress"), nullptr);
}

// With the check box ticked, "Scanner auswählen" is the acquisition layer's
// device dialog: devices only, and the choice is not kept.
TEST_F(ScanCommandsTest, AcquisitionLayerDeviceChoiceIsNotKept) {
    TestScanner scanner(Conf{{"number_of_devices", "2"}});
    ScanForm form;
    form.show();
    ASSERT_TRUE(form.ScanUsingWIAChecked->isChecked());
    bool hadModeBox = true;
    int listed = 0;
    WhenShown("SelectScannerDialog", [&](QWidget* dialog) {
        hadModeBox = dialog->findChild<QComboBox*>("ScanModeBox") != nullptr;
        auto* list = dialog->findChild<QTreeWidget*>("ScannerList");
        if (list != nullptr) {
            listed = list->topLevelItemCount();
            list->setCurrentItem(list->topLevelItem(1));
        }
        static_cast<QDialog*>(dialog)->accept();
    });
    form.SelectScannerBtnClick();
    EXPECT_FALSE(hadModeBox);
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(ChosenSettings().device, "");
    EXPECT_TRUE(boxes.empty());
}

// Closing the window while the acquisition runs ends the command: no
// picture, no file, no library scan after it.
TEST_F(ScanCommandsTest, ClosingTheWindowDuringTheAcquisition) {
    TestScanner scanner(kSlowScan);
    ScanForm form;
    form.show();
    const std::uint8_t* before = form.di.poi;
    WhenShown("ScanProgress", [&form](QWidget*) { QTimer::singleShot(100, &form, [&form] { form.close(); }); });
    form.ScanBtnClick();
    EXPECT_FALSE(TWAIN_Scanning());
    EXPECT_EQ(form.di.poi, before);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(TempPngFiles().empty());
}

// A scan keeps the resolution the scanner scanned at, by both ways: "Maße in"
// writes the DXF in millimetres without asking for one, and "Bild speichern"
// states it in the file, so that the picture opened again keeps its size.
TEST_F(ScanCommandsTest, ScannedPictureKeepsItsResolution) {
    for (const bool acquisitionLayer : {true, false}) {
        SCOPED_TRACE(acquisitionLayer ? "acquisition layer" : "scanning library");
        TestScanner scanner(Conf{{"resolution_max", "300.0"}});
        boxes.clear();
        PictureSavingScanForm form;
        form.show();
        if (acquisitionLayer) form.ScanBtnClick();
        else LibraryScan(form);
        ASSERT_TRUE(boxes.empty()) << boxes[0].text;
        // The whole 40 mm at 300 dpi.
        EXPECT_EQ(dibwidth(form.di), 472);

        form.UnitsCheck->setChecked(true);
        form.UnitsCombo->setCurrentIndex(0);
        const std::string dxf = Work(acquisitionLayer ? "wia.dxf" : "library.dxf");
        EXPECT_TRUE(form.SaveAsDXF(QString::fromStdString(dxf)));
        ASSERT_TRUE(boxes.empty()) << boxes[0].text;
        EXPECT_NE(ReadFile(dxf).find("$INSUNITS\r\n 70\r\n4\r\n"), std::string::npos);

        const std::string png = Work(acquisitionLayer ? "wia.png" : "library.png");
        form.saveName = QString::fromStdString(png);
        form.saveFilter = 3;
        form.SavePicBtnClick();
        ASSERT_TRUE(boxes.empty()) << boxes[0].text;
        DibOwner saved;
        OpenDib(saved.fill(), png.c_str(), 0, nullptr);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved.get().pmi->bmiHeader.biXPelsPerMeter, 11811);
        EXPECT_EQ(saved.get().pmi->bmiHeader.biYPelsPerMeter, 11811);
    }
}
