// Runs the recognition on small pictures made from arbitrary bytes, in both
// modes, and stops when the fast stages and their plain forms (the oracles of
// tests/recognize) differ: other polylines, other pieces or another result.
//
// Input: byte 0 width - 1 (mod 40), byte 1 height - 1 (mod 40), byte 2 the
// tolerance in tenths of a pixel (mod 32), then the ink bits row by row,
// set bit = ink; missing bits are paper.
#include "MidlineOracle.h"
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

    freedib(&picture);
    return 0;
}
