// Fitted arcs with the tolerance in pixels on a file written in real units
// or at another scale: where pixels are square, the arcs of the plain file;
// where they are not, or the file is not on the frame's pixel grid, a fit in
// the file's own units to the tolerance times a pixel's shorter side.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "DxfTestFiles.h"
#include "SampleConversion.h"
#include "dxf/ArcFitting.h"
#include "dxf/DxfNumber.h"

namespace {

// Per polyline its vertex count, and every bulge written with its place.
struct Arcs {
    std::vector<std::size_t> vertices;
    std::vector<std::string> bulges;
    bool operator==(const Arcs&) const = default;
};

Arcs ArcsOf(const std::string& path) {
    std::istringstream in(dxftest::ReadFile(path));
    std::string code, value;
    Arcs arcs;
    while (std::getline(in, code) && std::getline(in, value)) {
        if (!value.empty() && value.back() == '\r') value.pop_back();
        const std::string_view c = TrimDxf(code);
        if (c == "0" && value == "POLYLINE") arcs.vertices.push_back(0);
        if (c == "0" && value == "VERTEX") ++arcs.vertices.back();
        if (c == "42")
            arcs.bulges.push_back(std::to_string(arcs.vertices.size()) + "." + std::to_string(arcs.vertices.back()) +
                                  "=" + value);
    }
    return arcs;
}

class FittedArcFrameTest : public ::testing::Test {
protected:
    std::string Temp(const std::string& name) const { return folder / name; }
    dxftest::ScratchFolder folder;
};

TEST_F(FittedArcFrameTest, SquarePixelsGiveThePlainFilesArcsOtherwiseTheFilesOwnUnits) {
    for (const bool midlines : {false, true}) {
        SCOPED_TRACE(midlines ? "midlines" : "outlines");
        const std::string plain = Temp("plain.dxf"), plainArcs = Temp("plain-arcs.dxf");
        dxftest::SampleConversion c;
        dxftest::ConvertSample("drawing.png", midlines, plain, c);
        if (HasFatalFailure()) return;
        PolygonList polys;
        FittedArcParameters p;
        p.tolerance = 1.0 * c.factor;
        ASSERT_TRUE(FitArcsInDxf(plain, plainArcs, p, polys).ok());
        const Arcs expected = ArcsOf(plainArcs);
        ASSERT_GT(expected.bulges.size(), 10u);

        const double centre = midlines ? 0.5 : 0.0;
        struct Case {
            const char* name;
            double x, y; // units per pixel
            int border;
            bool unitsHeader;
            double claimedX, claimedY; // the frame's factors: the file's, or wrong ones
            bool plainArcs;            // the plain file's arcs expected; else a fit in the file's units
        };
        const Case cases[] = {
            {"millimetres at 300 dpi", 25.4 / 300, 25.4 / 300, 1, true, 25.4 / 300, 25.4 / 300, true},
            {"inches at 127 dpi, no border", 1.0 / 127, 1.0 / 127, 0, true, 1.0 / 127, 1.0 / 127, true},
            {"three times the plain scale", 3 * c.factor, 3 * c.factor, 0, false, 3 * c.factor, 3 * c.factor, true},
            {"a marked scale", 0.37, 0.37, 0, false, 0.37, 0.37, true},
            {"pixels twice as tall", 0.1, 0.2, 1, true, 0.1, 0.2, false},
            {"a frame the file does not follow", 0.37, 0.37, 0, false, 0.3, 0.3, false},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            const std::string file = Temp("scaled.dxf"), fitted = Temp("scaled-arcs.dxf");
            DxfExtras extras;
            if (k.unitsHeader) {
                extras.insunits = 4;
                extras.unitsPerPixelX = k.x;
                extras.unitsPerPixelY = k.y;
                extras.border = k.border;
            }
            ASSERT_TRUE(SaveDxfFile(file, c.store, midlines, c.height, k.x, extras).ok);
            DxfPixelFrame frame;
            frame.unitsPerPixelX = k.claimedX;
            frame.unitsPerPixelY = k.claimedY;
            if (k.unitsHeader) {
                frame.offsetX = centre - k.border;
                frame.offsetY = -centre - k.border;
            }
            frame.plainUnitsPerPixel = c.factor;
            PolygonList scaled;
            ASSERT_TRUE(FitArcsInDxf(file, fitted, 1.0, frame, FittedArcParameters(), scaled).ok());
            if (k.plainArcs) {
                EXPECT_EQ(ArcsOf(fitted), expected);
            } else {
                const std::string own = Temp("own-arcs.dxf");
                FittedArcParameters inUnits;
                inUnits.tolerance = 1.0 * std::min(k.claimedX, k.claimedY);
                PolygonList ownPolys;
                ASSERT_TRUE(FitArcsInDxf(file, own, inUnits, ownPolys).ok());
                const Arcs arcs = ArcsOf(fitted);
                EXPECT_EQ(arcs, ArcsOf(own));
                EXPECT_GT(arcs.bulges.size(), 0u);
            }
        }
    }
}

} // namespace
