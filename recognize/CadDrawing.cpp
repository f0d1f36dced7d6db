/*
 * Builds a graph from the store's polylines, runs the CAD steps on it in a fixed order, and stores
 * the resulting pieces as made.
 */
#include "recognize/CadDrawing.h"

#include "recognize/CadGraph.h"

void MakeCadDrawing(LineStore &store, const dib &picture, const CadParameters &parameters) {
    CadGraph graph = CadGraphOf(store, picture);
    FitPieces(graph);
    JoinThroughJunctions(graph);
    SnapToAxes(graph, parameters.snapAngleDegrees);
    MeetAtJunctions(graph);
    store.cad = PiecesOf(graph);
    store.cad.made = true;
}
