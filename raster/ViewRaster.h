// The pieces of the picture view that work on plain pixels: the recognised
// lines drawn into a block of ARGB pixels (0xFFRRGGBB) that shows one
// rectangle of the view.
//
// The view paints only the rectangle that a paint event asks for. Whatever
// rectangle that is, each pixel must come out as it would if the whole view
// were drawn, so the line raster below is defined for the whole segment and
// the region only selects which of its pixels are written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/ScaledDrawing.h"

// The segment (x1, y1)-(x2, y2) in view pixels, one pixel wide, both end
// points included, into out, which holds the view pixels of region
// (out[(y - region.top) * stride + x - region.left]). Along the longer axis
// every step is a pixel; the other coordinate is the segment's exact
// position there rounded half away from the start.
void DrawSegmentArgb(std::uint32_t* out, std::ptrdiff_t stride, PixelRect region, std::int64_t x1, std::int64_t y1,
                     std::int64_t x2, std::int64_t y2, std::uint32_t argb);
