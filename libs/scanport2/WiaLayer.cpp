/*
 * Implements the WIA-style objects on top of SANE. TCommonDialogWIA lists devices through
 * Devices(), which turns a failed or empty list into a thrown WiaError, lets the user pick with
 * ChooseDevice, and acquires one image by running a ScanJob while a local QEventLoop waits for the
 * job's onEnded. The starting device and mode come from ChosenSettings, and nothing here stores a
 * new choice back. WiaImageProcess keeps a 1-based filter list whose only known filter turns the
 * acquired picture into PNG bytes with EncodePng.
 */
#include "libs/scanport2/WiaLayer.h"

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include "libs/scanport2/DibPng.h"
#include "libs/scanport2/ScanDialogs.h"
#include "libs/scanport2/ScanJob.h"
#include "libs/scanport2/ScanPortEvents.h"

namespace scanport2 {

namespace {

// The only filter FilterInfos offers; Add and Apply recognise it by this exact string.
const char* kConvertFilterId = "{BB6D0E1F-5F2C-4F71-8C3B-6E9E2B0F4C01}";

std::vector<ScanDevice> Devices() {
    std::vector<ScanDevice> devices;
    std::string message;
    const ScanStatus status = ListScanDevices(devices, message);
    // A failed listing carries its status and SANE message in the thrown report, so the caller can
    // tell why.
    if (status != ScanStatus::Done) {
        ScanReport r;
        r.status = status;
        r.saneMessage = message;
        throw WiaError("the device list is not available: " + message, r);
    }
    // Listing worked but found nothing: reported as NoDevice rather than Done.
    if (devices.empty()) {
        ScanReport r;
        r.status = ScanStatus::NoDevice;
        throw WiaError("no scanner", r);
    }
    return devices;
}

} // namespace

void WiaImageFile::SaveFile(const std::string& path) const {
    if (bytes.empty()) throw WiaError("the image has no file data in " + FormatID);
    if (!WriteFileBytes(path, bytes)) throw WiaError("cannot write " + path);
}

std::string TCommonDialogWIA::ShowSelectDevice(int, bool, bool cancelError) {
    const std::vector<ScanDevice> devices = Devices();
    // Set only after Devices() returned, so a throwing device list leaves Connected() false.
    connected_ = true;
    const ScanSettings current = ChosenSettings();
    const std::optional<DeviceChoice> choice =
        ChooseDevice(qobject_cast<QWidget*>(parent()), devices, ScanStatus::Done, std::string(),
                     DeviceChoice{current.device, current.mode}, false);
    if (!choice) {
        if (cancelError) throw WiaError("cancelled");
        return std::string();
    }
    // Only the device is returned; the mode of the choice is dropped and ChosenSettings stays as
    // it was.
    return choice->device;
}

std::string TCommonDialogWIA::PickDevice(bool alwaysSelectDevice, bool& cancelled) {
    cancelled = false;
    const std::vector<ScanDevice> devices = Devices();
    connected_ = true;
    const std::string chosen = ChosenSettings().device;
    // Without alwaysSelectDevice the dialog is skipped when there is exactly one device, or when
    // the device chosen earlier is still listed; any other case asks the user. For example, two
    // devices and a stored name that is no longer listed opens the dialog.
    if (!alwaysSelectDevice) {
        if (devices.size() == 1) return devices[0].name;
        for (const ScanDevice& d : devices)
            if (d.name == chosen) return d.name;
    }
    const std::optional<DeviceChoice> choice =
        ChooseDevice(qobject_cast<QWidget*>(parent()), devices, ScanStatus::Done, std::string(),
                     DeviceChoice{chosen, ChosenSettings().mode}, false);
    if (!choice) {
        cancelled = true;
        return std::string();
    }
    return choice->device;
}

std::optional<WiaImageFile> TCommonDialogWIA::ShowAcquireImage(int, int, int, const std::string& formatID,
                                                                bool alwaysSelectDevice, bool, bool cancelError) {
    // Formats are checked before anything else, so a wrong format never opens a dialog or scan.
    if (formatID != kWiaFormatBmp) throw WiaError("image format not offered: " + formatID);
    if (acquiring_) throw WiaError("an acquisition is running");
    bool cancelled = false;
    ScanSettings settings = ChosenSettings();
    // Only the device is replaced; the stored mode and other settings go into the scan unchanged.
    settings.device = PickDevice(alwaysSelectDevice, cancelled);
    if (cancelled) {
        if (cancelError) throw WiaError("cancelled");
        return std::nullopt;
    }

    // The scan runs on its worker while this waits in a local event loop, so
    // that the window keeps painting and the progress dialog can cancel.
    WiaImageFile image;
    image.FormatID = formatID;
    ScanReport report;
    bool ended = false;
    QEventLoop loop;
    ScanJob job(qobject_cast<QWidget*>(parent()), settings);
    // reset takes ownership of the first page, so the DibOwner frees it if the image is never
    // returned.
    job.onPage = [&image](const dib& page) {
        // One image per acquisition; further pages of a feeder are dropped.
        if (!image.picture) image.picture.reset(page);
        else {
            dib d = page;
            freedib(&d);
        }
    };
    // Runs on the GUI thread from the job's event; quitting the loop lets ShowAcquireImage
    // continue after exec.
    job.onEnded = [&](const ScanReport& r) {
        report = r;
        ended = true;
        loop.quit();
    };
    acquiring_ = true;
    // job_ lets CancelAcquisition reach the job on the stack; it is cleared before the job goes
    // out of scope.
    job_ = &job;
    job.Start();
    // The loop is entered only when the job has not ended already, since a quit sent before exec
    // would be lost.
    if (!ended) loop.exec();
    job_ = nullptr;
    acquiring_ = false;
    if (!ended) {
        // The program is ending (its event loops were told to quit): stop the
        // scan; the job's destructor waits for the worker.
        job.Cancel();
        return std::nullopt;
    }
    // A cancelled scan is checked before success, so pages read before the cancel are discarded
    // with image.
    if (report.status == ScanStatus::Cancelled) {
        if (cancelError) throw WiaError("cancelled", report);
        return std::nullopt;
    }
    // Done without a page is still a failure: the caller always gets a picture.
    if (report.status != ScanStatus::Done || !image.picture) throw WiaError("acquisition failed", report);
    return image;
}

void TCommonDialogWIA::CancelAcquisition() {
    if (job_ != nullptr) job_->Cancel();
}

WiaImageProcess::WiaImageProcess(const std::string& programmaticId) {
    // The constructor fills FilterInfos with the single "Convert" entry; Filters starts empty.
    if (programmaticId != "Wia.ImageProcess") throw WiaError("no such object: " + programmaticId);
    FilterInfos.push_back({"Convert", kConvertFilterId});
}

void WiaImageProcess::Add(const std::string& filterID, int index) {
    Filter f{filterID, {}};
    // A new Convert filter starts with FormatID set to BMP, so Apply refuses it until FormatID is
    // set to PNG.
    if (filterID == kConvertFilterId) f.Properties["FormatID"] = kWiaFormatBmp;
    // index is 1-based: with two filters, index 1 inserts at the front, 2 before the second, and
    // 0, 3 or a negative index appends.
    if (index <= 0 || index > static_cast<int>(Filters.size())) Filters.push_back(f);
    else Filters.insert(Filters.begin() + (index - 1), f);
}

WiaImageProcess::Filter& WiaImageProcess::FilterAt(int oneBased) {
    if (oneBased < 1 || oneBased > static_cast<int>(Filters.size())) throw WiaError("no such filter");
    return Filters[static_cast<std::size_t>(oneBased - 1)];
}

const WiaImageProcess::FilterInfo& WiaImageProcess::FilterInfoNamed(const std::string& name) const {
    for (const FilterInfo& info : FilterInfos)
        if (info.Name == name) return info;
    throw WiaError("no such filter: " + name);
}

WiaImageFile WiaImageProcess::Apply(const WiaImageFile& image) const {
    if (!image.picture) throw WiaError("no image");
    // The converted image carries only its file bytes: the picture is read
    // back from the file, and a scan is too large to hold twice.
    WiaImageFile result;
    result.FormatID = image.FormatID;
    for (const Filter& f : Filters) {
        if (f.FilterID != kConvertFilterId) throw WiaError("unknown filter " + f.FilterID);
        const auto format = f.Properties.find("FormatID");
        if (format == f.Properties.end() || format->second != kWiaFormatPng)
            throw WiaError("conversion to this format is not available");
        // Each Convert filter encodes the original picture again, so several of them give the same
        // bytes rather than chained conversions.
        if (!EncodePng(image.picture.get(), result.bytes)) throw WiaError("PNG encoding failed");
        result.FormatID = kWiaFormatPng;
    }
    return result;
}

} // namespace scanport2
