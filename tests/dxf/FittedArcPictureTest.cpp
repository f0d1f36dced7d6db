// The fitted arc mode on a real picture (tests/data/real, from a Debian
// package's documentation) and on the sample drawings: the outlines with
// fitted arcs (joined at corners, as that mode has them) cover the ink about
// as well as the plain outlines without arcs, cross themselves no more
// often, and ezdxf reads the file clean, every arc within the tolerance of
// the run it replaces. The sampled arc recognition at its
// defaults is measured beside it: it loses much of the overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dxf/ArcFitting.h"
#include "dxf/ArcRecognition.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "libs/pixbank3/DibOwner.h"
#include "raster/Threshold.h"
#include "recognize/Recognition.h"
#include "tests/dxf/ArcQuality.h"
#include "tests/dxf/DxfTestFiles.h"
#include "tests/dxf/EzdxfReport.h"

namespace {

struct PictureCase {
    const char *path; // below the source folder
    double maxLoss;   // of the overlap with the ink, against no arcs (measured loss, with room for rounding)
};

TEST(FittedArcPictureTest, OverlapAndCrossingsHoldAndEzdxfReadsTheArcs) {
    const std::string python = ezdxftest::PythonWithEzdxf();
    ASSERT_FALSE(python.empty()) << ezdxftest::kNoEzdxf;
    dxftest::ScratchFolder dir;
    // pip-deps.png: hand-drawn hairlines two pixels wide, where a tolerance
    // of a pixel is half a stroke (they stay straight): measured loss 0.0007.
    const PictureCase cases[] = {
        {"tests/data/real/pip-deps.png", 0.005}, {"examples/drawing.png", 0.005}, {"examples/scan.jpg", 0.005}};
    std::vector<std::string> files;
    std::vector<double> tolerances;
    for (const PictureCase &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = std::string(LINOGRAPH_SOURCE_DIR) + "/" + c.path;
        DibOwner di;
        OpenDib(di.fill(), path.c_str(), 0, nullptr);
        ASSERT_TRUE(di) << "cannot open " << path;
        DepthDownToAddBorder(di.get(), 50);
        LineStore store;
        QuietRecognitionHost host;
        ASSERT_EQ(RunRecognition(di.get(), store, false, 1.0, host), StageResult::Done);
        const int height = dibheight(di.get());
        const double factor = DxfOutputFactor(false, 0, 100, dibwidth(di.get()));
        const std::string plainFile = dir / ("plain" + std::to_string(files.size()) + ".dxf");
        const std::string fittedFile = dir / ("fitted" + std::to_string(files.size()) + ".dxf");
        ASSERT_TRUE(SaveDxfFile(plainFile, store, false, height, factor).ok);
        // Fitted arcs get the outlines joined at corners, as the program
        // gives them for that mode.
        const std::string joinedFile = dir / ("joined" + std::to_string(files.size()) + ".dxf");
        LineStore joinedStore;
        ASSERT_EQ(RecognizeForFittedArcs(di.get(), joinedStore, false, 1.0, host), StageResult::Done);
        ASSERT_TRUE(SaveDxfFile(joinedFile, joinedStore, false, height, factor).ok);

        PolygonList plain, sampled, fitted;
        ASSERT_TRUE(LoadDxf(plainFile, plain));
        sampled = plain;
        ArcFit fit;
        MarkArcs(sampled, ArcParameters{}, fit);
        FittedArcParameters p;
        p.tolerance = factor; // one pixel
        FittedArcCounts counts;
        ASSERT_TRUE(FitArcsInDxf(joinedFile, fittedFile, p, fitted, &counts).ok());
        EXPECT_GT(counts.arcs, 10);

        const auto drawnPlain = arcquality::Flatten(plain, factor, height);
        const auto drawnSampled = arcquality::Flatten(sampled, factor, height);
        const auto drawnFitted = arcquality::Flatten(fitted, factor, height);
        const double iouPlain = arcquality::Overlap(drawnPlain, di.get());
        const double iouSampled = arcquality::Overlap(drawnSampled, di.get());
        const double iouFitted = arcquality::Overlap(drawnFitted, di.get());
        EXPECT_GE(iouFitted, iouPlain - c.maxLoss);
        EXPECT_GT(iouFitted, iouSampled + 0.1);
        EXPECT_LE(arcquality::SelfCrossing(drawnFitted), arcquality::SelfCrossing(drawnPlain));
        files.insert(files.end(), {joinedFile, fittedFile});
        tolerances.push_back(p.tolerance);
    }
    const std::vector<ezdxftest::Report> reports = ezdxftest::ReadWithEzdxf(python, dir / "arcs.py", files);
    ASSERT_EQ(reports.size(), files.size());
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].path);
        const ezdxftest::Report &before = reports[2 * n], &after = reports[2 * n + 1];
        EXPECT_EQ(after.errors, 0);
        ASSERT_EQ(after.polylines.size(), before.polylines.size());
        for (std::size_t k = 0; k < after.polylines.size(); ++k) {
            const ezdxftest::Polyline from = ezdxftest::StartedLikeTheCopy(before.polylines[k], after.polylines[k]);
            EXPECT_TRUE(ezdxftest::ArcsFollowTheirRuns(from, after.polylines[k], tolerances[n] * (1 + 1e-9), 1000000))
                << "polyline " << k;
        }
    }
}

} // namespace
