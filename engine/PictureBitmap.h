// The library's side of a Picture: the two-colour bitmap it owns, for the
// engine and for callers that already hold a bitmap of their own (the
// window) or need the reasons of an open as values.
#pragma once

#include "engine/Linograph.h"
#include "engine/OpenPicture.h"
#include "libs/pixbank3/PixBank3.h"

namespace linograph {

namespace detail {
// Owns its dib (freedib when it goes).
struct Bitmap {
    dib d{};
    Bitmap() = default;
    explicit Bitmap(dib taken) : d(taken) {}
    ~Bitmap() { freedib(&d); }
    Bitmap(const Bitmap &) = delete;
    Bitmap &operator=(const Bitmap &) = delete;
};
} // namespace detail

// The picture's bitmap (0 = ink, 1-bit); an empty record for no picture.
dib &DibOf(Picture &picture);
const dib &DibOf(const Picture &picture);

// A picture that takes over d (a two-colour bitmap the caller made) with
// the facts the caller knows of it.
Picture AdoptDib(dib d, double dpiX = 0, double dpiY = 0, int border = 0, int thresholdPercent = 0);

// Hands the bitmap back to the caller (who then frees it); the picture is
// empty afterwards.
dib ReleaseDib(Picture &picture);

// The reason of a failed open as a problem.
Problem ProblemOfOpen(const DibOpenResult &result);

// A scanned picture (taken over, any depth the scanner delivers) made
// two-colour as the options say, as a picture read is but without the light
// border, keeping the picture as scanned when keepSource. A picture whose
// speck removal runs out of memory is not used (OutOfMemory at
// Step::Cleaning); no picture gives InvalidPicture.
OpenedPicture OpenScannedPicture(dib scanned, const ConversionOptions &options, bool keepSource);

} // namespace linograph
