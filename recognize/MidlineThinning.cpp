#include "recognize/MidlineThinning.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "recognize/ShownPicture.h"
#include "recognize/StopQuestion.h"

namespace {

// Whether the set cells of the grid form at most one group.
constexpr bool OneGroup(const bool (&grid)[3][3]) {
    int cells[8][2] = {};
    int n = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (grid[r][c])
                cells[n][0] = c, cells[n][1] = r, ++n;
    for (int a = 0; a < n; ++a) {
        bool reached[3][3] = {};
        int stack[9][2] = {};
        int top = 0;
        reached[cells[a][1]][cells[a][0]] = true;
        stack[top][0] = cells[a][0], stack[top][1] = cells[a][1], ++top;
        while (top > 0) {
            --top;
            const int c = stack[top][0], r = stack[top][1];
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int nc = c + dc, nr = r + dr;
                    if (nc < 0 || nc > 2 || nr < 0 || nr > 2 || reached[nr][nc] || !grid[nr][nc])
                        continue;
                    reached[nr][nc] = true;
                    stack[top][0] = nc, stack[top][1] = nr, ++top;
                }
        }
        for (int b = 0; b < n; ++b)
            if (!reached[cells[b][1]][cells[b][0]])
                return false;
    }
    return true;
}

// The table from its rule, flooded by the compiler: a run only copies it.
constexpr RingTable RuleTable() {
    RingTable table{};
    for (int p = 0; p < 256; ++p) {
        bool grid[3][3] = {};
        for (int bit = 0; bit < 8; ++bit)
            // Grid cell (column, row) of the bit; the centre is (1, 1).
            if ((p >> bit & 1) != 0)
                grid[midline::kNeighbourDy[bit] + 1][midline::kNeighbourDx[bit] + 1] = true;
        table[static_cast<std::size_t>(p)] = OneGroup(grid);
    }
    return table;
}

constexpr RingTable kRingTable = RuleTable();
static_assert(kRingTable[0] && kRingTable[255] && !kRingTable[(1 << 3) | (1 << 4)]);

using namespace midline;

template <class Index> class Thinner {
  public:
    Thinner(MidlinePicture &pic, const RingTable &table, dib *shown)
        : pic_(pic), table_(table), shown_(shown) {
        const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(pic.stride);
        for (int k = 0; k < 8; ++k)
            neighbour_[k] = kNeighbourDy[k] * w + kNeighbourDx[k];
        direction_[0] = -w; // north
        direction_[1] = w;  // south
        direction_[2] = -1; // west
        direction_[3] = 1;  // east
    }

    StageResult Run(RecognitionHost &host) {
        SeedList();
        if (stopped_)
            return StageResult::Broken;
        bool passDeleted;
        do {
            passDeleted = false;
            for (int d = 0; d < 4; ++d) {
                if (host.PumpAndTestBreak())
                    return StageResult::Broken;
                passDeleted |= Sweep(direction_[d]);
                if (stopped_)
                    return StageResult::Broken;
            }
        } while (passDeleted);
        return StageResult::Done;
    }

  private:
    // Every candidate with a 4-neighbour that is not a candidate (the frame
    // counts as a candidate, so the picture's edge does not make a boundary).
    void SeedList() {
        std::uint8_t *m = pic_.cells.get();
        const std::size_t w = pic_.stride;
        for (std::int32_t y = 0; y < pic_.height; ++y) {
            // As the sweeps do: the seeding of a large sheet is a pass over it.
            if ((y & 511) == 511 && StopAsked()) {
                stopped_ = true;
                return;
            }
            const std::size_t rowStart = pic_.Index(0, y);
            const std::size_t rowEnd = rowStart + static_cast<std::size_t>(pic_.width);
            for (std::size_t i = rowStart; i < rowEnd; ++i) {
                // Paper eight cells at a time.
                std::uint64_t word;
                if (i + 8 <= rowEnd && (std::memcpy(&word, m + i, 8), (word & 0x0101010101010101ull) == 0)) {
                    i += 7;
                    continue;
                }
                if ((m[i] & kCandidate) == 0)
                    continue;
                if ((m[i - w] & m[i + w] & m[i - 1] & m[i + 1] & kCandidate) != 0)
                    continue;
                m[i] |= kListed;
                list_.push_back(static_cast<Index>(i));
            }
        }
    }

    // One sweep; true when it deleted at least one pixel.
    bool Sweep(std::ptrdiff_t direction) {
        std::uint8_t *m = pic_.cells.get();
        const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(pic_.stride);
        changes_.clear();
        survivors_.clear();
        bool deleted = false;
        const std::size_t n = list_.size();
        for (std::size_t j = 0; j < n; ++j) {
            // A sweep of a large sheet takes longer than a stop may wait: the
            // run's question (StopQuestion.h) is asked within it too, the
            // host's pumps staying where they are. A sweep stopped here
            // leaves pic unfinished, and the stage Broken.
            if ((j & 0x3fff) == 0x3fff && StopAsked()) {
                stopped_ = true;
                return false;
            }
            const Index i = list_[j];
            // The list is sparse in long rows: fetch the three rows of a later entry early.
            if (j + 16 < n) {
                const std::uint8_t *ahead = m + list_[j + 16];
                __builtin_prefetch(ahead - w);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + w);
            }
            const std::uint8_t s = m[i];
            if ((m[i + direction] & (kCandidate | kChanged)) != 0) {
                survivors_.push_back(i);
                continue;
            }
            int open = 0;
            unsigned pattern = 0;
            for (int k = 0; k < 8; ++k) {
                const std::uint8_t nb = m[i + neighbour_[k]];
                open += (nb & (kCandidate | kChanged)) == 0;
                pattern |= static_cast<unsigned>((nb & kSet) != 0) << k;
            }
            // At most one open neighbour, or the end of a stroke: left as it is.
            if (open <= 1 || (pattern != 0 && (pattern & (pattern - 1)) == 0)) {
                survivors_.push_back(i);
                continue;
            }
            const std::uint8_t marks = (s & kListed) | kChanged | ((s & kSet) != 0 ? kOldSet : 0);
            if (table_[pattern]) {
                m[i] = marks;
                deleted = true;
            } else {
                m[i] = marks | kKept;
            }
            changes_.push_back(i);
        }
        if (!deleted) {
            // The sweep's picture is dropped: its kept marks never happened.
            for (const Index i : changes_) {
                const std::uint8_t s = m[i];
                m[i] = (s & kListed) | kCandidate | kInk | ((s & kOldSet) != 0 ? kSet : 0);
            }
            return false;
        }
        // Decided pixels leave the list; their candidate 4-neighbours join it.
        const std::ptrdiff_t sides[4] = {-w, -1, 1, w};
        additions_.clear();
        for (const Index i : changes_) {
            m[i] &= static_cast<std::uint8_t>(~(kChanged | kOldSet | kListed));
            for (const std::ptrdiff_t o : sides) {
                std::uint8_t &nb = m[i + o];
                if ((nb & (kCandidate | kListed)) != kCandidate)
                    continue;
                nb |= kListed;
                additions_.push_back(static_cast<Index>(i + o));
            }
        }
        if (shown_ != nullptr)
            Paint();
        std::sort(additions_.begin(), additions_.end());
        list_.resize(survivors_.size() + additions_.size());
        std::merge(survivors_.begin(), survivors_.end(), additions_.begin(), additions_.end(), list_.begin());
        return true;
    }

    // The changes come in raster order (the list is kept sorted): the row
    // is found again only when it changes, not by a division per pixel
    // (perf on RecognitionWindowBench A0Midlines: the window's thinning took
    // 22 % more samples than the batch's with the division, 17 % without).
    // The pixels are the same either way.
    void Paint() {
        const std::uint8_t *m = pic_.cells.get();
        const std::size_t w = pic_.stride;
        const bool eightBits = dibbitcount(*shown_) == 8;
        std::size_t rowBegin = 1, rowEnd = 0;
        std::uint8_t *row = nullptr;
        for (const Index i : changes_) {
            if (i < rowBegin || i >= rowEnd) {
                const std::size_t r = i / w;
                rowBegin = r * w;
                rowEnd = rowBegin + w;
                row = dibrow(shown_, static_cast<std::int32_t>(r) - 1);
            }
            ShowPixelInRow(row, eightBits, static_cast<std::int32_t>(i - rowBegin) - 1, (m[i] & kInk) == 0);
        }
    }

    MidlinePicture &pic_;
    const RingTable &table_;
    dib *shown_;
    std::ptrdiff_t neighbour_[8];
    std::ptrdiff_t direction_[4];
    std::vector<Index> list_, survivors_, changes_, additions_;
    bool stopped_ = false; // a sweep was left unfinished (StopAsked)
};

} // namespace

// The recognition pumps as often as when it flooded the grids itself (three
// times per entry), so that a stop lands where it always did.
bool BuildRingTable(RingTable &table, RecognitionHost &host) {
    for (std::size_t p = 0; p < kRingTable.size(); ++p) {
        for (int row = 0; row < 3; ++row)
            if (host.PumpAndTestBreak())
                return false;
        table[p] = kRingTable[p];
    }
    return true;
}

const RingTable &RingTableInstance() { return kRingTable; }

std::uint8_t MidlineStateOfColour(std::uint32_t value) {
    const std::uint32_t green = value >> 8 & 0xFF;
    const std::uint32_t blue = value >> 16 & 0xFF;
    std::uint8_t s = 0;
    if (blue == 0)
        s |= kCandidate;
    if (green != 255)
        s |= kSet;
    if ((value & 0xFFFFFF) != 0xFFFFFF)
        s |= kInk;
    return s;
}

bool MidlinePicture::Load(const dib &d, bool *stopped) {
    if (d.poi == nullptr || d.pmi == nullptr)
        return false;
    const std::int32_t w = dibwidth(d);
    const std::int32_t h = dibheight(d);
    const int depth = dibbitcount(d);
    if (w <= 0 || h <= 0)
        return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
        return false;

    width = w;
    height = h;
    stride = static_cast<std::size_t>(w) + 2;
    const std::size_t rows = static_cast<std::size_t>(h) + 2;
    cells.reset(new std::uint8_t[stride * rows]);
    std::uint8_t *m = cells.get();
    std::memset(m, kOutside, stride);
    std::memset(m + (rows - 1) * stride, kOutside, stride);

    // The colours DepthUpTo gives the pixel values: in a two-colour picture
    // 0 is ink and 1 paper whatever its colour table says; otherwise the
    // logical palette.
    std::uint8_t palette[256] = {};
    if (depth == 1) {
        palette[0] = MidlineStateOfColour(0x000000);
        palette[1] = MidlineStateOfColour(0xFFFFFF);
    } else if (depth <= 8) {
        for (int i = 0; i < (1 << depth); ++i) {
            const PaletteEntry &c = d.pal.rgb0[i];
            palette[i] = MidlineStateOfColour(c.peRed | static_cast<std::uint32_t>(c.peGreen) << 8 |
                                              static_cast<std::uint32_t>(c.peBlue) << 16);
        }
    }
    // Eight cells at once for 1-bit rows: one table entry per source byte.
    std::uint64_t eight[256];
    if (depth == 1) {
        for (int b = 0; b < 256; ++b) {
            std::uint8_t cellsOfByte[8];
            for (int k = 0; k < 8; ++k)
                cellsOfByte[k] = palette[b >> (7 - k) & 1];
            std::memcpy(&eight[b], cellsOfByte, 8);
        }
    }
    for (std::int32_t y = 0; y < h; ++y) {
        // The map of a large sheet takes longer to make than a stop may wait.
        if (stopped != nullptr && (y & 511) == 511 && StopAsked()) {
            *stopped = true;
            return false;
        }
        std::uint8_t *out = m + Index(0, y);
        out[-1] = kOutside;
        out[w] = kOutside;
        const std::uint8_t *row = dibrow(&d, y);
        switch (depth) {
        case 1: {
            const std::int32_t whole = w / 8;
            for (std::int32_t b = 0; b < whole; ++b)
                std::memcpy(out + 8 * b, &eight[row[b]], 8);
            for (std::int32_t x = whole * 8; x < w; ++x)
                out[x] = palette[row[x >> 3] >> (7 - (x & 7)) & 1];
            break;
        }
        case 4:
            for (std::int32_t x = 0; x < w; ++x)
                out[x] = palette[(x & 1) != 0 ? row[x >> 1] & 15 : row[x >> 1] >> 4];
            break;
        case 8:
            for (std::int32_t x = 0; x < w; ++x)
                out[x] = palette[row[x]];
            break;
        default:
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint8_t *px = row + 3 * static_cast<std::size_t>(x);
                out[x] = MidlineStateOfColour(px[2] | static_cast<std::uint32_t>(px[1]) << 8 |
                                              static_cast<std::uint32_t>(px[0]) << 16);
            }
            break;
        }
    }
    return true;
}

StageResult ThinPicture(MidlinePicture &pic, const RingTable &table, RecognitionHost &host, dib *shown) {
    const std::size_t cellCount = pic.stride * (static_cast<std::size_t>(pic.height) + 2);
    if (cellCount <= UINT32_MAX)
        return Thinner<std::uint32_t>(pic, table, shown).Run(host);
    return Thinner<std::uint64_t>(pic, table, shown).Run(host);
}
