// What a picture is kept as while it is open, so that its threshold and
// speck removal can be chosen again without reading it anew.
#pragma once

#include "libs/pixbank3/PixBank3.h"

// A picture that thresholds (DepthDownTo, DepthDownToAddBorder, at every
// percentage) and gives the grey histogram (GreyHistogram) exactly as d
// does, in at most a byte per pixel: a 24-bit picture becomes an 8-bit one
// of its grey values, (R + G + B) div 3, under a grey ramp (whose palette
// grey is the index itself); pictures of a palette are copied as they are.
// d is not changed. No picture (poi empty) when d has none or memory runs out.
dib ThresholdSource(const dib& d);
