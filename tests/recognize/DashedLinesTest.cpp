// Dashed and dash-dot lines found among the straight and circular pieces of
// a drawing: the dashes of one line become one group with its pattern and
// extent; hatching, rows of boxes, collinear lines with irregular gaps and
// neighbouring parallel dashed lines are never joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "recognize/DashedLines.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

DrawnPiece Straight(double x0, double y0, double x1, double y1) {
    DrawnPiece p;
    p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
    return p;
}

DrawnPiece Arc(double cx, double cy, double r, double start, double sweep) {
    DrawnPiece p;
    p.circular = true;
    p.cx = cx, p.cy = cy, p.radius = r, p.startAngle = start, p.sweep = sweep;
    p.x0 = cx + r * std::cos(start), p.y0 = cy + r * std::sin(start);
    p.x1 = cx + r * std::cos(start + sweep), p.y1 = cy + r * std::sin(start + sweep);
    return p;
}

// A dashed line from (x, y) at angle degrees: the lengths of its dashes in
// turn (0: a dot), gap between them, each end moved along the line and
// sideways by up to jitter pixels (a scan's noise). first: the index the
// pieces will have, so that a case can name them.
struct Dashes {
    std::vector<DrawnPiece> pieces;
    double endX = 0, endY = 0;
};

Dashes DashedRun(double x, double y, double degrees, const std::vector<double> &pattern, double gap,
                 int count, double jitter = 0, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-jitter, jitter);
    const double ux = std::cos(degrees * kPi / 180), uy = std::sin(degrees * kPi / 180);
    Dashes out;
    double t = 0;
    for (int k = 0; k < count; ++k) {
        const double length = pattern[k % pattern.size()];
        const double a = t + noise(random), b = t + length + noise(random);
        const double s0 = noise(random) / 2, s1 = noise(random) / 2;
        out.pieces.push_back(Straight(x + a * ux - s0 * uy, y + a * uy + s0 * ux,
                                      x + std::max(a, b) * ux - s1 * uy, y + std::max(a, b) * uy + s1 * ux));
        t += length + gap;
    }
    out.endX = x + (t - gap) * ux, out.endY = y + (t - gap) * uy;
    return out;
}

void Append(std::vector<DrawnPiece> &to, const std::vector<DrawnPiece> &more) {
    to.insert(to.end(), more.begin(), more.end());
}

std::vector<std::size_t> Range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> v;
    for (std::size_t i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

std::vector<std::size_t> Sorted(std::vector<std::size_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

struct Expected {
    std::vector<std::size_t> pieces;
    DashPattern pattern;
};

struct Case {
    std::string name;
    std::vector<DrawnPiece> pieces;
    std::vector<Expected> lines;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    {
        Case c{"HorizontalDashes", DashedRun(10, 10, 0, {24}, 9, 7).pieces, {}};
        c.lines.push_back({Range(0, 7), DashPattern::Dashed});
        cases.push_back(c);
    }
    {
        Case c{"ScannedDashesAtAnAngle", DashedRun(10, 10, 31, {18}, 8, 9, 1.2, 7).pieces, {}};
        c.lines.push_back({Range(0, 9), DashPattern::Dashed});
        cases.push_back(c);
    }
    {
        // Long dash, dot, long dash...: the dots come as pieces of no length.
        Case c{"DashDot", DashedRun(5, 40, 90, {60, 0}, 10, 9, 0.8, 3).pieces, {}};
        c.lines.push_back({Range(0, 9), DashPattern::DashDot});
        cases.push_back(c);
    }
    {
        Case c{"DashDotWithShortDashes", DashedRun(5, 40, -20, {70, 6}, 12, 7, 1.0, 4).pieces, {}};
        c.lines.push_back({Range(0, 7), DashPattern::DashDot});
        cases.push_back(c);
    }
    {
        // The line ends a dot and part of a long dash after its last full one.
        Case c{"DashDotCutShort", DashedRun(0, 0, 0, {60, 4}, 10, 10, 0.8, 6).pieces, {}};
        const DrawnPiece &last = c.pieces.back();
        c.pieces.push_back(Straight(last.x1 + 10, 0, last.x1 + 30, 0.4));
        c.lines.push_back({Range(0, 11), DashPattern::DashDot});
        cases.push_back(c);
    }
    {
        // Frayed dash ends grow stubs; a solid line crosses the third dash,
        // which the crossing split in two.
        Case c{"StubsAndACrossing", DashedRun(0, 50, 0, {30}, 10, 6, 0.6, 5).pieces, {}};
        c.pieces.push_back(Straight(30, 50, 32, 52));  // 6: stub at the first dash's end
        c.pieces.push_back(Straight(40, 50, 38, 48));  // 7: stub at the second's start
        c.pieces[2] = Straight(80, 50, 95, 50);        // the third dash, split at x = 95
        c.pieces.push_back(Straight(95, 50, 110, 50)); // 8
        c.pieces.push_back(Straight(95, 0, 95, 50));   // 9, 10: the solid line across
        c.pieces.push_back(Straight(95, 50, 95, 100));
        c.lines.push_back({{0, 1, 2, 3, 4, 5, 8}, DashPattern::Dashed});
        cases.push_back(c);
    }
    {
        // Hatching: parallel lines 6 pixels apart, each from one edge of a
        // box to the other, and short ones in its corner.
        Case c{"Hatching", {}, {}};
        c.pieces = {Straight(0, 0, 100, 0), Straight(100, 0, 100, 100), Straight(100, 100, 0, 100),
                    Straight(0, 100, 0, 0)};
        for (int k = 1; k < 33; ++k) {
            const double s = 6.0 * k;
            c.pieces.push_back(Straight(std::max(0.0, s - 100), std::min(s, 100.0), std::min(s, 100.0),
                                        std::max(0.0, s - 100)));
        }
        cases.push_back(c);
    }
    {
        // The bottom edges of a row of boxes line up with regular gaps, but
        // their ends meet the boxes' sides.
        Case c{"RowOfBoxes", {}, {}};
        for (int k = 0; k < 6; ++k) {
            const double x = 40.0 * k;
            Append(c.pieces, {Straight(x, 0, x + 30, 0), Straight(x + 30, 0, x + 30, 30),
                              Straight(x + 30, 30, x, 30), Straight(x, 30, x, 0)});
        }
        cases.push_back(c);
    }
    {
        // Collinear lines with gaps that do not repeat, and a pair of lines
        // with one gap between them.
        Case c{"CollinearButIrregular",
               {Straight(0, 0, 60, 0), Straight(80, 0, 140, 0), Straight(185, 0, 245, 0),
                Straight(0, 40, 50, 40), Straight(70, 40, 120, 40)},
               {}};
        cases.push_back(c);
    }
    {
        // Two dashed lines 5 pixels apart, their dashes side by side.
        Case c{"ParallelDashedLines", DashedRun(0, 0, 10, {20}, 8, 8, 0.5, 8).pieces, {}};
        Append(c.pieces, DashedRun(0 - 5 * std::sin(10 * kPi / 180), 5 * std::cos(10 * kPi / 180), 10, {20},
                                   8, 8, 0.5, 9)
                             .pieces);
        c.lines.push_back({Range(0, 8), DashPattern::Dashed});
        c.lines.push_back({Range(8, 16), DashPattern::Dashed});
        cases.push_back(c);
    }
    {
        // Two dashed lines on one line, far apart: two lines.
        Case c{"CollinearDashedLinesFarApart", DashedRun(0, 0, 0, {20}, 8, 5).pieces, {}};
        Append(c.pieces, DashedRun(300, 0, 0, {20}, 8, 5).pieces);
        c.lines.push_back({Range(0, 5), DashPattern::Dashed});
        c.lines.push_back({Range(5, 10), DashPattern::Dashed});
        cases.push_back(c);
    }
    {
        // A dashed circle: eight arcs of 25 degrees round it.
        Case c{"DashedCircle", {}, {}};
        for (int k = 0; k < 8; ++k)
            c.pieces.push_back(Arc(100, 100, 50, k * kPi / 4 + 0.01 * (k % 3), 25 * kPi / 180));
        c.lines.push_back({Range(0, 8), DashPattern::Dashed});
        cases.push_back(c);
    }
    {
        // A dashed circle whose dashes all came as chords, one of them two
        // dashes and the gap between them taken for one line; where the
        // pattern comes round to its start the gap is wider.
        Case c{"DashedCircleOfChords", {}, {}};
        const double r = 70, dash = 16.0 / r, gap = 9.0 / r;
        double a = 0;
        for (int k = 0; k < 16; ++k) {
            const double to = a + (k == 5 ? 2 * dash + gap : dash);
            c.pieces.push_back(
                Straight(r * std::cos(a), r * std::sin(a), r * std::cos(to), r * std::sin(to)));
            a = to + gap;
        }
        c.lines.push_back({Range(0, 16), DashPattern::Dashed});
        cases.push_back(c);
    }
    {
        // A straight dashed line of which a fitting joined two dashes.
        Case c{"DashedLineWithABridgedGap", DashedRun(0, 0, 60, {20}, 8, 8, 0.5, 11).pieces, {}};
        c.pieces[3] = Straight(c.pieces[3].x0, c.pieces[3].y0, c.pieces[4].x1, c.pieces[4].y1);
        c.pieces.erase(c.pieces.begin() + 4);
        c.lines.push_back({Range(0, 7), DashPattern::Dashed});
        cases.push_back(c);
    }
    {
        // A dashed half circle whose dashes came as arcs and chords, beside
        // a solid circle of nearly the same size.
        Case c{"DashedArcOfArcsAndChords", {}, {}};
        for (int k = 0; k < 6; ++k) {
            const double a = k * 30 * kPi / 180;
            if (k % 2)
                c.pieces.push_back(Arc(0, 0, 80, a, 20 * kPi / 180));
            else
                c.pieces.push_back(Straight(80 * std::cos(a), 80 * std::sin(a),
                                            80 * std::cos(a + 20 * kPi / 180),
                                            80 * std::sin(a + 20 * kPi / 180)));
        }
        c.pieces.push_back(Arc(0, 0, 40, 0, 2 * kPi));
        c.lines.push_back({Range(0, 6), DashPattern::Dashed});
        cases.push_back(c);
    }
    return cases;
}

TEST(DashedLinesTest, DashesOfOneLineAndNothingElseAreGrouped) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<DashedLine> found = FindDashedLines(c.pieces);
        ASSERT_EQ(found.size(), c.lines.size());
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(Sorted(found[k].pieces), Sorted(c.lines[k].pieces)) << "line " << k;
            EXPECT_EQ(found[k].pattern, c.lines[k].pattern) << "line " << k;
        }
    }
}

TEST(DashedLinesTest, ALineReachesFromTheFirstDashToTheLast) {
    const Dashes run = DashedRun(10, 20, 0, {24}, 9, 6);
    const std::vector<DashedLine> found = FindDashedLines(run.pieces);
    ASSERT_EQ(found.size(), 1u);
    const DashedLine &line = found[0];
    EXPECT_FALSE(line.circular);
    const double ends[2][2] = {{line.x0, line.y0}, {line.x1, line.y1}};
    const bool forward = line.x0 < line.x1;
    EXPECT_NEAR(ends[forward ? 0 : 1][0], 10, 1e-6);
    EXPECT_NEAR(ends[forward ? 1 : 0][0], run.endX, 1e-6);
    EXPECT_NEAR(line.y0, 20, 1e-6);
    EXPECT_NEAR(line.y1, 20, 1e-6);
    EXPECT_NEAR(line.dash, 24, 1e-6);
    EXPECT_NEAR(line.gap, 9, 1e-6);
    // The pieces in their order along the line.
    std::vector<double> xs;
    for (const std::size_t i : line.pieces)
        xs.push_back(run.pieces[i].x0);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()) || std::is_sorted(xs.rbegin(), xs.rend()));
}

TEST(DashedLinesTest, ACircleOfChordsIsOneCircle) {
    std::vector<DrawnPiece> chords;
    for (int k = 0; k < 12; ++k) {
        const double a = k * kPi / 6;
        chords.push_back(Straight(40 + 50 * std::cos(a), 60 + 50 * std::sin(a), 40 + 50 * std::cos(a + 0.35),
                                  60 + 50 * std::sin(a + 0.35)));
    }
    const std::vector<DashedLine> found = FindDashedLines(chords);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].circular);
    EXPECT_TRUE(found[0].fullCircle);
    EXPECT_NEAR(found[0].cx, 40, 0.01);
    EXPECT_NEAR(found[0].cy, 60, 0.01);
    EXPECT_NEAR(found[0].radius, 50, 0.01);
}

TEST(DashedLinesTest, ACircleOfDashesIsWholeAndAnArcOfThemIsNot) {
    std::vector<DrawnPiece> circle, arc;
    for (int k = 0; k < 10; ++k)
        circle.push_back(Arc(0, 0, 60, k * kPi / 5, 0.4));
    for (int k = 0; k < 4; ++k)
        arc.push_back(Arc(0, 0, 60, k * kPi / 5, 0.4));
    const std::vector<DashedLine> whole = FindDashedLines(circle), part = FindDashedLines(arc);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].circular);
    EXPECT_TRUE(whole[0].fullCircle);
    EXPECT_NEAR(whole[0].radius, 60, 1e-6);
    ASSERT_EQ(part.size(), 1u);
    EXPECT_FALSE(part[0].fullCircle);
    EXPECT_NEAR(part[0].startAngle, 0, 1e-6);
    EXPECT_NEAR(part[0].sweep, 3 * kPi / 5 + 0.4, 1e-6);
}

} // namespace
