// Runs the recognition on small pictures made from arbitrary bytes, in both
// modes, and stops when the fast stages and their plain forms (the oracles of
// tests/recognize) differ: other polylines, other pieces or another result;
// or when the whole conversion through the engine's interface
// (linograph::Convert) does not give the fast stages' polylines in drawing
// units, in a DXF text that reads back with them.
//
// Input: byte 0 width - 1 (mod 40), byte 1 height - 1 (mod 40), byte 2 the
// tolerance in tenths of a pixel (mod 32), then the ink bits row by row,
// set bit = ink; missing bits are paper.
#include "MidlineOracle.h"
#include "dxf/DxfPolys.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "engine/Linograph.h"
#include "engine/PictureBitmap.h"
#include "MidlineTestSupport.h"
#include "OutlineOracle.h"
#include "recognize/MidlineRecognition.h"
#include "recognize/OutlineRecognition.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool SamePieces(const std::vector<TLinePiece>& a, const std::vector<TLinePiece>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 || a[i].y2 != b[i].y2 ||
            a[i].newpoly != b[i].newpoly)
            return false;
    return true;
}

void RequireConversion(const dib& picture, bool midlines, double tol, const std::vector<Polyline>& expected) {
    linograph::Picture copy = linograph::AdoptDib(copydib(picture));
    require(!copy.empty());
    linograph::ConversionOptions options;
    options.midlines = midlines;
    options.tolerance = tol;
    const linograph::ConversionResult converted = linograph::Convert(copy, options);
    require(converted.ok());
    const std::vector<linograph::Polyline>& lines = converted.drawing.polylines;
    require(lines.size() == expected.size());
    const int width = dibwidth(picture), height = dibheight(picture);
    const double factor = DxfOutputFactor(false, 0, 100, width);
    for (size_t k = 0; k < lines.size(); ++k) {
        // A closed outline does not repeat its first vertex at its end.
        const size_t n = expected[k].size();
        const size_t kept = midlines || n == 0 ? n : n - 1;
        require(lines[k].closed == !midlines);
        require(lines[k].vertices.size() == kept);
        for (size_t i = 0; i < kept; ++i) {
            const linograph::Vertex& v = lines[k].vertices[i];
            require(v.x == static_cast<double>(expected[k][i].first) * factor);
            require(v.y == static_cast<double>(height - expected[k][i].second) * factor);
            require(v.bulge == 0);
        }
    }
    PolygonList read;
    ParseDxfPolylines(linograph::DxfText(converted.drawing), read, false);
    require(static_cast<size_t>(read.anzpoly) == lines.size());
    for (size_t k = 0; k < lines.size(); ++k)
        require(static_cast<size_t>(read.polys[k].anzp) == lines[k].vertices.size());
    // The picture is as it was.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            require(copy.Ink(x, y) == (getpixel(picture, x, y) == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const int width = 1 + data[0] % 40;
    const int height = 1 + data[1] % 40;
    const double tol = (data[2] % 32) / 10.0;
    dib picture = BlankPicture(width, height);
    require(picture.poi != nullptr);
    const uint8_t* bits = data + 3;
    const size_t count = (size - 3) * 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (i < count && (bits[i / 8] >> (i % 8)) & 1)
                SetInk(picture, x, y);
        }

    // Midline mode.
    const MidlineRun fast = RunOnCopy(RunMidlineStages, picture, tol);
    const MidlineRun plain = RunOnCopy(RunMidlineOracle, picture, tol);
    require(fast.result == StageResult::Done && plain.result == StageResult::Done);
    require(fast.plines == plain.plines);
    require(SamePieces(fast.lines, plain.lines));

    // Outline mode.
    LineStore fastStore, plainStore;
    QuietRecognitionHost host;
    require(RunOutlineStages(picture, fastStore, tol, host) == StageResult::Done);
    require(outline_oracle::RunOutlineStages(picture, plainStore, tol, host) == StageResult::Done);
    require(PolylinesOf(fastStore) == PolylinesOf(plainStore));

    RequireConversion(picture, true, tol, fast.plines);
    RequireConversion(picture, false, tol, PolylinesOf(fastStore));

    freedib(&picture);
    return 0;
}
