// The strokes and nodes of the CAD stage, and the cutting of the strokes
// into straight and circular runs.
#include "recognize/CadGraph.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "recognize/InkPixels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The polyline's vertices with points put in between, at most one pixel apart.
std::vector<CadPoint> Resampled(const VertexArray &vertices) {
    std::vector<CadPoint> points;
    points.reserve(vertices.count);
    for (std::uint32_t i = 0; i < vertices.count; ++i) {
        const CadPoint p{double(vertices.at(i).x), double(vertices.at(i).y)};
        if (i > 0) {
            const CadPoint q = points.back();
            const double length = std::hypot(p.x - q.x, p.y - q.y);
            const int steps = static_cast<int>(std::ceil(length));
            for (int k = 1; k < steps; ++k)
                points.push_back({q.x + (p.x - q.x) * k / steps, q.y + (p.y - q.y) * k / steps});
            if (length == 0)
                continue;
        }
        points.push_back(p);
    }
    return points;
}

// std::floor to an integer for picture coordinates, without the library's
// rounding of the double (this is the innermost step of the width walks).
std::int32_t FloorOf(double v) {
    const auto t = static_cast<std::int32_t>(v);
    return t - (v < static_cast<double>(t) ? 1 : 0);
}

// The ink's width across the stroke at point i: paper sought both ways
// along the normal in half-pixel steps.
double WidthAt(const InkPixels &ink, const std::vector<CadPoint> &points, std::size_t i) {
    const std::size_t before = i >= 2 ? i - 2 : 0, after = std::min(points.size() - 1, i + 2);
    double tx = points[after].x - points[before].x, ty = points[after].y - points[before].y;
    const double length = std::hypot(tx, ty);
    if (length == 0)
        return 1;
    tx /= length;
    ty /= length;
    double reach[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        const double sign = side == 0 ? 1 : -1;
        double d = 0.5;
        for (; d < 40; d += 0.5) {
            const double x = points[i].x - sign * ty * d, y = points[i].y + sign * tx * d;
            if (!ink.At(FloorOf(x + 0.5), FloorOf(y + 0.5)))
                break;
        }
        reach[side] = d;
    }
    return std::max(1.0, reach[0] + reach[1] - 1);
}

// The median of the widths at up to nine places along the stroke.
double StrokeWidth(const InkPixels &ink, const std::vector<CadPoint> &points) {
    if (points.size() < 2)
        return 1;
    std::vector<double> widths;
    const std::size_t n = points.size();
    const std::size_t margin = n > 12 ? 3 : 0;
    const std::size_t samples = std::min<std::size_t>(9, n - 2 * margin);
    for (std::size_t k = 0; k < samples; ++k)
        widths.push_back(WidthAt(ink, points, margin + (n - 1 - 2 * margin) * (2 * k + 1) / (2 * samples)));
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
}

// The widths at the points (measured at every second one), summed.
std::vector<double> WidthSums(const InkPixels &ink, const std::vector<CadPoint> &points) {
    std::vector<double> sums(points.size() + 1, 0.0);
    double last = 1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i % 2 == 0)
            last = WidthAt(ink, points, i);
        sums[i + 1] = sums[i] + last;
    }
    return sums;
}

double StrokeLength(const std::vector<CadPoint> &points) {
    double length = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    return length;
}

// The junction nodes: the strokes' ends, those within reach of each other
// (the larger of their strokes' widths, at least two pixels) one node.
void MakeJunctionNodes(CadGraph &graph) {
    const std::size_t ends = graph.strokes.size() * 2;
    std::vector<CadPoint> points(ends);
    std::vector<double> reach(ends, -1.0);
    for (std::size_t e = 0; e < ends; ++e) {
        const CadStroke &s = graph.strokes[e / 2];
        points[e] = e % 2 == 0 ? s.points.front() : s.points.back();
        if (!s.closed)
            reach[e] = std::max(2.0, s.width);
    }
    const std::vector<int> cluster = Clusters(points, reach);
    std::vector<int> nodeOf(ends, -1);
    std::vector<double> count;
    for (std::size_t e = 0; e < ends; ++e) {
        if (reach[e] < 0)
            continue;
        const int root = cluster[e];
        if (nodeOf[root] < 0) {
            nodeOf[root] = static_cast<int>(graph.nodes.size());
            graph.nodes.emplace_back().junction = true;
            count.push_back(0);
        }
        CadStroke &s = graph.strokes[e / 2];
        (e % 2 == 0 ? s.startNode : s.endNode) = nodeOf[root];
        CadNode &node = graph.nodes[nodeOf[root]];
        // The node's place: the mean of its ends. Its ends are filled in by
        // the segments.
        node.at.x += points[e].x;
        node.at.y += points[e].y;
        count[nodeOf[root]] += 1;
    }
    for (std::size_t k = 0; k < graph.nodes.size(); ++k) {
        graph.nodes[k].at.x /= count[k];
        graph.nodes[k].at.y /= count[k];
    }
}

} // namespace

std::vector<int> Clusters(const std::vector<CadPoint> &points, const std::vector<double> &reach) {
    constexpr double cell = 16;
    std::vector<int> parent(points.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::unordered_map<std::int64_t, std::vector<int>> grid;
    const auto key = [&](double x, double y) {
        return (static_cast<std::int64_t>(std::floor(x / cell)) << 32) ^
               static_cast<std::int64_t>(static_cast<std::uint32_t>(std::floor(y / cell)));
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (reach[i] < 0)
            continue;
        const CadPoint p = points[i];
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const auto found = grid.find(key(p.x + dx * cell, p.y + dy * cell));
                if (found == grid.end())
                    continue;
                for (int j : found->second) {
                    const CadPoint q = points[j];
                    if (std::hypot(p.x - q.x, p.y - q.y) <= std::min(cell, std::max(reach[i], reach[j])))
                        parent[find(static_cast<int>(i))] = find(j);
                }
            }
        grid[key(p.x, p.y)].push_back(static_cast<int>(i));
    }
    for (std::size_t i = 0; i < points.size(); ++i)
        parent[i] = find(static_cast<int>(i));
    return parent;
}

double MeanWidth(const CadStroke &stroke, std::size_t from, std::size_t to) {
    if (to < from || to + 1 >= stroke.widthSums.size())
        return stroke.width;
    return (stroke.widthSums[to + 1] - stroke.widthSums[from]) / static_cast<double>(to - from + 1);
}

double MedianWidth(const CadStroke &stroke, std::size_t from, std::size_t to) {
    if (to < from || to + 1 >= stroke.widthSums.size())
        return stroke.width;
    std::vector<double> widths(to - from + 1);
    for (std::size_t i = from; i <= to; ++i)
        widths[i - from] = stroke.widthSums[i + 1] - stroke.widthSums[i];
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
    return widths[widths.size() / 2];
}

namespace {

// The strokes' widths, measured on the picture; each stroke's alone, so the
// second half of them is measured on a thread of its own.
void MeasureWidths(std::vector<CadStroke> &strokes, const InkPixels &ink) {
    const auto measure = [&](std::size_t from, std::size_t to) {
        for (std::size_t s = from; s < to; ++s) {
            strokes[s].width = StrokeWidth(ink, strokes[s].points);
            strokes[s].widthSums = WidthSums(ink, strokes[s].points);
        }
    };
    const std::size_t half = strokes.size() / 2;
    std::exception_ptr failed;
    std::thread second;
    if (strokes.size() >= 64) {
        try {
            second = std::thread([&] {
                try {
                    measure(half, strokes.size());
                } catch (...) {
                    failed = std::current_exception();
                }
            });
        } catch (const std::system_error &) {
            // No thread to be had: all of them here.
        }
    }
    try {
        measure(0, second.joinable() ? half : strokes.size());
    } catch (...) {
        if (second.joinable())
            second.join();
        throw;
    }
    if (second.joinable())
        second.join();
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace

CadGraph CadGraphOf(const LineStore &store, const dib &picture) {
    CadGraph graph;
    graph.picture = &picture;
    const InkPixels ink(picture);
    std::vector<std::vector<CadPoint>> traced;
    traced.reserve(store.plines.count);
    for (const PolySlot &slot : store.plines)
        if (slot.vertices != nullptr && slot.vertices->count > 0)
            traced.push_back(Resampled(*slot.vertices));
    for (std::vector<CadPoint> &points : SplitWhereTouching(std::move(traced), ink)) {
        if (points.size() < 2)
            continue;
        CadStroke stroke;
        stroke.points = std::move(points);
        const CadPoint first = stroke.points.front(), last = stroke.points.back();
        stroke.closed = stroke.points.size() > 3 && first.x == last.x && first.y == last.y;
        graph.strokes.push_back(std::move(stroke));
    }
    MeasureWidths(graph.strokes, ink);
    MakeJunctionNodes(graph);
    // A short stroke whose two ends are one node bridges the corners of a
    // crossing; one that leaves a junction and ends free within about the
    // width of the ink there is a spur of its rough edge.
    std::vector<int> ends(graph.nodes.size(), 0);
    for (const CadStroke &s : graph.strokes)
        if (!s.closed) {
            ++ends[s.startNode];
            ++ends[s.endNode];
        }
    std::vector<CadStroke> kept;
    kept.reserve(graph.strokes.size());
    for (CadStroke &s : graph.strokes) {
        if (s.closed) {
            kept.push_back(std::move(s));
            continue;
        }
        const double length = StrokeLength(s.points);
        const bool bridge = s.startNode == s.endNode && length <= 2 * std::max(2.0, s.width);
        const bool spur = s.startNode != s.endNode && (ends[s.startNode] == 1) != (ends[s.endNode] == 1) &&
                          std::max(ends[s.startNode], ends[s.endNode]) >= 3 && length <= 1.5 * s.width + 2;
        if (!bridge && !spur)
            kept.push_back(std::move(s));
    }
    graph.strokes = std::move(kept);
    return graph;
}

namespace {

// The largest j (from < j < end) such that points from..j pass `fits`,
// found by doubling and then halving the run (a run that fits is taken to
// fit shortened too).
template <class Fits>
std::size_t LongestRun(std::size_t from, std::size_t end, Fits &&fits) {
    std::size_t good = from + 1, step = 4;
    std::size_t bad = end;
    while (from + step < end) {
        if (!fits(from + step)) {
            bad = from + step;
            break;
        }
        good = from + step;
        step *= 2;
    }
    if (bad == end) {
        if (fits(end - 1))
            return end - 1;
        bad = end - 1;
    }
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        (fits(mid) ? good : bad) = mid;
    }
    return good;
}

// The angle swept from the first point of the run to its last, through its
// middle, about centre.
double SweepOf(std::span<const CadPoint> run, CadPoint centre) {
    const auto angle = [&](const CadPoint &p) { return std::atan2(p.y - centre.y, p.x - centre.x); };
    const auto turn = [](double a) { return std::remainder(a, 2 * kPi); };
    const double a0 = angle(run.front()), a1 = angle(run[run.size() / 2]), a2 = angle(run.back());
    return std::fabs(turn(a1 - a0) + turn(a2 - a1));
}

// Cuts one stroke into runs: from each cut on, the longer of the longest
// straight run and the longest circular run (the straight one unless the
// circular one is clearly longer and turns by 20 degrees or more).
void CutStroke(CadGraph &graph, int index) {
    const CadStroke &stroke = graph.strokes[index];
    const std::vector<CadPoint> &p = stroke.points;
    const std::size_t n = p.size();
    const double tol = ToleranceOf(stroke.width);
    if (stroke.closed) {
        const CadCircleFit ring = FitCircle(p, true);
        if (ring.ok && ring.worst <= tol && ring.radius > stroke.width) {
            CadSegment &seg = graph.segments.emplace_back();
            seg.stroke = index;
            seg.to = n - 1;
            seg.arc = true;
            seg.width = stroke.width;
            return;
        }
    }
    const std::span<const CadPoint> all(p);
    std::size_t from = 0;
    while (from + 1 < n) {
        const std::size_t line = LongestRun(from, n, [&](std::size_t j) {
            const CadLineFit fit = FitLine(all.subspan(from, j - from + 1));
            return !fit.ok || fit.worst <= ToleranceOf(MeanWidth(stroke, from, j));
        });
        const auto circular = [&](std::size_t j) {
            if (j - from < 6)
                return true;
            const std::span<const CadPoint> run = all.subspan(from, j - from + 1);
            const CadCircleFit fit = FitCircle(run, false);
            const double width = MeanWidth(stroke, from, j);
            // Points in a straight row are on a circle of no finite radius.
            if (!fit.ok)
                return FitLine(run).worst <= ArcToleranceOf(width);
            return fit.worst <= ArcToleranceOf(width) && fit.radius > width;
        };
        // The circular run is sought only where it can be the longer one.
        const std::size_t longer = line + std::max<std::size_t>(3, (line - from) / 6) + 1;
        std::size_t arc = from;
        if (n - from >= 8 && longer < n && circular(longer))
            arc = LongestRun(from, n, circular);
        bool isArc = false;
        if (arc >= longer) {
            const CadCircleFit fit = FitCircle(all.subspan(from, arc - from + 1), false);
            isArc = fit.ok && SweepOf(all.subspan(from, arc - from + 1), fit.centre) >= kPi / 9;
        }
        const std::size_t to = isArc ? arc : line;
        CadSegment &seg = graph.segments.emplace_back();
        seg.stroke = index;
        seg.from = from;
        seg.to = to;
        seg.arc = isArc;
        seg.width = MedianWidth(stroke, from, to);
        from = to;
    }
}

} // namespace

namespace {

// Nodes closer than the wider stroke at them are one node: a skeleton's
// crossing makes two corners a pixel or two apart, and a stroke joined
// through a junction (ConnectMidlines) breaks there beside the end of the
// stroke that meets it.
void MergeCloseNodes(CadGraph &graph) {
    const std::size_t n = graph.nodes.size();
    std::vector<CadPoint> points(n);
    std::vector<double> reach(n, 2.0);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = graph.nodes[i].at;
    // A crossing's corners lie up to about the stroke width apart, more
    // where the strokes cross at a slant.
    for (const CadSegment &seg : graph.segments)
        for (int node : seg.node)
            if (node >= 0)
                reach[node] = std::max(reach[node], 1.5 * seg.width);
    const std::vector<int> cluster = Clusters(points, reach);
    std::vector<int> index(n, -1);
    std::vector<CadNode> merged;
    std::vector<double> count;
    for (std::size_t i = 0; i < n; ++i) {
        const int root = cluster[i];
        if (index[root] < 0) {
            index[root] = static_cast<int>(merged.size());
            merged.emplace_back();
            count.push_back(0);
        }
        CadNode &into = merged[index[root]];
        const CadNode &from = graph.nodes[i];
        into.at.x += from.at.x;
        into.at.y += from.at.y;
        count[index[root]] += 1;
        into.ends.insert(into.ends.end(), from.ends.begin(), from.ends.end());
        into.junction = into.junction || from.junction || count[index[root]] > 1;
    }
    for (std::size_t m = 0; m < merged.size(); ++m) {
        merged[m].at.x /= count[m];
        merged[m].at.y /= count[m];
    }
    for (CadSegment &seg : graph.segments)
        for (int &node : seg.node)
            if (node >= 0)
                node = index[cluster[node]];
    graph.nodes = std::move(merged);
}

// The nodes where two runs meet at an angle of 25 degrees or more: their
// directions from the node, over up to twenty points, are not opposite.
std::vector<bool> Corners(const CadGraph &graph) {
    std::vector<bool> corner(graph.nodes.size(), false);
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const std::vector<CadEnd> &ends = graph.nodes[i].ends;
        if (ends.size() != 2)
            continue;
        CadPoint d[2];
        for (int k = 0; k < 2; ++k) {
            const CadSegment &seg = graph.segments[ends[k] / 2];
            const std::vector<CadPoint> &p = graph.strokes[seg.stroke].points;
            const std::size_t reach = std::min<std::size_t>(20, seg.to - seg.from);
            const CadPoint a = ends[k] % 2 == 0 ? p[seg.from] : p[seg.to];
            const CadPoint b = ends[k] % 2 == 0 ? p[seg.from + reach] : p[seg.to - reach];
            const double length = std::max(1e-9, std::hypot(b.x - a.x, b.y - a.y));
            d[k] = {(b.x - a.x) / length, (b.y - a.y) / length};
        }
        corner[i] = d[0].x * d[1].x + d[0].y * d[1].y > -std::cos(25 * kPi / 180);
    }
    return corner;
}

// The segments' cores (CadSegment), and the stubs that lie within one
// junction (both ends at one node) dropped from it.
void TrimAtJunctions(CadGraph &graph) {
    std::vector<double> widest(graph.nodes.size(), 1.0);
    for (const CadSegment &seg : graph.segments)
        for (int node : seg.node)
            if (node >= 0)
                widest[node] = std::max(widest[node], seg.width);
    const std::vector<bool> corner = Corners(graph);
    for (std::size_t k = 0; k < graph.segments.size(); ++k) {
        CadSegment &seg = graph.segments[k];
        const std::vector<CadPoint> &p = graph.strokes[seg.stroke].points;
        const auto length = [&] {
            double sum = 0;
            for (std::size_t i = seg.from + 1; i <= seg.to; ++i)
                sum += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
            return sum;
        };
        if (seg.node[0] >= 0 && seg.node[0] == seg.node[1] && length() <= 3 * widest[seg.node[0]] + 2) {
            seg.dropped = true;
            std::vector<CadEnd> &ends = graph.nodes[seg.node[0]].ends;
            ends.erase(std::remove_if(ends.begin(), ends.end(), [&](CadEnd e) { return e / 2 == static_cast<int>(k); }),
                       ends.end());
            continue;
        }
        seg.coreFrom = seg.from;
        seg.coreTo = seg.to;
        // Only where other strokes meet it or at a corner: a break inside a
        // stroke that goes on smoothly is none.
        const auto trim = [&](int node) {
            return node >= 0 && (graph.nodes[node].ends.size() >= 3 || corner[node]) ? widest[node] + 1 : 0.0;
        };
        const double trimFrom = trim(seg.node[0]), trimTo = trim(seg.node[1]);
        while (seg.coreFrom < seg.coreTo &&
               std::hypot(p[seg.coreFrom].x - p[seg.from].x, p[seg.coreFrom].y - p[seg.from].y) < trimFrom)
            ++seg.coreFrom;
        while (seg.coreTo > seg.coreFrom &&
               std::hypot(p[seg.coreTo].x - p[seg.to].x, p[seg.coreTo].y - p[seg.to].y) < trimTo)
            --seg.coreTo;
        if (seg.coreTo - seg.coreFrom < 2) {
            // Too short to trim: its middle third, or all of it.
            const std::size_t third = (seg.to - seg.from) / 3;
            seg.coreFrom = seg.from + third;
            seg.coreTo = seg.to - third;
        }
    }
}

} // namespace

namespace {

// How far the points lie from the run's fit, squared and summed.
double SquaredError(std::span<const CadPoint> run, bool arc) {
    double sum = 0;
    if (arc) {
        const CadCircleFit fit = FitCircle(run, false);
        if (!fit.ok)
            return HUGE_VAL;
        for (const CadPoint &p : run) {
            const double d = std::sqrt((p.x - fit.centre.x) * (p.x - fit.centre.x) + (p.y - fit.centre.y) * (p.y - fit.centre.y)) - fit.radius;
            sum += d * d;
        }
        return sum;
    }
    const CadLineFit fit = FitLine(run);
    if (!fit.ok)
        return 0;
    for (const CadPoint &p : run) {
        const double d = (p.x - fit.point.x) * fit.dy - (p.y - fit.point.y) * fit.dx;
        sum += d * d;
    }
    return sum;
}

// Where a straight run meets a circular one (a fillet's tangent), each of
// them fits the other's first pixels within the tolerance, and the longest
// runs overshoot: the cut moves to where the two fits (the straight one
// over forty points) leave the least squared error.
void RefineCuts(CadGraph &graph, std::size_t first, std::size_t last) {
    constexpr std::size_t kShift = 30, kWindow = 40;
    for (std::size_t k = first; k + 1 < last; ++k) {
        CadSegment &a = graph.segments[k], &b = graph.segments[k + 1];
        if (!a.arc && !b.arc)
            continue;
        const std::span<const CadPoint> all(graph.strokes[a.stroke].points);
        const std::size_t lo = std::max(a.from + 3, a.to > kShift ? a.to - kShift : 0);
        const std::size_t hi = std::min(b.to >= 3 ? b.to - 3 : 0, a.to + kShift);
        const auto error = [&](std::size_t c) {
            // A circular run is fitted whole: a window of it could be
            // straight, and fit a circle of any size.
            const std::size_t start = a.arc ? a.from : std::max(a.from, c > kWindow ? c - kWindow : 0);
            const std::size_t end = b.arc ? b.to : std::min(b.to, c + kWindow);
            return SquaredError(all.subspan(start, c - start + 1), a.arc) +
                   SquaredError(all.subspan(c, end - c + 1), b.arc);
        };
        // Every fourth place, then the three on either side of the best.
        double best = HUGE_VAL;
        std::size_t cut = a.to;
        for (std::size_t c = lo; c <= hi; c += 4)
            if (const double e = error(c); e < best) {
                best = e;
                cut = c;
            }
        const std::size_t coarse = cut;
        for (std::size_t c = std::max(lo, coarse > 3 ? coarse - 3 : 0); c <= std::min(hi, coarse + 3); ++c)
            if (const double e = error(c); e < best) {
                best = e;
                cut = c;
            }
        a.to = b.from = cut;
    }
}

} // namespace

void FitPieces(CadGraph &graph) {
    for (std::size_t s = 0; s < graph.strokes.size(); ++s) {
        const std::size_t first = graph.segments.size();
        CutStroke(graph, static_cast<int>(s));
        const std::size_t last = graph.segments.size();
        RefineCuts(graph, first, last);
        CadStroke &stroke = graph.strokes[s];
        // The ends at the stroke's nodes, and a break node between runs.
        for (std::size_t k = first; k < last; ++k) {
            CadSegment &seg = graph.segments[k];
            if (k == first && stroke.startNode >= 0)
                seg.node[0] = stroke.startNode;
            if (k + 1 == last && stroke.endNode >= 0)
                seg.node[1] = stroke.endNode;
            if (k + 1 < last || (stroke.closed && last - first > 1)) {
                const int node = static_cast<int>(graph.nodes.size());
                CadNode &brk = graph.nodes.emplace_back();
                brk.at = stroke.points[seg.to];
                seg.node[1] = node;
                graph.segments[k + 1 < last ? k + 1 : first].node[0] = node;
            }
        }
        for (std::size_t k = first; k < last; ++k)
            for (int side = 0; side < 2; ++side)
                if (graph.segments[k].node[side] >= 0)
                    graph.nodes[graph.segments[k].node[side]].ends.push_back(static_cast<int>(k) * 2 + side);
    }
    MergeCloseNodes(graph);
    TrimAtJunctions(graph);
}
