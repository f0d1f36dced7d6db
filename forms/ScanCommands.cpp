// Scanning: the main window's scan commands and the installing of a scanned
// picture. Two ways lead to the scanner, both on SANE: the image-acquisition
// layer (the check box ticked), which passes the picture through a
// temporary PNG file, and the scanning library, whose pages arrive later as
// event 1025. Any failure of the first way falls back to the second.
#include <QCheckBox>
#include <QFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>

#include "core/brovik.h"
#include "engine/PictureBitmap.h"
#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "forms/PictureCommands.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "libs/scanport2/ScanPort2.h"
#include "libs/scanport2/ScanPortEvents.h"
#include "libs/scanport2/WiaLayer.h"

using namespace scanport2;

namespace {

// Removes the temporary file on every way out of the command.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        // A failure to delete is not the user's concern here.
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The fixed words go through the translation store; names and SANE's own
// words are added as they are.
std::string ScanFailureText(const ScanReport &r) {
    switch (r.status) {
    case ScanStatus::NoDevice:
        if (!r.device.empty())
            return TranslateText("Dieser Scanner ist nicht mehr erreichbar:") + " \"" + r.device + "\" - " +
                   TranslateText(
                       "Bitte prüfen Sie, ob er angeschlossen und eingeschaltet ist, oder wählen Sie "
                       "einen anderen Scanner aus.");
        return TranslateText(
            "Es wurde kein Scanner gefunden. Bitte prüfen Sie, ob der Scanner angeschlossen und "
            "eingeschaltet ist und von SANE erkannt wird (scanimage -L).");
    case ScanStatus::Busy:
        return TranslateText("Der Scanner ist belegt. Bitte versuchen Sie es später noch einmal.");
    case ScanStatus::DeviceError:
        return TranslateText("Der Scanner meldet einen Fehler:") + " " +
               (r.saneMessage.empty() ? std::string("?") : r.saneMessage) +
               (r.device.empty() ? std::string() : " (" + r.device + ")");
    case ScanStatus::Unsupported:
        return TranslateText("Der Scanner liefert ein Bildformat, das nicht gelesen werden kann:") + " " +
               FrameFormatName(r.frameFormat) + ", " + std::to_string(r.depth) + " Bit";
    case ScanStatus::OutOfMemory:
        return MessageText(5);
    default:
        return std::string();
    }
}

} // namespace

void TMainForm::SelectScannerBtnClick() {
    if (ScanUsingWIAChecked->isChecked()) {
        try {
            // The device chosen here is not kept.
            CommonDialogWIA1->ShowSelectDevice(0, true, false);
            return;
        } catch (const std::exception &) {
            // The scanning library's choice follows.
        }
    }
    TWAIN_SelectScanner(this);
}

void TMainForm::ScanBtnClick() {
    if (ScanUsingWIAChecked->isChecked()) {
        try {
            ScanThroughAcquisitionLayer();
            return;
        } catch (const std::exception &) {
            // Any failure of this way leads to the scanning library.
        }
    }
    if (scanningStopped_)
        return;
    TWAIN_ScanImage(this);
}

bool TMainForm::ScanThroughAcquisitionLayer() {
    std::optional<WiaImageFile> image =
        CommonDialogWIA1->ShowAcquireImage(0, 0, kWiaMaximizeQuality, kWiaFormatBmp, false, false, false);
    // Cancelled: no picture and no other way.
    if (!image)
        return false;

    WiaImageProcess process("Wia.ImageProcess");
    process.Add(process.FilterInfoNamed("Convert").FilterID, 0);
    process.FilterAt(1).Properties["FormatID"] = kWiaFormatPng;
    WiaImageFile png = process.Apply(*image);
    image.reset();

    // Created exclusively: the first free name, never an existing file.
    TemporaryFile file(MakeTempFileName("wiaimage", ".png"));
    if (file.path().empty())
        throw WiaError("no temporary file in " + TempFolder());
    png.SaveFile(file.path());
    png.bytes.clear();
    png.bytes.shrink_to_fit();

    dib scanned{};
    OpenDib(&scanned, file.path().c_str(), 0, nullptr);
    if (scanned.poi == nullptr)
        ShowMessageBox(MessageText(3) + " " + file.path());
    UseScannedDib(scanned);
    return true;
}

void TMainForm::WMUser2(std::uintptr_t WParam) {
    if (RecognitionRunning()) {
        // The run works on the current picture until it ends; the page waits
        // in the library until then.
        QTimer::singleShot(50, this, [this, WParam] { WMUser2(WParam); });
        return;
    }
    dib scanned{};
    GetScanedDib(&scanned, WParam);
    if (scanningStopped_) {
        // The window has closed: nobody is left to see the picture.
        freedib(&scanned);
        return;
    }
    if (scanned.poi != nullptr)
        UseScannedDib(scanned);
}

void TMainForm::UseScannedDib(dib di2) {
    if (di2.poi == nullptr)
        return;
    // Made two-colour as an opened picture is, without the light border.
    linograph::OpenedPicture scanned = linograph::OpenScannedPicture(di2, CleaningOptions(), ShowsPicture());
    if (!scanned.ok()) {
        ShowOutOfMemory(MessageText(5));
        return;
    }
    ShowOpenedPicture(scanned);
}

void TMainForm::ScanEnded(const ScanReport &report) {
    if (scanningStopped_)
        return;
    const std::string text = ScanFailureText(report);
    if (!text.empty())
        ShowMessageBox(text, std::string(), MsgIcon::Error);
}

void TMainForm::StopScanning() {
    scanningStopped_ = true;
    TWAIN_CancelScan();
    CommonDialogWIA1->CancelAcquisition();
}

void TMainForm::customEvent(QEvent *event) {
    if (event->type() == kScanPictureEventType)
        WMUser2(static_cast<ScanPictureEvent *>(event)->WParam);
    else if (event->type() == kScanEndedEventType)
        ScanEnded(static_cast<ScanEndedEvent *>(event)->report);
    else
        QMainWindow::customEvent(event);
}
