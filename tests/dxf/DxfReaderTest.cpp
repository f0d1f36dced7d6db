// The DXF polyline reader.
#include <gtest/gtest.h>

#include <clocale>

#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "tests/dxf/DxfTestFiles.h"

using namespace dxftest;

namespace {

using Lines = std::vector<std::string>;

// Joins the lines with the given ending and parses them. It also checks that anzpoly always equals
// the number of stored polygons.
PolygonList Parse(const Lines& lines, const std::string& ending = "\r\n") {
    PolygonList out;
    ParseDxfPolylines(JoinLines(lines, ending), out);
    EXPECT_EQ(out.anzpoly, static_cast<std::int32_t>(out.polys.size()));
    return out;
}

Lines Cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Lines kEntities = {"0", "SECTION", "2", "ENTITIES"};
const Lines kEnd = {"0", "ENDSEC", "0", "EOF"};

// Builds a POLYLINE with its own pairs right after the head, each vertex on layer 0, and SEQEND.
// It adds no group 70 unless `own` supplies one.
Lines PolylineEntity(const Lines& own, const std::vector<std::pair<std::string, std::string>>& vertices) {
    Lines l = {"0", "POLYLINE"};
    l.insert(l.end(), own.begin(), own.end());
    for (const auto& [x, y] : vertices) {
        const Lines v = {"0", "VERTEX", "8", "0", "10", x, "20", y};
        l.insert(l.end(), v.begin(), v.end());
    }
    l.insert(l.end(), {"0", "SEQEND"});
    return l;
}

} // namespace

// The first polyline is a triangle path whose last point repeats its first; the second is an open
// segment.
TEST(DxfReaderTest, OwnFileKeepsEveryLineOfEachPolyline) {
    ScratchFolder dir;
    LineStore store;
    FillStore(store, {{{0, 0}, {4, 0}, {4, 2}, {0, 0}}, {{1, 1}, {2, 1}}});
    for (bool midlines : {true, false}) {
        ASSERT_TRUE(SaveDxfFile(dir / "a.dxf", store, midlines, 2, 0.5).ok);
        PolygonList polys;
        ASSERT_TRUE(LoadDxf(dir / "a.dxf", polys));
        ASSERT_EQ(polys.anzpoly, 2);
        const tpoly& p = polys.polys[0];
        // Only outline mode adds the 70/1 closed flag.
        EXPECT_EQ(p.code, midlines ? Lines({"0", "POLYLINE", "8", "0", "66", "1"})
                                   : Lines({"0", "POLYLINE", "8", "0", "66", "1", "70", "1"}));
        EXPECT_EQ(p.code2, Lines({"0", "SEQEND"}));
        EXPECT_EQ(p.isclosed, !midlines);
        // Outline mode drops the repeated last vertex, so 4 becomes 3.
        ASSERT_EQ(p.anzp, midlines ? 4 : 3);
        // Pixel (4,0) with factor 0.5 and height 2 gives x = 4*0.5 = 2 and y = (2-0)*0.5 = 1.
        EXPECT_EQ(p.ps[1].code, Lines({"0", "VERTEX", "8", "0", "10", "2", "20", "1"}));
        EXPECT_EQ(p.ps[1].x, 2.0);
        EXPECT_EQ(p.ps[1].y, 1.0);
        EXPECT_EQ(p.ps[1].z, 0.0);
        // nr of -1 and delpoly false are the defaults of a freshly read polygon.
        EXPECT_EQ(p.nr, -1);
        EXPECT_FALSE(p.delpoly);
        // The entry point is the first vertex, pixel (0,0), which becomes (0, 1).
        EXPECT_EQ(p.reinx, 0.0);
        EXPECT_EQ(p.reiny, 1.0);
        // Closed: the exit is the entry; open: the last vertex (here the same point).
        EXPECT_EQ(p.rausx, 0.0);
        EXPECT_EQ(p.rausy, 1.0);
        const tpoly& q = polys.polys[1];
        // The segment starts at pixel (1,1), which becomes (0.5, 0.5). Its exit is its end (1.0)
        // when open and its entry (0.5) when closed.
        EXPECT_EQ(q.reinx, 0.5);
        EXPECT_EQ(q.reiny, 0.5);
        EXPECT_EQ(q.rausx, midlines ? 1.0 : 0.5);
    }
}

// Round trip: the coordinates read back are the written pixel coordinates
// scaled, within the 15 digits of the text.
TEST(DxfReaderTest, RoundTripThroughTheWriter) {
    ScratchFolder dir;
    LineStore store;
    std::vector<Polyline> polylines;
    for (int i = 0; i < 50; ++i) {
        Polyline p;
        // Polyline i gets i%7+2 points, so 2 to 8, with coordinates kept inside 997 by 701 by the
        // modulos.
        for (int k = 0; k <= i % 7 + 1; ++k) p.push_back({(i * 37 + k * 11) % 997, (i * 53 + k * 29) % 701});
        polylines.push_back(p);
    }
    FillStore(store, polylines);
    const int height = 701;
    const double factor = DxfOutputFactor(true, 0.0254 * 3, 135, 997);
    for (bool midlines : {true, false}) {
        ASSERT_TRUE(SaveDxfFile(dir / "r.dxf", store, midlines, height, factor).ok);
        PolygonList polys;
        ASSERT_TRUE(LoadDxf(dir / "r.dxf", polys));
        ASSERT_EQ(polys.anzpoly, 50);
        for (int i = 0; i < 50; ++i) {
            const Polyline& want = polylines[i];
            const tpoly& got = polys.polys[i];
            // Outline mode drops the last vertex of every polyline, even these that are not rings.
            ASSERT_EQ(got.anzp, static_cast<int>(want.size()) - (midlines ? 0 : 1)) << i;
            EXPECT_EQ(got.isclosed, !midlines);
            for (int k = 0; k < got.anzp; ++k) {
                EXPECT_NEAR(got.ps[k].x, want[k].first * factor, 1e-12) << i << "/" << k;
                EXPECT_NEAR(got.ps[k].y, (height - want[k].second) * factor, 1e-12) << i << "/" << k;
            }
        }
    }
}

// Blanks around group codes and values must not stop the codes being recognised.
TEST(DxfReaderTest, GroupCodesWithBlanksAreRecognised) {
    const PolygonList polys = Parse(Cat({
        {" 0", "SECTION", "  2", "ENTITIES "},
        {"  0", " POLYLINE", " 70", "     1", "  0", "VERTEX", " 10", "  1.5", " 20", "2.5 ", "  0",
         "SEQEND"},
        {"  0", "ENDSEC", "  0", "EOF"},
    }));
    ASSERT_EQ(polys.anzpoly, 1);
    const tpoly& p = polys.polys[0];
    EXPECT_TRUE(p.isclosed);
    ASSERT_EQ(p.anzp, 1);
    EXPECT_EQ(p.ps[0].x, 1.5);
    EXPECT_EQ(p.ps[0].y, 2.5);
    // Stored as read, blanks and all.
    EXPECT_EQ(p.code, Lines({"  0", " POLYLINE", " 70", "     1"}));
    EXPECT_EQ(p.ps[0].code, Lines({"  0", "VERTEX", " 10", "  1.5", " 20", "2.5 "}));
    EXPECT_EQ(p.code2, Lines({"  0", "SEQEND"}));
}

// Only bit 0 of group 70 counts. 129 and -1 are odd, so closed. "x" and "1.0" are not integers, so
// the polyline stays open.
TEST(DxfReaderTest, Group70BitZeroDecidesClosed) {
    const struct {
        const char* value;
        bool closed;
    } cases[] = {{"0", false},  {"1", true},  {"2", false}, {"3", true},   {"8", false},
                 {"129", true}, {"-1", true}, {"x", false}, {"1.0", false}};
    for (const auto& c : cases) {
        const PolygonList polys =
            Parse(Cat({kEntities, PolylineEntity({"70", c.value}, {{"1", "2"}, {"3", "4"}}), kEnd}));
        ASSERT_EQ(polys.anzpoly, 1);
        EXPECT_EQ(polys.polys[0].isclosed, c.closed) << c.value;
        // A closed polyline exits at its entry x of 1; an open one exits at its last vertex x of
        // 3.
        EXPECT_EQ(polys.polys[0].rausx, c.closed ? 1.0 : 3.0) << c.value;
    }
    // The last group 70 of the entity wins, one in a vertex included.
    const PolygonList polys =
        Parse(Cat({kEntities,
                   {"0", "POLYLINE", "70", "1", "0", "VERTEX", "10", "1", "70", "32", "0", "SEQEND"},
                   kEnd}));
    ASSERT_EQ(polys.anzpoly, 1);
    ASSERT_EQ(polys.polys[0].anzp, 1);
    // 32 is even, so the vertex's group 70 reopens the polyline, and the pair stays in that
    // vertex's code.
    EXPECT_FALSE(polys.polys[0].isclosed);
    EXPECT_EQ(polys.polys[0].ps[0].code, Lines({"0", "VERTEX", "10", "1", "70", "32"}));
}

// In an LWPOLYLINE each group 10 or 11 starts a vertex, and the following pairs belong to it.
// Group 31 is read as z and group 42 is kept only as text. The LINE ends the polyline and is not
// read, and with no SEQEND code2 stays empty.
TEST(DxfReaderTest, LwPolylineOfThreePoints) {
    const PolygonList polys = Parse(Cat({
        kEntities,
        {"0", "LWPOLYLINE", "8", "0", "90", "3", "70", "1"},
        {"10", "1", "20", "2", "10", "3.5", "20", "4", "42", "0.5", "11", "5", "21", "6", "31", "7"},
        {"0", "LINE", "10", "9", "20", "9"},
        kEnd,
    }));
    ASSERT_EQ(polys.anzpoly, 1);
    const tpoly& p = polys.polys[0];
    EXPECT_FALSE(p.isclosed) << "an LWPOLYLINE's group 70 is kept but not read";
    EXPECT_EQ(p.code, Lines({"0", "LWPOLYLINE", "8", "0", "90", "3", "70", "1"}));
    EXPECT_TRUE(p.code2.empty());
    ASSERT_EQ(p.anzp, 3);
    EXPECT_EQ(p.ps[0].code, Lines({"10", "1", "20", "2"}));
    EXPECT_EQ(p.ps[1].code, Lines({"10", "3.5", "20", "4", "42", "0.5"}));
    EXPECT_EQ(p.ps[2].code, Lines({"11", "5", "21", "6", "31", "7"}));
    EXPECT_EQ(p.ps[1].x, 3.5);
    EXPECT_EQ(p.ps[1].bulge, 0.0) << "a bulge read is not a mark";
    EXPECT_EQ(p.ps[2].z, 7.0);
    // The exit is the last vertex, the one begun by group 11.
    EXPECT_EQ(p.rausx, 5.0);
    EXPECT_EQ(p.rausz, 7.0);
}

// Pairs before the first vertex join the polyline's own code. An unparsable x creates no vertex,
// so its following y has no vertex either.
TEST(DxfReaderTest, LwPolylineUnparsableAndEarlyPairs) {
    const PolygonList polys = Parse(Cat({
        kEntities,
        {"0", "LWPOLYLINE", "20", "8", "30", "9"},       // no vertex yet: kept among the polyline's pairs
        {"10", "abc", "20", "1"},                        // x does not parse: no vertex, pair dropped
        {"10", "1", "20", "1,5", "20", "2", "30", "zz"}, // y "1,5" dropped, then y 2; z dropped
        kEnd,
    }));
    ASSERT_EQ(polys.anzpoly, 1);
    const tpoly& p = polys.polys[0];
    // The 20 after the unparsable 10 has no vertex either.
    EXPECT_EQ(p.code, Lines({"0", "LWPOLYLINE", "20", "8", "30", "9", "20", "1"}));
    ASSERT_EQ(p.anzp, 1);
    EXPECT_EQ(p.ps[0].code, Lines({"10", "1", "20", "2"}));
    EXPECT_EQ(p.ps[0].y, 2.0);
    EXPECT_EQ(p.ps[0].z, 0.0);
}

// POLYLINE vertices behave differently: an unparsable number leaves that coordinate at 0 but still
// makes the vertex, and the raw text is kept. "3e" fails while "+4E1" reads as 40.
TEST(DxfReaderTest, UnparsableVertexNumbersLeaveTheCoordinate) {
    const PolygonList polys =
        Parse(Cat({kEntities, PolylineEntity({}, {{"1,5", "2.5"}, {"", "x"}, {"3e", "+4E1"}}), kEnd}));
    ASSERT_EQ(polys.polys[0].anzp, 3);
    const auto& ps = polys.polys[0].ps;
    EXPECT_EQ(ps[0].x, 0.0);
    EXPECT_EQ(ps[0].y, 2.5);
    EXPECT_EQ(ps[1].x, 0.0);
    EXPECT_EQ(ps[1].y, 0.0);
    EXPECT_EQ(ps[2].x, 0.0);
    EXPECT_EQ(ps[2].y, 40.0);
    EXPECT_EQ(ps[0].code[5], "1,5");
}

// Polylines in BLOCKS or OBJECTS, the LWPOLYLINE included, are ignored; only the one in ENTITIES
// counts.
TEST(DxfReaderTest, OnlyTheEntitiesSectionIsRead) {
    const PolygonList polys = Parse(Cat({
        {"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "2", "B"},
        PolylineEntity({}, {{"9", "9"}}),
        {"0", "ENDBLK", "0", "ENDSEC"},
        kEntities,
        PolylineEntity({}, {{"1", "1"}}),
        {"0", "ENDSEC", "0", "SECTION", "2", "OBJECTS"},
        PolylineEntity({}, {{"7", "7"}}),
        {"0", "LWPOLYLINE", "10", "8", "20", "8"},
        kEnd,
    }));
    ASSERT_EQ(polys.anzpoly, 1);
    ASSERT_EQ(polys.polys[0].anzp, 1);
    EXPECT_EQ(polys.polys[0].ps[0].x, 1.0);
}

// Pairs after SEQEND up to the next entity belong to code2. The LINE ends the first polyline. The
// second has no vertices, so its entry stays 0.
TEST(DxfReaderTest, PairsAroundSeqendAndOtherEntities) {
    const PolygonList polys = Parse(Cat({
        kEntities,
        {"0", "POLYLINE", "8", "L", "0", "VERTEX", "10", "1", "0", "SEQEND", "8", "L", "5", "AB"},
        {"0", "LINE", "10", "0", "20", "0"},
        {"0", "POLYLINE", "0", "SEQEND"},
        kEnd,
    }));
    ASSERT_EQ(polys.anzpoly, 2);
    EXPECT_EQ(polys.polys[0].code2, Lines({"0", "SEQEND", "8", "L", "5", "AB"}));
    EXPECT_EQ(polys.polys[1].anzp, 0);
    EXPECT_EQ(polys.polys[1].code, Lines({"0", "POLYLINE"}));
    EXPECT_EQ(polys.polys[1].reinx, 0.0);
}

// Running out of text inside an entity still keeps the entity. The LWPOLYLINE case counts two
// vertices because its final 10 6 starts the second.
TEST(DxfReaderTest, FileEndingInsideAnEntityEndsIt) {
    const struct {
        const char* name;
        Lines lines;
        int vertices;
    } cases[] = {
        {"inside a vertex", Cat({kEntities, {"0", "POLYLINE", "0", "VERTEX", "10", "4", "20"}}), 1},
        {"right after the head", Cat({kEntities, {"0", "POLYLINE"}}), 0},
        {"inside an LWPOLYLINE", Cat({kEntities, {"0", "LWPOLYLINE", "10", "4", "20", "5", "10", "6"}}), 2},
    };
    for (const auto& c : cases) {
        const PolygonList polys = Parse(c.lines);
        ASSERT_EQ(polys.anzpoly, 1) << c.name;
        EXPECT_EQ(polys.polys[0].anzp, c.vertices) << c.name;
    }
    // The lone last line is a code with an empty value.
    const PolygonList polys = Parse(Cat({kEntities, {"0", "POLYLINE", "0", "VERTEX", "10", "4", "20"}}));
    ASSERT_EQ(polys.anzpoly, 1);
    ASSERT_EQ(polys.polys[0].anzp, 1);
    EXPECT_EQ(polys.polys[0].ps[0].code, Lines({"0", "VERTEX", "10", "4", "20", ""}));
    EXPECT_EQ(polys.polys[0].ps[0].x, 4.0);
}

// The pair that ends one entity is looked at even when it is the last pair of
// the file, as the bulge writer does, so that both see the same polylines.
TEST(DxfReaderTest, EntityPairAtTheVeryEndStartsAPolyline) {
    // A bare entity head as the last pair still opens a polyline, with no vertices.
    const PolygonList polys = Parse(Cat({kEntities, PolylineEntity({}, {{"1", "1"}}), {"0", "LWPOLYLINE"}}));
    ASSERT_EQ(polys.anzpoly, 2);
    EXPECT_EQ(polys.polys[1].code, Lines({"0", "LWPOLYLINE"}));
    EXPECT_EQ(polys.polys[1].anzp, 0);
}

TEST(DxfReaderTest, LineEndings) {
    const Lines lines = Cat({kEntities, PolylineEntity({"8", " A "}, {{"1.25", "2"}, {"3", "4"}}), kEnd});
    const PolygonList crlf = Parse(lines, "\r\n");
    ASSERT_EQ(crlf.anzpoly, 1);
    ASSERT_EQ(crlf.polys[0].anzp, 2);
    // LF only, CRLF without an ending on the last line, and a mixed ending must all give the same
    // pairs as plain CRLF.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"LF only", JoinLines(lines, "\n")},
             {"no ending on the last line",
              JoinLines(lines, "\r\n").substr(0, JoinLines(lines, "\r\n").size() - 2)},
             {"mixed", JoinLines(lines, "\n") + "\r\n"}}) {
        PolygonList polys;
        ParseDxfPolylines(text, polys);
        ASSERT_EQ(polys.anzpoly, 1) << name;
        EXPECT_EQ(polys.polys[0].code, crlf.polys[0].code) << name;
        ASSERT_EQ(polys.polys[0].anzp, 2) << name;
        EXPECT_EQ(polys.polys[0].ps[0].code, crlf.polys[0].ps[0].code) << name;
        EXPECT_EQ(polys.polys[0].ps[0].x, 1.25) << name;
    }
    // Values keep their inner blanks, as " A " shows; only the line ending is removed.
    EXPECT_EQ(crlf.polys[0].code, Lines({"0", "POLYLINE", "8", " A "}));
}

// Lines split at LF, and only the one CR right before an LF goes. A trailing CR without an LF
// stays. A final line ending adds no empty line, and empty text gives no lines.
TEST(DxfReaderTest, SplitLinesTable) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(SplitDxfLines(""), V{});
    EXPECT_EQ(SplitDxfLines("a"), V{"a"});
    EXPECT_EQ(SplitDxfLines("a\r\n"), V{"a"});
    EXPECT_EQ(SplitDxfLines("a\n\nb"), V({"a", "", "b"}));
    EXPECT_EQ(SplitDxfLines("a\r\r\nb\r"), V({"a\r", "b\r"})) << "only the CR of the line ending goes";
    EXPECT_EQ(SplitDxfLines("\r\n\r\n"), V({"", ""}));
}

// A file that cannot be opened, a folder included, returns false and leaves the list as it was.
TEST(DxfReaderTest, UnopenableFileLeavesTheListAlone) {
    ScratchFolder dir;
    PolygonList polys;
    polys.polys.resize(2);
    polys.anzpoly = 2;
    polys.polys[1].anzp = 5;
    EXPECT_FALSE(LoadDxf(dir / "missing.dxf", polys));
    EXPECT_FALSE(LoadDxf(dir.path().string(), polys)) << "a folder is not a file";
    EXPECT_EQ(polys.anzpoly, 2);
    EXPECT_EQ(polys.polys.size(), 2u);
    EXPECT_EQ(polys.polys[1].anzp, 5);
    // An empty file reads as no polyline and replaces the list.
    WriteFile(dir / "empty.dxf", "");
    // An empty file opens fine and replaces the list with no polygons.
    EXPECT_TRUE(LoadDxf(dir / "empty.dxf", polys));
    EXPECT_EQ(polys.anzpoly, 0);
    EXPECT_TRUE(polys.polys.empty());
}

// Under a comma locale the reader must still take a point as the decimal separator. "12,5" fails
// and leaves x at 0.
TEST(DxfReaderTest, NumbersReadWithPointUnderCommaLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (locale-gen de_DE.UTF-8)";
    const PolygonList polys =
        Parse(Cat({kEntities, PolylineEntity({}, {{"12.5", "-0.125"}, {"12,5", "1E-5"}}), kEnd}));
    // The locale is restored before any ASSERT can end the test early.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(polys.anzpoly, 1);
    ASSERT_EQ(polys.polys[0].anzp, 2);
    EXPECT_EQ(polys.polys[0].ps[0].x, 12.5);
    EXPECT_EQ(polys.polys[0].ps[0].y, -0.125);
    EXPECT_EQ(polys.polys[0].ps[1].x, 0.0);
    EXPECT_EQ(polys.polys[0].ps[1].y, 1e-5);
}
