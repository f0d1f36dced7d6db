// The fast engine against the plain forms on the sample drawings of
// examples/, prepared as the program prepares an opened picture (threshold
// 50 %, a light border around pictures of more than one bit): every polyline,
// every vertex, the same order. The generated pictures of the other suites are
// small; these are the pictures users meet, with long outlines, many joins and
// a grey scan with noise on its strokes.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "MidlineOracle.h"
#include "MidlineTestSupport.h"
#include "OutlineOracle.h"
#include "OutlineTestSupport.h"
#include "libs/pixbank3/DibOwner.h"
#include "raster/Threshold.h"
#include "recognize/Recognition.h"

namespace {

using outline_test::SameStore;
using outline_test::Snap;
using outline_test::Snapshot;

// The picture as the program holds it after opening examples/<name>.
DibOwner OpenSample(const std::string& name) {
    const std::string path = std::string(LINOGRAPH_SOURCE_DIR) + "/examples/" + name;
    DibOwner pic;
    OpenDib(pic.fill(), path.c_str(), 0, nullptr);
    EXPECT_TRUE(pic) << "cannot open " << path;
    if (pic) {
        // False for a picture that is already two-colour: it is kept as it is.
        DepthDownToAddBorder(pic.get(), 50);
        EXPECT_EQ(dibbitcount(pic.get()), 1) << path;
    }
    return pic;
}

struct Mode {
    const char* name;
    bool midlines;
    double tol;
};
const Mode kModes[] = {
    {"outline_tol1", false, 1.0},
    {"outline_tol0", false, 0.0},
    {"midline_tol1", true, 1.0},
};

// The program's run: RunRecognition on a copy, the picture left as it was.
Snapshot Fast(const dib& picture, const Mode& mode) {
    DibOwner copy(copydib(picture));
    EXPECT_TRUE(copy);
    LineStore store;
    QuietRecognitionHost host;
    EXPECT_EQ(RunRecognition(copy.get(), store, mode.midlines, mode.tol, host), StageResult::Done);
    return Snap(store);
}

Snapshot Plain(const dib& picture, const Mode& mode) {
    QuietRecognitionHost host;
    LineStore store;
    if (mode.midlines) {
        dib di = copydib(picture), work = copydib(picture);
        EXPECT_EQ(RunMidlineOracle(di, work, store, mode.tol, host), StageResult::Done);
        if (work.poi != di.poi) freedib(&work);
        freedib(&di);
    } else {
        LineStore::ClearPolylines(store.plines);
        LineStore::ClearPolylines(store.cplines);
        EXPECT_EQ(outline_oracle::RunOutlineStages(picture, store, mode.tol, host), StageResult::Done);
    }
    store.ilines.clear();
    return Snap(store);
}

struct Case {
    const char* file;
    Mode mode;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << " " << c.mode.name; }

class SampleDrawing : public testing::TestWithParam<Case> {};

TEST_P(SampleDrawing, FastEqualsPlain) {
    const DibOwner picture = OpenSample(GetParam().file);
    ASSERT_TRUE(picture);
    const Snapshot fast = Fast(picture.get(), GetParam().mode);
    // A run that finds nothing would make the comparison empty.
    ASSERT_GT(fast.plines.size(), 10u);
    EXPECT_TRUE(SameStore(Plain(picture.get(), GetParam().mode), fast));
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const char* file : {"drawing.png", "drawing-g4.tif", "scan.jpg"})
        for (const Mode& mode : kModes) cases.push_back({file, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Examples, SampleDrawing, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = std::string(info.param.file) + "_" + info.param.mode.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The PNG and the G4 fax TIFF hold the same picture: the readers must deliver
// the same bits, and the runs the same polylines.
TEST(SampleDrawings, PngAndG4TiffGiveTheSameResult) {
    const DibOwner png = OpenSample("drawing.png"), tif = OpenSample("drawing-g4.tif");
    ASSERT_TRUE(png && tif);
    ASSERT_EQ(dibwidth(png.get()), dibwidth(tif.get()));
    ASSERT_EQ(dibheight(png.get()), dibheight(tif.get()));
    ASSERT_EQ(dibbitcount(png.get()), dibbitcount(tif.get()));
    const int w = dibwidth(png.get());
    for (int y = 0; y < dibheight(png.get()); ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(getpixel(png.get(), x, y), getpixel(tif.get(), x, y)) << "pixel " << x << "," << y;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        EXPECT_TRUE(SameStore(Fast(png.get(), mode), Fast(tif.get(), mode)));
    }
}

} // namespace
