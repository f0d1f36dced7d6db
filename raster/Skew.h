// The skew of a page: how far its horizontals and verticals are turned
// from the picture's axes, found on the two-colour picture.
#pragma once

#include "libs/pixbank3/PixBank3.h"

// Skews this small are not turned back: a picture this straight is left as
// it is.
inline constexpr double kSkewLeftAloneDegrees = 0.05;
// The largest skew sought, either way.
inline constexpr double kSkewSearchDegrees = 5.0;

// The angle, in degrees, by which the ink of d (0 ink; a 1-bit picture, y
// downward from the top row) is turned counter-clockwise as seen on the
// page (a horizontal running up to the right gives a positive angle), in
// -kSkewSearchDegrees..kSkewSearchDegrees; 0 for a picture of another
// depth, of too little ink, or with no direction standing out.
//
// How: the ink is gathered at reduced size (at most kSkewSide pixels on the
// longer side, a reduced pixel being ink where any of its pixels is), and
// for each angle tried its ink is projected on the turned vertical and
// horizontal axes; the angle whose two profiles are the sharpest (the
// largest sum of squares: lines lying along the axes pile up in few bins)
// wins, coarsely, then finely around the best, the last step set by the
// parabola through the best and its neighbours.
inline constexpr int kSkewSide = 3000;
// The sharpness at the angle found must be at least this times the
// sharpness at no turn, else the picture is taken as straight (a drawing of
// curves or slanted lines only has no direction to turn back).
inline constexpr double kSkewPeakGain = 1.05;
double PageSkewDegrees(const dib &d);
