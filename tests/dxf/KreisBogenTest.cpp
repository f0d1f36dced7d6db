// The arc path of the save command from file to file: the program's own DXF
// text read back, arcs marked, copied with bulges.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "dxf/ArcRecognition.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfWriter.h"
#include "tests/dxf/DxfTestFiles.h"

using namespace dxftest;

namespace {

using Lines = std::vector<std::string>;

Lines Vertex(int x, int y) {
    return {"0", "VERTEX", "8", "0", "10", FormatGeneral(x * 0.01), "20", FormatGeneral((1000 - y) * 0.01)};
}

// A quarter circle of radius 100 pixels in midline form, then a polyline of
// three vertices; the picture is 1000 pixels wide, so 100 pixels are 1 unit.
const std::vector<Polyline> kQuarterAndHook = {
    {{600, 500}, {587, 450}, {550, 413}, {500, 400}},
    {{10, 10}, {20, 30}, {30, 10}},
};

Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(KreisBogen, ReplacesTheQuarterByOneBulgedVertex) {
    ScratchFolder dir;
    const std::string from = dir / "thedxfout0.dxf", to = dir / "out.dxf";
    LineStore store;
    FillStore(store, kQuarterAndHook);
    ASSERT_TRUE(SaveDxfFile(from, store, true, 1000, 0.01).ok);
    PolygonList polys;
    ArcFit fit;
    const KreisBogenResult r = KreisBogen(from, to, ArcParameters{0.1, 100, 100}, fit, polys);
    ASSERT_TRUE(r.ok()) << r.status;
    ASSERT_EQ(polys.anzpoly, 2);
    const double bulge = polys.polys[0].ps[0].bulge;
    // Counter-clockwise in drawing units (y upward): positive, near tan(pi / 8).
    EXPECT_NEAR(bulge, std::tan(std::numbers::pi / 8), 0.01);
    const Lines head = {"0", "POLYLINE", "8", "0", "66", "1"};
    const Lines expected = Concat({HeaderLines(), head, Vertex(600, 500), {"42", FormatGeneral(bulge)},
                                   Vertex(500, 400), {"0", "SEQEND"}, head, Vertex(10, 10), Vertex(20, 30),
                                   Vertex(30, 10), {"0", "SEQEND"}, TrailerLines()});
    EXPECT_EQ(ReadFile(to), JoinLines(expected));
}

TEST(KreisBogen, FailuresWriteNothing) {
    ScratchFolder dir;
    const std::string empty = dir / "empty.dxf", to = dir / "out.dxf";
    LineStore store;
    ASSERT_TRUE(SaveDxfFile(empty, store, true, 1000, 0.01).ok);
    PolygonList polys;
    ArcFit fit;
    EXPECT_EQ(KreisBogen(empty, to, {}, fit, polys).status, KreisBogenResult::NoPolylines);
    EXPECT_FALSE(std::filesystem::exists(to));

    // An unreadable input leaves the polylines of the earlier reading unmarked.
    FillStore(store, kQuarterAndHook);
    const std::string good = dir / "good.dxf";
    ASSERT_TRUE(SaveDxfFile(good, store, true, 1000, 0.01).ok);
    ASSERT_TRUE(KreisBogen(good, dir / "first.dxf", {0, 100, 100}, fit, polys).ok());
    const KreisBogenResult missing = KreisBogen(dir / "missing.dxf", to, {}, fit, polys);
    EXPECT_EQ(missing.status, KreisBogenResult::InputUnreadable);
    EXPECT_NE(missing.error, 0);
    EXPECT_EQ(polys.anzpoly, 2);
    EXPECT_FALSE(polys.polys[0].ps[0].writebulge);
    EXPECT_FALSE(std::filesystem::exists(to));

    const KreisBogenResult unwritable = KreisBogen(good, dir / "no/such/folder/out.dxf", {}, fit, polys);
    EXPECT_EQ(unwritable.status, KreisBogenResult::OutputFailed);
    EXPECT_NE(unwritable.error, 0);
}
