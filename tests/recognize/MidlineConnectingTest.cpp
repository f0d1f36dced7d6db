// Joining midline pieces at their junctions: ends meet exactly, rings close,
// and everything stays on the ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "recognize/Joining.h"
#include "recognize/MidlineConnecting.h"
#include "recognize/Recognition.h"
#include "tests/recognize/MidlineTestSupport.h"

namespace {

struct Connected {
    std::vector<Polyline> before, after;
    ConnectCount count;
};

Connected RunAndConnect(dib picture) {
    LineStore store;
    QuietRecognitionHost host;
    EXPECT_EQ(RunRecognition(picture, store, true, 1.0, host), StageResult::Done);
    Connected c;
    c.before = PolylinesOf(store);
    c.count = ConnectMidlines(store, picture);
    c.after = PolylinesOf(store);
    freedib(&picture);
    return c;
}

// Whether point p is a vertex of a polyline other than `self`.
bool OnAnother(const std::vector<Polyline>& polys, std::size_t self, std::pair<int, int> p) {
    for (std::size_t i = 0; i < polys.size(); ++i)
        if (i != self && std::find(polys[i].begin(), polys[i].end(), p) != polys[i].end()) return true;
    return false;
}

// A stroke of the given width from (x0, y0) to (x1, y1), axis-parallel.
void Bar(dib& d, int x0, int y0, int x1, int y1, int width) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1) + (y0 == y1 ? width - 1 : 0); ++y)
        for (int x = std::min(x0, x1); x <= std::max(x0, x1) + (x0 == x1 ? width - 1 : 0); ++x) SetInk(d, x, y);
}

TEST(MidlineConnectingTest, TheEndsOfATJunctionMeetTheOtherPiece) {
    int openBefore = 0;
    for (int width : {3, 4, 5}) {
        dib picture = BlankPicture(60, 50);
        Bar(picture, 5, 10, 55, 10, width);  // the top bar
        Bar(picture, 30, 10, 30, 45, width); // the stem
        const Connected c = RunAndConnect(picture);
        ASSERT_FALSE(c.after.empty());
        for (std::size_t i = 0; i < c.before.size(); ++i)
            for (const auto& end : {c.before[i].front(), c.before[i].back()})
                openBefore += std::abs(end.first - 30) <= 6 && std::abs(end.second - 10) <= 6 && !OnAnother(c.before, i, end);
        // Every end near the junction lies on another polyline (or the junction became a vertex).
        int junctionEnds = 0;
        for (std::size_t i = 0; i < c.after.size(); ++i)
            for (const auto& end : {c.after[i].front(), c.after[i].back()}) {
                if (std::abs(end.first - 30) > 6 || std::abs(end.second - 10) > 6) continue;
                ++junctionEnds;
                EXPECT_TRUE(OnAnother(c.after, i, end)) << "width " << width << " end " << end.first << "," << end.second;
            }
        EXPECT_GT(junctionEnds, 0) << width;
    }
    // Without the joining the pieces stop short of each other.
    EXPECT_GT(openBefore, 0);
}

TEST(MidlineConnectingTest, RingsLeftOpenByAPixelOrTwoAreClosed) {
    // A square frame and the letter o: one closed polyline each.
    dib square = BlankPicture(40, 40);
    Bar(square, 5, 5, 34, 5, 3);
    Bar(square, 5, 32, 34, 32, 3);
    Bar(square, 5, 5, 5, 34, 3);
    Bar(square, 32, 5, 32, 34, 3);
    dib o = BlankPicture(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const double r = std::hypot((x - 20) / 1.3, y - 20.0);
            if (r >= 10 && r < 13) SetInk(o, x, y);
        }
    for (dib picture : {square, o}) {
        const Connected c = RunAndConnect(picture);
        ASSERT_EQ(c.after.size(), 1u);
        EXPECT_EQ(c.after[0].front(), c.after[0].back());
        EXPECT_GE(c.after[0].size(), 4u);
    }
}

// A round-ended stroke of width w from a to b, in picture coordinates
// (pixel (x, y) covers x..x+1, y..y+1): ink where the pixel's centre lies
// within w / 2 of the segment.
void Stroke(dib& d, std::pair<double, double> a, std::pair<double, double> b, double w) {
    const double vx = b.first - a.first, vy = b.second - a.second, l2 = vx * vx + vy * vy;
    for (int y = 0; y < dibheight(d); ++y)
        for (int x = 0; x < dibwidth(d); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double t = std::clamp(((px - a.first) * vx + (py - a.second) * vy) / l2, 0.0, 1.0);
            if (std::hypot(px - a.first - t * vx, py - a.second - t * vy) <= w / 2) SetInk(d, x, y);
        }
}

// Whether end (the first or last vertex of polyline self) lies on a segment
// of another polyline, or on its own other end.
bool Meets(const std::vector<Polyline>& polys, std::size_t self, bool first) {
    const Polyline& p = polys[self];
    const auto e = first ? p.front() : p.back();
    if (p.front() == p.back()) return true;
    for (std::size_t i = 0; i < polys.size(); ++i) {
        if (i == self) continue;
        for (std::size_t s = 0; s + 1 < polys[i].size(); ++s) {
            const auto [ax, ay] = polys[i][s];
            const auto [bx, by] = polys[i][s + 1];
            const long cross = static_cast<long>(bx - ax) * (e.second - ay) - static_cast<long>(by - ay) * (e.first - ax);
            if (cross == 0 && std::min(ax, bx) <= e.first && e.first <= std::max(ax, bx) &&
                std::min(ay, by) <= e.second && e.second <= std::max(ay, by))
                return true;
        }
    }
    return false;
}

TEST(MidlineConnectingTest, EndsTwoPixelStepsShortOfTheirJunctionOrRingMeet) {
    // Figures whose trace leaves an end a knight's move (2.24 pixels) or a
    // diagonal of two pixels (2.83) from where it belongs.
    struct Case {
        const char* name;
        std::function<void(dib&)> draw;
        std::pair<double, double> at; // the junction, or the ring's centre (pixel centres at + 0.5)
        double near;                  // ends within this of `at` belong there (a ring: all)
    };
    // Drawn as bench/cad_quality.py --junctions draws them.
    const double c = 48;
    auto star = [c](std::vector<std::pair<double, double>> to, double w) {
        return [c, to, w](dib& d) {
            for (auto q : to) Stroke(d, {c, c}, q, w);
        };
    };
    const std::vector<Case> cases = {
        {"Y, 1 pixel wide", star({{c, c - 38}, {c - 33, c + 19}, {c + 33, c + 19}}, 1), {c, c}, 3.5},
        {"X, 2 pixels wide", star({{c - 36, c - 20}, {c + 36, c + 20}, {c - 20, c + 36}, {c + 20, c - 36}}, 2), {c, c}, 4},
        {"oblique T, 5 pixels wide", star({{c - 36, c - 20}, {c + 36, c + 20}, {c - 20, c + 36}}, 5), {c, c}, 5.5},
        {"letter o, 1 pixel wide", [](dib& d) {
             for (int y = 0; y < dibheight(d); ++y)
                 for (int x = 0; x < dibwidth(d); ++x)
                     if (std::abs(std::hypot((x + 0.5 - 20) / 5, (y + 0.5 - 20) / 7) - 1) * 5 <= 0.5) SetInk(d, x, y);
         }, {20, 20}, 1e9},
    };
    for (const Case& k : cases) {
        dib picture = BlankPicture(96, 96);
        k.draw(picture);
        const Connected r = RunAndConnect(picture);
        int openBefore = 0;
        for (std::size_t i = 0; i < r.before.size(); ++i)
            for (bool first : {true, false}) {
                const auto e = first ? r.before[i].front() : r.before[i].back();
                if (std::hypot(e.first + 0.5 - k.at.first, e.second + 0.5 - k.at.second) <= k.near)
                    openBefore += !Meets(r.before, i, first);
            }
        for (std::size_t i = 0; i < r.after.size(); ++i)
            for (bool first : {true, false}) {
                const auto e = first ? r.after[i].front() : r.after[i].back();
                if (std::hypot(e.first + 0.5 - k.at.first, e.second + 0.5 - k.at.second) > k.near) continue;
                EXPECT_TRUE(Meets(r.after, i, first)) << k.name << ": end " << e.first << "," << e.second;
            }
        // (Joined pieces leave no end there at all.)
        EXPECT_GT(openBefore, 0) << k.name << ": the trace alone leaves an end open there";
    }
}

// count straight bars of random place, length (5 to 44) and width (1 to 4),
// each along x or y, kept inside a 120 x 90 picture.
void RandomBars(dib& picture, std::mt19937& random, int count) {
    for (int k = 0; k < count; ++k) {
        const int x0 = 5 + static_cast<int>(random() % 100), y0 = 5 + static_cast<int>(random() % 75);
        const int len = 5 + static_cast<int>(random() % 40);
        const int w = 1 + static_cast<int>(random() % 4);
        if (random() % 2) Bar(picture, x0, y0, std::min(x0 + len, 112), y0, w);
        else Bar(picture, x0, y0, x0, std::min(y0 + len, 82), w);
    }
}

TEST(MidlineConnectingTest, EveryVertexStaysOnTheInkAndNothingIsLost) {
    std::mt19937 random(5);
    for (int round = 0; round < 12; ++round) {
        dib picture = BlankPicture(120, 90);
        RandomBars(picture, random, 8);
        dib copy = copydib(picture);
        const Connected c = RunAndConnect(picture);
        std::size_t before = 0, after = 0;
        for (const Polyline& p : c.before) before += p.size();
        for (const Polyline& p : c.after) {
            after += p.size();
            for (const auto& [x, y] : p) {
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) near = IsInk(copy, x + dx, y + dy);
                EXPECT_TRUE(near) << "round " << round << " vertex " << x << "," << y;
            }
        }
        // Joins drop one shared vertex each; moves and inserts only add.
        EXPECT_GE(after + c.count.joined, before) << round;
        freedib(&copy);
    }
}

TEST(MidlineConnectingTest, APieceFarOffThePictureChangesNothingForTheOthers) {
    // The search keeps its cells in a table instead of an array over the
    // frame when the frame is far larger than the drawing: the same joins.
    std::mt19937 random(11);
    for (int round = 0; round < 6; ++round) {
        dib picture = BlankPicture(120, 90);
        Bar(picture, 10, 10, 50, 10, 3); // a T among random bars
        Bar(picture, 30, 10, 30, 40, 3);
        RandomBars(picture, random, 10);
        LineStore alone, withFar;
        QuietRecognitionHost host;
        for (LineStore* store : {&alone, &withFar}) {
            dib copy = copydib(picture);
            ASSERT_EQ(RunRecognition(copy, *store, true, 1.0, host), StageResult::Done);
            freedib(&copy);
        }
        const TPixVertex far[] = {{1000000, 2000000}, {1000005, 2000000}, {1000005, 2000004}};
        AddPolylineCopy(withFar, withFar.plines, far, 3);
        const ConnectCount a = ConnectMidlines(alone, picture);
        const ConnectCount b = ConnectMidlines(withFar, picture);
        std::vector<Polyline> expected = PolylinesOf(alone);
        expected.push_back({{1000000, 2000000}, {1000005, 2000000}, {1000005, 2000004}});
        EXPECT_EQ(PolylinesOf(withFar), expected) << round;
        EXPECT_EQ(b.endsMoved, a.endsMoved) << round;
        EXPECT_EQ(b.joined, a.joined) << round;
        EXPECT_GT(a.endsMoved + a.joined, 0u) << round;
        freedib(&picture);
    }
}

} // namespace
