// The events the scanning library posts to its owner window, and what the
// window side may ask it besides the three calls.
#pragma once

#include <QEvent>
#include <QString>
#include <cstdint>
#include <string>

#include "libs/scanport2/SaneScanner.h"

namespace scanport2 {

// WM_USER + 1: a page is ready for GetScanedDib.
inline constexpr QEvent::Type kScanPictureEventType = static_cast<QEvent::Type>(1025);
// A TWAIN_ScanImage scan has ended (after its last page event).
inline constexpr QEvent::Type kScanEndedEventType = static_cast<QEvent::Type>(1026);

class ScanPictureEvent : public QEvent {
public:
    explicit ScanPictureEvent(std::uintptr_t id) : QEvent(kScanPictureEventType), WParam(id) {}
    std::uintptr_t WParam;
};

class ScanEndedEvent : public QEvent {
public:
    explicit ScanEndedEvent(const ScanReport& r) : QEvent(kScanEndedEventType), report(r) {}
    ScanReport report;
};

// What the next scan asks for: the device and mode chosen in
// TWAIN_SelectScanner (empty device: the first one).
ScanSettings ChosenSettings();
void SetChosenSettings(const ScanSettings& settings);

// Whether a TWAIN_ScanImage scan is running; cancels it (the pages finished
// before stay announced).
bool TWAIN_Scanning();
void TWAIN_CancelScan();

// Pages announced but not fetched yet (tests; a fetched page is gone).
int PendingPages();

// The German text of the progress dialog's label, e.g. "Scanne... 1,2 von 8,7 MB".
QString ProgressText(std::uint64_t done, std::uint64_t total);

} // namespace scanport2
