// The bulge writer: copies a DXF file, rewriting its polylines from the
// marked records.
#include <gtest/gtest.h>

#include "dxf/BulgeWriter.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "tests/dxf/DxfTestFiles.h"

using namespace dxftest;

namespace {

using Lines = std::vector<std::string>;

// Joins the line lists in the given order, so a file's expected text can be built from named
// pieces such as kHead, Vertex and kSeqend.
Lines Cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A VERTEX entity on layer 0 with its x and y as code/value lines, in the form the writer's own
// files use for each vertex.
Lines Vertex(const std::string& x, const std::string& y) {
    return {"0", "VERTEX", "8", "0", "10", x, "20", y};
}

// The POLYLINE head with 66 = 1, which says that vertices follow; kSeqend closes the entity.
const Lines kHead = {"0", "POLYLINE", "8", "0", "66", "1"};
const Lines kSeqend = {"0", "SEQEND"};

// Writes the store as the program would, reads it back.
struct OwnFile {
    // Members are initialised in declaration order, so dir must stay above in and out, whose paths
    // are built from it.
    ScratchFolder dir;
    std::string in = dir / "in.dxf";
    std::string out = dir / "out.dxf";
    PolygonList polys;

    // Writes the polylines with SaveDxfFile and reads the file back, so polys holds one record per
    // polyline in the same order that savedxf meets them in the file.
    OwnFile(const std::vector<Polyline>& polylines, bool midlines) {
        LineStore store;
        FillStore(store, polylines);
        EXPECT_TRUE(SaveDxfFile(in, store, midlines, 10, 1.0).ok);
        EXPECT_TRUE(LoadDxf(in, polys));
    }
};

// Two open polylines: five collinear points and a two-point segment. The expected lines below show
// y written as 10 - y, so (6, 6) is written as 6, 4.
const std::vector<Polyline> kSquareAndLine = {
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},
    {{5, 5}, {6, 6}},
};

} // namespace

TEST(DxfBulgeWriterTest, WithoutMarksTheCopyIsIdentical) {
    // With no vertex carrying writebulge or delit, both output modes must come back byte for byte;
    // the message names the mode that failed.
    for (bool midlines : {true, false}) {
        OwnFile f(kSquareAndLine, midlines);
        ASSERT_TRUE(savedxf(f.in, f.out, f.polys).ok());
        EXPECT_EQ(ReadFile(f.out), ReadFile(f.in)) << (midlines ? "midlines" : "outlines");
    }
    // A foreign file with other entities, blanks and an LWPOLYLINE.
    ScratchFolder dir;
    // Padded codes, a value with spaces, a 999 comment and an LWPOLYLINE with its own 42 pair:
    // unmarked entities are copied as the text stands, not re-formatted.
    const std::string text = JoinLines({"999", "made elsewhere", "  0", "SECTION", "  2", "ENTITIES",
                                        "  0", "LINE",           " 10", " 1.0 ",   "  0", "LWPOLYLINE",
                                        " 90", "   2",           " 10", "1",       " 20", "2",
                                        " 42", "0.25",           " 10", "3",       " 20", "4",
                                        "  0", "ENDSEC",         "  0", "EOF"});
    WriteFile(dir / "in.dxf", text);
    PolygonList polys;
    ASSERT_TRUE(LoadDxf(dir / "in.dxf", polys));
    ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "out.dxf", polys).ok());
    EXPECT_EQ(ReadFile(dir / "out.dxf"), text);
}

TEST(DxfBulgeWriterTest, MarksDropVerticesAndAddBulges) {
    OwnFile f(kSquareAndLine, true);
    ASSERT_EQ(f.polys.anzpoly, 2);
    ASSERT_EQ(f.polys.polys[0].anzp, 5);
    tpoly& p = f.polys.polys[0];
    p.ps[0].writebulge = true;
    // 0.41421356237309503 is tan(pi / 8), the bulge of a quarter circle. It is written with 15
    // significant digits, and -1.5e-5 shows that small values get an upper-case exponent.
    p.ps[0].bulge = 0.41421356237309503;
    // Dropping vertices 1 and 3 leaves 0, 2 and 4. Each new 42 pair follows the 20 pair of its
    // vertex, and the second polyline is copied unchanged.
    p.ps[1].delit = true;
    p.ps[2].writebulge = true;
    p.ps[2].bulge = -1.5e-5;
    p.ps[3].delit = true;
    ASSERT_TRUE(savedxf(f.in, f.out, f.polys).ok());
    // HeaderLines and TrailerLines surround the entities of the writer's own file.
    const std::string expected = JoinLines(Cat({
        HeaderLines(),
        kHead,
        Vertex("0", "10"),
        {"42", "0.414213562373095"},
        Vertex("2", "10"),
        {"42", "-1.5E-5"},
        Vertex("4", "10"),
        kSeqend,
        kHead,
        Vertex("5", "5"),
        Vertex("6", "4"),
        kSeqend,
        TrailerLines(),
    }));
    EXPECT_EQ(ReadFile(f.out), expected);
}

TEST(DxfBulgeWriterTest, ExistingBulgeIsReplacedOnlyWhenMarked) {
    ScratchFolder dir;
    // The first vertex already has a 42 pair, with a padded code, and a 70 pair after it.
    const Lines entity = {"0",  "POLYLINE", "66",  "1",   "0",  "VERTEX", "10", "1",
                          "20", "1",        " 42", "0.7", "70", "0",      "0",  "VERTEX",
                          "10", "2",        "20",  "2",   "42", "0.3",    "0",  "SEQEND"};
    WriteFile(dir / "in.dxf",
              JoinLines(Cat({{"0", "SECTION", "2", "ENTITIES"}, entity, {"0", "ENDSEC", "0", "EOF"}})));
    PolygonList polys;
    ASSERT_TRUE(LoadDxf(dir / "in.dxf", polys));
    ASSERT_EQ(polys.anzpoly, 1);
    ASSERT_EQ(polys.polys[0].anzp, 2);
    polys.polys[0].ps[0].writebulge = true;
    polys.polys[0].ps[0].bulge = 1;
    ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "out.dxf", polys).ok());
    // The marked vertex loses its old 0.7 pair and gets the new 42 after its remaining pairs,
    // after the 70. The unmarked second vertex keeps its 0.3.
    EXPECT_EQ(ReadFile(dir / "out.dxf"),
              JoinLines(Cat(
                  {{"0", "SECTION", "2", "ENTITIES"},
                   {"0",  "POLYLINE", "66", "1",      "0",  "VERTEX", "10", "1", "20", "1",   "70", "0",
                    "42", "1",        "0",  "VERTEX", "10", "2",      "20", "2", "42", "0.3", "0",  "SEQEND"},
                   {"0", "ENDSEC", "0", "EOF"}})));
}

TEST(DxfBulgeWriterTest, LwPolylineVertexCountFollowsDroppedVertices) {
    ScratchFolder dir;
    // The 90 pair holds the LWPOLYLINE's vertex count, 4 here.
    const Lines head = {"0", "SECTION", "2", "ENTITIES", "0", "LWPOLYLINE", "8", "0", "90", "4", "70", "0"};
    const Lines tail = {"0", "ENDSEC", "0", "EOF"};
    WriteFile(dir / "in.dxf", JoinLines(Cat({head,
                                             {"10", "0", "20", "0", "10", "1", "20", "1", "10", "2", "20",
                                              "0", "10", "3", "20", "3"},
                                             tail})));
    PolygonList polys;
    ASSERT_TRUE(LoadDxf(dir / "in.dxf", polys));
    ASSERT_EQ(polys.anzpoly, 1);
    ASSERT_EQ(polys.polys[0].anzp, 4);
    polys.polys[0].ps[0].writebulge = true;
    polys.polys[0].ps[0].bulge = 0.5;
    polys.polys[0].ps[1].delit = true;
    ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "out.dxf", polys).ok());
    // With vertex (1, 1) dropped, the 90 value becomes 3. The bulge goes right after the 20 of the
    // first vertex, because LWPOLYLINE vertices are only runs of 10/20 pairs.
    EXPECT_EQ(ReadFile(dir / "out.dxf"),
              JoinLines({"0",  "SECTION", "2",  "ENTITIES", "0", "LWPOLYLINE", "8",   "0",  "90", "3",  "70",
                         "0",  "10",      "0",  "20",       "0", "42",         "0.5", "10", "2",  "20", "0",
                         "10", "3",       "20", "3",        "0", "ENDSEC",     "0",   "EOF"}));
}

TEST(DxfBulgeWriterTest, OddNumberOfLinesEndsWithEmptyValueLine) {
    ScratchFolder dir;
    // Seven lines, so the last code 0 has no value line. The copy adds an empty line to keep codes
    // and values paired. With no records, nothing is rewritten.
    WriteFile(dir / "in.dxf", JoinLines({"0", "SECTION", "2", "ENTITIES", "0", "ENDSEC", "0"}));
    PolygonList polys;
    ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "out.dxf", polys).ok());
    EXPECT_EQ(ReadFile(dir / "out.dxf"),
              JoinLines({"0", "SECTION", "2", "ENTITIES", "0", "ENDSEC", "0", ""}));
}

TEST(DxfBulgeWriterTest, LfInputComesOutCrLf) {
    ScratchFolder dir;
    const Lines lines =
        Cat({{"0", "SECTION", "2", "ENTITIES"}, kHead, Vertex("1", "2"), kSeqend, {"0", "ENDSEC"}});
    WriteFile(dir / "in.dxf", JoinLines(lines, "\n"));
    PolygonList polys;
    ASSERT_TRUE(LoadDxf(dir / "in.dxf", polys));
    ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "out.dxf", polys).ok());
    // The output uses CRLF line endings whatever the input used.
    EXPECT_EQ(ReadFile(dir / "out.dxf"), JoinLines(lines, "\r\n"));
}

// The pair that ends the last polyline is written even when it is the last
// pair of the file.
TEST(DxfBulgeWriterTest, PairAfterTheLastPolylineAtTheEndOfTheFileIsKept) {
    ScratchFolder dir;
    // The file ends on 0 EOF straight after SEQEND, with no ENDSEC.
    const Lines lines =
        Cat({{"0", "SECTION", "2", "ENTITIES"}, kHead, Vertex("1", "2"), kSeqend, {"0", "EOF"}});
    WriteFile(dir / "in.dxf", JoinLines(lines));
    PolygonList polys;
    ASSERT_TRUE(LoadDxf(dir / "in.dxf", polys));
    ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "out.dxf", polys).ok());
    EXPECT_EQ(ReadFile(dir / "out.dxf"), JoinLines(lines));
}

// A malformed entity with a vertex after its SEQEND (found by DxfFuzzer; a
// pair with the value SEQEND counts whatever its code): the reader keeps the
// SEQEND and what follows it after all vertices, and the copy writes the
// entity in that order, so the pair that followed the SEQEND now follows the
// vertex. The reader's order is the format's, so this is what a copy gives.
TEST(DxfBulgeWriterTest, VertexAfterSeqendIsCopiedInTheReadersOrder) {
    ScratchFolder dir;
    // An empty code line carries SEQEND, then 10 6 comes before the only VERTEX. The file has no
    // SECTION and no EOF.
    WriteFile(dir / "in.dxf", JoinLines({"2", "ENTITIES", "0", "POLYLINE", "", "SEQEND", "10", "6", "0", "VERTEX"}, "\n"));
    PolygonList polys;
    ASSERT_TRUE(LoadDxf(dir / "in.dxf", polys));
    ASSERT_EQ(polys.anzpoly, 1);
    ASSERT_EQ(polys.polys[0].anzp, 1);
    EXPECT_EQ(polys.polys[0].ps[0].x, 0); // the 10 came before the vertex
    ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "out.dxf", polys).ok());
    EXPECT_EQ(ReadFile(dir / "out.dxf"), JoinLines({"2", "ENTITIES", "0", "POLYLINE", "0", "VERTEX", "", "SEQEND", "10", "6"}));
}

TEST(DxfBulgeWriterTest, MismatchedCounts) {
    OwnFile f(kSquareAndLine, true);
    ASSERT_EQ(f.polys.anzpoly, 2);
    ASSERT_EQ(f.polys.polys[0].anzp, 5);
    ASSERT_EQ(f.polys.polys[1].anzp, 2);
    // Fewer records than entities: the second polyline is copied unchanged.
    PolygonList fewer;
    // Only the first record is given, with its vertex at x 2 marked for deletion. The expected
    // lines lack Vertex("2", "10"), while the second polyline stays as read.
    fewer.polys.push_back(f.polys.polys[0]);
    fewer.polys[0].ps[2].delit = true;
    fewer.anzpoly = 1;
    ASSERT_TRUE(savedxf(f.in, f.out, fewer).ok());
    EXPECT_EQ(ReadFile(f.out), JoinLines(Cat({HeaderLines(), kHead, Vertex("0", "10"), Vertex("1", "10"),
                                              Vertex("3", "10"), Vertex("4", "10"), kSeqend, kHead,
                                              Vertex("5", "5"), Vertex("6", "4"), kSeqend, TrailerLines()})));
    // More records than entities: the extra ones are not written.
    PolygonList more = f.polys;
    // A third record for which the file has no polyline. The output still equals the input,
    // because the other records carry no marks.
    more.polys.push_back(f.polys.polys[0]);
    more.anzpoly = 3;
    ASSERT_TRUE(savedxf(f.in, f.out, more).ok());
    EXPECT_EQ(ReadFile(f.out), ReadFile(f.in));
    // Records beyond anzpoly are not in use.
    PolygonList unused = fewer;
    // The list now holds two records, but anzpoly stays 1 from fewer, so this delit on (5, 5) must
    // be ignored. The search below finds that vertex still written.
    unused.polys.push_back(f.polys.polys[1]);
    unused.polys[1].ps[0].delit = true;
    ASSERT_TRUE(savedxf(f.in, f.out, unused).ok());
    // The searched text relies on the CRLF endings the writer produces.
    EXPECT_NE(ReadFile(f.out).find("10\r\n5\r\n20\r\n5\r\n"), std::string::npos);
}

TEST(DxfBulgeWriterTest, UnreadableInputLeavesTheOutputAlone) {
    ScratchFolder dir;
    PolygonList polys;
    // A missing input fails before the output is opened: error holds ENOENT and nothing is created
    // in the folder.
    SaveDxfResult r = savedxf(dir / "missing.dxf", dir / "out.dxf", polys);
    EXPECT_EQ(r.status, SaveDxfResult::InputUnreadable);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_TRUE(dir.Entries().empty()) << "the output must not be created";
    WriteFile(dir / "out.dxf", "kept");
    // A folder given as the input is also unreadable, and the existing out.dxf keeps its content.
    r = savedxf(dir.path().string(), dir / "out.dxf", polys);
    EXPECT_EQ(r.status, SaveDxfResult::InputUnreadable);
    EXPECT_EQ(ReadFile(dir / "out.dxf"), "kept");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.dxf"});
}

TEST(DxfBulgeWriterTest, FailedOutputLeavesNoFileBehind) {
    OwnFile f(kSquareAndLine, false);
    // Writing into a folder that does not exist fails with ENOENT.
    SaveDxfResult r = savedxf(f.in, f.dir / "missing/out.dxf", f.polys);
    EXPECT_EQ(r.status, SaveDxfResult::OutputFailed);
    EXPECT_EQ(r.error, ENOENT);
    std::filesystem::create_directory(f.dir / "folder.dxf");
    // An output path that is a folder cannot be written. It must stay a folder, and the listing
    // shows that the failed writes left no other file behind.
    r = savedxf(f.in, f.dir / "folder.dxf", f.polys);
    EXPECT_EQ(r.status, SaveDxfResult::OutputFailed);
    EXPECT_TRUE(std::filesystem::is_directory(f.dir / "folder.dxf"));
    EXPECT_EQ(f.dir.Entries(), std::vector<std::string>({"folder.dxf", "in.dxf"}));
}

namespace {

// Marks on every polyline: a bulge on its first vertex, its second left out.
void MarkSome(PolygonList &polys) {
    for (int k = 0; k < polys.anzpoly; ++k) {
        tpoly &p = polys.polys[k];
        if (p.anzp > 0) {
            p.ps[0].writebulge = true;
            // Each polyline gets a different bulge, 0.25 times its position plus one, so records
            // written to the wrong polyline would change the output.
            p.ps[0].bulge = 0.25 * (k + 1);
        }
        // Only polylines with three or more vertices lose their second one, so every polyline
        // keeps at least two.
        if (p.anzp > 2)
            p.ps[1].delit = true;
    }
}

} // namespace

// Polylines read without their lines (for the memory of a large drawing) are
// written from the file's lines again: the same file as with the lines kept,
// for the writer's own files and for the odd ones above.
TEST(DxfBulgeWriterTest, WithoutTheLinesTheSameFileIsWritten) {
    const Lines entities = {"0", "SECTION", "2", "ENTITIES"};
    const Lines end = {"0", "ENDSEC", "0", "EOF"};
    // Each case repeats a file shape from the tests above. "ends inside a vertex" stops on a 10
    // code that has no value line.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"polylines and other entities",
         JoinLines(Cat({entities, kHead, Vertex("0", "10"), Vertex("1", "10"), Vertex("3", "10"), kSeqend,
                        {"0", "LINE", "10", "1", "20", "2"}, kHead, Vertex("5", "5"), Vertex("6", "4"), kSeqend, end}))},
        {"a bulge there already and pairs after the vertex",
         JoinLines(Cat({entities,
                        {"0", "POLYLINE", "66", "1", "0", "VERTEX", "10", "1", "20", "1", " 42", "0.7", "70", "0", "0",
                         "VERTEX", "10", "2", "20", "2", "0", "VERTEX", "10", "4", "20", "2", "0", "SEQEND", "8", "0"},
                        end}))},
        {"lightweight polyline",
         JoinLines(Cat({entities,
                        {"0", "LWPOLYLINE", "8", "0", "90", "4", "70", "1", "10", "0", "20", "0", "10", "1", "20",
                         "1", "10", "2", "20", "0", "10", "3", "20", "3"},
                        end}))},
        {"line feeds only", JoinLines(Cat({entities, kHead, Vertex("1", "2"), Vertex("2", "3"), kSeqend, end}), "\n")},
        {"a vertex after the SEQEND",
         JoinLines({"2", "ENTITIES", "0", "POLYLINE", "", "SEQEND", "10", "6", "0", "VERTEX"}, "\n")},
        {"ends inside a vertex", JoinLines(Cat({entities, kHead, Vertex("1", "2"), {"0", "VERTEX", "10"}}))},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        ScratchFolder dir;
        WriteFile(dir / "in.dxf", text);
        PolygonList kept, lean;
        ASSERT_TRUE(LoadDxf(dir / "in.dxf", kept));
        // The third argument false reads without the lines, and linesKept records which way the
        // list was read.
        ASSERT_TRUE(LoadDxf(dir / "in.dxf", lean, false));
        EXPECT_TRUE(kept.linesKept);
        EXPECT_FALSE(lean.linesKept);
        ASSERT_EQ(lean.anzpoly, kept.anzpoly);
        for (int k = 0; k < kept.anzpoly; ++k) {
            const tpoly &a = kept.polys[k], &b = lean.polys[k];
            ASSERT_EQ(b.anzp, a.anzp);
            EXPECT_EQ(b.isclosed, a.isclosed);
            // The lean records hold no code text for the entity or its vertices, so the writer
            // must take every unchanged pair from the input file.
            EXPECT_TRUE(b.code.empty() && b.code2.empty());
            for (int v = 0; v < a.anzp; ++v) {
                EXPECT_EQ(b.ps[v].x, a.ps[v].x);
                EXPECT_EQ(b.ps[v].y, a.ps[v].y);
                EXPECT_TRUE(b.ps[v].code.empty());
            }
        }
        MarkSome(kept);
        MarkSome(lean);
        ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "kept.dxf", kept).ok());
        ASSERT_TRUE(savedxf(dir / "in.dxf", dir / "lean.dxf", lean).ok());
        // Both lists get the same marks, so the two copies must match byte for byte.
        EXPECT_EQ(ReadFile(dir / "lean.dxf"), ReadFile(dir / "kept.dxf"));
        // Equal files would also result if neither copy wrote its marks. Finding a 42 code line
        // shows that they did.
        EXPECT_NE(ReadFile(dir / "kept.dxf").find("\r\n42\r\n"), std::string::npos) << "the marks were written";
    }
}
