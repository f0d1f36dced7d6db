// Scanning on SANE, without any window: the device list and a scan that
// turns what the device delivers into dib pictures.
//
// SANE keeps process-wide state (sane_init ... sane_exit). Every call here
// brackets its own init and exit, so that a changed configuration
// (SANE_CONFIG_DIR, a scanner plugged in) is seen by the next call, and one
// lock keeps two calls from overlapping: a device list asked for while a scan
// runs gets ScanStatus::Busy instead of waiting for the scan.
//
// ScanPages blocks for the whole scan; the window side runs it in a worker
// thread. Its callbacks run on that thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "libs/pixbank3/PixBank3.h"

namespace scanport2 {

struct ScanDevice {
    std::string name;   // what sane_open takes, e.g. "test:0"
    std::string vendor; // e.g. "Noname"
    std::string model;  // e.g. "frontend-tester"
    std::string type;   // e.g. "virtual device"
};

enum class ScanStatus {
    Done,         // every page delivered
    Cancelled,    // the user cancelled; pages finished before stay delivered
    NoDevice,     // SANE knows no device at all, or not the chosen one
    Busy,         // the device (or SANE itself) is in use
    DeviceError,  // the device failed: gone, jammed, cover open, I/O error...
    Unsupported,  // a picture format this program does not read
    OutOfMemory,  // no memory for the picture
};

// The colour modes the scan asks the device for, each with the names
// devices use for it.
enum class ScanMode { Lineart, Gray, Color };

struct ScanSettings {
    std::string device;           // empty: the first device SANE lists
    ScanMode mode = ScanMode::Gray;
    double resolution = 300;      // dpi; the nearest the device offers is taken
    int depth = 0;                // bits per sample; 0: 1 for line art, 8 otherwise
    std::string source;           // e.g. "Automatic Document Feeder"; empty: the device's own
};

struct ScanReport {
    ScanStatus status = ScanStatus::Done;
    int pages = 0;               // pages delivered
    std::string saneMessage;     // SANE's own words for a failure (English), may be empty
    std::string device;          // the device that was used or asked for
    // For Unsupported: what the device delivered.
    int frameFormat = -1;        // SANE_Frame value
    int depth = 0;               // bits per sample
};

// The devices SANE knows. Done (possibly with an empty list), Busy while a
// scan runs, DeviceError when SANE cannot start.
ScanStatus ListScanDevices(std::vector<ScanDevice>& devices, std::string& saneMessage);

// Cancels a scan from any thread. The scan checks the flag between reads and
// ends itself on its own thread: backends are not all safe against a
// sane_cancel that races with their sane_read or sane_start (SANE's test
// backend, for one, closes its pipe and ends its reader in both without a
// lock, so the two can do it twice).
class ScanCancel {
public:
    void Cancel();
    bool Requested() const { return requested_.load(); }
    // Cancel, and sane_cancel from this thread: for a read that blocks and
    // does not return (a device that waits), after Cancel had no effect for
    // a while.
    void Interrupt();

    // Used by ScanPages: the handle that Interrupt may end.
    void Attach(void* handle);
    void Detach();

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    void* handle_ = nullptr;
};

// Bytes read so far and the bytes expected in all (0: unknown, e.g. a hand
// scanner that does not know its height).
using ProgressSink = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Receives each finished page and owns it from then on (freedib).
using PageSink = std::function<void(const dib& page)>;

// Opens the device, sets what it offers of: the mode, 8 bits per sample for
// grey and colour (1 for line art on devices without a line-art mode), the
// resolution nearest to settings.resolution, the whole scan area; then scans
// every page the device has (one on a flatbed, until the feeder is empty on
// a document feeder). Pages arrive as
//   grey, 1 bit   -> 1-bit dib, index 0 black, 1 white
//   grey, 8/16    -> 8-bit dib with a grey ramp (16 bits keep the high byte)
//   colour 8/16   -> 24-bit dib (single-pass or three-pass)
// Colour at 1 bit per sample and frame formats beyond grey and RGB are
// Unsupported. Each page states the resolution the device scanned at (the
// one it reports once the settings are made) in its header's pixels per
// metre, 0 when the device reports none.
ScanReport ScanPages(const ScanSettings& settings, ScanCancel& cancel, const ProgressSink& progress,
                     const PageSink& page);

// The SANE frame format as a short word for messages ("gray", "RGB", "red"...).
std::string FrameFormatName(int frameFormat);

} // namespace scanport2
