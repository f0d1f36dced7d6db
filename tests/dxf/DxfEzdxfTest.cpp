// A real DXF reader opens what we write: ezdxf (Debian python3-ezdxf) reads
// and audits the files of the writer in both modes, the whole conversion of
// the sample drawing, and the output of the bulge writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "dxf/BulgeWriter.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "tests/dxf/DxfTestFiles.h"
#include "tests/dxf/SampleConversion.h"

using namespace dxftest;

namespace {

// Prints "errors <n>", "polylines <n>", then per polyline "P <closed> <vertices>"
// and per vertex "V <x> <y> <bulge>".
const char* kScript = R"PY(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print("errors", len(auditor.errors))
for e in auditor.errors:
    print("#", e.message, file=sys.stderr)
polys = doc.modelspace().query("POLYLINE")
print("polylines", len(polys))
for p in polys:
    vs = list(p.vertices)
    print("P", int(p.is_closed), len(vs))
    for v in vs:
        print("V", repr(v.dxf.location.x), repr(v.dxf.location.y), repr(v.dxf.bulge))
)PY";

std::string Run(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The interpreter that has ezdxf: Debian's, which the package installs into,
// or whichever python3 comes first on the PATH.
std::string PythonWithEzdxf() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (Run(std::string(python) + " -c 'import ezdxf; print(1)' 2>/dev/null") == "1\n") return python;
    }
    return {};
}

struct EzdxfVertex {
    double x, y, bulge;
};
struct EzdxfPolyline {
    bool closed;
    std::vector<EzdxfVertex> vertices;
};
struct EzdxfReport {
    int errors = -1;
    std::vector<EzdxfPolyline> polylines;
};

EzdxfReport ReadWithEzdxf(const std::string& python, const ScratchFolder& dir, const std::string& file) {
    WriteFile(dir / "check.py", kScript);
    std::istringstream in(Run(python + " " + (dir / "check.py") + " " + file));
    EzdxfReport report;
    std::string word;
    std::size_t count = 0;
    in >> word >> report.errors;
    EXPECT_EQ(word, "errors");
    in >> word >> count;
    EXPECT_EQ(word, "polylines");
    for (std::size_t i = 0; i < count && in; ++i) {
        EzdxfPolyline p;
        int closed = 0;
        std::size_t n = 0;
        in >> word >> closed >> n;
        p.closed = closed != 0;
        for (std::size_t k = 0; k < n && in; ++k) {
            EzdxfVertex v{};
            in >> word >> v.x >> v.y >> v.bulge;
            p.vertices.push_back(v);
        }
        report.polylines.push_back(p);
    }
    return report;
}

class DxfEzdxfTest : public ::testing::Test {
protected:
    void SetUp() override {
        python_ = PythonWithEzdxf();
        ASSERT_FALSE(python_.empty())
            << "ezdxf is not importable by /usr/bin/python3 or python3: install the "
               "Debian package python3-ezdxf (scripts/setup does)";
    }
    std::string python_;
    ScratchFolder dir_;
};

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
    for (bool midlines : {true, false}) {
        const std::string path = dir_ / "w.dxf";
        ASSERT_TRUE(SaveDxfFile(path, store, midlines, 10, factor).ok);
        const EzdxfReport r = ReadWithEzdxf(python_, dir_, path);
        EXPECT_EQ(r.errors, 0);
        ASSERT_EQ(r.polylines.size(), kDrawing.size());
        for (std::size_t i = 0; i < kDrawing.size(); ++i) {
            const EzdxfPolyline& p = r.polylines[i];
            EXPECT_EQ(p.closed, !midlines);
            ASSERT_EQ(p.vertices.size(), kDrawing[i].size() - (midlines ? 0 : 1));
            for (std::size_t k = 0; k < p.vertices.size(); ++k) {
                EXPECT_DOUBLE_EQ(p.vertices[k].x, kDrawing[i][k].first * 0.25);
                EXPECT_DOUBLE_EQ(p.vertices[k].y, (10 - kDrawing[i][k].second) * 0.25);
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
        if (HasFatalFailure()) return;
        const EzdxfReport r = ReadWithEzdxf(python_, dir_, path);
        EXPECT_EQ(r.errors, 0);
        ASSERT_EQ(r.polylines.size(), c.store.plines.count);
        ASSERT_GT(r.polylines.size(), 100u);
        for (std::size_t i = 0; i < r.polylines.size(); ++i) {
            const EzdxfPolyline& p = r.polylines[i];
            const TVertexArray& store = *c.store.plines.at(static_cast<std::uint32_t>(i)).vertices;
            EXPECT_EQ(p.closed, !midlines) << "polyline " << i;
            ASSERT_EQ(p.vertices.size(), store.count - (midlines ? 0 : 1)) << "polyline " << i;
            for (std::size_t k : {std::size_t{0}, p.vertices.size() / 2, p.vertices.size() - 1}) {
                const TPixVertex& v = store.at(static_cast<std::uint32_t>(k));
                EXPECT_NEAR(p.vertices[k].x, v.x * c.factor, 1e-12) << "polyline " << i << " vertex " << k;
                EXPECT_NEAR(p.vertices[k].y, (c.height - v.y) * c.factor, 1e-12) << "polyline " << i << " vertex " << k;
            }
        }
    }
}

TEST_F(DxfEzdxfTest, ReadsBulgesOfTheBulgeWriter) {
    LineStore store;
    FillStore(store, kDrawing);
    const std::string in = dir_ / "in.dxf", out = dir_ / "out.dxf";
    ASSERT_TRUE(SaveDxfFile(in, store, false, 10, 1.0).ok);
    PolygonList polys;
    ASSERT_TRUE(LoadDxf(in, polys));
    ASSERT_EQ(polys.anzpoly, 3);
    ASSERT_EQ(polys.polys[0].anzp, 4);
    polys.polys[0].ps[0].writebulge = true;
    polys.polys[0].ps[0].bulge = 0.41421356237309503;
    polys.polys[0].ps[1].delit = true;
    polys.polys[1].ps[1].writebulge = true;
    polys.polys[1].ps[1].bulge = -1.5e-5;
    ASSERT_TRUE(savedxf(in, out, polys).ok());
    const EzdxfReport r = ReadWithEzdxf(python_, dir_, out);
    EXPECT_EQ(r.errors, 0);
    ASSERT_EQ(r.polylines.size(), 3u);
    ASSERT_EQ(r.polylines[0].vertices.size(), 3u);
    EXPECT_NEAR(r.polylines[0].vertices[0].bulge, 0.414213562373095, 1e-15);
    EXPECT_EQ(r.polylines[0].vertices[1].x, 10.0);
    EXPECT_EQ(r.polylines[0].vertices[1].y, 0.0);
    EXPECT_EQ(r.polylines[0].vertices[1].bulge, 0.0);
    ASSERT_EQ(r.polylines[1].vertices.size(), 2u);
    EXPECT_EQ(r.polylines[1].vertices[1].bulge, -1.5e-5);
    EXPECT_EQ(r.polylines[2].vertices.size(), 1u);
}
