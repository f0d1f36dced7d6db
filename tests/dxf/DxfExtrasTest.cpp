// The DXF writer's extras: real units with the HEADER section, and the closed
// flag; read back by ezdxf, a real DXF reader.
#include <gtest/gtest.h>

#include "dxf/DxfUnits.h"
#include "dxf/DxfWriter.h"
#include "tests/dxf/DxfTestFiles.h"
#include "tests/dxf/EzdxfReport.h"

using namespace dxftest;

namespace {

std::vector<std::string> Vertex(const std::string& x, const std::string& y) {
    return {"0", "VERTEX", "8", "0", "10", x, "20", y};
}

std::string Write(const ScratchFolder& dir, const std::string& name, const std::vector<Polyline>& polylines,
                  bool midlines, int height, double factor, const DxfExtras& extras) {
    LineStore store;
    FillStore(store, polylines);
    const std::string path = dir / name;
    const DxfWriteResult r = SaveDxfFile(path, store, midlines, height, factor, extras);
    EXPECT_TRUE(r.ok) << "errno " << r.error;
    return ReadFile(path);
}

// A square outline (pixel corners) and a midline ring and an open piece.
const std::vector<Polyline> kSquare = {{{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}}};
const std::vector<Polyline> kMidlines = {
    {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}, // a ring
    {{1, 1}, {3, 3}, {1, 1}},                 // there and back: no area, not a ring
    {{0, 0}, {4, 0}},                         // open
};

TEST(DxfExtrasTest, DefaultExtrasWriteTheUsualFile) {
    ScratchFolder dir;
    for (bool midlines : {false, true}) {
        LineStore store;
        FillStore(store, kMidlines);
        ASSERT_TRUE(SaveDxfFile(dir / "plain.dxf", store, midlines, 5, 0.5).ok);
        EXPECT_EQ(Write(dir, "extras.dxf", kMidlines, midlines, 5, 0.5, DxfExtras()), ReadFile(dir / "plain.dxf"));
    }
}

TEST(DxfExtrasTest, UnitsWriteTheHeaderAndMeasureFromTheOriginalPicture) {
    ScratchFolder dir;
    // A 4 x 4 picture with its light border: 6 x 6 pixels; 2 mm per pixel.
    DxfExtras extras;
    extras.insunits = InsUnitsCode(DrawingUnit::Millimetre);
    extras.unitsPerPixelX = 2;
    extras.unitsPerPixelY = 3;
    extras.border = 1;
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "HEADER", "  9", "$INSUNITS", " 70", "4",
                                      "  9", "$MEASUREMENT", " 70", "1", "  0", "ENDSEC"};
    lines.insert(lines.end(), HeaderLines().begin(), HeaderLines().end());
    // Outline vertices on pixel corners: x = (x - 1) * 2, y = (6 - 1 - y) * 3.
    for (const auto& part : std::vector<std::vector<std::string>>{
             {"0", "POLYLINE", "8", "0", "66", "1", "70", "1"}, Vertex("0", "12"), Vertex("4", "12"),
             Vertex("4", "6"), Vertex("0", "6"), {"0", "SEQEND"}, TrailerLines()})
        lines.insert(lines.end(), part.begin(), part.end());
    EXPECT_EQ(Write(dir, "mm.dxf", kSquare, false, 6, 99, extras), JoinLines(lines));

    // Midline vertices on pixel centres; inches: imperial measurement.
    extras.insunits = InsUnitsCode(DrawingUnit::Inch);
    extras.unitsPerPixelX = extras.unitsPerPixelY = 1;
    const std::string text = Write(dir, "in.dxf", {{{1, 1}, {4, 3}}}, true, 6, 99, extras);
    EXPECT_NE(text.find("$INSUNITS\r\n 70\r\n1\r\n  9\r\n$MEASUREMENT\r\n 70\r\n0\r\n"), std::string::npos);
    EXPECT_NE(text.find(JoinLines(Vertex("0.5", "3.5"))), std::string::npos) << text;
    EXPECT_NE(text.find(JoinLines(Vertex("3.5", "1.5"))), std::string::npos) << text;
}

TEST(DxfExtrasTest, EzdxfReadsTheUnitAndTheClosedPolylines) {
    const std::string python = ezdxftest::PythonWithEzdxf();
    if (python.empty()) GTEST_FAIL() << ezdxftest::kNoEzdxf;
    ScratchFolder dir;
    DxfExtras extras;
    extras.closed = true;
    extras.insunits = InsUnitsCode(DrawingUnit::Centimetre);
    extras.unitsPerPixelX = extras.unitsPerPixelY = 0.5;
    Write(dir, "midlines.dxf", kMidlines, true, 5, 1, extras);
    // An outline that is not closed keeps every vertex and gets no flag.
    Write(dir, "outlines.dxf", {kSquare[0], {{0, 0}, {2, 0}, {2, 2}}}, false, 5, 1, extras);

    const auto reports = ezdxftest::ReadWithEzdxf(python, dir / "report.py", {dir / "midlines.dxf", dir / "outlines.dxf"});
    ASSERT_EQ(reports.size(), 2u);
    const auto& m = reports[0];
    EXPECT_EQ(m.errors, 0);
    ASSERT_EQ(m.polylines.size(), 3u);
    EXPECT_TRUE(m.polylines[0].closed);
    EXPECT_EQ(m.polylines[0].vertices.size(), 4u);
    EXPECT_FALSE(m.polylines[1].closed);
    EXPECT_EQ(m.polylines[1].vertices.size(), 3u);
    EXPECT_FALSE(m.polylines[2].closed);
    EXPECT_EQ(m.polylines[2].vertices.size(), 2u);
    // The ring's vertices are the same, less the repeated one: (x + 0.5) * 0.5, (5 - y - 0.5) * 0.5.
    EXPECT_DOUBLE_EQ(m.polylines[0].vertices[0].x, 0.75);
    EXPECT_DOUBLE_EQ(m.polylines[0].vertices[0].y, 1.75);
    EXPECT_DOUBLE_EQ(m.polylines[0].vertices[3].x, 0.75);
    EXPECT_DOUBLE_EQ(m.polylines[0].vertices[3].y, 1.25);
    const auto& o = reports[1];
    ASSERT_EQ(o.polylines.size(), 2u);
    EXPECT_TRUE(o.polylines[0].closed);
    EXPECT_EQ(o.polylines[0].vertices.size(), 4u);
    EXPECT_FALSE(o.polylines[1].closed);
    EXPECT_EQ(o.polylines[1].vertices.size(), 3u);

    const std::string units = ezdxftest::RunCommand(
        python + " -c 'import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); print(d.units, d.header[\"$MEASUREMENT\"])' '" +
        (dir / "midlines.dxf") + "'");
    EXPECT_EQ(units, "5 1\n");
}

} // namespace
