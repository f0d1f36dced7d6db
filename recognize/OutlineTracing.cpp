/*
 * Turns the ink of a picture into the boundary edges of its ink pixels, one stripe of rows at a
 * time, and chains those edges into polylines. ExtractEdges reads each row together with its
 * neighbours above and below as 64-pixel bit words, records which of every ink pixel's four sides
 * face paper, and reports each edge to the host. GrowOutlines then seeds a polyline with the edge
 * of smallest key and attaches, at either end, the smallest-keyed waiting edge that shares that
 * end vertex, until none is left. Take removes an edge from both the per-pixel side bytes and the
 * per-column row bitmap that ColumnEmpty, LowestRow and HighestRow read. ExtractEdges must fill a
 * stripe before GrowOutlines walks it.
 */
#include "recognize/OutlineTracing.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The edge with side code d of pixel (x, y), as it is stored and drawn.
TLinePiece EdgePiece(std::int32_t x, std::int32_t y, int d) {
    // Side codes match the bits ExtractEdges stores: 0 left, 1 right, 2 top, 3 bottom; left and
    // right edges run in opposite vertical directions.
    switch (d) {
    case 0:
        return {x, y, x, y + 1, 1};
    case 1:
        return {x + 1, y + 1, x + 1, y, 1};
    case 2:
        return {x, y, x + 1, y, 1};
    default:
        return {x, y + 1, x + 1, y + 1, 1};
    }
}

// Byte 0 lands in the top byte, so its most significant bit, the row's first pixel, becomes bit
// 63.
std::uint64_t LoadBigEndian(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);
}

bool Same(const TPixVertex& v, std::int32_t x, std::int32_t y) { return v.x == x && v.y == y; }

} // namespace

// Swapping with empty vectors frees their capacity, not only their contents.
void OutlineStripe::Release() {
    std::vector<std::uint8_t>().swap(sides_);
    std::vector<std::uint64_t>().swap(rowBits_);
    std::vector<std::uint64_t>().swap(inkAbove_);
    std::vector<std::uint64_t>().swap(ink_);
    std::vector<std::uint64_t>().swap(inkBelow_);
    remaining_ = 0;
}

// Row y as ink bits, pixel 64k + i at bit 63 - i of word k; bits beyond the
// width stay 0 (paper), which also stands for "outside the picture".
void OutlineStripe::LoadInkRow(const dib& work, std::int32_t y, std::vector<std::uint64_t>& row) const {
    const std::size_t words = (static_cast<std::size_t>(width_) + 63) / 64;
    row.assign(words, 0);
    if (dibbitcount(work) == 1) {
        const std::size_t rowBytes = (static_cast<std::size_t>(width_) + 7) / 8;
        const std::uint8_t* src = dibrow(&work, y);
        const std::size_t whole = rowBytes / 8;
        // In a 1-bit picture a 0 bit is ink, so the inversion turns ink into set bits.
        for (std::size_t k = 0; k < whole; ++k) row[k] = ~LoadBigEndian(src + 8 * k);
        if (whole < words) {
            std::uint8_t tail[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            std::memcpy(tail, src + 8 * whole, rowBytes - 8 * whole);
            row[whole] = ~LoadBigEndian(tail);
        }
        // The inversion also sets the padding bits past the width; this mask clears them, e.g.
        // width 70 keeps the top 6 bits of word 1.
        const int used = width_ % 64;
        if (used != 0) row[words - 1] &= ~std::uint64_t{0} << (64 - used);
    } else {
        // Not a two-colour picture: value 0 is still ink.
        for (std::int32_t x = 0; x < width_; ++x)
            if (getpixel(work, x, y) == 0) row[static_cast<std::size_t>(x) / 64] |= std::uint64_t{1} << (63 - x % 64);
    }
}

void OutlineStripe::ExtractEdges(const dib& work, std::int32_t s, std::int32_t e, RecognitionHost& host) {
    const bool hasPicture = work.poi != nullptr && work.pmi != nullptr;
    const std::int32_t height = hasPicture ? std::max(dibheight(work), 0) : 0;
    width_ = hasPicture ? std::max(dibwidth(work), 0) : 0;
    top_ = s;
    rows_ = std::max(0, e - s);
    keysPerColumn_ = 4 * rows_;
    rowWords_ = (rows_ + 63) / 64;
    sides_.assign(static_cast<std::size_t>(width_) * rows_, 0);
    rowBits_.assign(static_cast<std::size_t>(width_) * rowWords_, 0);
    remaining_ = 0;
    firstColumn_ = width_;
    lastColumn_ = -1;
    // The sizes and empty maps are set first, so an empty stripe still leaves GrowOutlines a
    // consistent state with nothing remaining.
    if (width_ == 0 || rows_ == 0) return;

    const std::size_t words = (static_cast<std::size_t>(width_) + 63) / 64;
    // Rows outside the picture read as paper, so ink on the picture's border gets an edge there.
    if (s > 0 && s - 1 < height)
        LoadInkRow(work, s - 1, inkAbove_);
    else
        inkAbove_.assign(words, 0);
    LoadInkRow(work, s, ink_);
    for (std::int32_t y = s; y < e; ++y) {
        if (y + 1 < height)
            LoadInkRow(work, y + 1, inkBelow_);
        else
            inkBelow_.assign(words, 0);
        const std::int32_t r = y - s;
        std::uint8_t* sideRow = sides_.data() + static_cast<std::size_t>(r) * width_;
        const std::uint64_t rowBit = std::uint64_t{1} << (r % 64);
        for (std::size_t k = 0; k < words; ++k) {
            const std::uint64_t ink = ink_[k];
            if (ink == 0) continue;
            const std::uint64_t prev = k > 0 ? ink_[k - 1] : 0;
            const std::uint64_t next = k + 1 < words ? ink_[k + 1] : 0;
            // Shifting right moves each pixel's bit onto its right neighbour, with the carry from
            // the previous word, so bit i of inkLeft is the ink of pixel i's left neighbour; a
            // pixel whose left neighbour is paper has a left edge.
            const std::uint64_t inkLeft = (ink >> 1) | (prev << 63);
            const std::uint64_t inkRight = (ink << 1) | (next >> 63);
            const std::uint64_t left = ink & ~inkLeft;
            const std::uint64_t right = ink & ~inkRight;
            const std::uint64_t up = ink & ~inkAbove_[k];
            const std::uint64_t down = ink & ~inkBelow_[k];
            std::uint64_t any = left | right | up | down;
            while (any != 0) {
                const int lz = __builtin_clzll(any);
                const std::uint64_t bit = std::uint64_t{1} << (63 - lz);
                any &= ~bit;
                const std::int32_t x = static_cast<std::int32_t>(64 * k) + lz;
                // For a lone ink pixel all four tests hold, sides is 15 and remaining_ grows by 4.
                const unsigned sides = ((left & bit) ? 1u : 0u) | ((right & bit) ? 2u : 0u) |
                                       ((up & bit) ? 4u : 0u) | ((down & bit) ? 8u : 0u);
                sideRow[x] = static_cast<std::uint8_t>(sides);
                // rowBits_ holds, per column, one bit per stripe row that still has edges; the
                // searches below use it to skip empty rows.
                rowBits_[static_cast<std::size_t>(x) * rowWords_ + r / 64] |= rowBit;
                firstColumn_ = std::min(firstColumn_, x);
                lastColumn_ = std::max(lastColumn_, x);
                for (int d = 0; d < 4; ++d) {
                    if (sides & (1u << d)) {
                        host.PieceStored(EdgePiece(x, y, d));
                        ++remaining_;
                    }
                }
            }
        }
        // The two swaps roll the rows down by one; the buffer left in inkBelow_ is overwritten at
        // the next row.
        inkAbove_.swap(ink_);
        ink_.swap(inkBelow_);
    }
}

bool OutlineStripe::ColumnEmpty(std::int32_t x) const {
    const std::uint64_t* bits = rowBits_.data() + static_cast<std::size_t>(x) * rowWords_;
    for (std::int32_t i = 0; i < rowWords_; ++i)
        if (bits[i] != 0) return false;
    return true;
}

std::int32_t OutlineStripe::LowestRow(std::int32_t x) const {
    const std::uint64_t* bits = rowBits_.data() + static_cast<std::size_t>(x) * rowWords_;
    for (std::int32_t i = 0; i < rowWords_; ++i)
        if (bits[i] != 0) return 64 * i + __builtin_ctzll(bits[i]);
    return -1;
}

std::int32_t OutlineStripe::HighestRow(std::int32_t x) const {
    const std::uint64_t* bits = rowBits_.data() + static_cast<std::size_t>(x) * rowWords_;
    for (std::int32_t i = rowWords_ - 1; i >= 0; --i)
        if (bits[i] != 0) return 64 * i + 63 - __builtin_clzll(bits[i]);
    return -1;
}

// When the pixel's last side goes, its row bit is cleared so the column searches stop seeing it.
void OutlineStripe::Take(std::int32_t x, std::int32_t r, int d) {
    std::uint8_t& sides = sides_[static_cast<std::size_t>(r) * width_ + x];
    sides = static_cast<std::uint8_t>(sides & ~(1u << d));
    if (sides == 0) rowBits_[static_cast<std::size_t>(x) * rowWords_ + r / 64] &= ~(std::uint64_t{1} << (r % 64));
    --remaining_;
}

std::int32_t OutlineStripe::NextTouching(std::int32_t vx, std::int32_t vy, std::int32_t after, std::int32_t lo,
                                         std::int32_t hi) const {
    // The edges that have vertex (vx, vy) as an end, by pixel:
    //   (vx - 1, vy)     right, up       (vx, vy)     left, up
    //   (vx - 1, vy - 1) right, down     (vx, vy - 1) left, down
    static constexpr unsigned kBelowLeft = 0b0110, kAboveLeft = 0b1010;
    static constexpr unsigned kBelowRight = 0b0101, kAboveRight = 0b1001;
    // Vertex row vy is the bottom edge of pixel row vy - 1 and the top edge of row vy, so both
    // stripe rows are looked at.
    std::int32_t best = INT32_MAX;
    const std::int32_t below = vy - top_, above = below - 1;
    for (int side = 0; side < 2; ++side) {
        const std::int32_t px = vx - 1 + side;
        if (px < lo || px > hi) continue;
        for (int upper = 0; upper < 2; ++upper) {
            const std::int32_t r = upper ? above : below;
            if (r < 0 || r >= rows_) continue;
            // Each mask keeps only the two sides of that pixel which end at the vertex, as listed
            // above.
            const unsigned mask = side == 0 ? (upper ? kAboveLeft : kBelowLeft) : (upper ? kAboveRight : kBelowRight);
            unsigned m = sides_[static_cast<std::size_t>(r) * width_ + px] & mask;
            while (m != 0) {
                const int d = __builtin_ctz(m);
                m &= m - 1;
                const std::int32_t k = Key(px, r, d);
                if (k > after && k < best) best = k;
            }
        }
    }
    return best;
}

bool OutlineStripe::AnyWaitingAfter(std::int32_t after, std::int32_t hi) {
    // Decodes the key as GrowOutlines does; within a column a smaller q means a larger key.
    const std::int32_t x = after / keysPerColumn_;
    const std::int32_t q = keysPerColumn_ - 1 - after % keysPerColumn_;
    const std::int32_t r = LowestRow(x);
    if (r >= 0) {
        const int d = __builtin_ctz(sides_[static_cast<std::size_t>(r) * width_ + x]);
        // The topmost row's smallest side gives the column's largest remaining key; if it exceeds
        // after, an edge later than after still waits in column x.
        if (r * 4 + d < q) return true;
    }
    if (hi <= x) return false;
    if (hi == x + 1) return !ColumnEmpty(hi);
    while (lastColumn_ >= 0 && ColumnEmpty(lastColumn_)) --lastColumn_;
    return lastColumn_ > x;
}

// On a break the polyline being grown is still handed to out, so out keeps every edge taken so
// far.
StageResult OutlineStripe::GrowOutlines(std::vector<WorkPolyline>& out, RecognitionHost& host) {
    bool start = true;
    bool growing = false;
    WorkPolyline cur;
    std::int32_t c = 0; // x of the vertex the growth touched last
    for (;;) {
        if (host.PumpAndTestBreak()) {
            if (growing) out.push_back(std::move(cur));
            return StageResult::Broken;
        }
        std::int32_t lo, hi;
        // A fresh polyline searches the whole stripe; an extension searches only columns c - 1 and
        // c, the pixels that can hold an edge ending at vertex column c.
        if (start) {
            lo = 0;
            hi = width_ - 1;
        } else {
            lo = std::max(c - 1, 0);
            hi = std::min(c, width_ - 1);
        }
        // Only keys from column lo on count; after rises with each attached edge, so one pass
        // looks at keys in increasing order.
        std::int32_t after = lo * keysPerColumn_ - 1;
        if (start && remaining_ > 0) {
            // The walk meets the last record of the leftmost non-empty column first.
            while (ColumnEmpty(firstColumn_)) ++firstColumn_;
            const std::int32_t x = firstColumn_;
            const std::int32_t r = HighestRow(x);
            // The highest side code of the topmost-and-lowest key ordering: the largest row and
            // side code give the column's smallest key.
            const int d = 31 - __builtin_clz(sides_[static_cast<std::size_t>(r) * width_ + x]);
            const TLinePiece e = EdgePiece(x, top_ + r, d);
            cur = WorkPolyline();
            cur.PushBack({e.x1, e.y1});
            cur.PushBack({e.x2, e.y2});
            growing = true;
            start = false;
            Take(x, r, d);
            after = Key(x, r, d);
        }
        bool attached = false;
        TPixVertex added{0, 0};
        if (growing) {
            for (;;) {
                const TPixVertex first = cur.front(), last = cur.back();
                // Both ends are tried and the smaller key wins, so a polyline can grow at its
                // front as well as its back.
                const std::int32_t k =
                    std::min(NextTouching(last.x, last.y, after, lo, hi), NextTouching(first.x, first.y, after, lo, hi));
                if (k == INT32_MAX) break;
                // Key layout: with 100 rows keysPerColumn_ is 400, and pixel (3, row 2) side 1 has
                // q = 9 and key 3 * 400 + 390 = 1590; here 1590 / 400 = 3, q = 399 - 390 = 9, r =
                // 2, d = 1.
                const std::int32_t x = k / keysPerColumn_;
                const std::int32_t q = keysPerColumn_ - 1 - k % keysPerColumn_;
                const std::int32_t r = q / 4;
                const int d = q % 4;
                const TLinePiece e = EdgePiece(x, top_ + r, d);
                // The edge is turned as needed so that its shared vertex meets the end it touches
                // and the other vertex becomes the new end.
                if (Same(last, e.x1, e.y1)) {
                    added = {e.x2, e.y2};
                    cur.PushBack(added);
                } else if (Same(last, e.x2, e.y2)) {
                    added = {e.x1, e.y1};
                    cur.PushBack(added);
                } else if (Same(first, e.x1, e.y1)) {
                    added = {e.x2, e.y2};
                    cur.PushFront(added);
                } else {
                    added = {e.x1, e.y1};
                    cur.PushFront(added);
                }
                Take(x, r, d);
                after = k;
                attached = true;
            }
        }
        if (attached) {
            // Reading the ends leaves the cursor on the first vertex unless the
            // last edge the walk looked at was the one just attached.
            c = AnyWaitingAfter(after, hi) ? cur.front().x : added.x;
            continue;
        }
        if (growing) {
            out.push_back(std::move(cur));
            cur = WorkPolyline();
            growing = false;
        }
        // The message goes out each time remaining_ reaches a multiple of 1000, including the
        // final zero.
        if (remaining_ % 1000 == 0) host.ShowProgress(8);
        if (remaining_ == 0) return StageResult::Done;
        start = true;
    }
}
