#include "recognize/SpurPruning.h"
#include "recognize/StopQuestion.h"

#include <cmath>
#include <vector>

#include "recognize/InkPixels.h"
#include "recognize/ShownPicture.h"

namespace {

using namespace midline;

constexpr std::uint8_t kOnBranch = kChanged; // free once the thinning is over

// Distance from (x, y) to the nearest paper pixel of ink (pixel centres),
// looked for up to limit pixels away.
double PaperDistance(const InkPixels &ink, std::int32_t x, std::int32_t y, int limit) {
    double best = limit;
    for (int r = 1; r <= limit && r < best; ++r)
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; dx += (dy == -r || dy == r) ? 1 : 2 * r)
                if (!ink.At(x + dx, y + dy)) best = std::min(best, std::hypot(dx, dy));
    return best;
}

class Pruner {
public:
    Pruner(MidlinePicture &pic, const dib &ink, dib *shown) : pic_(pic), ink_(ink), shown_(shown) {
        const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(pic.stride);
        for (int k = 0; k < 8; ++k) offset_[k] = kNeighbourDy[k] * w + kNeighbourDx[k];
    }

    SpurCount Run() {
        SpurCount count;
        std::uint8_t *m = pic_.cells.get();
        for (std::int32_t y = 0; y < pic_.height; ++y) {
            // The pass over a large sheet outlasts what a stop may wait
            // (StopQuestion.h): stopped, it leaves the spurs after this row,
            // and the run's next pump ends the stage.
            if (StopAsked()) break;
            for (std::int32_t x = 0; x < pic_.width; ++x) {
                const std::size_t i = pic_.Index(x, y);
                if ((m[i] & kInk) != 0 && Neighbours(i) == 1) TryBranch(i, x, y, count);
            }
        }
        return count;
    }

private:
    bool Skeleton(std::size_t i) const { return (pic_.cells[i] & (kInk | kOnBranch)) == kInk; }

    // The pattern of skeleton neighbours of i not on the branch (bits as in
    // the ring table).
    unsigned Pattern(std::size_t i) const {
        unsigned p = 0;
        for (int k = 0; k < 8; ++k)
            p |= static_cast<unsigned>(Skeleton(i + offset_[k])) << k;
        return p;
    }
    int Neighbours(std::size_t i) const { return __builtin_popcount(Pattern(i)); }

    // The groups of skeleton pixels (not on the branch) on the edge of the
    // 5 x 5 block round (x, y): the lines that leave it.
    int Exits(std::int32_t x, std::int32_t y) const {
        // The 16 edge cells in order round the block.
        int runs = 0;
        bool first = false, previous = false;
        for (int k = 0; k < 16; ++k) {
            int dx, dy;
            if (k < 4) dx = -2 + k, dy = -2;
            else if (k < 8) dx = 2, dy = -2 + (k - 4);
            else if (k < 12) dx = 2 - (k - 8), dy = 2;
            else dx = -2, dy = 2 - (k - 12);
            const std::int32_t cx = x + dx, cy = y + dy;
            const bool set = cx >= 0 && cy >= 0 && cx < pic_.width && cy < pic_.height && Skeleton(pic_.Index(cx, cy));
            if (k == 0) first = set;
            else if (set && !previous) ++runs;
            previous = set;
        }
        if (first && !previous) ++runs;
        if (first && previous && runs == 0) runs = 1;
        return runs;
    }

    // Follows the branch that starts at the stroke end e = (x, y); removes it
    // when it is a spur.
    void TryBranch(std::size_t e, std::int32_t x, std::int32_t y, SpurCount &count) {
        std::uint8_t *m = pic_.cells.get();
        const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(pic_.stride);
        branch_.clear();
        std::size_t cur = e;
        bool spur = false;
        std::size_t junction = 0;
        for (;;) {
            const unsigned pattern = Pattern(cur);
            const int n = __builtin_popcount(pattern);
            if (n == 0) break; // a line on its own
            if (n >= 2) {
                // cur meets the rest of the skeleton. It belongs to the
                // branch when the rest stays in one piece without it.
                if (RingTableInstance()[pattern]) {
                    branch_.push_back(cur);
                    m[cur] |= kOnBranch;
                }
                junction = cur;
                spur = true;
                break;
            }
            branch_.push_back(cur);
            m[cur] |= kOnBranch;
            if (branch_.size() > kLongest) break;
            int k = 0;
            while ((pattern >> k & 1) == 0) ++k;
            cur += offset_[k];
        }
        if (spur) {
            const std::int32_t jx = static_cast<std::int32_t>(junction % static_cast<std::size_t>(w)) - 1;
            const std::int32_t jy = static_cast<std::int32_t>(junction / static_cast<std::size_t>(w)) - 1;
            const double reach = std::hypot(x - jx, y - jy);
            spur = Exits(jx, jy) >= 2 &&
                   reach <= PaperDistance(ink_, jx, jy, static_cast<int>(kLongest)) + kSpurReach;
        }
        for (const std::size_t i : branch_) {
            if (!spur) {
                m[i] &= static_cast<std::uint8_t>(~kOnBranch);
                continue;
            }
            m[i] = 0;
            if (shown_ != nullptr) {
                const std::int32_t px = static_cast<std::int32_t>(i % static_cast<std::size_t>(w)) - 1;
                const std::int32_t py = static_cast<std::int32_t>(i / static_cast<std::size_t>(w)) - 1;
                ShowPixel(*shown_, px, py, true);
            }
        }
        if (spur) {
            ++count.spurs;
            count.pixels += static_cast<std::uint32_t>(branch_.size());
        }
    }

    static constexpr std::size_t kLongest = 24; // no spur is longer

    MidlinePicture &pic_;
    InkPixels ink_;
    dib *shown_;
    std::ptrdiff_t offset_[8];
    std::vector<std::size_t> branch_;
};

} // namespace

SpurCount PruneSpurs(MidlinePicture &pic, const dib &ink, dib *shown) {
    if (pic.cells == nullptr || dibwidth(ink) != pic.width || dibheight(ink) != pic.height) return {};
    return Pruner(pic, ink, shown).Run();
}
