// The CAD stage's ends that meet, and the drawing of its groups.
#include <algorithm>
#include <climits>
#include <cmath>

#include "recognize/CadGraph.h"
#include "recognize/InkPixels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Where two lines cross; false when they are within 10 degrees of
// parallel. An axis-parallel line keeps its exact coordinate in the point.
bool Intersect(const CadGroup &p, const CadGroup &q, CadPoint &at) {
    const CadLineFit &l = p.line, &m = q.line;
    const double cross = l.dx * m.dy - l.dy * m.dx;
    if (std::fabs(cross) < std::sin(10 * kPi / 180))
        return false;
    const auto onOther = [](const CadLineFit &axis, const CadLineFit &other, CadPoint &point) {
        if (axis.dy == 0) {
            point.y = axis.point.y;
            point.x = other.dx == 0 ? other.point.x : other.point.x + (point.y - other.point.y) * other.dx / other.dy;
            return true;
        }
        if (axis.dx == 0) {
            point.x = axis.point.x;
            point.y = other.dy == 0 ? other.point.y : other.point.y + (point.x - other.point.x) * other.dy / other.dx;
            return true;
        }
        return false;
    };
    if (onOther(l, m, at) || onOther(m, l, at))
        return true;
    const double t = ((m.point.x - l.point.x) * m.dy - (m.point.y - l.point.y) * m.dx) / cross;
    at = {l.point.x + t * l.dx, l.point.y + t * l.dy};
    return true;
}

// The point where the line meets the circle nearest to near; false when
// it misses the circle.
bool IntersectCircle(const CadGroup &line, const CadGroup &circle, CadPoint near, CadPoint &at) {
    const CadLineFit &l = line.line;
    const CadPoint c = circle.circle.centre;
    const double fx = l.point.x - c.x, fy = l.point.y - c.y;
    const double b = fx * l.dx + fy * l.dy;
    const double disc = b * b - (fx * fx + fy * fy - circle.circle.radius * circle.circle.radius);
    // A line that touches the circle (a fillet's tangent, within the
    // stroke's tolerance) meets it where it is nearest to the centre: on an
    // axis-parallel line exactly, else on the circle too.
    const double apart = std::fabs(fx * l.dy - fy * l.dx);
    if (std::fabs(apart - circle.circle.radius) <= ToleranceOf(std::max(line.width, circle.width))) {
        at = {l.point.x - b * l.dx, l.point.y - b * l.dy};
        if (!line.snapped) {
            const double angle = std::atan2(at.y - c.y, at.x - c.x);
            at = {c.x + circle.circle.radius * std::cos(angle), c.y + circle.circle.radius * std::sin(angle)};
        }
        return true;
    }
    if (disc < 0)
        return false;
    const double root = std::sqrt(disc);
    const CadPoint p1{l.point.x + (-b - root) * l.dx, l.point.y + (-b - root) * l.dy};
    const CadPoint p2{l.point.x + (-b + root) * l.dx, l.point.y + (-b + root) * l.dy};
    at = std::hypot(p1.x - near.x, p1.y - near.y) <= std::hypot(p2.x - near.x, p2.y - near.y) ? p1 : p2;
    return true;
}

double Reach(const CadGroup &g) { return std::max(3.0, 1.5 * g.width); }

// How far the group's shape lies from the point (a line within its
// extent, reach beyond its ends).
double DistanceTo(const CadGroup &g, CadPoint p) {
    if (g.kind == CadKind::Line) {
        const double length = std::hypot(g.b.x - g.a.x, g.b.y - g.a.y);
        const double t = (p.x - g.a.x) * g.line.dx + (p.y - g.a.y) * g.line.dy;
        if (t < -Reach(g) || t > length + Reach(g))
            return HUGE_VAL;
        return std::fabs((p.x - g.a.x) * g.line.dy - (p.y - g.a.y) * g.line.dx);
    }
    return std::fabs(std::hypot(p.x - g.circle.centre.x, p.y - g.circle.centre.y) - g.circle.radius);
}

// The groups with a point in each cell of 8 pixels: (cell, group) pairs in
// one sorted array, each cell's groups in their order.
class GroupCells {
public:
    explicit GroupCells(const CadGraph &graph) {
        // Every fourth point of a group's (about a pixel apart) is enough to
        // find it in the cells of 8 pixels round a node.
        std::size_t count = 0;
        for (const CadGroup &group : graph.groups)
            count += (group.points.size() + 3) / 4;
        cells_.reserve(count);
        for (std::size_t g = 0; g < graph.groups.size(); ++g)
            for (std::size_t i = 0; i < graph.groups[g].points.size(); i += 4) {
                const CadPoint &p = graph.groups[g].points[i];
                cells_.push_back({Key(p.x, p.y), static_cast<int>(g)});
            }
        std::sort(cells_.begin(), cells_.end());
        cells_.erase(std::unique(cells_.begin(), cells_.end()), cells_.end());
    }
    template <class Visit>
    void Near(CadPoint p, Visit &&visit) const {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const std::int64_t key = Key(p.x + 8 * dx, p.y + 8 * dy);
                auto it = std::lower_bound(cells_.begin(), cells_.end(), std::pair<std::int64_t, int>{key, INT_MIN});
                for (; it != cells_.end() && it->first == key; ++it)
                    visit(it->second);
            }
    }

private:
    static std::int64_t Key(double x, double y) {
        return (static_cast<std::int64_t>(std::floor(x / 8)) << 32) ^
               static_cast<std::int64_t>(static_cast<std::uint32_t>(std::floor(y / 8)));
    }
    std::vector<std::pair<std::int64_t, int>> cells_;
};

// Ink at the point or at a pixel next to it.
bool InkNear(const InkPixels &ink, CadPoint p) {
    const auto x = static_cast<std::int32_t>(std::lround(p.x)), y = static_cast<std::int32_t>(std::lround(p.y));
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx)
            if (ink.At(x + dx, y + dy))
                return true;
    return false;
}

struct Ending {
    int group;
    int side; // 0: a, 1: b
};

// The point where the ends at a node meet: on a line or circle that passes
// there, else where the ending lines cross. False: they have none.
bool MeetingPoint(const CadGraph &graph, const std::vector<Ending> &ending, const std::vector<int> &passing,
                  CadPoint near, CadPoint &at) {
    const CadGroup *line = nullptr, *arc = nullptr;
    for (const Ending &e : ending) {
        const CadGroup &g = graph.groups[e.group];
        if (g.kind == CadKind::Line && line == nullptr)
            line = &g;
        if (g.kind == CadKind::Arc && arc == nullptr)
            arc = &g;
    }
    for (int p : passing) {
        const CadGroup &g = graph.groups[p];
        if (line != nullptr && g.kind == CadKind::Line && Intersect(*line, g, at))
            return true;
        if (line != nullptr && g.kind != CadKind::Line && IntersectCircle(*line, g, near, at))
            return true;
    }
    double best = std::sin(10 * kPi / 180);
    bool found = false;
    for (std::size_t i = 0; i < ending.size(); ++i)
        for (std::size_t j = i + 1; j < ending.size(); ++j) {
            const CadGroup &p = graph.groups[ending[i].group], &q = graph.groups[ending[j].group];
            if (p.kind != CadKind::Line || q.kind != CadKind::Line || &p == &q)
                continue;
            const double cross = std::fabs(p.line.dx * q.line.dy - p.line.dy * q.line.dx);
            if (cross >= best && Intersect(p, q, at)) {
                best = cross;
                found = true;
            }
        }
    if (found)
        return true;
    return line != nullptr && arc != nullptr && IntersectCircle(*line, *arc, near, at);
}

void MoveEnd(CadGroup &g, int side, CadPoint at) {
    if (g.kind == CadKind::Line) {
        (side == 0 ? g.a : g.b) = at;
        return;
    }
    // An arc's end turns to the point's angle.
    const double angle = std::atan2(at.y - g.circle.centre.y, at.x - g.circle.centre.x);
    if (side == 0) {
        const double end = g.startAngle + g.sweep;
        g.startAngle = angle;
        g.sweep = std::fmod(end - angle + 4 * kPi, 2 * kPi);
    } else {
        g.sweep = std::fmod(angle - g.startAngle + 4 * kPi, 2 * kPi);
    }
    g.a = {g.circle.centre.x + g.circle.radius * std::cos(g.startAngle),
           g.circle.centre.y + g.circle.radius * std::sin(g.startAngle)};
    g.b = {g.circle.centre.x + g.circle.radius * std::cos(g.startAngle + g.sweep),
           g.circle.centre.y + g.circle.radius * std::sin(g.startAngle + g.sweep)};
}

} // namespace

void MeetAtJunctions(CadGraph &graph) {
    const InkPixels ink(*graph.picture);
    const GroupCells cells(graph);
    std::vector<Ending> ending;
    std::vector<int> passing;
    // The node a group was last looked at for: a group found again in
    // another cell round the same node is decided already.
    std::vector<std::size_t> seenAt(graph.groups.size(), graph.nodes.size());
    for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
        const CadNode &node = graph.nodes[n];
        ending.clear();
        passing.clear();
        const auto consider = [&](int group) {
            if (seenAt[group] == n)
                return;
            seenAt[group] = n;
            const CadGroup &g = graph.groups[group];
            if (g.kind != CadKind::Circle) {
                const double da = std::hypot(g.a.x - node.at.x, g.a.y - node.at.y);
                const double db = std::hypot(g.b.x - node.at.x, g.b.y - node.at.y);
                if (std::min(da, db) <= Reach(g)) {
                    ending.push_back({group, da <= db ? 0 : 1});
                    return;
                }
            }
            if (DistanceTo(g, node.at) <= Reach(g))
                passing.push_back(group);
        };
        for (CadEnd end : node.ends)
            if (graph.groupOf[end / 2] >= 0)
                consider(graph.groupOf[end / 2]);
        if (ending.empty())
            continue;
        cells.Near(node.at, consider);
        CadPoint at;
        if (!MeetingPoint(graph, ending, passing, node.at, at))
            continue;
        double reach = 0;
        for (const Ending &e : ending)
            reach = std::max(reach, 2 * Reach(graph.groups[e.group]));
        // The ends go where the lines cross only when that is on their ink.
        if (std::hypot(at.x - node.at.x, at.y - node.at.y) > reach || !InkNear(ink, at))
            continue;
        for (const Ending &e : ending)
            MoveEnd(graph.groups[e.group], e.side, at);
    }
}

CadDrawing PiecesOf(const CadGraph &graph) {
    CadDrawing drawing;
    drawing.pieces.reserve(graph.groups.size());
    for (const CadGroup &g : graph.groups) {
        CadPiece piece;
        piece.kind = g.kind;
        piece.layer = g.kind == CadKind::Line ? CadLayer::Lines : CadLayer::Arcs;
        piece.width = g.width;
        piece.a = g.a;
        piece.b = g.b;
        if (g.kind == CadKind::Line && g.a.x == g.b.x && g.a.y == g.b.y)
            continue;
        if (g.kind != CadKind::Line) {
            piece.centre = g.circle.centre;
            piece.radius = g.circle.radius;
            piece.startAngle = g.startAngle;
            piece.sweep = g.sweep;
        }
        drawing.pieces.push_back(std::move(piece));
    }
    return drawing;
}
