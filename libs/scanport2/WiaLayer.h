// The image-acquisition layer behind the check box "Benutze die WIA
// Schnittstelle...": the objects and calls of Windows Image Acquisition that
// the scan command uses, built on SANE. Every failure is thrown as WiaError;
// a cancelled dialog is not an error.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/pixbank3/DibOwner.h"
#include "libs/scanport2/SaneScanner.h"

namespace scanport2 {

class WiaError : public std::runtime_error {
public:
    explicit WiaError(const std::string& what, ScanReport r = ScanReport())
        : std::runtime_error(what), report(std::move(r)) {}
    ScanReport report;
};

// Format identifiers of images.
inline constexpr const char* kWiaFormatBmp = "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr const char* kWiaFormatPng = "{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr int kWiaMaximizeQuality = 131072;

// An acquired or converted image: the picture, and its file bytes in the
// format FormatID (BMP images are held as the picture itself).
class WiaImageFile {
public:
    DibOwner picture;
    std::string FormatID;
    std::vector<std::uint8_t> bytes;
    // Writes the file bytes to path (an existing file, replaced); throws.
    void SaveFile(const std::string& path) const;
};

// The common dialog object: device choice and acquisition.
class TCommonDialogWIA : public QObject {
public:
    explicit TCommonDialogWIA(QObject* parent = nullptr) : QObject(parent) {}

    // The device chosen by the user; empty when cancelled (cancelError false).
    // Throws when there is no device.
    std::string ShowSelectDevice(int deviceType, bool alwaysSelectDevice, bool cancelError);

    // Scans one image from the device (the one chosen for scanning, the only
    // one, or one the user picks when several exist and alwaysSelectDevice is
    // false), with a progress dialog that can cancel. Nothing when cancelled;
    // throws on any failure. The image's format is formatID (BMP only).
    std::optional<WiaImageFile> ShowAcquireImage(int deviceType, int intent, int bias, const std::string& formatID,
                                                  bool alwaysSelectDevice, bool useCommonUI, bool cancelError);

    // Whether it has made contact with the device list (on first use).
    bool Connected() const { return connected_; }

    // The scan the dialog runs, for tests and the window's close: cancels it.
    void CancelAcquisition();
    bool Acquiring() const { return acquiring_; }

private:
    std::string PickDevice(bool alwaysSelectDevice, bool& cancelled);
    bool connected_ = false;
    bool acquiring_ = false;
    class ScanJob* job_ = nullptr;
};

// The image-process object with its filter "Convert" (FormatID property).
class WiaImageProcess {
public:
    struct FilterInfo {
        std::string Name;
        std::string FilterID;
    };
    struct Filter {
        std::string FilterID;
        std::map<std::string, std::string> Properties;
    };
    // "Wia.ImageProcess" is the only identifier; any other throws.
    explicit WiaImageProcess(const std::string& programmaticId);

    std::vector<FilterInfo> FilterInfos;
    std::vector<Filter> Filters; // 1-based in Filter()
    // index 0 appends.
    void Add(const std::string& filterID, int index);
    Filter& FilterAt(int oneBased);
    const FilterInfo& FilterInfoNamed(const std::string& name) const;
    // Runs the filters over the image; throws when one cannot.
    WiaImageFile Apply(const WiaImageFile& image) const;
};

} // namespace scanport2
