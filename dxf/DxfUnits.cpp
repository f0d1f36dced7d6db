/*
 * Translates the drawing units a user names into what the DXF output needs (the $INSUNITS code,
 * units per inch and the short name back) and derives dots per inch from a DIB header's pixels per
 * metre.
 */
#include "dxf/DxfUnits.h"

std::optional<DrawingUnit> ParseDrawingUnit(std::string_view name) {
    if (name == "mm") return DrawingUnit::Millimetre;
    if (name == "cm") return DrawingUnit::Centimetre;
    if (name == "in") return DrawingUnit::Inch;
    return std::nullopt;
}

int InsUnitsCode(DrawingUnit unit) {
    switch (unit) {
    case DrawingUnit::Millimetre: return 4;
    case DrawingUnit::Centimetre: return 5;
    case DrawingUnit::Inch: return 1;
    }
    return 0;
}

double UnitsPerInch(DrawingUnit unit) {
    switch (unit) {
    case DrawingUnit::Millimetre: return 25.4;
    case DrawingUnit::Centimetre: return 2.54;
    case DrawingUnit::Inch: return 1;
    }
    return 0;
}

const char* DrawingUnitName(DrawingUnit unit) {
    switch (unit) {
    case DrawingUnit::Millimetre: return "mm";
    case DrawingUnit::Centimetre: return "cm";
    case DrawingUnit::Inch: return "in";
    }
    return "";
}

double DotsPerInchFromPelsPerMeter(long pelsPerMeter) {
    if (pelsPerMeter <= 0) return 0;
    // One inch is 0.0254 m, so 3780 pixels per metre gives 96.012 dpi.
    const double dpi = static_cast<double>(pelsPerMeter) * 0.0254;
    return dpi > kMaxDotsPerInch ? 0 : dpi;
}
