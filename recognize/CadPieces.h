// The CAD drawing in picture pixels: what the CAD stage makes of the
// midlines (CadDrawing.h) and the engine turns into the drawing's entities.
//
// Coordinates are pixel positions of the working picture as the midlines'
// (x to the right, y downward from the top-left pixel), but not whole
// numbers. Angles are radians in these coordinates: atan2(y - cy, x - cx),
// so a positive sweep turns clockwise as the picture shows it.
#pragma once

#include <vector>

enum class CadKind { Line, Arc, Circle, Curve };
// The layers and linetypes of the DXF file (engine/Linograph.h names them).
enum class CadLayer { Lines, Arcs, Dashed, Text, Other };
enum class CadLinetype { Continuous, Dashed, DashDot };

struct CadPoint {
    double x = 0, y = 0;
};

struct CadPiece {
    CadKind kind = CadKind::Line;
    CadLayer layer = CadLayer::Lines;
    CadLinetype linetype = CadLinetype::Continuous;
    // Line: from a to b. Arc: a the point at startAngle, b the one at
    // startAngle + sweep.
    CadPoint a, b;
    // Arc and Circle.
    CadPoint centre;
    double radius = 0;
    double startAngle = 0, sweep = 0;
    // Curve: a free curve through these points (closed: a ring).
    std::vector<CadPoint> points;
    bool closed = false;
    // The ink's mean stroke width along the piece, pixels (0: not known).
    double width = 0;
};

struct CadDrawing {
    bool made = false; // by the CAD stage: the lines were recognised for it
    std::vector<CadPiece> pieces;
    // The dashes and gaps of the dashed lines found, pixels (0: none found;
    // the linetypes then get kCadDash and kCadGap).
    double dashLength = 0, gapLength = 0;
};

// The linetypes' dash and gap where the drawing has no dashed line to
// measure: those of a usual dashed line at 300 dpi (3 mm and 1 mm).
inline constexpr double kCadDash = 36, kCadGap = 12;
