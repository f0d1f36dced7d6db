#include "engine/SvgWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/AtomicFile.h"

namespace linograph {

namespace {

// The text in blocks: an A0 outline drawing has millions of vertices.
class SvgOut {
  public:
    explicit SvgOut(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {
        text_.reserve(kFlushSize + 4096);
    }

    void Put(std::string_view s) { text_.append(s); }
    void Put(char c) { text_.push_back(c); }

    // Shortest round-trip form; a negative zero is written as 0.
    void Number(double v) {
        if (v == 0)
            v = 0;
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        text_.append(buf, ec == std::errc() ? end : buf);
        if (text_.size() >= kFlushSize)
            Flush();
    }

    // Ten significant digits, for sizes: the drawing's numbers carry the
    // rounding of the DXF text, and a width of 1165.9999999999995 pixels
    // means 1166.
    void Size(double v) {
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
        text_.append(buf, ec == std::errc() ? end : buf);
    }

    void Flush() {
        if (!text_.empty())
            sink_(text_);
        text_.clear();
    }

  private:
    static constexpr std::size_t kFlushSize = 1 << 22;

    std::function<void(std::string_view)> sink_;
    std::string text_;
};

struct Point {
    double x, y;
};

// The arc from a to b with bulge: its centre, radius and the angles it
// spans, counter-clockwise from `start` by `sweep` (negative: clockwise).
struct Arc {
    Point centre;
    double radius, start, sweep;
};

Arc ArcOf(Point a, Point b, double bulge) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double chord = std::hypot(dx, dy);
    const double sweep = 4 * std::atan(bulge);
    const double radius = chord * (1 + bulge * bulge) / (4 * std::abs(bulge));
    // The centre lies on the chord's perpendicular bisector, to the left of
    // a->b for a counter-clockwise arc of less than half a turn.
    const double towardsCentre = radius - chord * std::abs(bulge) / 2; // radius minus the sagitta
    const double side = bulge > 0 ? 1.0 : -1.0;
    const double nx = -dy / chord, ny = dx / chord;
    Point centre{(a.x + b.x) / 2 + side * nx * towardsCentre, (a.y + b.y) / 2 + side * ny * towardsCentre};
    // An arc of more than half a turn has its centre on the other side:
    // towardsCentre is then negative, which the formula above handles.
    return {centre, radius, std::atan2(a.y - centre.y, a.x - centre.x), sweep};
}

bool IsArc(const Vertex &from, const Vertex &to) {
    return from.bulge != 0 && std::isfinite(from.bulge) && (from.x != to.x || from.y != to.y);
}

struct Extent {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;

    void Add(double x, double y) {
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }

    // The points of the arc where it reaches furthest left, right, down or up.
    void AddArc(const Vertex &from, const Vertex &to) {
        const Arc arc = ArcOf({from.x, from.y}, {to.x, to.y}, from.bulge);
        constexpr double kQuarter = std::numbers::pi / 2;
        for (int k = 0; k < 4; ++k) {
            const double angle = k * kQuarter;
            // How far along the sweep, in its direction, the angle comes.
            double along = arc.sweep > 0 ? angle - arc.start : arc.start - angle;
            along = std::fmod(along, 2 * std::numbers::pi);
            if (along < 0)
                along += 2 * std::numbers::pi;
            if (along <= std::abs(arc.sweep))
                Add(arc.centre.x + arc.radius * std::cos(angle), arc.centre.y + arc.radius * std::sin(angle));
        }
    }
};

// The polyline's segments in order: from vertex i to vertex i + 1, and for a
// closed one from the last back to the first.
template <class Segment> void ForEachSegment(const Polyline &line, Segment &&segment) {
    const std::size_t n = line.vertices.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        segment(line.vertices[i], line.vertices[i + 1]);
    if (line.closed && n > 1)
        segment(line.vertices[n - 1], line.vertices[0]);
}

Extent ExtentOf(const Drawing &drawing) {
    Extent extent;
    for (const Polyline &line : drawing.polylines) {
        for (const Vertex &v : line.vertices)
            extent.Add(v.x, v.y);
        ForEachSegment(line, [&](const Vertex &from, const Vertex &to) {
            if (IsArc(from, to))
                extent.AddArc(from, to);
        });
    }
    for (const Entity &e : drawing.entities) {
        if (e.kind == EntityKind::Line) {
            extent.Add(e.x1, e.y1);
            extent.Add(e.x2, e.y2);
        } else if (e.kind == EntityKind::Polyline) {
            for (const Vertex &v : e.polyline.vertices)
                extent.Add(v.x, v.y);
        } else {
            // The whole circle's box: an arc's own would need its quadrants.
            extent.Add(e.cx - e.radius, e.cy - e.radius);
            extent.Add(e.cx + e.radius, e.cy + e.radius);
        }
    }
    return extent;
}

void PutPoint(SvgOut &out, const Vertex &v) {
    out.Number(v.x);
    out.Put(' ');
    out.Number(-v.y);
}

void PutSegment(SvgOut &out, const Vertex &from, const Vertex &to) {
    if (!IsArc(from, to)) {
        out.Put(" L");
        PutPoint(out, to);
        return;
    }
    const double b = std::abs(from.bulge);
    const double chord = std::hypot(to.x - from.x, to.y - from.y);
    const double radius = chord * (1 + b * b) / (4 * b);
    out.Put(" A");
    out.Number(radius);
    out.Put(' ');
    out.Number(radius);
    out.Put(b > 1 ? " 0 1 " : " 0 0 ");
    // Counter-clockwise in the drawing is the negative sweep once y is flipped.
    out.Put(from.bulge > 0 ? "0 " : "1 ");
    PutPoint(out, to);
}

// One polyline as a subpath.
void PutSubpath(SvgOut &out, const Polyline &line, bool first) {
    if (line.vertices.empty())
        return;
    out.Put(first ? "M" : " M");
    PutPoint(out, line.vertices.front());
    // A lone vertex is a dot of ink: a segment of no length, which round
    // caps draw.
    if (line.vertices.size() == 1) {
        out.Put(" L");
        PutPoint(out, line.vertices.front());
    }
    const std::size_t n = line.vertices.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        PutSegment(out, line.vertices[i], line.vertices[i + 1]);
    if (!line.closed)
        return;
    // Z draws the straight way back; an arc back is drawn first.
    if (n > 1 && IsArc(line.vertices[n - 1], line.vertices[0]))
        PutSegment(out, line.vertices[n - 1], line.vertices[0]);
    out.Put(" Z");
}

// One entity of a CAD drawing: a line or an arc as a path, a circle as a
// circle, a free curve as its polyline's path; a dashed one with its dashes.
void PutEntity(SvgOut &out, const Entity &e, const Drawing &drawing) {
    constexpr double kRadians = std::numbers::pi / 180;
    switch (e.kind) {
    case EntityKind::Circle:
        out.Put("<circle cx=\"");
        out.Number(e.cx);
        out.Put("\" cy=\"");
        out.Number(-e.cy);
        out.Put("\" r=\"");
        out.Number(e.radius);
        break;
    case EntityKind::Line:
        out.Put("<path d=\"M");
        PutPoint(out, Vertex{e.x1, e.y1, 0});
        out.Put(" L");
        PutPoint(out, Vertex{e.x2, e.y2, 0});
        break;
    case EntityKind::Arc: {
        double sweep = std::fmod(e.endAngle - e.startAngle, 360.0);
        if (sweep <= 0)
            sweep += 360;
        out.Put("<path d=\"M");
        PutPoint(out, Vertex{e.cx + e.radius * std::cos(e.startAngle * kRadians),
                             e.cy + e.radius * std::sin(e.startAngle * kRadians), 0});
        out.Put(" A");
        out.Number(e.radius);
        out.Put(' ');
        out.Number(e.radius);
        // Counter-clockwise in the drawing is the negative sweep once y is flipped.
        out.Put(sweep > 180 ? " 0 1 0 " : " 0 0 0 ");
        PutPoint(out, Vertex{e.cx + e.radius * std::cos(e.endAngle * kRadians),
                             e.cy + e.radius * std::sin(e.endAngle * kRadians), 0});
        break;
    }
    case EntityKind::Polyline:
        out.Put("<path d=\"");
        PutSubpath(out, e.polyline, true);
        break;
    }
    out.Put("\"");
    if (e.linetype != Linetype::Continuous) {
        out.Put(" stroke-dasharray=\"");
        out.Number(drawing.dashLength);
        out.Put(' ');
        out.Number(drawing.gapLength);
        if (e.linetype == Linetype::DashDot) {
            out.Put(" 0 ");
            out.Number(drawing.gapLength);
        }
        out.Put("\"");
    }
    out.Put("/>\n");
}

// A CAD drawing's entities, one group per layer that holds any, named as
// the DXF file's layers: <g id="LINES"> ... </g>.
void PutLayers(SvgOut &out, const Drawing &drawing) {
    for (const Layer layer : {Layer::Lines, Layer::Arcs, Layer::Dashed, Layer::Text, Layer::Other}) {
        bool any = false;
        for (const Entity &e : drawing.entities) {
            if (e.layer != layer)
                continue;
            if (!any) {
                out.Put("<g id=\"");
                out.Put(LayerName(layer));
                out.Put("\">\n");
                any = true;
            }
            PutEntity(out, e, drawing);
        }
        if (any)
            out.Put("</g>\n");
    }
}

// ---------------------------------------------------------------------------
// Which outline lies directly inside which.

// A polyline as a polygon of straight edges, arcs replaced by chords short
// enough that no other outline lies between arc and chord in practice.
std::vector<Point> Flattened(const Polyline &line) {
    std::vector<Point> points;
    points.reserve(line.vertices.size());
    const std::size_t n = line.vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex &from = line.vertices[i];
        points.push_back({from.x, from.y});
        const Vertex &to = line.vertices[(i + 1) % n];
        if (n < 2 || !IsArc(from, to))
            continue;
        const Arc arc = ArcOf({from.x, from.y}, {to.x, to.y}, from.bulge);
        const int pieces =
            std::clamp(static_cast<int>(std::abs(arc.sweep) / (std::numbers::pi / 32)), 2, 256);
        for (int k = 1; k < pieces; ++k) {
            const double angle = arc.start + arc.sweep * k / pieces;
            points.push_back(
                {arc.centre.x + arc.radius * std::cos(angle), arc.centre.y + arc.radius * std::sin(angle)});
        }
    }
    return points;
}

// For each outline, the outline it lies directly inside (the smallest one
// round a point of its first edge), or -1. Outlines do not cross, so one
// point tells. The edges are kept in horizontal bands so that a ray from a
// point meets only the edges of its own band.
std::vector<std::int64_t> DirectlyInside(const Drawing &drawing) {
    const std::size_t count = drawing.polylines.size();
    std::vector<std::vector<Point>> polygons(count);
    std::vector<double> areas(count, 0);
    Extent extent;
    std::size_t edges = 0;
    for (std::size_t r = 0; r < count; ++r) {
        polygons[r] = Flattened(drawing.polylines[r]);
        const std::vector<Point> &p = polygons[r];
        double twice = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Point &a = p[i], &b = p[(i + 1) % p.size()];
            twice += a.x * b.y - b.x * a.y;
            extent.Add(a.x, a.y);
        }
        areas[r] = std::abs(twice) / 2;
        edges += p.size();
    }
    std::vector<std::int64_t> parent(count, -1);
    if (!extent.any || count < 2)
        return parent;

    struct EdgeRef {
        std::uint32_t ring, index; // the edge from polygons[ring][index] to the next point
    };
    const std::size_t bands =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::sqrt(static_cast<double>(edges))), 1, 1 << 16);
    const double height = extent.maxY - extent.minY;
    auto bandOf = [&](double y) {
        if (!(height > 0))
            return std::size_t{0};
        const double t = (y - extent.minY) / height * static_cast<double>(bands);
        return std::min(bands - 1, static_cast<std::size_t>(std::max(0.0, t)));
    };
    std::vector<std::vector<EdgeRef>> byBand(bands);
    for (std::size_t r = 0; r < count; ++r) {
        const std::vector<Point> &p = polygons[r];
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Point &a = p[i], &b = p[(i + 1) % p.size()];
            if (a.y == b.y)
                continue; // a horizontal edge is never crossed by the ray
            const std::size_t last = bandOf(std::max(a.y, b.y));
            for (std::size_t band = bandOf(std::min(a.y, b.y)); band <= last; ++band)
                byBand[band].push_back({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(i)});
        }
    }

    // Per outline: bit 0 set once the ray met it, bit 1 the parity of its crossings.
    std::vector<std::uint8_t> crossings(count, 0);
    std::vector<std::uint32_t> touched;
    for (std::size_t r = 0; r < count; ++r) {
        const std::vector<Point> &p = polygons[r];
        if (p.size() < 2)
            continue;
        const Point probe{(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2};
        touched.clear();
        // A ray from the probe to the left: an outline crossed an odd number
        // of times lies round it.
        for (const EdgeRef &e : byBand[bandOf(probe.y)]) {
            if (e.ring == r)
                continue;
            const std::vector<Point> &q = polygons[e.ring];
            const Point &a = q[e.index], &b = q[(e.index + 1) % q.size()];
            if ((a.y > probe.y) == (b.y > probe.y))
                continue;
            const double x = a.x + (probe.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x >= probe.x)
                continue;
            if (crossings[e.ring] == 0)
                touched.push_back(e.ring);
            crossings[e.ring] = static_cast<std::uint8_t>((crossings[e.ring] ^ 2) | 1);
        }
        std::int64_t best = -1;
        for (std::uint32_t q : touched) {
            // Outlines that cross would name each other; the larger one is
            // the parent, so the relation has no cycle.
            const bool larger = areas[q] > areas[r] || (areas[q] == areas[r] && q < r);
            if ((crossings[q] & 2) != 0 && larger &&
                (best < 0 || areas[q] < areas[static_cast<std::size_t>(best)]))
                best = q;
            crossings[q] = 0;
        }
        parent[r] = best;
    }
    return parent;
}

void PutOutlines(SvgOut &out, const Drawing &drawing) {
    const std::vector<std::int64_t> parent = DirectlyInside(drawing);
    const std::size_t count = drawing.polylines.size();
    // Depth by the chain of parents: even depth is an outline of ink, odd a
    // hole in it.
    std::vector<int> depth(count, -1);
    std::vector<std::size_t> chain;
    for (std::size_t r = 0; r < count; ++r) {
        std::size_t q = r;
        chain.clear();
        while (depth[q] < 0 && parent[q] >= 0) {
            chain.push_back(q);
            q = static_cast<std::size_t>(parent[q]);
        }
        if (depth[q] < 0)
            depth[q] = 0;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            depth[*it] = depth[q] + 1;
            q = *it;
        }
    }
    std::vector<std::vector<std::size_t>> holes(count);
    for (std::size_t r = 0; r < count; ++r)
        if (depth[r] % 2 == 1)
            holes[static_cast<std::size_t>(parent[r])].push_back(r);
    for (std::size_t r = 0; r < count; ++r) {
        if (depth[r] % 2 == 1 || drawing.polylines[r].vertices.empty())
            continue;
        out.Put("<path d=\"");
        PutSubpath(out, drawing.polylines[r], true);
        for (std::size_t h : holes[r])
            PutSubpath(out, drawing.polylines[h], false);
        out.Put("\"/>\n");
    }
}

bool HasPictureFrame(const Drawing &drawing) {
    return std::isfinite(drawing.frameMinX) && std::isfinite(drawing.frameMinY) &&
           std::isfinite(drawing.frameMaxX) && std::isfinite(drawing.frameMaxY) &&
           drawing.frameMaxX > drawing.frameMinX && drawing.frameMaxY > drawing.frameMinY;
}

const char *UnitName(Unit unit) {
    switch (unit) {
    case Unit::Millimetre:
        return "mm";
    case Unit::Centimetre:
        return "cm";
    case Unit::Inch:
        return "in";
    case Unit::None:
        break;
    }
    return "";
}

void PutSvg(SvgOut &out, const Drawing &drawing) {
    const double pixel = (drawing.unitsPerPixelX + drawing.unitsPerPixelY) / 2;
    const double stroke = pixel > 0 && std::isfinite(pixel) ? pixel : 0;
    Extent extent;
    double pad = 0;
    if (HasPictureFrame(drawing)) {
        extent.Add(drawing.frameMinX, drawing.frameMinY);
        extent.Add(drawing.frameMaxX, drawing.frameMaxY);
    } else {
        extent = ExtentOf(drawing);
        // An empty drawing is one pixel of paper at the origin.
        if (!extent.any) {
            extent.Add(0, 0);
            extent.Add(stroke, stroke);
        }
        pad = drawing.midlines ? stroke / 2 : 0;
    }
    const double left = extent.minX - pad, top = -extent.maxY - pad;
    const double width = extent.maxX - extent.minX + 2 * pad, height = extent.maxY - extent.minY + 2 * pad;

    out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"");
    if (drawing.units != Unit::None) {
        out.Size(width);
        out.Put(UnitName(drawing.units));
        out.Put("\" height=\"");
        out.Size(height);
        out.Put(UnitName(drawing.units));
    } else if (drawing.unitsPerPixelX > 0 && drawing.unitsPerPixelY > 0) {
        out.Size(width / drawing.unitsPerPixelX);
        out.Put("\" height=\"");
        out.Size(height / drawing.unitsPerPixelY);
    } else {
        out.Size(width);
        out.Put("\" height=\"");
        out.Size(height);
    }
    out.Put("\" viewBox=\"");
    out.Number(left);
    out.Put(' ');
    out.Number(top);
    out.Put(' ');
    out.Number(width);
    out.Put(' ');
    out.Number(height);
    out.Put("\">\n");

    if (drawing.midlines) {
        out.Put("<g fill=\"none\" stroke=\"black\" stroke-width=\"");
        out.Number(stroke);
        out.Put("\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n");
        for (const Polyline &line : drawing.polylines) {
            if (line.vertices.empty())
                continue;
            out.Put("<path d=\"");
            PutSubpath(out, line, true);
            out.Put("\"/>\n");
        }
        PutLayers(out, drawing);
    } else {
        out.Put("<g fill=\"black\" fill-rule=\"evenodd\" stroke=\"none\">\n");
        PutOutlines(out, drawing);
    }
    out.Put("</g>\n</svg>\n");
    out.Flush();
}

WriteResult Failed(const std::string &path, int error) {
    WriteResult result;
    result.problem.failure = Failure::WriteFailed;
    result.problem.path = path;
    result.problem.systemError = error;
    return result;
}

} // namespace

WriteResult WriteSvg(const Drawing &drawing, const std::string &path) {
    AtomicFile file(path);
    if (!file.Open())
        return Failed(path, file.error());
    SvgOut out([&](std::string_view text) { file.Write(text); });
    PutSvg(out, drawing);
    if (!file.Commit())
        return Failed(path, file.error());
    return {};
}

WriteResult WriteSvg(const Drawing &drawing, std::ostream &stream) {
    SvgOut out(
        [&](std::string_view text) { stream.write(text.data(), static_cast<std::streamsize>(text.size())); });
    PutSvg(out, drawing);
    stream.flush();
    if (!stream)
        return Failed(std::string(), EIO);
    return {};
}

std::string SvgText(const Drawing &drawing) {
    std::string text;
    SvgOut out([&](std::string_view part) { text.append(part); });
    PutSvg(out, drawing);
    return text;
}

} // namespace linograph
