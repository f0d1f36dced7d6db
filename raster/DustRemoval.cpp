#include "raster/DustRemoval.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A growing array of plain values that does not fill what it adds: realloc
// may move a large block by remapping its pages, without copying them.
template <typename T>
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }
    T* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Makes room for count values; those kept keep their contents.
    void Grow(std::size_t count) {
        if (count <= size_) return;
        void* moved = std::realloc(data_, count * sizeof(T));
        if (moved == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(moved);
        size_ = count;
    }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// The runs of one value over the picture, row after row: run i covers the
// pixels edges[2 i] .. edges[2 i + 1] - 1 of its row. A union-find joins the
// runs into components; a run's parent never has a larger index than the run
// itself, so the root of a component is its first run. The memory is kept
// from one value to the next.
struct Runs {
    Buffer<std::int32_t> edges;
    Buffer<std::uint32_t> parent;
    Buffer<std::int64_t> size; // per root: its component's pixels, with kEdge set when it touches the edge
    std::vector<std::size_t> rowFirst; // the first run of each row, and the count after the last
};

// Marks a component that touches the picture's edge: above the pixels of
// any picture, which are fewer.
constexpr std::int64_t kEdge = std::int64_t{1} << 62;

// Path halving.
inline std::uint32_t Find(std::uint32_t* parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

inline void Unite(std::uint32_t* parent, std::uint32_t a, std::uint32_t b) {
    a = Find(parent, a);
    b = Find(parent, b);
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
}

// Pixels 64 k .. 64 k + 63 of a row, the first in the highest bit; bytes is
// the number of bytes that hold the row's pixels.
inline std::uint64_t RowWord(const std::uint8_t* row, std::int32_t bytes, std::int32_t k) {
    std::uint64_t w = 0;
    const std::int32_t at = k * 8;
    if (at + 8 <= bytes) {
        std::memcpy(&w, row + at, 8);
        return __builtin_bswap64(w);
    }
    for (std::int32_t i = at; i < bytes; ++i) w |= static_cast<std::uint64_t>(row[i]) << (56 - 8 * (i - at));
    return w;
}

// The places in one row where a pixel of value begins or ends a run, stored
// from edges on: 64 pixels at a time, from the places where a pixel differs
// from the one before it. Returns the number of places (even: a run still
// open at the row's end ends at w). edges must have room for w + 1.
std::size_t RowEdges(const std::uint8_t* row, std::int32_t w, int value, std::int32_t* edges) {
    const std::int32_t bytes = (w + 7) >> 3, words = (w + 63) >> 6;
    const std::uint64_t flip = value ? 0 : ~std::uint64_t{0};
    std::uint64_t before = 0; // the pixel before the word, in the highest bit
    std::int32_t* e = edges;
    for (std::int32_t k = 0; k < words; ++k) {
        std::uint64_t bits = RowWord(row, bytes, k) ^ flip; // 1: a pixel of value
        if (k == words - 1 && (w & 63) != 0) bits &= ~std::uint64_t{0} << (64 - (w & 63));
        std::uint64_t changes = bits ^ ((bits >> 1) | before);
        before = bits << 63;
        while (changes != 0) {
            const int p = std::countl_zero(changes);
            changes ^= (std::uint64_t{1} << 63) >> p;
            *e++ = k * 64 + p;
        }
    }
    if ((e - edges) & 1) *e++ = w;
    return static_cast<std::size_t>(e - edges);
}

// Sets pixels from .. to - 1 (from < to) of a row to value: whole bytes at once.
inline void SetSpan(std::uint8_t* row, std::int32_t from, std::int32_t to, int value) {
    const std::int32_t first = from >> 3, last = (to - 1) >> 3;
    std::uint8_t head = static_cast<std::uint8_t>(0xFF >> (from & 7));
    const auto tail = static_cast<std::uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) head &= tail;
    if (value) row[first] |= head;
    else row[first] &= static_cast<std::uint8_t>(~head);
    if (first == last) return;
    if (last > first + 1) std::memset(row + first + 1, value ? 0xFF : 0x00, static_cast<std::size_t>(last - first - 1));
    if (value) row[last] |= tail;
    else row[last] &= static_cast<std::uint8_t>(~tail);
}

// Turns the components of value that have fewer than area pixels (and, when
// holesOnly, do not touch the edge) into the other value. eight: 8-connected.
// runs is working memory, kept from one call to the next.
std::uint64_t FlipSmallComponents(dib& d, int value, bool eight, bool holesOnly, std::int64_t area, Runs& runs) {
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    std::vector<std::size_t>& rowFirst = runs.rowFirst;
    rowFirst.assign(static_cast<std::size_t>(h) + 1, 0);
    const std::int32_t reach = eight ? 1 : 0;
    std::size_t n = 0; // runs so far
    for (std::int32_t y = 0; y < h; ++y) {
        rowFirst[y] = n;
        // Room for the row's runs: at most (w + 1) / 2.
        const std::size_t need = n + static_cast<std::size_t>(w) / 2 + 1;
        if (runs.parent.size() < need) {
            const std::size_t room = std::max(need, 2 * runs.parent.size());
            runs.parent.Grow(room);
            runs.edges.Grow(2 * room);
        }
        std::int32_t* e = runs.edges.data();
        std::uint32_t* parent = runs.parent.data();
        const std::size_t nEnd = n + RowEdges(dibrow(&d, y), w, value, e + 2 * n) / 2;
        // Join with the overlapping runs of the row above (a merge walk). A
        // run's first partner gives it its root directly.
        std::size_t a = y == 0 ? n : rowFirst[y - 1];
        const std::size_t aEnd = n;
        for (std::size_t b = n; b < nEnd; ++b) {
            const std::int32_t bStart = e[2 * b] - reach, bEnd = e[2 * b + 1] + reach;
            while (a < aEnd && e[2 * a + 1] <= bStart) ++a;
            std::size_t k = a;
            if (k >= aEnd || e[2 * k] >= bEnd) {
                parent[b] = static_cast<std::uint32_t>(b);
                continue;
            }
            parent[b] = Find(parent, static_cast<std::uint32_t>(k));
            for (++k; k < aEnd && e[2 * k] < bEnd; ++k)
                Unite(parent, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(b));
        }
        n = nEnd;
    }
    rowFirst[h] = n;

    // Every run straight to its root (a parent is resolved before its
    // children: it comes first), sizes and edge contact per root.
    const std::int32_t* e = runs.edges.data();
    std::uint32_t* parent = runs.parent.data();
    runs.size.Grow(n);
    std::int64_t* size = runs.size.data();
    for (std::int32_t y = 0; y < h; ++y) {
        const bool edgeRow = y == 0 || y == h - 1;
        for (std::size_t i = rowFirst[y]; i < rowFirst[y + 1]; ++i) {
            const std::uint32_t root = parent[parent[i]];
            parent[i] = root;
            if (root == i) size[i] = 0;
            size[root] += e[2 * i + 1] - e[2 * i];
            if (holesOnly && (edgeRow || e[2 * i] == 0 || e[2 * i + 1] == w)) size[root] |= kEdge;
        }
    }
    std::uint64_t flipped = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = dibrow(&d, y);
        for (std::size_t i = rowFirst[y]; i < rowFirst[y + 1]; ++i) {
            const std::uint32_t root = parent[i];
            if (size[root] >= area) continue; // an edge component's size is above any area
            SetSpan(row, e[2 * i], e[2 * i + 1], 1 - value);
            if (root == i) ++flipped;
        }
    }
    return flipped;
}

} // namespace

bool Despeckle(dib& d, std::int64_t area, DespeckleCount* count) {
    if (count != nullptr) *count = DespeckleCount();
    if (d.poi == nullptr || d.pmi == nullptr || dibbitcount(d) != 1 || area <= 1) return true;
    area = std::min(area, kEdge);
    try {
        Runs runs;
        const std::uint64_t specks = FlipSmallComponents(d, 0, true, false, area, runs);
        const std::uint64_t holes = FlipSmallComponents(d, 1, false, true, area, runs);
        if (count != nullptr) *count = {specks, holes};
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
