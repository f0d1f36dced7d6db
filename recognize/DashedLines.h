// Dashed and dash-dot lines: the dashes a midline drawing gives one piece
// each, found again as the one line a draftsman drew.
//
// A dashed line in the picture is a row of short strokes with regular gaps;
// a dash-dot line alternates a long dash and a dot (or a short dash) with
// regular gaps. Their midlines come out as one straight or circular piece
// per dash, often with short stubs where a scanned dash end frays, and a dash
// that another line crosses in two. This stage looks only at the pieces'
// geometry; it never joins what merely happens to line up: pieces that touch
// other lines at the ends that face a gap (hatching meeting its boundary, the
// edges of a row of boxes), a pair of collinear lines with one gap between
// them, or collinear runs whose gaps do not repeat.
#pragma once

#include <cstddef>
#include <vector>

// One piece of a drawing: a straight run or a circular arc, in pixel
// positions (y downward). A circular piece runs from startAngle through
// sweep (radians, either sign; angles as atan2(y - cy, x - cx), so that
// positive turns clockwise on the screen); x0, y0, x1, y1 are then its ends
// (the start and the end of the sweep). A piece whose two ends coincide is a
// dot. A piece that may not be a dash (a stretch of a free curve) still
// counts where it touches a dash.
struct DrawnPiece {
    bool circular = false;
    bool mayBeDash = true;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double cx = 0, cy = 0, radius = 0, startAngle = 0, sweep = 0;
};

enum class DashPattern { Dashed, DashDot };

// One dashed or dash-dot line found. pieces: the indices of its pieces into
// the list given, ordered along the line (the pieces of one dash
// together; stubs on a dash are left out and stay where they are). Its
// extent runs from the outer end of the first dash to that of the last:
// straight, the points (x0, y0) to (x1, y1); circular, the circle cx, cy,
// radius from startAngle through sweep, or the whole circle (fullCircle,
// sweep 2 pi) when the dashes go round it. dash, gap and dot are the median
// lengths measured along the line (pixels; dot 0 for a dashed line): a
// midline dash is shorter than its ink by about the stroke's width, and its
// gaps longer by as much.
struct DashedLine {
    DashPattern pattern = DashPattern::Dashed;
    std::vector<std::size_t> pieces;
    bool circular = false;
    bool fullCircle = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double cx = 0, cy = 0, radius = 0, startAngle = 0, sweep = 0;
    double dash = 0, gap = 0, dot = 0;
};

// What counts as a dash and a gap, in pixels. The defaults suit drawings of
// 1 to 5 pixel strokes at 150 to 600 dpi.
struct DashParameters {
    double maxDash = 260;         // a longer piece is no dash
    double maxGap = 48;           // a wider gap ends a line
    double joinGap = 2.0;         // a narrower one is a dash split in two (a crossing)
    double stubLength = 3.5;      // shorter pieces that touch a longer one are stubs
    double touchReach = 2.5;      // an end this near another piece touches it
    double sideTolerance = 1.6;   // how far a dash may lie off the line
    double gapSpreadPixels = 4.0; // gaps may differ from their median by this much ...
    double gapSpreadShare = 0.25; // ... or by this share of it, whichever is larger
    int minDashes = 3;            // dots and dashes together
};

// The dashed and dash-dot lines among pieces. Every piece belongs to at
// most one line; pieces that belong to none are not listed. The order of
// the lines follows their first pieces.
std::vector<DashedLine> FindDashedLines(const std::vector<DrawnPiece> &pieces,
                                        const DashParameters &parameters = DashParameters());
