// The SVG writer on drawings made by hand: the text of a small drawing,
// arcs as SVG arc commands, the picture's extent, units, numbers under a
// comma locale, a failed write.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <regex>
#include <sstream>
#include <vector>

#include "engine/OutputFormats.h"
#include "engine/SvgWriter.h"
#include "tests/dxf/DxfTestFiles.h"

using linograph::Drawing;
using linograph::Polyline;
using linograph::Vertex;

namespace {

Polyline Ring(std::vector<Vertex> vertices) { return {std::move(vertices), true}; }

Polyline Square(double left, double bottom, double side) {
    return Ring({{left, bottom}, {left + side, bottom}, {left + side, bottom + side}, {left, bottom + side}});
}

Drawing Outlines(std::vector<Polyline> lines) {
    Drawing d;
    d.polylines = std::move(lines);
    d.unitsPerPixelX = d.unitsPerPixelY = 0.5;
    return d;
}

// The d attributes of the paths, in order.
std::vector<std::string> PathData(const std::string &svg) {
    std::vector<std::string> paths;
    const std::regex path("<path d=\"([^\"]*)\"/>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it)
        paths.push_back((*it)[1]);
    return paths;
}

std::string Attribute(const std::string &svg, const std::string &name) {
    std::smatch m;
    if (!std::regex_search(svg, m, std::regex(" " + name + "=\"([^\"]*)\"")))
        return "(none)";
    return m[1];
}

struct Extent4 {
    double minX, minY, maxX, maxY;
};

std::vector<double> Numbers(const std::string &text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    for (double v; in >> v;)
        numbers.push_back(v);
    return numbers;
}

TEST(SvgWriterTest, OutlineDrawingWithAHoleAndAnIslandInIt) {
    // A frame with a hole, and an island in the hole: the hole goes with the
    // frame into one path (cut out by the even-odd rule), the island has a
    // path of its own.
    const Drawing d = Outlines({Square(3, 3, 2), Square(0, 0, 8), Square(2, 2, 4)});
    EXPECT_EQ(linograph::SvgText(d),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"16\" height=\"16\" "
              "viewBox=\"0 -8 8 8\">\n"
              "<g fill=\"black\" fill-rule=\"evenodd\" stroke=\"none\">\n"
              "<path d=\"M3 -3 L5 -3 L5 -5 L3 -5 Z\"/>\n"
              "<path d=\"M0 0 L8 0 L8 -8 L0 -8 Z M2 -2 L6 -2 L6 -6 L2 -6 Z\"/>\n"
              "</g>\n"
              "</svg>\n");
}

TEST(SvgWriterTest, NestingIsFoundWhateverTheOrderAndDepth) {
    // Five squares one in the other, and one beside them: paths of the
    // depths 0+1, 2+3 and 4, and the one beside alone.
    struct Case {
        const char *name;
        std::vector<int> order; // indexes into the squares, 0 outermost
    };
    const std::vector<Case> cases = {{"outside in", {0, 1, 2, 3, 4, 5}},
                                     {"inside out", {4, 3, 2, 1, 0, 5}},
                                     {"mixed", {2, 5, 0, 4, 1, 3}}};
    for (const Case &c : cases) {
        std::vector<Polyline> squares;
        for (int i : c.order)
            squares.push_back(i == 5 ? Square(30, 0, 4) : Square(2 * i, 2 * i, 20 - 4 * i));
        const std::vector<std::string> paths = PathData(linograph::SvgText(Outlines(squares)));
        std::vector<std::size_t> subpaths;
        for (const std::string &p : paths)
            subpaths.push_back(static_cast<std::size_t>(std::count(p.begin(), p.end(), 'M')));
        std::sort(subpaths.begin(), subpaths.end());
        EXPECT_EQ(subpaths, (std::vector<std::size_t>{1, 1, 2, 2})) << c.name;
    }
}

TEST(SvgWriterTest, BulgesBecomeArcCommands) {
    // An arc from (0, 0) to (2, 0), y upward: a positive bulge turns
    // counter-clockwise (below the chord), which is sweep 0 once y is
    // flipped; more than a half turn is a large arc. The extent holds the
    // whole arc.
    struct Case {
        double bulge;
        double radius;
        int large, sweep;
        Extent4 extent; // least x, least y, greatest x, greatest y of the arc
    };
    const std::vector<Case> cases = {
        {1, 1, 0, 0, {0, -1, 2, 0}},
        {-1, 1, 0, 1, {0, 0, 2, 1}},
        {-0.5, 1.25, 0, 1, {0, 0, 2, 0.5}},
        {3, 5.0 / 3, 1, 0, {1 - 5.0 / 3, -3, 1 + 5.0 / 3, 0}},
        {-3, 5.0 / 3, 1, 1, {1 - 5.0 / 3, 0, 1 + 5.0 / 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bulge);
        const Drawing d = Outlines({{{{0, 0, c.bulge}, {2, 0}}, false}});
        const std::string svg = linograph::SvgText(d);
        std::smatch m;
        const std::vector<std::string> paths = PathData(svg);
        ASSERT_EQ(paths.size(), 1u) << svg;
        ASSERT_TRUE(std::regex_match(paths[0], m, std::regex("M0 0 A(\\S+) (\\S+) 0 ([01]) ([01]) 2 0")))
            << paths[0];
        EXPECT_NEAR(std::stod(m[1]), c.radius, 1e-12);
        EXPECT_EQ(m[1], m[2]);
        EXPECT_EQ(std::stoi(m[3]), c.large);
        EXPECT_EQ(std::stoi(m[4]), c.sweep);
        const std::vector<double> box = Numbers(Attribute(svg, "viewBox"));
        ASSERT_EQ(box.size(), 4u);
        EXPECT_NEAR(box[0], c.extent.minX, 1e-12);
        EXPECT_NEAR(box[1], -c.extent.maxY, 1e-12);
        EXPECT_NEAR(box[2], c.extent.maxX - c.extent.minX, 1e-12);
        EXPECT_NEAR(box[3], c.extent.maxY - c.extent.minY, 1e-12);
    }
}

TEST(SvgWriterTest, CircleOfTwoArcsIsClosedAfterItsLastArc) {
    const Drawing d = Outlines({Ring({{1, 0, 1}, {-1, 0, 1}})});
    const std::string svg = linograph::SvgText(d);
    EXPECT_EQ(PathData(svg).at(0), "M1 0 A1 1 0 0 0 -1 0 A1 1 0 0 0 1 0 Z");
    EXPECT_EQ(Attribute(svg, "viewBox"), "-1 -1 2 2");
}

TEST(SvgWriterTest, MidlinesAreStrokedOnePixelWide) {
    Drawing d = Outlines({{{{0, 0}, {4, 0}, {4, 2}}, false}, {{{6, 6}}, false}});
    d.midlines = true;
    const std::string svg = linograph::SvgText(d);
    EXPECT_NE(svg.find("<g fill=\"none\" stroke=\"black\" stroke-width=\"0.5\" stroke-linecap=\"round\" "
                       "stroke-linejoin=\"round\">"),
              std::string::npos)
        << svg;
    // One path per polyline; a lone vertex is a dot.
    EXPECT_EQ(PathData(svg), (std::vector<std::string>{"M0 0 L4 0 L4 -2", "M6 -6 L6 -6"}));
    EXPECT_EQ(Attribute(svg, "viewBox"), "-0.25 -6.25 6.5 6.5");
    EXPECT_EQ(Attribute(svg, "width"), "13");
}

TEST(SvgWriterTest, WidthAndHeightInTheDrawingsUnit) {
    struct Case {
        linograph::Unit unit;
        const char *width, *height;
    };
    for (const Case &c : std::vector<Case>{{linograph::Unit::None, "16", "8"},
                                           {linograph::Unit::Millimetre, "8mm", "4mm"},
                                           {linograph::Unit::Centimetre, "8cm", "4cm"},
                                           {linograph::Unit::Inch, "8in", "4in"}}) {
        Drawing d = Outlines({Ring({{0, 0}, {8, 0}, {8, 4}})});
        d.units = c.unit;
        const std::string svg = linograph::SvgText(d);
        EXPECT_EQ(Attribute(svg, "width"), c.width);
        EXPECT_EQ(Attribute(svg, "height"), c.height);
        EXPECT_EQ(Attribute(svg, "viewBox"), "0 -4 8 4");
    }
}

TEST(SvgWriterTest, NumbersKeepTheirPointUnderACommaLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    const Drawing d = Outlines({Ring({{0.125, 1.5}, {2.75, 1.5}, {2.75, 1e-05}})});
    const std::string svg = linograph::SvgText(d);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(PathData(svg).at(0), "M0.125 -1.5 L2.75 -1.5 L2.75 -1e-05 Z");
}

TEST(SvgWriterTest, FileAndStreamAndTextAgree) {
    dxftest::ScratchFolder dir;
    const Drawing d = Outlines({Square(0, 0, 1)});
    ASSERT_TRUE(linograph::WriteSvg(d, dir / "a.svg").ok());
    std::ostringstream stream;
    ASSERT_TRUE(linograph::WriteSvg(d, stream).ok());
    EXPECT_EQ(dxftest::ReadFile(dir / "a.svg"), linograph::SvgText(d));
    EXPECT_EQ(stream.str(), linograph::SvgText(d));
}

TEST(SvgWriterTest, AFailedWriteLeavesNothingAndSaysWhy) {
    dxftest::ScratchFolder dir;
    const Drawing d = Outlines({Square(0, 0, 1)});
    const linograph::WriteResult missing = linograph::WriteSvg(d, dir / "no-folder/a.svg");
    EXPECT_EQ(missing.problem.failure, linograph::Failure::WriteFailed);
    EXPECT_EQ(missing.problem.systemError, ENOENT);
    EXPECT_EQ(missing.problem.path, dir / "no-folder/a.svg");
    const linograph::WriteResult full = linograph::WriteSvg(d, "/dev/full");
    EXPECT_EQ(full.problem.failure, linograph::Failure::WriteFailed);
    EXPECT_EQ(full.problem.systemError, ENOSPC);
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(SvgWriterTest, SvgEndingInAnyCase) {
    for (const char *name : {"a.svg", "A.SVG", "x/b.Svg", ".svg"})
        EXPECT_EQ(linograph::OutputFormatForName(name).name, "svg") << name;
    for (const char *name : {"a.dxf", "svg", "a.svgz", "a.svg.dxf", "", "-", "x.svg/b"})
        EXPECT_EQ(linograph::OutputFormatForName(name).name, "dxf") << name;
}

} // namespace

namespace {

// The canvas of a drawing recognised from a picture is the picture's frame,
// not the extent of its ink: an SVG shown at the picture's size lies on the
// picture. An 8 x 6 picture with ink off the edges, read as two colours and
// as grey (one light pixel of border round it, in the plain scale), outlines
// (pixel corners) and midlines (pixel centres), plain and at 254 dpi in
// millimetres (a tenth of a millimetre per pixel).
TEST(SvgWriterTest, ConvertedDrawingsAreFramedByThePicture) {
    constexpr int w = 8, h = 6;
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(w * h), 0);
    for (int y = 2; y < 4; ++y)
        for (int x = 3; x < 6; ++x)
            ink[static_cast<std::size_t>(y * w + x)] = 1;
    struct Case {
        const char *name;
        bool grey, midlines, millimetres;
        Extent4 frame; // expected, in drawing units
    };
    const Case cases[] = {
        {"two colours, outlines", false, false, false, {0, 0, 10, 7.5}},
        {"two colours, midlines", false, true, false, {-0.625, 0.625, 9.375, 8.125}},
        {"grey, outlines", true, false, false, {1, 1, 9, 7}},
        {"grey, midlines", true, true, false, {0.5, 1.5, 8.5, 7.5}},
        {"two colours, outlines in mm", false, false, true, {0, 0, 0.8, 0.6}},
        {"grey, midlines in mm", true, true, true, {0, 0, 0.8, 0.6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        linograph::ConversionOptions o;
        o.midlines = c.midlines;
        if (c.millimetres) {
            o.units = linograph::Unit::Millimetre;
            o.dpi = 254;
        }
        linograph::PictureResult read = c.grey ? linograph::PictureFromInk(w, h, ink.data(), w, o)
                                               : linograph::PictureFromTwoColours(w, h, ink.data(), w, o);
        ASSERT_TRUE(read.ok());
        const linograph::ConversionResult converted = linograph::Convert(read.picture, o);
        ASSERT_TRUE(converted.ok());
        ASSERT_FALSE(converted.drawing.polylines.empty());
        const std::string svg = linograph::SvgText(converted.drawing);
        const std::vector<double> box = Numbers(Attribute(svg, "viewBox"));
        ASSERT_EQ(box.size(), 4u) << svg;
        EXPECT_NEAR(box[0], c.frame.minX, 1e-12);
        EXPECT_NEAR(box[1], -c.frame.maxY, 1e-12);
        EXPECT_NEAR(box[2], c.frame.maxX - c.frame.minX, 1e-12);
        EXPECT_NEAR(box[3], c.frame.maxY - c.frame.minY, 1e-12);
        const std::string unit = c.millimetres ? "mm" : "";
        EXPECT_EQ(Attribute(svg, "width"), (c.millimetres ? "0.8" : "8") + unit);
        EXPECT_EQ(Attribute(svg, "height"), (c.millimetres ? "0.6" : "6") + unit);
    }
}

} // namespace
