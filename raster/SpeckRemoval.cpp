/*
 * Removes small specks and fills small holes in a 1-bit picture. Each row is split into runs of
 * equal pixels, and runs that overlap a run in the row above are joined in a union-find. Every run
 * of a component smaller than the area is then rewritten to the other value. Despeckle makes two
 * passes: first over 8-connected components of 0 pixels anywhere, then over 4-connected components
 * of 1 pixels that do not touch the edge.
 */
#include "raster/SpeckRemoval.h"

#include <new>
#include <vector>

namespace {

// Each run starts as its own root: parent equals its own index.
struct Run {
    std::int32_t start, end; // pixels start .. end - 1 of the row
    std::uint32_t parent;    // union-find over runs
};

std::uint32_t Find(std::vector<Run>& runs, std::uint32_t i) {
    // Path halving: each visited run is pointed at its grandparent, which shortens later searches.
    while (runs[i].parent != i) {
        runs[i].parent = runs[runs[i].parent].parent;
        i = runs[i].parent;
    }
    return i;
}

void Unite(std::vector<Run>& runs, std::uint32_t a, std::uint32_t b) {
    a = Find(runs, a);
    b = Find(runs, b);
    if (a == b) return;
    // The smaller index wins, so a component's root is the run stored first among its runs.
    if (a < b) runs[b].parent = a;
    else runs[a].parent = b;
}

inline int Bit(const std::uint8_t* row, std::int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

inline void SetBits(std::uint8_t* row, std::int32_t from, std::int32_t to, int value) {
    for (std::int32_t x = from; x < to; ++x) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        if (value) row[x >> 3] |= mask;
        else row[x >> 3] &= static_cast<std::uint8_t>(~mask);
    }
}

// The runs of pixels equal to value in one row, appended to runs.
void RowRuns(const std::uint8_t* row, std::int32_t w, int value, std::vector<Run>& runs) {
    const std::uint8_t all = value ? 0xFF : 0x00;
    std::int32_t x = 0;
    while (x < w) {
        // Skip pixels of the other value, a byte at a time where possible.
        while (x < w && (x & 7) == 0 && x + 8 <= w && row[x >> 3] == static_cast<std::uint8_t>(~all)) x += 8;
        if (x >= w) break;
        if (Bit(row, x) != value) {
            ++x;
            continue;
        }
        const std::int32_t start = x;
        while (x < w) {
            if ((x & 7) == 0 && x + 8 <= w && row[x >> 3] == all) {
                x += 8;
                continue;
            }
            if (Bit(row, x) != value) break;
            ++x;
        }
        const auto id = static_cast<std::uint32_t>(runs.size());
        runs.push_back({start, x, id});
    }
}

// Turns the components of value that have fewer than area pixels (and, when
// holesOnly, do not touch the edge) into the other value. eight: 8-connected.
std::uint64_t FlipSmallComponents(dib& d, int value, bool eight, bool holesOnly, std::int64_t area) {
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    std::vector<Run> runs;
    std::vector<std::size_t> rowFirst(static_cast<std::size_t>(h) + 1);
    // With reach 1, runs that meet only at a corner are joined. Take a run above covering pixels
    // 0..2 and a run below covering 3..4: the test 3 + 1 <= 3 fails, so the above run is not
    // skipped and the two are united. With reach 0 it is skipped.
    const std::int32_t reach = eight ? 1 : 0;
    for (std::int32_t y = 0; y < h; ++y) {
        rowFirst[y] = runs.size();
        RowRuns(dibrow(&d, y), w, value, runs);
        if (y == 0) continue;
        // Join with the overlapping runs of the row above (two pointers).
        std::size_t a = rowFirst[y - 1];
        const std::size_t aEnd = rowFirst[y];
        for (std::size_t b = rowFirst[y]; b < runs.size(); ++b) {
            while (a < aEnd && runs[a].end + reach <= runs[b].start) ++a;
            for (std::size_t k = a; k < aEnd && runs[k].start < runs[b].end + reach; ++k)
                Unite(runs, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(b));
        }
    }
    rowFirst[h] = runs.size();

    // Sizes and edge contact per root.
    std::vector<std::int64_t> size(runs.size(), 0);
    std::vector<bool> edge(holesOnly ? runs.size() : 0, false);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::size_t r = rowFirst[y]; r < rowFirst[y + 1]; ++r) {
            const std::uint32_t root = Find(runs, static_cast<std::uint32_t>(r));
            // Each run now points straight at its root, which the flip pass relies on.
            runs[r].parent = root;
            size[root] += runs[r].end - runs[r].start;
            if (holesOnly && (y == 0 || y == h - 1 || runs[r].start == 0 || runs[r].end == w)) edge[root] = true;
        }
    std::uint64_t flipped = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = dibrow(&d, y);
        for (std::size_t r = rowFirst[y]; r < rowFirst[y + 1]; ++r) {
            const std::uint32_t root = runs[r].parent; // the root, set above
            // size counts pixels, so a component of exactly area pixels stays.
            if (size[root] >= area || (holesOnly && edge[root])) continue;
            SetBits(row, runs[r].start, runs[r].end, 1 - value);
            // The whole component is flipped together, so counting it at its root run counts each
            // component once.
            if (root == r) ++flipped;
        }
    }
    return flipped;
}

} // namespace

bool Despeckle(dib& d, std::int64_t area, DespeckleCount* count) {
    if (count != nullptr) *count = DespeckleCount();
    // Other depths, or an area of 1 or less, leave d untouched and return true with zero counts.
    if (d.poi == nullptr || d.pmi == nullptr || dibbitcount(d) != 1 || area <= 1) return true;
    try {
        const std::uint64_t specks = FlipSmallComponents(d, 0, true, false, area);
        const std::uint64_t holes = FlipSmallComponents(d, 1, false, true, area);
        if (count != nullptr) *count = {specks, holes};
    } catch (const std::bad_alloc&) {
        // The first pass may already have changed d, and count stays zeroed.
        return false;
    }
    return true;
}
