// Real units for the DXF output: the unit names a user gives and what they
// mean in a DXF file.
#pragma once

#include <optional>
#include <string_view>

enum class DrawingUnit { Millimetre, Centimetre, Inch };

// "mm", "cm", "in"; anything else: none.
std::optional<DrawingUnit> ParseDrawingUnit(std::string_view name);
// The $INSUNITS code: 4, 5, 1.
int InsUnitsCode(DrawingUnit unit);
// Units in one inch: 25.4, 2.54, 1.
double UnitsPerInch(DrawingUnit unit);
// The short name: "mm", "cm", "in".
const char* DrawingUnitName(DrawingUnit unit);

// Resolutions beyond this many dots per inch are not real pictures.
constexpr double kMaxDotsPerInch = 100000;
// The least resolution a user may give: a pixel of a quarter metre. The
// window's edit holds one decimal, so a smaller one could not be shown there.
constexpr double kMinDotsPerInch = 0.1;
// Dots per inch from a dib header's pixels per metre; 0 when unknown (0,
// negative or absurd).
double DotsPerInchFromPelsPerMeter(long pelsPerMeter);

// The message when real units are asked for a picture whose resolution is
// not known (shown through the translation lookup).
inline constexpr const char* kUnknownResolutionText =
    "Die Auflösung des Bildes ist unbekannt: bitte dpi angeben (Befehlszeile: --dpi).";
