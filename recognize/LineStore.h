// The line store: what a recognition run produces and the view draws.
//
// Coordinates are whole pixels of the working picture, x to the right, y
// downward from the top-left corner. Outline vertices are pixel corners
// (0..width, 0..height) and a closed outline repeats its first vertex at the
// end; midline vertices are pixel positions (0..width-1, 0..height-1).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/brovik.h"
#include "recognize/CadPieces.h"

#pragma pack(push, 1)
// One straight piece; 17 bytes.
struct TLinePiece {
    std::int32_t x1, y1; // start
    std::int32_t x2, y2; // end
    std::uint8_t newpoly; // 1: begins a new polyline; 0: continues the piece before it
};
#pragma pack(pop)
static_assert(sizeof(TLinePiece) == 17, "TLinePiece is a packed 17-byte record");

struct TPixVertex {
    std::int32_t x, y;
};

using VertexArray = TDynaArray<TPixVertex>;

// A polyline slot: owns the vertex array it refers to.
struct PolySlot {
    VertexArray* vertices;
};

struct LineStore {
    // Owner variables first: the arrays below register their addresses.
    TLinePiece* alineinf = nullptr;
    PolySlot* apline = nullptr;
    TPixVertex* avex = nullptr;

    TDynaArray<TLinePiece> lines{&alineinf};
    TDynaArray<PolySlot> plines{&apline};
    TDynaArray<PolySlot> cplines{&apline};
    // Outline mode, one stripe at a time: the boundary edges per pixel column.
    std::vector<std::unique_ptr<TDynaArray<TLinePiece>>> ilines;

    bool wasmidlines = false;
    // The CAD drawing of a midline run (CadDrawing.h), when it was asked for.
    CadDrawing cad;

    LineStore() {
        lines.buffersize = 100000;
        plines.buffersize = 100000;
        cplines.buffersize = 100000;
    }
    ~LineStore() { Clear(); }
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // Empties lines, destroys every slot's vertex array, clears plines and
    // cplines, releases ilines.
    void Clear();
    // Destroys the vertex arrays of a slot list, then clears the list.
    static void ClearPolylines(TDynaArray<PolySlot>& list);
    // Adds a slot to list with a new vertex array (record size 8, owner
    // variable avex, the given growth step) and returns the array.
    VertexArray* AddPolyline(TDynaArray<PolySlot>& list, std::uint32_t growthStep);
};

// Signed perpendicular distance of C from the line through A and B; 1000 when
// A and B coincide or the computation faults.
double LineDeviation(double ax, double ay, double bx, double by, double cx, double cy);
