/*
 * Computes the reference midline of a picture in three steps. First it builds a table that says,
 * for each of the 256 patterns of set neighbours, whether they stay joined without the centre.
 * Then it thins: passes of four directional sweeps repeat until a whole pass deletes nothing, each
 * sweep reading di and writing into work before the two are swapped. Last it traces chains of the
 * remaining non-white pixels into straight pieces and joins the pieces into polylines. The host is
 * pumped once per table grid row, once per sweep and once per traced row, and any pump that asks
 * to stop ends the run as Broken.
 */
#include "MidlineOracle.h"

#include <cmath>
#include <vector>

#include "raster/Threshold.h"

namespace {

// Bit k of a pattern stands for the neighbour at (kBitDx[k], kBitDy[k]), in row order with the
// centre skipped: bits 0 to 2 are the row above, 3 is left, 4 is right, and 5 to 7 are the row
// below.
constexpr int kBitDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kBitDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// Flood the set cells of the grid from a, one grid step at a time.
bool Reaches(const bool grid[3][3], int ax, int ay, int bx, int by) {
    bool reached[3][3] = {};
    reached[ay][ax] = true;
    bool grew = true;
    while (grew) {
        grew = false;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                if (!grid[y][x] || reached[y][x])
                    continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && nx <= 2 && ny >= 0 && ny <= 2 && reached[ny][nx] && !reached[y][x]) {
                            reached[y][x] = true;
                            grew = true;
                        }
                    }
            }
    }
    return reached[by][bx];
}

std::uint8_t *Pixel(const dib &d, int x, int y) { return dibrow(&d, y) + 3 * x; }

struct Thinning {
    dib &di;
    dib &work;
    const std::array<bool, 256> &table;
    int width, height;
    int dirX, dirY;
    bool deleted = false;

    bool Inside(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }

    // Reads di, the picture as it was when the sweep began, for the front and paper tests, but
    // reads work for the neighbour pattern. Deletions made earlier in the same sweep therefore
    // change the pattern of later pixels.
    void ThinPixel(int x, int y) {
        if (Pixel(work, x, y)[0] != 0)
            return;
        // Only pixels whose neighbour in the sweep direction lies inside the picture and has a
        // non-zero blue byte are candidates; a pixel at the picture edge in that direction is
        // never thinned.
        const int fx = x + dirX, fy = y + dirY;
        if (!Inside(fx, fy) || Pixel(di, fx, fy)[0] == 0)
            return;
        int count = 0;
        for (int k = 0; k < 8; ++k) {
            const int nx = x + kBitDx[k], ny = y + kBitDy[k];
            if (Inside(nx, ny) && Pixel(di, nx, ny)[0] != 0)
                ++count;
        }
        // Skips pixels with at most one neighbour whose blue byte is non-zero in di.
        if (count <= 1)
            return;
        int p = 0, bits = 0;
        // Neighbours outside the picture count as set, just like neighbours whose green byte is
        // not 255.
        for (int k = 0; k < 8; ++k) {
            const int nx = x + kBitDx[k], ny = y + kBitDy[k];
            if (!Inside(nx, ny) || Pixel(work, nx, ny)[1] != 255) {
                p |= 1 << k;
                ++bits;
            }
        }
        // A pixel with exactly one set neighbour is the end of a stroke and is kept.
        if (bits == 1)
            return;
        // If removing the pixel keeps its neighbours joined, the pixel is whitened. Otherwise it
        // is written with 0xFF0000, whose blue byte stays 0, so a later sweep can test it again.
        if (table[p]) {
            setpixel(work, x, y, 0xFFFFFF);
            deleted = true;
        } else {
            setpixel(work, x, y, 0xFF0000);
        }
    }
};

void StorePiece(LineStore &store, RecognitionHost &host, int x1, int y1, int x2, int y2, bool newchain) {
    TLinePiece *piece = store.lines.Add();
    *piece = TLinePiece{x1, y1, x2, y2, static_cast<std::uint8_t>(newchain ? 1 : 0)};
    host.PieceStored(*piece);
}

} // namespace

// Asks the host three times per pattern, 256 × 3 = 768 pumps in a full build, and stops at the
// first one that asks to stop.
bool OracleRingTable(std::array<bool, 256> &table, RecognitionHost &host) {
    for (int p = 0; p < 256; ++p) {
        bool grid[3][3] = {};
        for (int row = 0; row < 3; ++row) {
            if (host.PumpAndTestBreak())
                return false;
            for (int k = 0; k < 8; ++k)
                if (kBitDy[k] + 1 == row && (p & (1 << k)) != 0)
                    grid[row][kBitDx[k] + 1] = true;
        }
        bool entry = true;
        // An entry is true only when every pair of set neighbours reaches each other. For example,
        // pattern (1<<3)|(1<<4), left and right only, gives false.
        for (int a = 0; a < 9 && entry; ++a)
            for (int b = 0; b < 9 && entry; ++b) {
                if (a == b || a == 4 || b == 4 || !grid[a / 3][a % 3] || !grid[b / 3][b % 3])
                    continue;
                if (!Reaches(grid, a % 3, a / 3, b % 3, b / 3))
                    entry = false;
            }
        table[p] = entry;
    }
    return true;
}

StageResult RunMidlineOracle(dib &di, dib &work, LineStore &store, double tol, RecognitionHost &host) {
    // On failure the caller keeps di; only work is freed.
    if (!DepthUpTo(24, work)) {
        freedib(&work);
        return StageResult::OutOfMemory;
    }
    if (!DepthUpTo(24, di)) {
        freedib(&work);
        return StageResult::OutOfMemory;
    }
    std::array<bool, 256> table{};
    if (!OracleRingTable(table, host)) {
        freedib(&work);
        return StageResult::Broken;
    }

    const int width = dibwidth(di), height = dibheight(di);
    static constexpr int kDirections[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    bool passDeleted = true;
    while (passDeleted) {
        passDeleted = false;
        for (const auto &dir : kDirections) {
            if (host.PumpAndTestBreak()) {
                freedib(&work);
                return StageResult::Broken;
            }
            Thinning sweep{di, work, table, width, height, dir[0], dir[1]};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    sweep.ThinPixel(x, y);
            // After a sweep that deleted pixels, work becomes the new di and the old di is freed;
            // otherwise work is dropped. In both cases the next sweep starts from a fresh copy.
            if (sweep.deleted) {
                freedib(&di);
                di = work;
                passDeleted = true;
            } else {
                freedib(&work);
            }
            work = copydib(di);
            if (work.poi == nullptr)
                return StageResult::OutOfMemory;
        }
    }
    // From here on work and di are the same picture: tracing whitens visited pixels in di itself,
    // so a caller must free only one of them.
    freedib(&work);
    work = di;
    host.Repaint();

    // The neighbour order, left, right, up, down, then the four diagonals, decides which way a
    // chain goes when it has more than one next pixel.
    static constexpr int kStep[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
    std::vector<std::array<int, 2>> pending;
    pending.reserve(1000);
    for (int y = 0; y < height; ++y) {
        if (host.PumpAndTestBreak())
            return StageResult::Broken;
        for (int x = 0; x < width; ++x) {
            if (getpixel(work, x, y) == 0xFFFFFF)
                continue;
            bool newchain = true;
            int sx = x, sy = y, cx = x, cy = y;
            // pending holds the pixels walked since the piece began, including its start. Each
            // step tests all of them against the chord from the start to the next pixel.
            pending.assign(1, {x, y});
            for (;;) {
                setpixel(work, cx, cy, 0xFFFFFF);
                int k = 0;
                for (; k < 8; ++k) {
                    const int nx = cx + kStep[k][0], ny = cy + kStep[k][1];
                    if (nx >= 0 && nx < width && ny >= 0 && ny < height && getpixel(work, nx, ny) != 0xFFFFFF)
                        break;
                }
                // A lone pixel still has its start in pending and is stored as a piece from the
                // pixel to itself. After a split, pending is empty, so a chain whose last step
                // caused the split ends without its last pixel.
                if (k == 8) {
                    if (!pending.empty())
                        StorePiece(store, host, sx, sy, cx, cy, newchain);
                    pending.clear();
                    break;
                }
                const int nx = cx + kStep[k][0], ny = cy + kStep[k][1];
                pending.push_back({nx, ny});
                // At tolerance 0 even a pixel on the chord has deviation 0 ≥ 0, so every step
                // splits. For example, ".####." gives pieces (1,1)-(1,1), (1,1)-(2,1) and
                // (2,1)-(3,1).
                bool deviates = false;
                for (const auto &q : pending)
                    if (std::fabs(LineDeviation(sx, sy, nx, ny, q[0], q[1])) >= tol) {
                        deviates = true;
                        break;
                    }
                if (deviates) {
                    StorePiece(store, host, sx, sy, cx, cy, newchain);
                    newchain = false;
                    sx = cx;
                    sy = cy;
                    pending.clear();
                }
                cx = nx;
                cy = ny;
            }
        }
    }

    // A piece with newpoly 1 opens a polyline at its start; every piece then adds its end. A break
    // during tracing returns before this point and leaves the pieces in store.lines.
    VertexArray *vertices = nullptr;
    for (const TLinePiece &piece : store.lines) {
        if (piece.newpoly == 1) {
            vertices = store.AddPolyline(store.plines, 1000);
            *vertices->Add() = TPixVertex{piece.x1, piece.y1};
        }
        *vertices->Add() = TPixVertex{piece.x2, piece.y2};
    }
    store.lines.Clear();
    return StageResult::Done;
}
