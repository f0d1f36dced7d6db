/*
 * Frees and empties the store's line, polyline and stripe lists, adds polyline slots that own
 * freshly made vertex arrays, and gives a point's signed distance from a line, or 1000 when A and
 * B coincide or the result is not finite.
 */
#include "LineStore.h"

#include <cmath>

void LineStore::ClearPolylines(TDynaArray<PolySlot>& list) {
    for (PolySlot& slot : list) {
        delete slot.vertices;
        slot.vertices = nullptr;
    }
    list.Clear();
}

void LineStore::Clear() {
    lines.Clear();
    ClearPolylines(plines);
    ClearPolylines(cplines);
    ilines.clear();
    cad = CadDrawing();
}

VertexArray* LineStore::AddPolyline(TDynaArray<PolySlot>& list, std::uint32_t growthStep) {
    auto vertices = std::make_unique<VertexArray>(&avex);
    vertices->buffersize = growthStep;
    PolySlot* slot = list.Add();
    // The array is released to the slot only after Add returns, so if Add throws, the unique_ptr
    // still frees it.
    slot->vertices = vertices.release();
    return slot->vertices;
}

double LineDeviation(double ax, double ay, double bx, double by, double cx, double cy) {
    const double d = std::sqrt((ay - by) * (ay - by) + (bx - ax) * (bx - ax));
    // d is the length of AB; zero means A and B coincide, leaving no line to measure from.
    if (d == 0.0 || !std::isfinite(d)) return 1000.0;
    const double r = ((cx - ax) * (ay - by) + (cy - ay) * (bx - ax)) / d;
    return std::isfinite(r) ? r : 1000.0;
}
