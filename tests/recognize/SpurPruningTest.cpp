// Midlines without the spurs of rough edges: a bump on a stroke's edge no
// longer splits its midline, real branches and short strokes stay, and a
// ring with bumps comes out as one loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "recognize/Recognition.h"
#include "tests/recognize/MidlineTestSupport.h"

namespace {

using InkRule = std::function<bool(int, int)>;

dib Draw(int w, int h, const InkRule &ink) {
    dib d = BlankPicture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) SetInk(d, x, y);
    return d;
}

std::vector<Polyline> Midlines(const dib &picture, bool prune) {
    dib copy = copydib(picture);
    LineStore store;
    QuietRecognitionHost host;
    EXPECT_EQ(RunRecognition(copy, store, true, 1.0, host, prune), StageResult::Done);
    freedib(&copy);
    return PolylinesOf(store);
}

bool Inside(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

// The smallest and largest x of all vertices.
std::pair<int, int> XExtent(const std::vector<Polyline> &polys) {
    int lo = 1 << 30, hi = -(1 << 30);
    for (const Polyline &p : polys)
        for (const auto &[x, y] : p) lo = std::min(lo, x), hi = std::max(hi, x);
    return {lo, hi};
}

// Whether any vertex lies outside rows y0 .. y1.
bool LeavesBand(const std::vector<Polyline> &polys, int y0, int y1) {
    for (const Polyline &p : polys)
        for (const auto &[x, y] : p)
            if (y < y0 || y > y1) return true;
    return false;
}

TEST(SpurPruningTest, BumpsOnAStrokesEdgesLoseTheirBranches) {
    // Horizontal strokes (rows y0 .. y1, columns 5 .. 54) with bumps of two
    // or three pixels on their edges, which the thinning gives branches.
    struct Bumpy {
        const char *name;
        int y0, y1;
        InkRule bumps;
    };
    const std::vector<Bumpy> cases = {
        {"bumps on both edges of a stroke 8 wide", 10, 17,
         [](int x, int y) { return Inside(x, y, 20, 8, 21, 9) || Inside(x, y, 38, 18, 39, 19); }},
        {"a bump on a stroke 4 wide", 10, 13, [](int x, int y) { return Inside(x, y, 30, 8, 31, 9); }},
        {"a bump of three pixels on a stroke 6 wide", 10, 15,
         [](int x, int y) { return Inside(x, y, 24, 7, 25, 9) || (x == 26 && y == 9); }},
    };
    for (const Bumpy &c : cases) {
        SCOPED_TRACE(c.name);
        dib picture = Draw(60, 30, [&](int x, int y) { return Inside(x, y, 5, c.y0, 54, c.y1) || c.bumps(x, y); });
        const std::vector<Polyline> before = Midlines(picture, false), after = Midlines(picture, true);
        freedib(&picture);
        EXPECT_TRUE(LeavesBand(before, c.y0, c.y1)) << "the bumps gave the skeleton no branches";
        EXPECT_FALSE(LeavesBand(after, c.y0, c.y1));
        // The stroke keeps its length: its ends stay where the tracing put them.
        EXPECT_EQ(XExtent(after), XExtent(before));
    }
}

TEST(SpurPruningTest, BranchesOfTheDrawingAndLinesOnTheirOwnStay) {
    const std::vector<std::pair<const char *, InkRule>> cases = {
        // A branch that reaches well past the edge is a line of the drawing.
        {"a T whose stem is longer than the bar is wide",
         [](int x, int y) { return Inside(x, y, 5, 25, 54, 28) || Inside(x, y, 28, 10, 31, 24); }},
        {"a cross", [](int x, int y) { return Inside(x, y, 5, 18, 34, 20) || Inside(x, y, 18, 5, 20, 34); }},
        {"a short stroke on its own", [](int x, int y) { return Inside(x, y, 5, 5, 7, 10); }},
        {"a dot", [](int x, int y) { return Inside(x, y, 5, 5, 6, 6); }},
    };
    for (const auto &[name, ink] : cases) {
        SCOPED_TRACE(name);
        dib picture = Draw(60, 40, ink);
        const std::vector<Polyline> before = Midlines(picture, false), after = Midlines(picture, true);
        freedib(&picture);
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(after, before);
    }
}

TEST(SpurPruningTest, ARingWithBumpsIsOneLoop) {
    // Rings 3 to 7 pixels wide with bumps of up to two pixels at five places
    // outside and inside.
    for (const double width : {3.0, 5.0, 7.0}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const double c = 40, r = 24;
        dib picture = Draw(81, 81, [&](int x, int y) {
            const double d = std::hypot(x - c, y - c);
            if (std::fabs(d - r) <= width / 2) return true;
            for (int k = 0; k < 5; ++k) {
                const double at = -3.0 + 1.3 * k, side = k % 2 == 0 ? 1 : -1;
                const double bx = c + (r + side * (width / 2 + 0.7)) * std::cos(at),
                             by = c + (r + side * (width / 2 + 0.7)) * std::sin(at);
                if (std::hypot(x - bx, y - by) <= 1.0 + 0.3 * (k == 2)) return true;
            }
            return false;
        });
        const std::vector<Polyline> before = Midlines(picture, false), after = Midlines(picture, true);
        freedib(&picture);
        EXPECT_GT(before.size(), 1u) << "the bumps gave the skeleton no spurs";
        ASSERT_EQ(after.size(), 1u);
        const Polyline &loop = after[0];
        // Once round: its ends lie within two pixel steps (the tracing may
        // leave a chain's last pixel off), and every vertex lies on the ring.
        EXPECT_LE(std::hypot(loop.front().first - loop.back().first, loop.front().second - loop.back().second), 2.83);
        for (const auto &[x, y] : loop) EXPECT_LE(std::fabs(std::hypot(x - c, y - c) - r), width / 2);
    }
}

} // namespace
