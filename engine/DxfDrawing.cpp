/*
 * Reads the POLYLINE entities of DXF text into a linograph::Drawing and takes the unit, kind of
 * lines and pixel frame from the arguments. Each polyline's pairs are read until the next group 0.
 * Group 70 before the first VERTEX sets closed, and groups 10, 20 and 42 after it fill the current
 * vertex. A final pass over every vertex sets minX..maxY.
 */
#include "engine/DxfDrawing.h"

#include <algorithm>

#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"

namespace {

double NumberOr0(std::string_view text) {
    double value = 0;
    // Whatever ParseDxfNumber leaves in value on failure, the result is 0.
    return ParseDxfNumber(text, value) ? value : 0;
}

} // namespace

linograph::Drawing DrawingFromDxfText(std::string_view dxf, bool midlines, linograph::Unit units,
                                      const DxfPixelFrame &frame) {
    linograph::Drawing drawing;
    drawing.midlines = midlines;
    drawing.units = units;
    drawing.unitsPerPixelX = frame.unitsPerPixelX;
    drawing.unitsPerPixelY = frame.unitsPerPixelY;
    drawing.offsetX = frame.offsetX;
    drawing.offsetY = frame.offsetY;

    DxfEntityWalk walk(dxf);
    DxfPair pair;
    while (walk.Next(pair)) {
        if (!walk.AtEntity(pair, "POLYLINE"))
            continue;
        linograph::Polyline &line = drawing.polylines.emplace_back();
        // Null until the first VERTEX: the pairs before it belong to the POLYLINE header, where
        // only group 70 counts.
        linograph::Vertex *vertex = nullptr;
        DxfPairReader &in = walk.Reader();
        while (!in.AtEnd()) {
            const DxfPair p = in.Read();
            if (p.code == "0") {
                if (p.value == "VERTEX") {
                    vertex = &line.vertices.emplace_back();
                    continue;
                }
                // SEQEND is consumed here. Any other group 0 is handed back through Hold, so the
                // outer walk sees that entity instead of losing it.
                if (p.value != "SEQEND")
                    walk.Hold(p); // the next entity, or the end of the section
                break;
            }
            if (vertex == nullptr) {
                long long flags = 0;
                if (p.code == "70" && ParseDxfInteger(p.value, flags))
                    line.closed = (flags & 1) != 0;
            } else if (p.code == "10") {
                vertex->x = NumberOr0(p.value);
            } else if (p.code == "20") {
                vertex->y = NumberOr0(p.value);
            } else if (p.code == "42") {
                vertex->bulge = NumberOr0(p.value);
            }
        }
    }

    // The first vertex seeds both bounds. With no vertices at all, minX..maxY keep the Drawing's
    // own defaults.
    bool first = true;
    for (const linograph::Polyline &line : drawing.polylines)
        for (const linograph::Vertex &v : line.vertices) {
            if (first) {
                drawing.minX = drawing.maxX = v.x;
                drawing.minY = drawing.maxY = v.y;
                first = false;
            }
            drawing.minX = std::min(drawing.minX, v.x);
            drawing.maxX = std::max(drawing.maxX, v.x);
            drawing.minY = std::min(drawing.minY, v.y);
            drawing.maxY = std::max(drawing.maxY, v.y);
        }
    return drawing;
}
