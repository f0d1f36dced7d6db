// The one way every picture becomes two-colour, whether read from a file
// (ReadPicture, ReadAndConvert, OpenPicture), scanned, or made again from
// the picture kept while it is open (PictureSource::Clean).
#pragma once

#include "engine/Linograph.h"
#include "libs/pixbank3/PixBank3.h"
#include "raster/Threshold.h"

namespace linograph {

// Takes over opened (any depth, as read or scanned) and makes it two-colour
// at percent: with a light border round it when bordered (a picture read
// from a file), or from rows when they took the rows as they were read.
// A failed conversion leaves the picture at its loaded depth; it is used all
// the same. Then every speck and hole below despeckle pixels goes. The
// picture carries the resolution opened states, its border and percent;
// OutOfMemory at Step::Cleaning when memory ran out for the speck removal.
// adaptive: the adaptive threshold (raster/AdaptiveThreshold.h) in place of
// percent, which the picture carries all the same.
PictureResult CleanPicture(dib opened, RowThreshold *rows, int percent, bool bordered, int despeckle,
                           bool adaptive = false);

// The failure of an open that gave no picture (OutOfMemory when the reader
// named none).
PictureResult FailedOpen(const DibOpenResult &result);

// The limits of an open that checks the size the header claims before
// anything is allocated for the picture: against the cap of the options,
// and what need says the whole conversion will take against the memory
// there is (not checked where that cannot be told).
DibOpenLimits OpenLimits(const ConversionOptions &options,
                          std::uint64_t (*need)(std::int32_t, std::int32_t, std::int32_t, void *));

} // namespace linograph
