// Pictures from numpy arrays, made as the program makes the same pixels
// read from a PNG file: grey, grey with alpha, RGB and RGBA samples of 8 or
// 16 bits or floats from 0 to 1, or ink marks.
#pragma once

#include <pybind11/pybind11.h>

#include "engine/Linograph.h"

// The picture of a numpy array: rows first, then columns, then (for three
// dimensions) the channels, 2 (grey, alpha), 3 (RGB) or 4 (RGBA). Samples:
// bool (2-D only; True is ink, the program's two-colour picture), uint8,
// uint16, or float (0 black .. 1 white).
//
// The size is checked from the array's shape before a pixel is touched, so
// that a broadcast or strided view of a huge picture is refused as at once
// as a file's header (Failure::TooManyPixels in the result). Raises
// TypeError for a kind of array not taken, ValueError for a shape or
// samples that are no picture, MemoryError when the copy does not fit.
// The interpreter lock is released while the picture is made.
linograph::PictureResult PictureFromArray(const pybind11::handle &source,
                                          const linograph::ConversionOptions &options);
