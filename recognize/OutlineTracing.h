// Outline tracing of one stripe: the unit boundary edges of the black pixels
// of rows s..e-1, chained into polylines.
//
// Coordinates are pixel corners, y downward: pixel (x, y) covers the square
// (x, y)..(x + 1, y + 1). The edges of black pixel (x, y), by the side they lie
// on and in the order they are looked for:
//
//   code 0  left   (x, y)         -> (x, y + 1)
//   code 1  right  (x + 1, y + 1) -> (x + 1, y)
//   code 2  up     (x, y)         -> (x + 1, y)
//   code 3  down   (x, y + 1)     -> (x + 1, y + 1)
//
// An edge exists where the neighbour on that side is not black or lies
// outside the picture; neighbours are read from the whole picture, so the
// stripe borders make no edges.
//
// The growth follows a fixed selection order that decides the vertices of
// every polyline, and this class reproduces it exactly without keeping the
// edges as records. Think of the edges of the stripe as lists, one per pixel
// column, each in extraction order (by row, then by side code). A pass walks
// a range of columns in ascending order and each list from its last record
// down to its first; deleting a record only moves the ones above it, so the
// walk order is fixed for the whole stripe: column ascending, then row
// descending, then side code descending. Each edge therefore has a fixed key
// in that order, and a pass is "take, after the current key, the edge with the
// lowest key that touches one of the two ends of the polyline" repeated until
// there is none. Only edges touching an end can match, and a vertex has at most
// eight possible edges around it, so a step costs a handful of bit tests.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/pixbank3/PixBank3.h"
#include "recognize/RecognitionHost.h"
#include "recognize/WorkPolyline.h"

class OutlineStripe {
public:
    // Finds the boundary edges of rows s..e-1 (e exclusive) of work (1 bit
    // per pixel, 0 = ink; only read). Every edge is reported to
    // host.PieceStored in extraction order: by row, then by column, then by
    // side code. Replaces the edges of the previous stripe.
    void ExtractEdges(const dib& work, std::int32_t s, std::int32_t e, RecognitionHost& host);

    // Chains all edges of the stripe into polylines appended to out, one
    // polyline at a time, each starting with a full pass over all columns and
    // growing at the end it touched last through the two columns around that
    // end. Pumps before each pass; shows message 8 whenever a polyline is
    // finished and the number of edges still waiting is a multiple of 1000.
    // Broken: the polyline being grown is appended as it stands, the waiting
    // edges are dropped.
    StageResult GrowOutlines(std::vector<WorkPolyline>& out, RecognitionHost& host);

    // Edges not yet taken into a polyline.
    std::size_t RemainingEdges() const { return remaining_; }

    // Gives the stripe's memory back.
    void Release();

private:
    void Take(std::int32_t x, std::int32_t r, int d);
    std::int32_t Key(std::int32_t x, std::int32_t r, int d) const {
        return x * keysPerColumn_ + (keysPerColumn_ - 1 - (r * 4 + d));
    }
    // The first waiting edge with key > after, in columns lo..hi, that touches
    // vertex (vx, vy); returns its key or INT32_MAX.
    std::int32_t NextTouching(std::int32_t vx, std::int32_t vy, std::int32_t after, std::int32_t lo,
                              std::int32_t hi) const;
    // Whether an edge with key > after waits in columns up to hi.
    bool AnyWaitingAfter(std::int32_t after, std::int32_t hi);
    bool ColumnEmpty(std::int32_t x) const;
    // Lowest resp. highest stripe row of column x with a waiting edge, -1 if none.
    std::int32_t LowestRow(std::int32_t x) const;
    std::int32_t HighestRow(std::int32_t x) const;
    void LoadInkRow(const dib& work, std::int32_t y, std::vector<std::uint64_t>& row) const;

    std::int32_t width_ = 0;
    std::int32_t rows_ = 0; // rows of the stripe
    std::int32_t top_ = 0;  // picture row of stripe row 0
    std::int32_t keysPerColumn_ = 0;
    // Per pixel of the stripe (row-major): bit d set while the edge with side
    // code d waits.
    std::vector<std::uint8_t> sides_;
    // Per column, rowWords_ words: bit r set while pixel row r of the column
    // has a waiting edge.
    std::int32_t rowWords_ = 0;
    std::vector<std::uint64_t> rowBits_;
    std::size_t remaining_ = 0;
    // Lowest and highest column that may still hold edges.
    std::int32_t firstColumn_ = 0, lastColumn_ = -1;
    // Packed picture rows (bit 63 - i of word k is pixel 64k + i, 1 = ink).
    std::vector<std::uint64_t> inkAbove_, ink_, inkBelow_;
};
