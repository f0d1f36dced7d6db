// A sample drawing of examples/ converted the way the program converts
// without a window: open, threshold at 50 % (with the light border for
// pictures of more than one bit), recognise at tolerance 1, write the DXF
// file at 100 % with no scale marked.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dxf/DxfWriter.h"
#include "libs/pixbank3/DibOwner.h"
#include "raster/Threshold.h"
#include "recognize/Recognition.h"

namespace dxftest {

struct SampleConversion {
    LineStore store;
    int height = 0;
    double factor = 0;
};

// Fills c from examples/<picture> and writes dxf; ASSERT inside, so callers
// check HasFatalFailure().
inline void ConvertSample(const std::string& picture, bool midlines, const std::string& dxf, SampleConversion& c) {
    const std::string path = std::string(LINOGRAPH_SOURCE_DIR) + "/examples/" + picture;
    DibOwner di;
    OpenDib(di.fill(), path.c_str(), 0, nullptr);
    ASSERT_TRUE(di) << "cannot open " << path;
    DepthDownToAddBorder(di.get(), 50);
    QuietRecognitionHost host;
    ASSERT_EQ(RunRecognition(di.get(), c.store, midlines, 1.0, host), StageResult::Done);
    c.height = dibheight(di.get());
    c.factor = DxfOutputFactor(false, 0, 100, dibwidth(di.get()));
    const DxfWriteResult written = SaveDxfFile(dxf, c.store, midlines, c.height, c.factor);
    ASSERT_TRUE(written.ok) << dxf << ": errno " << written.error;
}

} // namespace dxftest
