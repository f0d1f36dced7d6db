// WriteDxf and DxfText: a drawing as the ASCII DXF file the program writes.
#include "engine/EngineStages.h"

#include <cerrno>
#include <ostream>
#include <string>

#include "core/AtomicFile.h"
#include "dxf/DxfTextOut.h"
#include "dxf/DxfUnits.h"
#include "dxf/DxfWriter.h"

namespace linograph {

namespace {

// A CAD drawing's entities, each on its layer (DxfComposer shows the text).
void ComposeEntities(const Drawing &drawing, DxfComposer &dxf) {
    for (const Entity &e : drawing.entities) {
        const char *layer = LayerName(e.layer);
        // A continuous line passes nullptr, so the composer gets no linetype name for it.
        const char *linetype = e.linetype == Linetype::Continuous ? nullptr : LinetypeName(e.linetype);
        switch (e.kind) {
        case EntityKind::Line:
            dxf.Line(layer, linetype, e.x1, e.y1, e.x2, e.y2);
            break;
        case EntityKind::Circle:
            dxf.Circle(layer, linetype, e.cx, e.cy, e.radius);
            break;
        case EntityKind::Arc:
            dxf.Arc(layer, linetype, e.cx, e.cy, e.radius, e.startAngle, e.endAngle);
            break;
        case EntityKind::Polyline:
            // Entity polylines follow the same Begin, Vertex, End order as the drawing's own
            // polylines, but on the entity's layer and linetype.
            dxf.BeginPolyline(layer, linetype, e.polyline.closed);
            for (const Vertex &v : e.polyline.vertices)
                dxf.Vertex(layer, v.x, v.y, v.bulge);
            dxf.EndPolyline();
            break;
        }
    }
}

// The drawing through the program's one DXF composer (dxf/DxfWriter.h).
bool Compose(const Drawing &drawing, DxfTextOut::Sink sink) {
    DxfTextOut out(std::move(sink));
    DxfComposer dxf(out);
    // Unit::None has no DrawingUnit, so the header gets code 0.
    const std::optional<DrawingUnit> unit = UnitOf(drawing.units);
    // A CAD drawing puts its plain polylines on the OTHER layer first, then its entities. The dash
    // and gap lengths go to BeginCad.
    if (drawing.cad) {
        dxf.BeginCad(unit ? InsUnitsCode(*unit) : 0, drawing.dashLength, drawing.gapLength);
        for (const Polyline &line : drawing.polylines) {
            dxf.BeginPolyline(LayerName(Layer::Other), nullptr, line.closed);
            for (const Vertex &v : line.vertices)
                dxf.Vertex(LayerName(Layer::Other), v.x, v.y, v.bulge);
            dxf.EndPolyline();
        }
        ComposeEntities(drawing, dxf);
        return dxf.End();
    }
    // The plain drawing uses the composer's overloads without layer or linetype.
    dxf.Begin(unit ? InsUnitsCode(*unit) : 0);
    for (const Polyline &line : drawing.polylines) {
        dxf.BeginPolyline(line.closed);
        for (const Vertex &v : line.vertices)
            dxf.Vertex(v.x, v.y, v.bulge);
        dxf.EndPolyline();
    }
    return dxf.End();
}

} // namespace

// OTHER is also what any value outside the listed cases gets, since the switch falls through to
// the final return.
const char *LayerName(Layer layer) {
    switch (layer) {
    case Layer::Lines:
        return "LINES";
    case Layer::Arcs:
        return "ARCS";
    case Layer::Dashed:
        return "DASHED";
    case Layer::Text:
        return "TEXT";
    case Layer::Other:
        break;
    }
    return "OTHER";
}

// Continuous and any unlisted value give CONTINUOUS.
const char *LinetypeName(Linetype linetype) {
    switch (linetype) {
    case Linetype::Dashed:
        return "DASHED";
    case Linetype::DashDot:
        return "DASHDOT";
    case Linetype::Continuous:
        break;
    }
    return "CONTINUOUS";
}

// Writes through an AtomicFile. A failed Open is reported at once with the file's error and the
// path.
WriteResult WriteDxf(const Drawing &drawing, const std::string &path) {
    WriteResult out;
    AtomicFile file(path);
    if (!file.Open()) {
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, file.error(), path);
        return out;
    }
    // The sink always answers true, so composing never stops early, and Compose's result is not
    // used. A failed write shows only in Commit.
    Compose(drawing, [&file](std::string_view bytes) {
        // The file remembers a failure for its Commit.
        file.Write(bytes);
        return true;
    });
    if (!file.Commit())
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, file.error(), path);
    return out;
}

WriteResult WriteDxf(const Drawing &drawing, std::ostream &stream) {
    WriteResult out;
    // This sink answers with the stream's state, so Compose can stop on a failed write.
    const bool written = Compose(drawing, [&stream](std::string_view bytes) {
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(stream);
    });
    // A stream has no system error or path of its own, so a failed write or flush is reported as
    // EIO with no path.
    if (!written || !stream.flush())
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, EIO);
    return out;
}

std::string DxfText(const Drawing &drawing) {
    std::string all;
    // Appending to a string cannot fail here, so the sink always answers true.
    Compose(drawing, [&all](std::string_view bytes) {
        all.append(bytes);
        return true;
    });
    return all;
}

} // namespace linograph
