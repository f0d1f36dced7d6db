// Threshold and colour-depth conversions of a dib.
//
// The two-colour result holds 0 for dark (ink) and 1 for light (paper).
// Each function replaces d (freedib of the old picture, then assignment) when
// it converts; when memory for the new picture cannot be had, or the depth is
// not one it converts, d stays as it was and the function returns false.
#pragma once

#include "libs/pixbank3/PixBank3.h"

// t = Trunc(percent * 255 / 100): 50 gives 127, 1 gives 2, 99 gives 252.
int ThresholdValue(double percent);

// 24-, 8- or 4-bit picture to 1 bit of the same size.
bool DepthDownTo(dib& d, double percent);
// 24-, 8-, 4- or 2-bit picture of w x h to 1 bit of (w + 2) x (h + 2) with a
// light border. A 1-bit picture stays as it is, without a border.
bool DepthDownToAddBorder(dib& d, double percent);
// 1-, 4- or 8-bit picture to 24 bits (nbpp is always 24).
bool DepthUpTo(int nbpp, dib& d);
