// The DXF text of a whole conversion of the sample drawing, pinned byte for
// byte by the committed files of tests/golden/: any change of the picture
// readers, the threshold, the recognition or the writer that alters one
// character of the output shows here.
#include <gtest/gtest.h>

#include "tests/dxf/DxfTestFiles.h"
#include "tests/dxf/SampleConversion.h"
#include "tests/golden/GoldenFile.h"

using namespace dxftest;

namespace {

struct GoldenCase {
    const char* golden;
    bool midlines;
};
const GoldenCase kGolden[] = {
    {"drawing-outline", false},
    {"drawing-midline", true},
};

TEST(GoldenDxf, SampleDrawingConvertsToTheCommittedFiles) {
    for (const GoldenCase& g : kGolden) {
        SCOPED_TRACE(g.golden);
        ScratchFolder dir;
        const std::string dxf = dir / "out.dxf";
        SampleConversion c;
        ConvertSample("drawing.png", g.midlines, dxf, c);
        if (HasFatalFailure()) return;
        const std::string name = g.golden;
        EXPECT_TRUE(golden::MatchesGolden(ReadFile(dxf), name + ".dxf", name + ".out.dxf"));
    }
}

} // namespace
