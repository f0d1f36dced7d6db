// The live drawing kept as view pixels: whatever the order of pieces,
// paints, rectangles and zooms, a paint shows exactly the pixels of drawing
// every piece stored so far.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/ViewRaster.h"

namespace {

constexpr std::uint32_t kInk = 0xFFFF0000u, kPaper = 0xFFFFFFFFu;

// The region as a paint without the layer draws it: every piece at zoom.
std::vector<std::uint32_t> DrawnAtOnce(const std::vector<ViewSegment>& pieces, PixelRect region, double zoom) {
    const int w = region.right - region.left;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w * (region.bottom - region.top)), kPaper);
    for (const ViewSegment& s : pieces)
        DrawSegmentArgb(out.data(), w, region, ViewCoordinate(zoom, s.x1), ViewCoordinate(zoom, s.y1),
                        ViewCoordinate(zoom, s.x2), ViewCoordinate(zoom, s.y2), kInk);
    return out;
}

std::vector<std::uint32_t> Overlaid(const LiveLayer& layer, PixelRect region) {
    const int w = region.right - region.left;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w * (region.bottom - region.top)), kPaper);
    layer.Overlay(out.data(), w, region, kInk);
    return out;
}

TEST(LiveLayer, PaintsShowEveryPieceStoredSoFar) {
    struct Row {
        const char* name;
        double zoom;
        int longest; // picture pixels
    };
    const Row rows[] = {
        {"outline edges, shrunk", 10, 1},
        {"outline edges, 1:1", 100, 1},
        {"outline edges, enlarged", 400, 1},
        {"midline pieces, shrunk", 25, 40},
        {"pieces longer than a tile, enlarged", 150, 400},
    };
    const int pictureW = 700, pictureH = 500;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::mt19937 random(7);
        auto within = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        SegmentTiles all;
        LiveLayer layer;
        std::vector<ViewSegment> stored;
        const int viewW = static_cast<int>(ViewCoordinate(row.zoom, pictureW)) + 1;
        const int viewH = static_cast<int>(ViewCoordinate(row.zoom, pictureH)) + 1;
        // The part of the view on screen; the last quarter of the paints scroll.
        PixelRect visible{0, 0, std::min(viewW, 300), std::min(viewH, 200)};
        for (int paint = 0; paint < 40; ++paint) {
            for (int n = within(300); n > 0; --n) {
                const int x = within(pictureW), y = within(pictureH);
                const ViewSegment s{x, y, x + within(2 * row.longest + 1) - row.longest,
                                    y + within(2 * row.longest + 1) - row.longest};
                all.Add(s);
                stored.push_back(s);
            }
            if (paint == 30) {
                const int dx = within(viewW - (visible.right - visible.left) + 1);
                const int dy = within(viewH - (visible.bottom - visible.top) + 1);
                visible = {dx, dy, dx + visible.right - visible.left, dy + visible.bottom - visible.top};
            }
            // The paint of a part of what is visible (the new pieces' rectangle).
            const int left = visible.left + within(visible.right - visible.left);
            const int top = visible.top + within(visible.bottom - visible.top);
            const PixelRect region{left, top, left + 1 + within(visible.right - left),
                                   top + 1 + within(visible.bottom - top)};
            layer.Update(region, visible, row.zoom, all);
            ASSERT_EQ(Overlaid(layer, region), DrawnAtOnce(stored, region, row.zoom)) << "paint " << paint;
        }
    }
}

TEST(LiveLayer, AnotherZoomOrAPaintBeyondTheLayerDrawsAnew) {
    SegmentTiles all;
    LiveLayer layer;
    std::vector<ViewSegment> stored;
    auto add = [&](ViewSegment s) {
        all.Add(s);
        stored.push_back(s);
    };
    add({10, 10, 60, 10});
    const PixelRect small{0, 0, 40, 40};
    layer.Update(small, small, 100, all);
    ASSERT_EQ(Overlaid(layer, small), DrawnAtOnce(stored, small, 100));
    add({5, 30, 5, 90});
    // Beyond the layer's rectangle.
    const PixelRect larger{0, 0, 100, 100};
    layer.Update(larger, larger, 100, all);
    EXPECT_EQ(Overlaid(layer, larger), DrawnAtOnce(stored, larger, 100));
    // Zoomed in.
    add({70, 70, 71, 70});
    layer.Update(larger, larger, 200, all);
    EXPECT_EQ(Overlaid(layer, larger), DrawnAtOnce(stored, larger, 200));
    // After Invalidate (the pieces were emptied and stored anew) all is drawn anew.
    layer.Invalidate();
    add({0, 0, 49, 49});
    layer.Update(larger, larger, 200, all);
    EXPECT_EQ(Overlaid(layer, larger), DrawnAtOnce(stored, larger, 200));
}

} // namespace
