/*
 * Rasterises line segments into ARGB blocks with exact integer stepping, clipped so that any
 * region paints the same pixels a whole-view draw would. LiveLayer keeps one rectangle of view
 * pixels at one zoom, marking nonzero wherever a segment passes. Update draws only the segments
 * SegmentTiles reports as new since its per-tile counts in drawn_, and rebuilds the layer when
 * zoom, tile layout or coverage changes. Overlay then copies the marked pixels into a paint
 * buffer, so it must follow an Update that covered its region.
 */
#include "raster/ViewRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Division truncates toward zero, so a negative inexact quotient is lowered by one: -7 / 2 gives
// -3, and the result is -4.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { // b > 0
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// ceil(a / b) equals -floor(-a / b): 7 / 2 gives -floor(-3.5) = 4.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); } // b > 0

// The steps k of 0..n whose coordinate start + sign * k lies within [low, high].
void StepsWithin(std::int64_t start, int sign, std::int64_t low, std::int64_t high, std::int64_t& kmin,
                 std::int64_t& kmax) {
    // Intersects with the range already held, so successive calls narrow it for each axis in turn.
    if (sign > 0) {
        kmin = std::max(kmin, low - start);
        kmax = std::min(kmax, high - start);
    } else {
        kmin = std::max(kmin, start - high);
        kmax = std::min(kmax, start - low);
    }
}

} // namespace

void DrawSegmentArgb(std::uint32_t* out, std::ptrdiff_t stride, PixelRect region, std::int64_t x1, std::int64_t y1,
                     std::int64_t x2, std::int64_t y2, std::uint32_t argb) {
    if (region.left >= region.right || region.top >= region.bottom) return;
    // Major axis a, minor axis b; swapped back when writing.
    const bool xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
    std::int64_t a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1;
    const std::int64_t da = xMajor ? x2 - x1 : y2 - y1, db = xMajor ? y2 - y1 : x2 - x1;
    const int sa = da < 0 ? -1 : 1, sb = db < 0 ? -1 : 1;
    const std::int64_t n = std::abs(da), m = std::abs(db);
    const std::int64_t aLow = xMajor ? region.left : region.top, aHigh = (xMajor ? region.right : region.bottom) - 1;
    const std::int64_t bLow = xMajor ? region.top : region.left, bHigh = (xMajor ? region.bottom : region.right) - 1;

    std::int64_t kmin = 0, kmax = n;
    StepsWithin(a1, sa, aLow, aHigh, kmin, kmax);
    if (kmin > kmax) return;
    // Minor offset at step k: q(k) = floor((2 k m + n) / 2n); q is 0 for a point.
    std::int64_t qLow = 0, qHigh = 0;
    {
        // The same clipping applied to the minor offsets 0..m, treating q as a step count.
        std::int64_t lo = 0, hi = m;
        StepsWithin(b1, sb, bLow, bHigh, lo, hi);
        if (lo > hi) return;
        qLow = lo;
        qHigh = hi;
    }
    // A point (n, and so m, is zero) or an axis-parallel segment has q = 0 at every step, so it is
    // visible only if offset 0 lies in the region.
    if (n == 0) {
        if (qLow > 0) return;
    } else if (m == 0) {
        if (qLow > 0) return;
    } else {
        // q(k) >= qLow  <=>  2 k m + n >= 2 n qLow;  q(k) <= qHigh  <=>  2 k m + n < 2 n (qHigh + 1).
        kmin = std::max(kmin, CeilDiv(2 * n * qLow - n, 2 * m));
        kmax = std::min(kmax, CeilDiv(2 * n * (qHigh + 1) - n, 2 * m) - 1);
    }
    if (kmin > kmax) return;

    // max(n, 1) keeps the divisor nonzero for a point, where numerator is 0 and q stays 0.
    const std::int64_t twoN = 2 * std::max<std::int64_t>(n, 1);
    std::int64_t numerator = 2 * kmin * m + n;
    // Starting q and its remainder at kmin, not 0, gives clipped pixels identical to those of the
    // unclipped segment.
    std::int64_t q = FloorDiv(numerator, twoN);
    std::int64_t r = numerator - q * twoN;
    for (std::int64_t k = kmin; k <= kmax; ++k) {
        const std::int64_t a = a1 + sa * k, b = b1 + sb * q;
        const std::int64_t x = xMajor ? a : b, y = xMajor ? b : a;
        out[(y - region.top) * stride + (x - region.left)] = argb;
        // Since m <= n, each step adds 2m to the numerator and raises q by at most one.
        r += 2 * m;
        if (r >= twoN) {
            r -= twoN;
            ++q;
        }
    }
}

void LiveLayer::Draw(const ViewSegment& s) {
    const std::int64_t x1 = ViewCoordinate(zoom_, s.x1), y1 = ViewCoordinate(zoom_, s.y1);
    const std::int64_t x2 = ViewCoordinate(zoom_, s.x2), y2 = ViewCoordinate(zoom_, s.y2);
    if (std::max(x1, x2) < rect_.left || std::min(x1, x2) >= rect_.right || std::max(y1, y2) < rect_.top ||
        std::min(y1, y2) >= rect_.bottom)
        return;
    // 1 serves only as a nonzero mark; the row stride is rect_'s width because pixels_ covers
    // rect_.
    DrawSegmentArgb(pixels_.data(), rect_.right - rect_.left, rect_, x1, y1, x2, y2, 1);
}

void LiveLayer::Update(PixelRect region, PixelRect wanted, double zoom, const SegmentTiles& all) {
    // drawn_ indexes tiles by position, so a changed layout must rebuild; zoom_ 0 (Invalidate)
    // forces it too.
    const bool covers = zoom_ == zoom && zoom_ > 0 && layout_ == all.Layout() && region.left >= rect_.left &&
                        region.top >= rect_.top && region.right <= rect_.right && region.bottom <= rect_.bottom;
    if (!covers) {
        rect_ = wanted;
        zoom_ = zoom;
        layout_ = all.Layout();
        // Cleared pixels and counts make ForEachNewNear hand back every segment near rect_.
        pixels_.assign(static_cast<std::size_t>(rect_.right - rect_.left) *
                           static_cast<std::size_t>(rect_.bottom - rect_.top),
                       0);
        drawn_.clear();
    }
    // View pixels [rect_] show picture coordinates up to one pixel beyond these.
    const std::int64_t left = static_cast<std::int64_t>(std::floor(rect_.left * 100.0 / zoom)) - 1;
    const std::int64_t top = static_cast<std::int64_t>(std::floor(rect_.top * 100.0 / zoom)) - 1;
    const std::int64_t right = static_cast<std::int64_t>(std::ceil(rect_.right * 100.0 / zoom)) + 1;
    const std::int64_t bottom = static_cast<std::int64_t>(std::ceil(rect_.bottom * 100.0 / zoom)) + 1;
    all.ForEachNewNear(left, top, right, bottom, drawn_, [&](const ViewSegment& s) { Draw(s); });
}

void LiveLayer::Overlay(std::uint32_t* out, std::ptrdiff_t stride, PixelRect region, std::uint32_t argb) const {
    const std::ptrdiff_t width = rect_.right - rect_.left;
    for (int y = region.top; y < region.bottom; ++y) {
        // Reads the cached row at region's left; region must lie within rect_ or this indexes
        // outside pixels_.
        const std::uint32_t* in = pixels_.data() + (y - rect_.top) * width + (region.left - rect_.left);
        std::uint32_t* row = out + static_cast<std::ptrdiff_t>(y - region.top) * stride;
        // Unmarked pixels leave out unchanged, so the overlay lies over whatever was painted
        // first.
        for (int x = 0; x < region.right - region.left; ++x)
            if (in[x] != 0) row[x] = argb;
    }
}
