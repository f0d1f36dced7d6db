// Midline ends at a junction meet another line exactly with --connect: the
// program converts small pictures (crops of a real picture where ends used
// to stop a pixel or two short, and generated strokes), and every end near a
// junction must lie exactly on another polyline, or on its own away from that
// end, in the coordinates as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/AppTestSupport.h"

namespace {

using namespace apptest;

// A coordinate as written, in millionths of a unit: exact for the decimal text.
std::int64_t Millionths(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\r'; }), text.end());
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) text.erase(0, 1);
    const std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    EXPECT_LE(fraction.size(), 6u) << text;
    EXPECT_TRUE(text.find_first_not_of("0123456789.") == std::string::npos) << text;
    fraction.resize(6, '0');
    const std::int64_t v = std::stoll(whole.empty() ? "0" : whole) * 1000000 + std::stoll(fraction);
    return negative ? -v : v;
}

struct Point {
    std::int64_t x, y;
    bool operator==(const Point&) const = default;
};
using Line = std::vector<Point>;

// The POLYLINE entities of a DXF file the program wrote, vertex by vertex.
std::vector<Line> ReadLines(const std::string& path) {
    std::istringstream in(ReadFile(path));
    std::vector<std::string> items;
    for (std::string s; std::getline(in, s);) {
        s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
        items.push_back(s);
    }
    std::vector<Line> lines;
    bool inVertex = false;
    Point p{};
    for (std::size_t k = 0; k + 1 < items.size(); k += 2) {
        std::string code = items[k];
        code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
        const std::string& value = items[k + 1];
        if (code == "0") {
            if (inVertex) lines.back().push_back(p);
            inVertex = false;
            if (value == "POLYLINE") lines.emplace_back();
            else if (value == "VERTEX" && !lines.empty()) inVertex = true;
        } else if (inVertex && code == "10") {
            p.x = Millionths(value);
        } else if (inVertex && code == "20") {
            p.y = Millionths(value);
        }
    }
    return lines;
}

bool OnSegment(Point p, Point a, Point b) {
    const __int128 cross = static_cast<__int128>(b.x - a.x) * (p.y - a.y) - static_cast<__int128>(b.y - a.y) * (p.x - a.x);
    return cross == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// The end (first or last vertex of line self) lies exactly on another line,
// or on its own line away from that end.
bool Meets(const std::vector<Line>& lines, std::size_t self, bool first) {
    const Line& own = lines[self];
    const Point e = first ? own.front() : own.back();
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t s = 0; s + 1 < lines[i].size(); ++s) {
            if (i == self && (first ? s == 0 : s + 2 == own.size())) continue;
            if (OnSegment(e, lines[i][s], lines[i][s + 1])) return true;
        }
    return false;
}

// Converted at one unit per pixel: a pixel (x, y) of an h-row picture is
// written at (x + 0.5, h - y - 0.5).
std::vector<Line> Convert(const std::string& picture, const std::string& dxf, bool connect) {
    QStringList args{"--midline", "--units", "mm", "--dpi", "25.4"};
    if (connect) args << "--connect";
    args << QString::fromStdString(picture) << QString::fromStdString(dxf);
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadLines(dxf);
}

double Distance(Point a, double x, double y) { return std::hypot(a.x / 1e6 - x, a.y / 1e6 - y); }

// The ends of open lines within `near` of one of `at` (DXF units) that meet
// nothing, as text; and how many ends were near.
std::string Unmet(const std::vector<Line>& lines, const std::vector<std::pair<double, double>>& at, double near,
                  int& ends) {
    std::string unmet;
    ends = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() < 2 || lines[i].front() == lines[i].back()) continue;
        for (bool first : {true, false}) {
            const Point e = first ? lines[i].front() : lines[i].back();
            if (std::none_of(at.begin(), at.end(), [&](auto j) { return Distance(e, j.first, j.second) <= near; }))
                continue;
            ++ends;
            if (!Meets(lines, i, first))
                unmet += " (" + std::to_string(e.x / 1e6) + ", " + std::to_string(e.y / 1e6) + ")";
        }
    }
    return unmet;
}

class JunctionMeetingProgramTest : public AppTest {};

TEST_F(JunctionMeetingProgramTest, EndsOfSmallPrintMeetTheirJunctionRoundHolesAndNotches) {
    // Glyphs of the small print of valgrind's dh-tree.png (html/images), as
    // thresholded at 50 %. The tracing leaves an end two pixel steps short of
    // its junction where the straight way there crosses a pixel of paper: the
    // hole in the eye of the e, the notch of the 8 between its bowls; the b
    // ends beside its own stem. Every end but the stroke ends (free) meets a line.
    struct Case {
        const char* name;
        Art art;
        std::vector<std::pair<int, int>> free; // pixels of the stroke ends
    };
    const std::vector<Case> cases = {
        {"e", {"........", "...####.", "..##..#.", "..#####.", "..##....", "..##....", "...####.", "........"}, {{6, 6}}},
        {"8",
         {"........", "..####..", ".##..#..", "..#..#..", "..###...", "..#..#..", ".##..#..", ".##..#..", "..####..",
          "........"},
         {}},
        {"b",
         {"......", ".#....", ".#....", ".####.", ".#..#.", ".#..#.", ".#..#.", ".#..#.", ".####.", "......"},
         {{1, 1}}},
    };
    for (const Case& c : cases) {
        const std::string picture = Work(std::string(c.name) + ".pbm");
        WritePbm(picture, c.art);
        const double h = static_cast<double>(c.art.size());
        for (bool connect : {false, true}) {
            const std::vector<Line> lines = Convert(picture, Work("out.dxf"), connect);
            ASSERT_FALSE(lines.empty()) << c.name;
            // Ends away from the stroke ends: at a junction.
            std::string unmet;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].size() < 2 || lines[i].front() == lines[i].back()) continue;
                for (bool first : {true, false}) {
                    const Point e = first ? lines[i].front() : lines[i].back();
                    const bool strokeEnd = std::any_of(c.free.begin(), c.free.end(), [&](auto f) {
                        return Distance(e, f.first + 0.5, h - f.second - 0.5) <= 1.5;
                    });
                    if (!strokeEnd && !Meets(lines, i, first))
                        unmet += " (" + std::to_string(e.x / 1e6) + ", " + std::to_string(e.y / 1e6) + ")";
                }
            }
            if (connect) EXPECT_EQ(unmet, "") << c.name << ": ends that meet nothing";
            else EXPECT_NE(unmet, "") << c.name << ": the trace alone leaves ends open";
        }
    }
}

// Grey values (0 ink, 255 paper) of strokes of width w from (cx, cy) out to
// the given angles (degrees, counterclockwise from +x), 20 pixels long,
// anti-aliased.
std::vector<std::uint8_t> Strokes(int size, double cx, double cy, const std::vector<double>& angles, double w) {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double ink = 0;
            for (double a : angles) {
                const double r = a * M_PI / 180, vx = 20 * std::cos(r), vy = -20 * std::sin(r);
                const double px = x + 0.5 - cx, py = y + 0.5 - cy;
                const double t = std::clamp((px * vx + py * vy) / (vx * vx + vy * vy), 0.0, 1.0);
                ink = std::max(ink, std::clamp(w / 2 + 0.5 - std::hypot(px - t * vx, py - t * vy), 0.0, 1.0));
            }
            grey[static_cast<std::size_t>(y * size + x)] = static_cast<std::uint8_t>(std::lround(255 * (1 - ink)));
        }
    return grey;
}

TEST_F(JunctionMeetingProgramTest, EndsOfGeneratedJunctionsMeetAnotherLine) {
    // A branch leaving a straight stroke at 40 degrees: the branch's end stops
    // where a pixel of paper lies on the straight way to the stroke.
    struct Case {
        const char* name;
        std::vector<double> angles;
        double w, offset;
    };
    const std::vector<Case> cases = {
        {"branch at 40 degrees, the stroke at 23, 1 pixel wide", {23, 203, 63}, 1, 0},
        {"branch at 40 degrees, the stroke at 62, 2 pixels wide", {62, 242, 102}, 2, 0},
        {"Y at 7 degrees, 1 pixel wide", {97, 217, 337}, 1, 0.3},
        {"T at 41 degrees, 3 pixels wide", {41, 221, 131}, 3, 0.5},
    };
    const int size = 48;
    int unmetBefore = 0;
    for (const Case& c : cases) {
        const double cx = size / 2.0 + c.offset, cy = size / 2.0 + c.offset;
        const std::vector<std::uint8_t> grey = Strokes(size, cx, cy, c.angles, c.w);
        const std::string picture = Work("junction.pgm");
        {
            std::ofstream out(picture, std::ios::binary);
            out << "P5\n" << size << " " << size << "\n255\n";
            out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
        }
        const std::vector<std::pair<double, double>> junction = {{cx, size - cy}};
        int ends = 0;
        const std::string before = Unmet(Convert(picture, Work("plain.dxf"), false), junction, 3 + c.w / 2, ends);
        unmetBefore += before != "";
        // (Pieces joined into one leave no end there at all.)
        const std::string after = Unmet(Convert(picture, Work("connected.dxf"), true), junction, 3 + c.w / 2, ends);
        EXPECT_EQ(after, "") << c.name << ": ends that meet nothing";
    }
    EXPECT_EQ(unmetBefore, static_cast<int>(cases.size())) << "the trace alone leaves ends open at every junction";
}

} // namespace
