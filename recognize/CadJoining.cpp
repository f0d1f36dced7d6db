// The CAD stage's groups: runs joined through nodes, fitted, snapped to the
// axes, their ends met; and the drawing made of them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

#include "recognize/CadGraph.h"
#include "recognize/InkPixels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::span<const CadPoint> PointsOf(const CadGraph &graph, const CadSegment &seg) {
    const std::vector<CadPoint> &p = graph.strokes[seg.stroke].points;
    return std::span<const CadPoint>(p).subspan(seg.from, seg.to - seg.from + 1);
}

std::span<const CadPoint> CoreOf(const CadGraph &graph, const CadSegment &seg) {
    const std::vector<CadPoint> &p = graph.strokes[seg.stroke].points;
    return std::span<const CadPoint>(p).subspan(seg.coreFrom, seg.coreTo - seg.coreFrom + 1);
}

// The unit direction from an end of the segment into it, along its core.
CadPoint Inward(const CadGraph &graph, CadEnd end) {
    const CadSegment &seg = graph.segments[end / 2];
    const std::span<const CadPoint> p = CoreOf(graph, seg);
    const std::size_t k = std::min<std::size_t>(p.size() - 1, seg.arc ? 6 : 20);
    const CadPoint a = end % 2 == 0 ? p.front() : p.back();
    const CadPoint b = end % 2 == 0 ? p[k] : p[p.size() - 1 - k];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length == 0)
        return {0, 0};
    return {(b.x - a.x) / length, (b.y - a.y) / length};
}

struct Groups {
    std::vector<int> parent;
    std::vector<CadGroup> group; // valid at the roots
    int Find(int i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    }
};

// Whether the groups of two ends fit one line or one circle together, and
// how well (the largest distance over their tolerance; below 1 fits).
double JoinedFit(const Groups &groups, int a, int b) {
    const CadGroup &ga = groups.group[a], &gb = groups.group[b];
    const double tol = std::max(ga.tolerance, gb.tolerance);
    if (!ga.circular && !gb.circular) {
        const CadLineFit fit = FitLine(ga.points, gb.points);
        return fit.ok ? fit.worst / tol : HUGE_VAL;
    }
    const CadCircleFit fit = FitCircle(ga.points, gb.points, false);
    if (!fit.ok || fit.radius < std::max(ga.width, gb.width))
        return HUGE_VAL;
    // A straight run joins a circular one only as a part of the same circle
    // (a short run the cutting took for straight), not as the tangent of a
    // fillet, which would bend the circle towards it.
    if (ga.circular != gb.circular) {
        const CadCircleFit own = FitCircle(ga.circular ? ga.points : gb.points, false);
        if (!own.ok || std::fabs(fit.radius - own.radius) > 0.1 * own.radius)
            return HUGE_VAL;
    }
    return fit.worst / tol;
}

void Merge(Groups &groups, int a, int b) {
    CadGroup &ga = groups.group[a], &gb = groups.group[b];
    if (ga.points.size() < gb.points.size())
        std::swap(a, b);
    CadGroup &into = groups.group[a], &from = groups.group[b];
    into.points.insert(into.points.end(), from.points.begin(), from.points.end());
    into.ends.insert(into.ends.end(), from.ends.begin(), from.ends.end());
    into.segments.insert(into.segments.end(), from.segments.begin(), from.segments.end());
    into.circular = into.circular || from.circular;
    into.closed = into.closed || from.closed;
    into.tolerance = std::max(into.tolerance, from.tolerance);
    into.width = std::max(into.width, from.width);
    from = CadGroup();
    groups.parent[b] = a;
}

// At one node: the pairs of ends whose groups continue one another, best
// first, each end in one pair at most. Two ends continue one another when
// they leave the node in opposite directions and their groups fit together.
void JoinAtNode(const CadGraph &graph, const CadNode &node, Groups &groups) {
    struct Pair {
        double fit;
        std::size_t i, j;
    };
    std::vector<Pair> pairs;
    const std::size_t n = node.ends.size();
    if (n < 2 || n > 16)
        return;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const CadPoint u = Inward(graph, node.ends[i]), v = Inward(graph, node.ends[j]);
            if (u.x * v.x + u.y * v.y > -0.7)
                continue;
            const int a = groups.Find(node.ends[i] / 2), b = groups.Find(node.ends[j] / 2);
            // The two ends of one circular run meet again: a whole circle.
            if (a == b) {
                if (groups.group[a].circular)
                    groups.group[a].closed = true;
                continue;
            }
            const double fit = JoinedFit(groups, a, b);
            if (fit <= 1)
                pairs.push_back({fit, i, j});
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair &x, const Pair &y) { return x.fit < y.fit; });
    std::vector<bool> used(n, false);
    for (const Pair &pair : pairs) {
        if (used[pair.i] || used[pair.j])
            continue;
        const int a = groups.Find(node.ends[pair.i] / 2), b = groups.Find(node.ends[pair.j] / 2);
        if (a == b && groups.group[a].circular) {
            groups.group[a].closed = true;
            used[pair.i] = used[pair.j] = true;
            continue;
        }
        if (a == b || JoinedFit(groups, a, b) > 1)
            continue;
        Merge(groups, a, b);
        used[pair.i] = used[pair.j] = true;
    }
}

// Whether the circle's way from angle `from` by `sweep` runs over ink all
// along (within a pixel across it): where a line touches a circle, or runs
// along it for a stretch, the skeleton there follows the line.
bool InkAlong(const InkPixels &ink, const CadGroup &g, double from, double sweep) {
    const double r = g.circle.radius;
    const int steps = static_cast<int>(std::ceil(sweep * r));
    for (int k = 0; k <= steps; ++k) {
        const double a = from + sweep * k / std::max(steps, 1);
        bool found = false;
        for (const double dr : {0.0, -1.0, 1.0}) {
            const double x = g.circle.centre.x + (r + dr) * std::cos(a), y = g.circle.centre.y + (r + dr) * std::sin(a);
            if (ink.At(static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y)))) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// The arc of the circle that holds the points: the circle less its largest
// gap between neighbouring points; a whole circle when no gap is wider than
// a crossing stroke would leave, or the ink runs on round the gap.
void ShapeCircular(CadGroup &g, const InkPixels &ink) {
    std::vector<double> angles;
    angles.reserve(g.points.size());
    for (const CadPoint &p : g.points)
        angles.push_back(std::atan2(p.y - g.circle.centre.y, p.x - g.circle.centre.x));
    std::sort(angles.begin(), angles.end());
    double gap = angles.front() + 2 * kPi - angles.back();
    double after = angles.front();
    for (std::size_t i = 1; i < angles.size(); ++i)
        if (angles[i] - angles[i - 1] > gap) {
            gap = angles[i] - angles[i - 1];
            after = angles[i];
        }
    const double allowed = (3 * g.width + 4) / g.circle.radius;
    if (g.closed || gap <= allowed || InkAlong(ink, g, after - gap, gap)) {
        g.kind = CadKind::Circle;
        g.startAngle = 0;
        g.sweep = 2 * kPi;
        return;
    }
    g.kind = CadKind::Arc;
    g.startAngle = after;
    g.sweep = 2 * kPi - gap;
}

CadPoint OnCircle(const CadGroup &g, double angle) {
    return {g.circle.centre.x + g.circle.radius * std::cos(angle), g.circle.centre.y + g.circle.radius * std::sin(angle)};
}

// The line's ends: the extremes of its points and of its segments' own
// ends projected onto it; an end that bends away from the line (into a
// junction) by more than the tolerance and the stroke's width, or whose
// place on the line has no ink, does not count.
void LineEnds(CadGroup &g, const InkPixels &ink) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    const auto along = [&](const CadPoint &p) {
        return (p.x - g.line.point.x) * g.line.dx + (p.y - g.line.point.y) * g.line.dy;
    };
    for (const CadPoint &p : g.points) {
        lo = std::min(lo, along(p));
        hi = std::max(hi, along(p));
    }
    for (const CadPoint &p : g.ends) {
        if (std::fabs((p.x - g.line.point.x) * g.line.dy - (p.y - g.line.point.y) * g.line.dx) > g.tolerance + g.width)
            continue;
        const double t = along(p);
        if (t >= lo && t <= hi)
            continue;
        const CadPoint on{g.line.point.x + t * g.line.dx, g.line.point.y + t * g.line.dy};
        bool inked = false;
        for (int dy = -1; dy <= 1 && !inked; ++dy)
            for (int dx = -1; dx <= 1 && !inked; ++dx)
                inked = ink.At(static_cast<std::int32_t>(std::floor(on.x + 0.5)) + dx,
                               static_cast<std::int32_t>(std::floor(on.y + 0.5)) + dy);
        if (inked) {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    g.a = {g.line.point.x + lo * g.line.dx, g.line.point.y + lo * g.line.dy};
    g.b = {g.line.point.x + hi * g.line.dx, g.line.point.y + hi * g.line.dy};
}

// The final shape of a group: a line, or a circle or an arc (one that is
// nearly straight, bulging less than half its tolerance, a line).
void FitGroup(CadGroup &g, const InkPixels &ink) {
    if (g.circular) {
        g.circle = FitCircle(g.points, true);
        if (g.circle.ok) {
            ShapeCircular(g, ink);
            const double bulge = g.circle.radius * (1 - std::cos(std::min(g.sweep, kPi) / 2));
            if (bulge >= 0.5 * g.tolerance) {
                g.a = OnCircle(g, g.startAngle);
                g.b = OnCircle(g, g.startAngle + g.sweep);
                return;
            }
        }
    }
    g.kind = CadKind::Line;
    g.line = FitLine(g.points);
    if (!g.line.ok) {
        g.line.point = g.points.front();
        g.line.dx = 1;
        g.line.dy = 0;
    }
    LineEnds(g, ink);
}

// A lone end that stopped on the ink of a stroke crossing it, its skeleton
// bent towards the nearer of the two corners a slanted crossing makes, lies
// farther from the crossing's node than nodes reach: up to twice its
// stroke's width and two pixels. Such an end, alone in its cluster, goes to
// the nearest node within that where strokes meet (never to another lone
// end: the dashes of a dashed line stay apart).
void JoinLoneEnds(CadGraph &graph, std::vector<int> &cluster) {
    constexpr double kCell = 16;
    const auto key = [](CadPoint p) {
        return (static_cast<std::int64_t>(std::floor(p.x / kCell)) << 32) ^
               static_cast<std::int64_t>(static_cast<std::uint32_t>(std::floor(p.y / kCell)));
    };
    std::vector<int> size(cluster.size(), 0);
    for (std::size_t i = 0; i < cluster.size(); ++i)
        if (graph.nodes[i].junction)
            ++size[cluster[i]];
    std::unordered_map<std::int64_t, std::vector<int>> meeting;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
        if (graph.nodes[i].junction && graph.nodes[i].ends.size() >= 2)
            meeting[key(graph.nodes[i].at)].push_back(static_cast<int>(i));
    if (meeting.empty())
        return;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const CadNode &node = graph.nodes[i];
        if (!node.junction || node.ends.size() != 1 || size[cluster[i]] != 1)
            continue;
        double best = std::min(kCell, 2 * graph.segments[node.ends[0] / 2].width + 2);
        int nearest = -1;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const auto found = meeting.find(key({node.at.x + kCell * dx, node.at.y + kCell * dy}));
                if (found == meeting.end())
                    continue;
                for (int j : found->second) {
                    const double d = std::hypot(graph.nodes[j].at.x - node.at.x, graph.nodes[j].at.y - node.at.y);
                    if (d <= best) {
                        best = d;
                        nearest = j;
                    }
                }
            }
        if (nearest < 0)
            continue;
        cluster[i] = cluster[nearest];
        // Its skeleton bends into the crossing as at any junction: what the
        // fits see of it ends as far from there as the widest stroke there.
        double widest = 1;
        for (CadEnd end : graph.nodes[nearest].ends)
            widest = std::max(widest, graph.segments[end / 2].width);
        CadSegment &seg = graph.segments[node.ends[0] / 2];
        const std::vector<CadPoint> &p = graph.strokes[seg.stroke].points;
        const CadPoint tip = node.ends[0] % 2 == 0 ? p[seg.from] : p[seg.to];
        const double trim = widest + 1;
        if (node.ends[0] % 2 == 0)
            while (seg.coreFrom + 2 < seg.coreTo && std::hypot(p[seg.coreFrom].x - tip.x, p[seg.coreFrom].y - tip.y) < trim)
                ++seg.coreFrom;
        else
            while (seg.coreTo > seg.coreFrom + 2 && std::hypot(p[seg.coreTo].x - tip.x, p[seg.coreTo].y - tip.y) < trim)
                --seg.coreTo;
    }
}

} // namespace

void JoinThroughJunctions(CadGraph &graph) {
    // Junctions a little farther apart than nodes are merged: the ends of
    // a line crossed by two others close together may lie at two nodes.
    std::vector<CadPoint> at(graph.nodes.size());
    std::vector<double> reach(graph.nodes.size(), -1.0);
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        at[i] = graph.nodes[i].at;
        if (graph.nodes[i].junction)
            for (CadEnd end : graph.nodes[i].ends)
                reach[i] = std::max({reach[i], 3.0, 1.5 * graph.segments[end / 2].width + 1});
    }
    std::vector<int> cluster = Clusters(at, reach);
    JoinLoneEnds(graph, cluster);
    Groups groups;
    const std::size_t n = graph.segments.size();
    groups.parent.resize(n);
    std::iota(groups.parent.begin(), groups.parent.end(), 0);
    groups.group.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const CadSegment &seg = graph.segments[k];
        if (seg.dropped)
            continue;
        CadGroup &g = groups.group[k];
        const std::span<const CadPoint> p = CoreOf(graph, seg);
        g.points.assign(p.begin(), p.end());
        const std::span<const CadPoint> all = PointsOf(graph, seg);
        g.ends = {all.front(), all.back()};
        g.segments.push_back(static_cast<int>(k));
        g.circular = seg.arc;
        g.tolerance = ToleranceOf(seg.width);
        g.width = seg.width;
    }
    // Breaks inside a stroke first: a run cut where the skeleton wavered.
    for (const CadNode &node : graph.nodes)
        if (!node.junction)
            JoinAtNode(graph, node, groups);
    std::vector<CadNode> joined(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i)
        if (graph.nodes[i].junction)
            joined[cluster[i]].ends.insert(joined[cluster[i]].ends.end(), graph.nodes[i].ends.begin(),
                                           graph.nodes[i].ends.end());
    for (const CadNode &node : joined)
        JoinAtNode(graph, node, groups);
    const InkPixels ink(*graph.picture);
    graph.groupOf.assign(n, -1);
    graph.groups.clear();
    std::vector<int> index(n, -1);
    for (std::size_t k = 0; k < n; ++k) {
        if (graph.segments[k].dropped)
            continue;
        const int root = groups.Find(static_cast<int>(k));
        if (index[root] < 0) {
            index[root] = static_cast<int>(graph.groups.size());
            graph.groups.push_back(std::move(groups.group[root]));
            FitGroup(graph.groups.back(), ink);
        }
        graph.groupOf[k] = index[root];
    }
}

namespace {

// The slope across the axis (dy/dx of a near-horizontal line, dx/dy of a
// near-vertical one) as the middle of the ink says it: the median over the
// pairs of points half the run apart. Where a junction or a fillet bends the
// skeleton at an end, the least-squares fit tilts with it; the median does
// not, while a line that is truly a little off the axis keeps its slope.
double MedianSlope(const std::vector<CadPoint> &points, bool horizontal) {
    std::vector<CadPoint> p(points);
    if (horizontal)
        std::sort(p.begin(), p.end(), [](const CadPoint &a, const CadPoint &b) { return a.x < b.x; });
    else
        std::sort(p.begin(), p.end(), [](const CadPoint &a, const CadPoint &b) { return a.y < b.y; });
    const std::size_t half = p.size() / 2;
    std::vector<double> slopes;
    slopes.reserve(half);
    for (std::size_t i = 0; i + half < p.size(); ++i) {
        const double along = horizontal ? p[i + half].x - p[i].x : p[i + half].y - p[i].y;
        const double across = horizontal ? p[i + half].y - p[i].y : p[i + half].x - p[i].x;
        if (along > 0)
            slopes.push_back(across / along);
    }
    if (slopes.empty())
        return HUGE_VAL;
    std::nth_element(slopes.begin(), slopes.begin() + slopes.size() / 2, slopes.end());
    return slopes[slopes.size() / 2];
}

} // namespace

void SnapToAxes(CadGraph &graph, double degrees) {
    if (!(degrees > 0))
        return;
    const InkPixels ink(*graph.picture);
    const double limit = std::sin(degrees * kPi / 180);
    for (CadGroup &g : graph.groups) {
        if (g.kind != CadKind::Line || !g.line.ok)
            continue;
        const bool horizontal = std::fabs(g.line.dy) <= limit;
        const bool vertical = std::fabs(g.line.dx) <= limit;
        if (!horizontal && !vertical)
            continue;
        // Never where the ink says otherwise: the fitted line drifts less
        // than half a pixel from the axis over its length (a skeleton's
        // steps tilt a truly axis-parallel line by less), and no point
        // lies farther from the axis-parallel line than from the stroke's
        // edge.
        const double length = std::hypot(g.b.x - g.a.x, g.b.y - g.a.y);
        if (length * std::max(horizontal ? std::fabs(g.line.dy) : std::fabs(g.line.dx),
                              std::fabs(MedianSlope(g.points, horizontal))) >
            0.5)
            continue;
        // Where a junction or a fillet bends the skeleton at an end, the
        // fitted line misses those points as much: the axis-parallel one
        // may miss them by as much again and half a pixel.
        const double fitted = WorstLineDistance(g.points, g.line.point, g.line.dx, g.line.dy, HUGE_VAL);
        const double tol = std::max(std::max(1.0, 0.5 * g.width), fitted + 0.5);
        const double dx = horizontal ? 1 : 0, dy = horizontal ? 0 : 1;
        if (WorstLineDistance(g.points, g.line.point, dx, dy, tol) > tol)
            continue;
        g.line.dx = dx;
        g.line.dy = dy;
        g.snapped = true;
        LineEnds(g, ink);
    }
}
