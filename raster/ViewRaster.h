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
#include <algorithm>
#include <cstdint>

#include "raster/ScaledDrawing.h"

// The segment (x1, y1)-(x2, y2) in view pixels, one pixel wide, both end
// points included, into out, which holds the view pixels of region
// (out[(y - region.top) * stride + x - region.left]). Along the longer axis
// every step is a pixel; the other coordinate is the segment's exact
// position there rounded half away from the start.
void DrawSegmentArgb(std::uint32_t* out, std::ptrdiff_t stride, PixelRect region, std::int64_t x1, std::int64_t y1,
                     std::int64_t x2, std::int64_t y2, std::uint32_t argb);

#include <vector>

// A segment in picture pixels.
struct ViewSegment {
    std::int32_t x1, y1, x2, y2;
};

// Segments sorted into square tiles of the picture by their upper-left
// corner, so that a paint visits only the segments near the rectangle it
// shows. A segment longer than a tile goes to a list that every paint visits.
class SegmentTiles {
public:
    static constexpr int kTileShift = 7; // 128 x 128 pixels

    void Clear() {
        tiles_.clear();
        long_.clear();
        count_ = 0;
        tilesX_ = tilesY_ = 0;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Tiles for a picture of this size at once (Add grows them otherwise).
    void Reserve(int pictureWidth, int pictureHeight) {
        const int tilesX = (pictureWidth >> kTileShift) + 1, tilesY = (pictureHeight >> kTileShift) + 1;
        if (tilesX > tilesX_ || tilesY > tilesY_) Grow(std::max(tilesX, tilesX_), std::max(tilesY, tilesY_));
    }

    void Add(const ViewSegment& s) {
        const std::int32_t minX = std::min(s.x1, s.x2), minY = std::min(s.y1, s.y2);
        const std::int32_t spanX = std::max(s.x1, s.x2) - minX, spanY = std::max(s.y1, s.y2) - minY;
        ++count_;
        if (minX < 0 || minY < 0 || spanX >= kTile || spanY >= kTile) {
            long_.push_back(s);
            return;
        }
        const int tx = minX >> kTileShift, ty = minY >> kTileShift;
        if (tx >= tilesX_ || ty >= tilesY_) Grow(std::max(tilesX_, tx + 1), std::max(tilesY_, ty + 1));
        tiles_[static_cast<std::size_t>(ty) * tilesX_ + tx].push_back(s);
    }

    // Calls f for every segment that may touch picture pixels x in
    // [left, right] and y in [top, bottom] (and for some beyond).
    template <class F> void ForEachNear(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                                        F&& f) const {
        for (const ViewSegment& s : long_) f(s);
        ForEachTileNear(left, top, right, bottom, [&](std::size_t t) {
            for (const ViewSegment& s : tiles_[t]) f(s);
        });
    }

    // Like ForEachNear, but only for the segments of each visited tile (and
    // of the long list) beyond the first seen[i]; seen then counts them all.
    // seen has an entry per tile and a last one for the long list, and
    // belongs to this layout of tiles (Layout()).
    template <class F> void ForEachNewNear(std::int64_t left, std::int64_t top, std::int64_t right,
                                           std::int64_t bottom, std::vector<std::size_t>& seen, F&& f) const {
        seen.resize(tiles_.size() + 1, 0);
        for (std::size_t i = seen.back(); i < long_.size(); ++i) f(long_[i]);
        seen.back() = long_.size();
        ForEachTileNear(left, top, right, bottom, [&](std::size_t t) {
            const std::vector<ViewSegment>& tile = tiles_[t];
            for (std::size_t i = seen[t]; i < tile.size(); ++i) f(tile[i]);
            seen[t] = tile.size();
        });
    }
    // Changes when the tiles are laid out anew (which renumbers them).
    std::int64_t Layout() const { return static_cast<std::int64_t>(tilesX_) << 32 | tilesY_; }

private:
    static constexpr int kTile = 1 << kTileShift;
    // Calls visit with the index of every tile whose segments may touch
    // picture pixels x in [left, right] and y in [top, bottom].
    template <class V> void ForEachTileNear(std::int64_t left, std::int64_t top, std::int64_t right,
                                            std::int64_t bottom, V&& visit) const {
        if (tiles_.empty()) return;
        // A segment starting one tile up or left can reach into the rectangle.
        const std::int64_t tx0 = std::max<std::int64_t>(0, (left >> kTileShift) - 1);
        const std::int64_t ty0 = std::max<std::int64_t>(0, (top >> kTileShift) - 1);
        const std::int64_t tx1 = std::min<std::int64_t>(tilesX_ - 1, right >> kTileShift);
        const std::int64_t ty1 = std::min<std::int64_t>(tilesY_ - 1, bottom >> kTileShift);
        for (std::int64_t ty = ty0; ty <= ty1; ++ty)
            for (std::int64_t tx = tx0; tx <= tx1; ++tx) visit(static_cast<std::size_t>(ty * tilesX_ + tx));
    }
    void Grow(int tilesX, int tilesY) {
        std::vector<std::vector<ViewSegment>> grown(static_cast<std::size_t>(tilesX) * tilesY);
        for (int ty = 0; ty < tilesY_; ++ty)
            for (int tx = 0; tx < tilesX_; ++tx)
                grown[static_cast<std::size_t>(ty) * tilesX + tx] =
                    std::move(tiles_[static_cast<std::size_t>(ty) * tilesX_ + tx]);
        tiles_ = std::move(grown);
        tilesX_ = tilesX;
        tilesY_ = tilesY;
    }
    std::vector<std::vector<ViewSegment>> tiles_;
    std::vector<ViewSegment> long_;
    std::size_t count_ = 0;
    int tilesX_ = 0, tilesY_ = 0;
};

// A coordinate of the picture as a view coordinate at zoom percent (cut
// toward zero, as the view draws everything).
inline std::int64_t ViewCoordinate(double zoom, double v) { return static_cast<std::int64_t>(zoom * v / 100.0); }

// The live drawing of a run as the view pixels of one rectangle of the view
// at one zoom, so that each stored piece is rasterised once rather than at
// every paint: a run on an A0 sheet stores millions of pieces, and a paint
// that drew all of them again cost more than the recognition between two
// paints. An Update draws the pieces stored since the last one; one that
// needs another rectangle or zoom builds the layer anew from all pieces.
// Each piece covers exactly the pixels that DrawSegmentArgb gives it.
class LiveLayer {
public:
    // Forgets the pixels: the next Update builds anew. Needed when the
    // pieces were emptied (SegmentTiles::Clear).
    void Invalidate() { zoom_ = 0; }
    // Makes the layer show every piece of all over region at zoom: the
    // pieces stored since the last Update are drawn in, or, when the layer
    // does not cover region at this zoom, it is built anew over wanted
    // (which contains region).
    void Update(PixelRect region, PixelRect wanted, double zoom, const SegmentTiles& all);
    // Sets the pixels of out (the view pixels of region, as for
    // DrawSegmentArgb) that a piece passes over to argb. region lies within
    // what the last Update covered.
    void Overlay(std::uint32_t* out, std::ptrdiff_t stride, PixelRect region, std::uint32_t argb) const;

private:
    void Draw(const ViewSegment& s);
    PixelRect rect_{0, 0, 0, 0};
    double zoom_ = 0;
    std::int64_t layout_ = -1;
    // Nonzero where a piece passes, row by row over rect_.
    std::vector<std::uint32_t> pixels_;
    // How many pieces of each tile of all are drawn (SegmentTiles::ForEachNewNear).
    std::vector<std::size_t> drawn_;
};
