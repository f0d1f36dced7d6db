// The junctions that the midline tracing walks through: a chain of the
// skeleton goes on through a junction and the other strokes end beside it,
// or two chains both turn a corner there (a crossing traced as two bends).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recognize/CadGraph.h"
#include "recognize/InkPixels.h"

namespace {

// Skeleton points of strokes that touch lie next to each other, or round a
// hole of a pixel or two that the thinning leaves where thin strokes cross:
// this far apart at most, with ink all the way between them.
constexpr double kTouch = 3;
constexpr double kCell = 3;

bool InkBetween(const InkPixels &ink, CadPoint p, CadPoint q) {
    const int steps = static_cast<int>(std::ceil(2 * std::hypot(q.x - p.x, q.y - p.y)));
    for (int k = 0; k <= steps; ++k) {
        const double t = steps == 0 ? 0 : static_cast<double>(k) / steps;
        if (!ink.At(static_cast<std::int32_t>(std::lround(p.x + t * (q.x - p.x))),
                    static_cast<std::int32_t>(std::lround(p.y + t * (q.y - p.y)))))
            return false;
    }
    return true;
}

struct CellEntry {
    std::uint64_t cell;
    std::uint32_t stroke, index;
    float x, y; // the point itself: the comparisons read no stroke
    bool operator<(const CellEntry &o) const { return cell < o.cell; }
};

bool IsRing(const std::vector<CadPoint> &p) {
    return p.size() > 3 && p.front().x == p.back().x && p.front().y == p.back().y;
}

std::uint64_t CellKey(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cy)) << 32) | static_cast<std::uint32_t>(cx);
}

// The points of every stroke sorted into cells of kCell pixels, row by row
// (a counting sort by row, then each row by its cells): row r's entries
// begin at rowStart[r].
void SortIntoCells(const std::vector<std::vector<CadPoint>> &strokes, std::vector<CellEntry> &entries,
                   std::vector<std::size_t> &rowStart) {
    std::int64_t rows = 1;
    std::size_t total = 0;
    for (const std::vector<CadPoint> &stroke : strokes) {
        total += stroke.size();
        for (const CadPoint &p : stroke)
            rows = std::max(rows, static_cast<std::int64_t>(std::floor(p.y / kCell)) + 2);
    }
    const auto rowOf = [](const CadPoint &p) {
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(p.y / kCell)));
    };
    rowStart.assign(static_cast<std::size_t>(rows) + 1, 0);
    for (const std::vector<CadPoint> &stroke : strokes)
        for (const CadPoint &p : stroke)
            ++rowStart[static_cast<std::size_t>(rowOf(p)) + 1];
    for (std::size_t r = 1; r < rowStart.size(); ++r)
        rowStart[r] += rowStart[r - 1];
    entries.resize(total);
    std::vector<std::size_t> fill(rowStart.begin(), rowStart.end() - 1);
    for (std::size_t s = 0; s < strokes.size(); ++s)
        for (std::size_t i = 0; i < strokes[s].size(); ++i) {
            const CadPoint p = strokes[s][i];
            const std::int64_t cy = rowOf(p);
            entries[fill[static_cast<std::size_t>(cy)]++] = {
                CellKey(static_cast<std::int64_t>(std::floor(p.x / kCell)), cy), static_cast<std::uint32_t>(s),
                static_cast<std::uint32_t>(i), static_cast<float>(p.x), static_cast<float>(p.y)};
        }
    for (std::size_t r = 0; r + 1 < rowStart.size(); ++r)
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(rowStart[r]),
                  entries.begin() + static_cast<std::ptrdiff_t>(rowStart[r + 1]));
}

// Per stroke and point: whether another stroke (or the same one further
// along its way than across) lies within kTouch. Each cell of the points
// (SortIntoCells) is compared with itself and the four neighbours after it
// (the next in its row, three in the row below).
std::vector<std::vector<char>> Touched(const std::vector<std::vector<CadPoint>> &strokes, const InkPixels &ink) {
    std::vector<std::vector<char>> touched(strokes.size());
    std::vector<char> ring(strokes.size());
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        ring[s] = IsRing(strokes[s]);
        touched[s].assign(strokes[s].size(), 0);
    }
    std::vector<CellEntry> entries;
    std::vector<std::size_t> rowStart;
    SortIntoCells(strokes, entries, rowStart);
    const auto compare = [&](const CellEntry &a, const CellEntry &b) {
        // Neighbours along one stroke are never a touch.
        if (a.stroke == b.stroke && (a.index > b.index ? a.index - b.index : b.index - a.index) <= 15 &&
            !ring[a.stroke])
            return;
        const double d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
        if (d2 > kTouch * kTouch)
            return;
        const CadPoint p = strokes[a.stroke][a.index], q = strokes[b.stroke][b.index];
        const double d = std::sqrt(d2);
        if (a.stroke == b.stroke) {
            // A ring's way runs on past its end into its beginning.
            const double n = static_cast<double>(strokes[a.stroke].size() - 1);
            double along = std::fabs(static_cast<double>(a.index) - static_cast<double>(b.index));
            if (ring[a.stroke])
                along = std::min(along, n - along);
            if (along <= 3 * d + 6)
                return;
        }
        if (touched[a.stroke][a.index] && touched[b.stroke][b.index])
            return;
        if (d > 1.5 && !InkBetween(ink, p, q))
            return;
        touched[a.stroke][a.index] = touched[b.stroke][b.index] = 1;
    };
    // A run of entries that all lie on one stretch of one open stroke, so
    // close along it that compare passes over every pair of them: most
    // cells and their neighbours hold nothing else, and are skipped whole.
    struct Stretch {
        bool one = false;
        std::uint32_t stroke = 0, lo = 0, hi = 0;
    };
    const auto stretchOf = [&](std::size_t from, std::size_t to) {
        Stretch s;
        if (from >= to || ring[entries[from].stroke])
            return s;
        s.one = true;
        s.stroke = entries[from].stroke;
        s.lo = s.hi = entries[from].index;
        for (std::size_t k = from + 1; k < to; ++k) {
            if (entries[k].stroke != s.stroke) {
                s.one = false;
                return s;
            }
            s.lo = std::min(s.lo, entries[k].index);
            s.hi = std::max(s.hi, entries[k].index);
        }
        return s;
    };
    const auto passedOver = [](const Stretch &a, const Stretch &b) {
        return a.one && b.one && a.stroke == b.stroke && std::max(a.hi, b.hi) - std::min(a.lo, b.lo) <= 15;
    };
    // Row by row, cell by cell; the cells of the row below that neighbour
    // a cell (x - 1 .. x + 1) lie together in it, after those of the cell
    // before: one pointer walks along them.
    for (std::size_t row = 0; row + 1 < rowStart.size(); ++row) {
        const bool below = row + 2 < rowStart.size();
        std::size_t next = below ? rowStart[row + 1] : 0;
        const std::size_t nextEnd = below ? rowStart[row + 2] : 0;
        for (std::size_t begin = rowStart[row]; begin < rowStart[row + 1];) {
            std::size_t end = begin;
            while (end < rowStart[row + 1] && entries[end].cell == entries[begin].cell)
                ++end;
            const std::int64_t cx = static_cast<std::uint32_t>(entries[begin].cell);
            const std::int64_t cy = static_cast<std::int64_t>(row);
            const Stretch cell = stretchOf(begin, end);
            if (!passedOver(cell, cell))
                for (std::size_t i = begin; i < end; ++i)
                    for (std::size_t j = i + 1; j < end; ++j)
                        compare(entries[i], entries[j]);
            const std::uint64_t right = CellKey(cx + 1, cy);
            std::size_t rightEnd = end;
            while (rightEnd < rowStart[row + 1] && entries[rightEnd].cell == right)
                ++rightEnd;
            if (!passedOver(cell, stretchOf(end, rightEnd)))
                for (std::size_t j = end; j < rightEnd; ++j)
                    for (std::size_t i = begin; i < end; ++i)
                        compare(entries[i], entries[j]);
            if (below) {
                const std::uint64_t first = CellKey(cx - 1, cy + 1), last = CellKey(cx + 1, cy + 1);
                while (next < nextEnd && entries[next].cell < first)
                    ++next;
                std::size_t belowEnd = next;
                while (belowEnd < nextEnd && entries[belowEnd].cell <= last)
                    ++belowEnd;
                if (!passedOver(cell, stretchOf(next, belowEnd)))
                    for (std::size_t j = next; j < belowEnd; ++j)
                        for (std::size_t i = begin; i < end; ++i)
                            compare(entries[i], entries[j]);
            }
            begin = end;
        }
    }
    return touched;
}

// Where a stroke is cut: the middle of each run of touched points (gaps of
// up to two points bridged) that keeps clear of the stroke's own ends.
std::vector<std::size_t> Cuts(const std::vector<char> &touched) {
    std::vector<std::size_t> cuts;
    const std::size_t n = touched.size();
    std::size_t i = 0;
    while (i < n) {
        if (!touched[i]) {
            ++i;
            continue;
        }
        std::size_t last = i;
        for (std::size_t j = i + 1; j < n && j <= last + 3; ++j)
            if (touched[j])
                last = j;
        if (i >= 3 && last + 4 <= n)
            cuts.push_back((i + last) / 2);
        i = last + 1;
    }
    return cuts;
}

} // namespace

std::vector<std::vector<CadPoint>> SplitWhereTouching(std::vector<std::vector<CadPoint>> strokes,
                                                      const InkPixels &ink) {
    const std::vector<std::vector<char>> touched = Touched(strokes, ink);
    std::vector<std::vector<CadPoint>> pieces;
    pieces.reserve(strokes.size());
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        std::vector<CadPoint> &p = strokes[s];
        std::vector<std::size_t> cuts = Cuts(touched[s]);
        if (cuts.empty()) {
            pieces.push_back(std::move(p));
            continue;
        }
        if (IsRing(p)) {
            // A ring cut opens at its first cut, which is then its ends.
            std::vector<CadPoint> turned(p.begin() + static_cast<std::ptrdiff_t>(cuts.front()), p.end() - 1);
            turned.insert(turned.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(cuts.front()) + 1);
            for (std::size_t k = 1; k < cuts.size(); ++k)
                cuts[k] -= cuts.front();
            cuts.erase(cuts.begin());
            p = std::move(turned);
        }
        std::size_t from = 0;
        cuts.push_back(p.size() - 1);
        for (std::size_t cut : cuts) {
            if (cut > from)
                pieces.emplace_back(p.begin() + static_cast<std::ptrdiff_t>(from),
                                    p.begin() + static_cast<std::ptrdiff_t>(cut) + 1);
            from = cut;
        }
    }
    return pieces;
}
