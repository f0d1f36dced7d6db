// The CAD drawing through the conversion interface: small drawings of
// anti-aliased strokes give the entities a draftsman would have drawn, and a
// crowded generated sheet gives entities that all lie on the picture, with
// the ends of every line where its ink is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/Linograph.h"

namespace {

using linograph::ConversionOptions;
using linograph::Drawing;
using linograph::Entity;
using linograph::EntityKind;

constexpr int kSize = 160;

// The distance of a point from a stroke's middle.
using Stroke = std::function<double(double, double)>;

Stroke Segment(double ax, double ay, double bx, double by) {
    return [=](double x, double y) {
        const double dx = bx - ax, dy = by - ay;
        const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
    };
}

Stroke Circle(double cx, double cy, double r) {
    return [=](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r); };
}

// Grey rows of the strokes, each pixel the share of its 4 x 4 samples off
// the ink, as a scanner sees thin strokes (sampled only where a stroke's
// edge passes the pixel).
std::vector<std::uint8_t> Grey(int size, const std::vector<std::pair<Stroke, double>> &strokes) {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(size) * size);
    std::vector<const std::pair<Stroke, double> *> edges;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            bool inside = false;
            edges.clear();
            for (const auto &stroke : strokes) {
                const double d = stroke.first(px + 0.5, py + 0.5) - stroke.second / 2;
                inside = inside || d < -0.75;
                if (std::fabs(d) <= 0.75)
                    edges.push_back(&stroke);
            }
            int ink = inside ? 16 : 0;
            for (int s = 0; !inside && !edges.empty() && s < 16; ++s) {
                const double x = px + (s % 4 + 0.5) / 4, y = py + (s / 4 + 0.5) / 4;
                for (const auto *stroke : edges)
                    if (stroke->first(x, y) <= stroke->second / 2) {
                        ++ink;
                        break;
                    }
            }
            grey[static_cast<std::size_t>(py) * size + px] = static_cast<std::uint8_t>(255 - ink * 255 / 16);
        }
    return grey;
}

Drawing CadDrawingOf(int size, const std::vector<std::pair<Stroke, double>> &strokes, double snapAngle = 2) {
    ConversionOptions options;
    options.cad = true;
    options.snapAngle = snapAngle;
    options.scale = 1;
    const std::vector<std::uint8_t> grey = Grey(size, strokes);
    linograph::PictureResult read = linograph::PictureFromGrey(size, size, grey.data(), size, options);
    EXPECT_TRUE(read.ok());
    linograph::ConversionResult converted = linograph::Convert(read.picture, options);
    EXPECT_TRUE(converted.ok());
    return std::move(converted.drawing);
}

int Count(const Drawing &drawing, EntityKind kind) {
    return static_cast<int>(std::count_if(drawing.entities.begin(), drawing.entities.end(),
                                          [&](const Entity &e) { return e.kind == kind; }));
}

struct Shape {
    const char *name;
    std::vector<std::pair<Stroke, double>> strokes;
    int lines, circles, arcs;
};

TEST(CadDrawing, JunctionsSplitNoLineOrCircle) {
    const Shape shapes[] = {
        {"T", {{Segment(15, 30, 145, 30), 3}, {Segment(80, 30, 80, 140), 3}}, 2, 0, 0},
        {"X", {{Segment(15, 20, 145, 140), 3}, {Segment(15, 140, 145, 20), 3}}, 2, 0, 0},
        {"circle and centre line", {{Circle(80, 80, 45), 3}, {Segment(10, 80, 150, 80), 3}}, 1, 1, 0},
        {"circle touched by a line", {{Circle(80, 80, 40), 2}, {Segment(40, 10, 40, 150), 3}}, 1, 1, 0},
        {"L", {{Segment(20, 140, 20, 20), 2}, {Segment(20, 140, 140, 140), 2}}, 2, 0, 0},
    };
    for (const Shape &shape : shapes) {
        const Drawing drawing = CadDrawingOf(kSize, shape.strokes);
        EXPECT_TRUE(drawing.cad) << shape.name;
        EXPECT_TRUE(drawing.polylines.empty()) << shape.name;
        EXPECT_EQ(Count(drawing, EntityKind::Line), shape.lines) << shape.name;
        EXPECT_EQ(Count(drawing, EntityKind::Circle), shape.circles) << shape.name;
        EXPECT_EQ(Count(drawing, EntityKind::Arc), shape.arcs) << shape.name;
        EXPECT_EQ(Count(drawing, EntityKind::Polyline), 0) << shape.name;
    }
}

TEST(CadDrawing, AxisLinesExactAndEndsShared) {
    const Drawing drawing = CadDrawingOf(kSize, {{Segment(20, 140, 20, 20), 2}, {Segment(20, 140, 140, 140), 2}});
    ASSERT_EQ(drawing.entities.size(), 2u);
    const Entity &a = drawing.entities[0], &b = drawing.entities[1];
    const bool aVertical = a.x1 == a.x2;
    const Entity &vertical = aVertical ? a : b, &horizontal = aVertical ? b : a;
    EXPECT_EQ(vertical.x1, vertical.x2);
    EXPECT_EQ(horizontal.y1, horizontal.y2);
    // The corner: one end of each, the same numbers.
    const auto shares = [&](double x, double y) {
        return (x == horizontal.x1 && y == horizontal.y1) || (x == horizontal.x2 && y == horizontal.y2);
    };
    EXPECT_TRUE(shares(vertical.x1, vertical.y1) || shares(vertical.x2, vertical.y2));
}

// A crowded sheet of random strokes, circles and arcs crossing each other:
// every entity is finite and on the picture, every line's ends on its ink.
TEST(CadDrawing, CrowdedSheetStaysOnTheInk) {
    constexpr int size = 400;
    std::mt19937 random(31);
    std::uniform_real_distribution<double> place(10, size - 10), width(1, 5), radius(8, 80);
    std::vector<std::pair<Stroke, double>> strokes;
    for (int k = 0; k < 40; ++k)
        strokes.emplace_back(Segment(place(random), place(random), place(random), place(random)), width(random));
    for (int k = 0; k < 12; ++k)
        strokes.emplace_back(Circle(place(random), place(random), radius(random)), width(random));
    const Drawing drawing = CadDrawingOf(size, strokes);
    ASSERT_FALSE(drawing.entities.empty());
    const auto onPicture = [&](double x, double y) {
        return std::isfinite(x) && std::isfinite(y) && x >= -2 && y >= -2 && x <= size + 4 && y <= size + 4;
    };
    const auto nearInk = [&](double x, double y) {
        // Drawing units are pixels here; y upward from the picture's foot,
        // and a grey picture has a light border of one pixel round it.
        const double px = x - 1, py = size + 1 - y;
        return std::any_of(strokes.begin(), strokes.end(),
                           [&](const auto &s) { return s.first(px, py) <= s.second / 2 + 4; });
    };
    for (const Entity &e : drawing.entities) {
        if (e.kind == EntityKind::Line) {
            EXPECT_TRUE(onPicture(e.x1, e.y1) && onPicture(e.x2, e.y2));
            EXPECT_TRUE(nearInk(e.x1, e.y1)) << e.x1 << " " << e.y1;
            EXPECT_TRUE(nearInk(e.x2, e.y2)) << e.x1 << " " << e.y1 << " to " << e.x2 << " " << e.y2;
        } else if (e.kind != EntityKind::Polyline) {
            EXPECT_TRUE(onPicture(e.cx, e.cy) && std::isfinite(e.radius) && e.radius > 0);
        }
    }
}

TEST(CadDrawing, WithoutTheOptionOnlyPolylines) {
    ConversionOptions options;
    const std::vector<std::uint8_t> grey = Grey(kSize, {{Circle(80, 80, 45), 3}, {Segment(10, 80, 150, 80), 3}});
    linograph::PictureResult read = linograph::PictureFromGrey(kSize, kSize, grey.data(), kSize, options);
    ASSERT_TRUE(read.ok());
    const linograph::ConversionResult converted = linograph::Convert(read.picture, options);
    ASSERT_TRUE(converted.ok());
    EXPECT_FALSE(converted.drawing.cad);
    EXPECT_TRUE(converted.drawing.entities.empty());
    EXPECT_FALSE(converted.drawing.polylines.empty());
    EXPECT_EQ(linograph::DxfText(converted.drawing).find("LINES"), std::string::npos);
}

} // namespace
