#include "recognize/CadDrawing.h"

void MakeCadDrawing(LineStore &store, const dib &picture, const CadParameters &parameters) {
    (void)picture;
    (void)parameters;
    store.cad.pieces.clear();
    for (const PolySlot &slot : store.plines) {
        if (slot.vertices == nullptr || slot.vertices->count == 0) continue;
        CadPiece piece;
        piece.kind = CadKind::Curve;
        piece.layer = CadLayer::Other;
        for (const TPixVertex &v : *slot.vertices) piece.points.push_back({double(v.x), double(v.y)});
        store.cad.pieces.push_back(std::move(piece));
    }
}
