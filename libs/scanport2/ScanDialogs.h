// The scanner choice dialog of the scanning library.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "libs/scanport2/SaneScanner.h"

namespace scanport2 {

// The library's texts are German. A program that shows another language
// hands in its lookup; every text of the dialogs passes through it.
using TextTranslator = QString (*)(const QString& german);
void SetTextTranslator(TextTranslator translate);
// A text of the library in the program's language.
QString ScanText(const char* german);

struct DeviceChoice {
    std::string device;
    ScanMode mode = ScanMode::Gray;
};

// Lists the devices (name, vendor, model, kind) with the current choice
// selected, and, with withMode, the colour mode. Without devices it says so
// (why, when listStatus is not Done) and offers only "Schließen".
// Empty when cancelled or when there is nothing to choose.
std::optional<DeviceChoice> ChooseDevice(QWidget* owner, const std::vector<ScanDevice>& devices,
                                         ScanStatus listStatus, const std::string& saneMessage,
                                         const DeviceChoice& current, bool withMode);

} // namespace scanport2
