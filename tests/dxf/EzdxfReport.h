// What a real DXF reader makes of our files: ezdxf (Debian python3-ezdxf)
// opens and audits a file, lists its POLYLINE entities, and turns every bulge
// into the arc it stands for (ezdxf.math.bulge_to_arc) with points sampled
// along that arc. Shared by the DXF tests and the program tests, so that the
// arcs are judged by ezdxf's reading of the bulge, not by our own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ezdxftest {

// For each file named on the command line prints "errors <n>", "polylines <n>",
// then per polyline "P <closed> <vertices>"
// and per vertex "V <x> <y> <bulge>", and after a vertex with a bulge
// "A <cx> <cy> <r> <start> <end> <n> x1 y1 ... xn yn": the arc from that
// vertex to the next (to the first after the last of a closed polyline),
// counter-clockwise from start to end angle (radians), and n points on it.
inline const char *kArcScript = R"PY(
import sys, math, ezdxf
from ezdxf.math import bulge_to_arc, ConstructionArc
for name in sys.argv[1:]:
    doc = ezdxf.readfile(name)
    auditor = doc.audit()
    print("errors", len(auditor.errors))
    for e in auditor.errors:
        print("#", name, e.message, file=sys.stderr)
    polys = doc.modelspace().query("POLYLINE")
    print("polylines", len(polys))
    for p in polys:
        vs = [(v.dxf.location.x, v.dxf.location.y, v.dxf.bulge) for v in p.vertices]
        print("P", int(p.is_closed), len(vs))
        for k, (x, y, b) in enumerate(vs):
            print("V", repr(x), repr(y), repr(b))
            if b != 0 and (k + 1 < len(vs) or p.is_closed):
                nx, ny, _ = vs[(k + 1) % len(vs)]
                c, sa, ea, r = bulge_to_arc((x, y), (nx, ny), b)
                arc = ConstructionArc(c, r, math.degrees(sa), math.degrees(ea))
                pts = list(arc.vertices(arc.angles(33)))
                print("A", repr(c.x), repr(c.y), repr(r), repr(sa), repr(ea), len(pts),
                      " ".join(repr(q.x) + " " + repr(q.y) for q in pts))
)PY";

inline std::string RunCommand(const std::string &command) {
    std::string out;
    if (std::FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The interpreter that has ezdxf: Debian's, which the package installs into,
// or whichever python3 comes first on the PATH. Empty when neither has it.
inline std::string PythonWithEzdxf() {
    for (const char *python : {"/usr/bin/python3", "python3"}) {
        if (RunCommand(std::string(python) + " -c 'import ezdxf; print(1)' 2>/dev/null") == "1\n")
            return python;
    }
    return {};
}

inline const char *kNoEzdxf =
    "ezdxf is not importable by /usr/bin/python3 or python3: install the Debian package python3-ezdxf "
    "(scripts/setup does)";

struct Point {
    double x, y;
};

// An arc as ezdxf reads it from a bulge: counter-clockwise from startAngle to
// endAngle (radians) about the centre.
struct Arc {
    double cx, cy, r, startAngle, endAngle;
    std::vector<Point> samples;
};

struct Vertex {
    double x, y, bulge;
    std::optional<Arc> arc; // to the next vertex
};

struct Polyline {
    bool closed = false;
    std::vector<Vertex> vertices;
};

struct Report {
    int errors = -1;
    std::vector<Polyline> polylines;
    int Arcs() const {
        int n = 0;
        for (const Polyline &p : polylines)
            for (const Vertex &v : p.vertices)
                n += v.arc.has_value();
        return n;
    }
};

// Runs the script on the files, in one interpreter (its start is most of the
// time); scriptPath is where the script is put.
inline std::vector<Report> ReadWithEzdxf(const std::string &python, const std::string &scriptPath,
                                         const std::vector<std::string> &files) {
    {
        std::ofstream script(scriptPath, std::ios::binary);
        script << kArcScript;
    }
    std::string command = python + " '" + scriptPath + "'";
    for (const std::string &f : files)
        command += " '" + f + "'";
    std::istringstream in(RunCommand(command));
    std::vector<Report> reports;
    for (const std::string &file : files) {
        Report report;
        std::string word;
        std::size_t count = 0;
        in >> word >> report.errors;
        EXPECT_EQ(word, "errors") << file;
        in >> word >> count;
        EXPECT_EQ(word, "polylines") << file;
        for (std::size_t i = 0; i < count && in; ++i) {
            Polyline p;
            int closed = 0;
            std::size_t n = 0;
            in >> word >> closed >> n;
            EXPECT_EQ(word, "P");
            p.closed = closed != 0;
            for (std::size_t k = 0; k < n && in; ++k) {
                Vertex v{};
                in >> word >> v.x >> v.y >> v.bulge;
                EXPECT_EQ(word, "V");
                if (v.bulge != 0 && (k + 1 < n || p.closed)) {
                    Arc a{};
                    std::size_t samples = 0;
                    in >> word >> a.cx >> a.cy >> a.r >> a.startAngle >> a.endAngle >> samples;
                    EXPECT_EQ(word, "A");
                    for (std::size_t s = 0; s < samples && in; ++s) {
                        Point q{};
                        in >> q.x >> q.y;
                        a.samples.push_back(q);
                    }
                    v.arc = a;
                }
                p.vertices.push_back(v);
            }
            report.polylines.push_back(p);
        }
        EXPECT_TRUE(in) << "the ezdxf report of " << file << " ends early";
        reports.push_back(std::move(report));
    }
    return reports;
}

inline Report ReadWithEzdxf(const std::string &python, const std::string &scriptPath,
                            const std::string &file) {
    return ReadWithEzdxf(python, scriptPath, std::vector<std::string>{file}).front();
}

// ------------------------------------------------------------------ checks

struct Circle {
    double cx, cy, r;
};

// How far p lies from the circle.
inline double OffCircle(const Circle &c, double x, double y) {
    return std::fabs(std::hypot(x - c.cx, y - c.cy) - c.r);
}

// The largest distance of the arc's sample points from the circle.
inline double ArcOffCircle(const Arc &a, const Circle &c) {
    double worst = 0;
    for (const Point &q : a.samples)
        worst = std::max(worst, OffCircle(c, q.x, q.y));
    return worst;
}

// The circle of the list that the arc's points lie closest to.
inline const Circle &NearestCircle(const std::vector<Circle> &circles, const Arc &a) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < circles.size(); ++k)
        if (ArcOffCircle(a, circles[k]) < ArcOffCircle(a, circles[best]))
            best = k;
    return circles[best];
}

// Every point ezdxf samples along the arc lies within pointTolerance of the
// circle, and the arc's centre and radius within centreTolerance of the
// circle's. (Points near a circle pin its centre only when the arc is long
// against the distance: a short arc of small radius round the corner of a
// cut-off ring can hug the ring's edge within the tolerance, so staircase
// arcs are judged by their points.)
inline ::testing::AssertionResult ArcOnCircle(const Arc &a, const Circle &c, double pointTolerance,
                                              double centreTolerance = INFINITY) {
    if (a.samples.size() < 2)
        return ::testing::AssertionFailure() << "the arc has no sample points";
    const double off = ArcOffCircle(a, c);
    const double centreOff = std::hypot(a.cx - c.cx, a.cy - c.cy);
    if (!(off <= pointTolerance) || !(centreOff <= centreTolerance) ||
        !(std::fabs(a.r - c.r) <= centreTolerance))
        return ::testing::AssertionFailure()
               << "arc about (" << a.cx << ", " << a.cy << ") radius " << a.r << " from " << a.startAngle
               << " to " << a.endAngle << " rad on the circle about (" << c.cx << ", " << c.cy << ") radius "
               << c.r << ": its points lie up to " << off << " off (allowed " << pointTolerance
               << "), its centre " << centreOff << " and radius " << a.r - c.r << " (allowed "
               << centreTolerance << ")";
    return ::testing::AssertionSuccess();
}

// Distance from (x, y) to the arc (not to its whole circle).
inline double DistanceToArc(const Arc &a, double x, double y) {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    auto ccw = [&](double from, double to) { // counter-clockwise angle from -> to in 0 .. 2 pi
        double d = std::fmod(to - from, kTwoPi);
        return d < 0 ? d + kTwoPi : d;
    };
    const double w = std::atan2(y - a.cy, x - a.cx);
    if (ccw(a.startAngle, w) <= ccw(a.startAngle, a.endAngle))
        return std::fabs(std::hypot(x - a.cx, y - a.cy) - a.r);
    const double sx = a.cx + a.r * std::cos(a.startAngle), sy = a.cy + a.r * std::sin(a.startAngle);
    const double ex = a.cx + a.r * std::cos(a.endAngle), ey = a.cy + a.r * std::sin(a.endAngle);
    return std::min(std::hypot(x - sx, y - sy), std::hypot(x - ex, y - ey));
}

// Distance from (x, y) to the segment a-b.
inline double DistanceToSegment(double x, double y, const Vertex &a, const Vertex &b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(x - a.x - t * dx, y - a.y - t * dy);
}

// before as read ahead of the arc marking, started at the first vertex of
// after when before is closed: a closed polyline may lose its first vertex
// under an arc, and its copy then starts at the first vertex kept.
inline Polyline StartedLikeTheCopy(Polyline before, const Polyline &after) {
    if (before.closed && !after.vertices.empty()) {
        const Vertex &first = after.vertices.front();
        auto it = std::find_if(before.vertices.begin(), before.vertices.end(),
                               [&](const Vertex &v) { return v.x == first.x && v.y == first.y; });
        if (it != before.vertices.end())
            std::rotate(before.vertices.begin(), it, before.vertices.end());
    }
    return before;
}

// before is a polyline as written without arcs, after the same polyline with
// its arcs, marked with the given tolerance and arc sample count. Every
// vertex of after must be a vertex of before, in order, the first one first;
// vertices may be left out only under an arc, and each arc as ezdxf reads it
// must follow the run of before that it replaces, both ways:
//  - every vertex it replaces lies within the tolerance of the arc (an arc
//    with the wrong sign or size misses them);
//  - every point ezdxf samples on the arc lies within the tolerance of the
//    run, give or take half the distance between the marking's arc samples,
//    which are the points held to it (an arc that loops away from its run
//    fails here).
inline ::testing::AssertionResult ArcsFollowTheirRuns(const Polyline &before, const Polyline &after,
                                                      double tolerance, int arcSamples = 100) {
    std::vector<std::size_t> at; // index in before of each vertex of after
    std::size_t k = 0;
    for (const Vertex &v : after.vertices) {
        while (k < before.vertices.size() && (before.vertices[k].x != v.x || before.vertices[k].y != v.y))
            ++k;
        if (k == before.vertices.size())
            return ::testing::AssertionFailure()
                   << "vertex (" << v.x << ", " << v.y << ") is not a vertex of the "
                   << "polyline without arcs, or out of order";
        at.push_back(k++);
    }
    if (at.empty() || at.front() != 0)
        return ::testing::AssertionFailure() << "the first vertex is gone";
    if (!after.closed && at.back() + 1 != before.vertices.size())
        return ::testing::AssertionFailure() << "the last vertex of an open polyline is gone";
    const std::size_t n = before.vertices.size();
    for (std::size_t i = 0; i < at.size(); ++i) {
        // The run from vertex at[i] to the next vertex kept (the first one
        // again after the last of a closed polyline), as indices into before.
        const std::size_t end = i + 1 < at.size() ? at[i + 1] : (after.closed ? n : at[i]);
        const std::optional<Arc> &arc = after.vertices[i].arc;
        if (!arc) {
            if (end > at[i] + 1)
                return ::testing::AssertionFailure()
                       << "vertices " << at[i] + 1 << " to " << end - 1 << " are left out without an arc";
            continue;
        }
        for (std::size_t m = at[i] + 1; m < end; ++m) {
            const Vertex &p = before.vertices[m];
            const double d = DistanceToArc(*arc, p.x, p.y);
            if (!(d <= tolerance))
                return ::testing::AssertionFailure() << "vertex " << m << " (" << p.x << ", " << p.y
                                                     << "), left out for the arc from vertex " << at[i]
                                                     << " with bulge " << after.vertices[i].bulge << ", lies "
                                                     << d << " from that arc; tolerance " << tolerance;
        }
        double sweep = arc->endAngle - arc->startAngle;
        if (sweep <= 0)
            sweep += 2 * std::numbers::pi;
        const double allowed = tolerance + arc->r * sweep / (2 * arcSamples);
        for (const Point &q : arc->samples) {
            double d = INFINITY;
            for (std::size_t m = at[i]; m < end; ++m)
                d = std::min(d,
                             DistanceToSegment(q.x, q.y, before.vertices[m], before.vertices[(m + 1) % n]));
            if (!(d <= allowed))
                return ::testing::AssertionFailure()
                       << "the arc from vertex " << at[i] << " with bulge " << after.vertices[i].bulge
                       << " (radius " << arc->r << ", sweep " << sweep << " rad) passes (" << q.x << ", "
                       << q.y << "), " << d << " from the vertices " << at[i] << " to " << end
                       << " it replaces; allowed " << allowed;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace ezdxftest
