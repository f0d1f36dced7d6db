// A real DXF reader opens what we write: ezdxf (Debian python3-ezdxf) reads
// and audits the files of the writer in both modes, the whole conversion of
// the sample drawing, and the output of the bulge writer.
#include <gtest/gtest.h>

#include "dxf/BulgeWriter.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "tests/dxf/DxfTestFiles.h"
#include "tests/dxf/EzdxfReport.h"
#include "tests/dxf/SampleConversion.h"

using namespace dxftest;
using ezdxftest::PythonWithEzdxf;

namespace {

// Each test here gets its own scratch folder and the command of a Python interpreter that has
// ezdxf. The ASSERT in SetUp is a fatal failure there, so gtest does not run the test body when no
// such interpreter is found: the test fails rather than being skipped.
class DxfEzdxfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        python_ = PythonWithEzdxf();
        ASSERT_FALSE(python_.empty()) << ezdxftest::kNoEzdxf;
    }
    std::string python_;
    ScratchFolder dir_;
};

// The test drawing has three polylines. The first is a closed square whose last point repeats its
// first. The second is an open path of three points, and the third is a two-point segment.
const std::vector<Polyline> kDrawing = {
    {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
    {{2, 3}, {4, 5}, {7, 5}},
    {{1, 1}, {2, 1}},
};

} // namespace

TEST_F(DxfEzdxfTest, ReadsTheWriterOutputInBothModes) {
    LineStore store;
    FillStore(store, kDrawing);
    const double factor = DxfOutputFactor(false, 0, 100, 40); // 0.25 per pixel
    // Both modes write the same store to the same path; each pass overwrites the previous file
    // before ezdxf reads it.
    for (bool midlines : {true, false}) {
        const std::string path = dir_ / "w.dxf";
        ASSERT_TRUE(SaveDxfFile(path, store, midlines, 10, factor).ok);
        const ezdxftest::Report r = ezdxftest::ReadWithEzdxf(python_, dir_ / "check.py", path);
        EXPECT_EQ(r.errors, 0);
        ASSERT_EQ(r.polylines.size(), kDrawing.size());
        for (std::size_t i = 0; i < kDrawing.size(); ++i) {
            const ezdxftest::Polyline &p = r.polylines[i];
            // In outline mode every polyline is flagged closed and loses its last vertex, the open
            // ones included. The segment {1,1},{2,1} therefore arrives as a single vertex at
            // (0.25, 2.25).
            EXPECT_EQ(p.closed, !midlines);
            ASSERT_EQ(p.vertices.size(), kDrawing[i].size() - (midlines ? 0 : 1));
            for (std::size_t k = 0; k < p.vertices.size(); ++k) {
                EXPECT_DOUBLE_EQ(p.vertices[k].x, kDrawing[i][k].first * 0.25);
                // Pixel y grows downward and DXF y grows upward, so y is taken from the height of
                // 10. For example, pixel (2,3) becomes (0.5, 1.75).
                EXPECT_DOUBLE_EQ(p.vertices[k].y, (10 - kDrawing[i][k].second) * 0.25);
                // The writer itself only writes straight segments, so every bulge must read back
                // as zero.
                EXPECT_EQ(p.vertices[k].bulge, 0.0);
            }
        }
    }
}

// The real output: every polyline of the recognised store arrives, closed in
// outline mode, with its vertices (less the repeated last one of an outline)
// at the store's pixel positions scaled by the factor, y turned upward.
TEST_F(DxfEzdxfTest, ReadsTheConversionOfTheSampleDrawingInBothModes) {
    for (bool midlines : {false, true}) {
        SCOPED_TRACE(midlines ? "midline" : "outline");
        const std::string path = dir_ / "drawing.dxf";
        SampleConversion c;
        ConvertSample("drawing.png", midlines, path, c);
        // ConvertSample's ASSERTs only return from the helper itself, so a fatal failure inside it
        // has to end the test here.
        if (HasFatalFailure()) return;
        const ezdxftest::Report r = ezdxftest::ReadWithEzdxf(python_, dir_ / "check.py", path);
        EXPECT_EQ(r.errors, 0);
        ASSERT_EQ(r.polylines.size(), c.store.plines.count);
        // This guards against a conversion that silently produced almost nothing, which would make
        // the per-polyline checks trivially pass.
        ASSERT_GT(r.polylines.size(), 100u);
        for (std::size_t i = 0; i < r.polylines.size(); ++i) {
            const ezdxftest::Polyline& p = r.polylines[i];
            const VertexArray& store = *c.store.plines.at(static_cast<std::uint32_t>(i)).vertices;
            EXPECT_EQ(p.closed, !midlines) << "polyline " << i;
            ASSERT_EQ(p.vertices.size(), store.count - (midlines ? 0 : 1)) << "polyline " << i;
            // Only the first, middle and last vertex of each polyline are compared, which keeps
            // the hundreds of polylines cheap. For a one-vertex polyline all three indices are 0.
            for (std::size_t k : {std::size_t{0}, p.vertices.size() / 2, p.vertices.size() - 1}) {
                const TPixVertex& v = store.at(static_cast<std::uint32_t>(k));
                // The 1e-12 tolerance allows for the 15 significant digits the text keeps.
                EXPECT_NEAR(p.vertices[k].x, v.x * c.factor, 1e-12) << "polyline " << i << " vertex " << k;
                EXPECT_NEAR(p.vertices[k].y, (c.height - v.y) * c.factor, 1e-12) << "polyline " << i << " vertex " << k;
            }
        }
    }
}

// The plain writer's outline file is read back with LoadDxf, its vertices are marked, and savedxf
// copies `in` to `out` applying the marks. ezdxf must then see the bulges and the deletion.
TEST_F(DxfEzdxfTest, ReadsBulgesOfTheBulgeWriter) {
    LineStore store;
    FillStore(store, kDrawing);
    const std::string in = dir_ / "in.dxf", out = dir_ / "out.dxf";
    ASSERT_TRUE(SaveDxfFile(in, store, false, 10, 1.0).ok);
    PolygonList polys;
    ASSERT_TRUE(LoadDxf(in, polys));
    ASSERT_EQ(polys.anzpoly, 3);
    // The square keeps 4 vertices because outline mode dropped the repeated fifth.
    ASSERT_EQ(polys.polys[0].anzp, 4);
    polys.polys[0].ps[0].writebulge = true;
    polys.polys[0].ps[0].bulge = 0.41421356237309503;
    // Deleting vertex 1 removes pixel (10,0), written as (10,10). With factor 1 and height 10 the
    // output's vertex 1 is then the old vertex 2, at (10,0), with no bulge.
    polys.polys[0].ps[1].delit = true;
    polys.polys[1].ps[1].writebulge = true;
    // The magnitude is below 1e-4, so it goes out in exponent form as "-1.5E-5". ezdxf reads that
    // back exactly.
    polys.polys[1].ps[1].bulge = -1.5e-5;
    ASSERT_TRUE(savedxf(in, out, polys).ok());
    const ezdxftest::Report r = ezdxftest::ReadWithEzdxf(python_, dir_ / "check.py", out);
    EXPECT_EQ(r.errors, 0);
    ASSERT_EQ(r.polylines.size(), 3u);
    ASSERT_EQ(r.polylines[0].vertices.size(), 3u);
    EXPECT_NEAR(r.polylines[0].vertices[0].bulge, 0.414213562373095, 1e-15);
    EXPECT_EQ(r.polylines[0].vertices[1].x, 10.0);
    EXPECT_EQ(r.polylines[0].vertices[1].y, 0.0);
    EXPECT_EQ(r.polylines[0].vertices[1].bulge, 0.0);
    ASSERT_EQ(r.polylines[1].vertices.size(), 2u);
    EXPECT_EQ(r.polylines[1].vertices[1].bulge, -1.5e-5);
    // The segment lost its repeated last point in outline mode, leaving one vertex.
    EXPECT_EQ(r.polylines[2].vertices.size(), 1u);
}
