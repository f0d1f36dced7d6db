#include "recognize/ChainTracing.h"
#include "recognize/ShownPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Point {
    std::int64_t x, y;
};

// The points gathered since a segment began, kept so that the farthest one
// from a line through the segment start is found without visiting them all.
//
// |LineDeviation(S, N, Q)| is fl(|c(Q)| / d) with c(Q) = (Q - S) x (N - S),
// an integer the measure computes exactly (each product is below width *
// height), and d > 0 fixed for S and N; rounding is monotone, so some Q
// deviates exactly when the Q of largest |c(Q)| does. A linear function takes
// its largest absolute value over a point set at a corner of the set's convex
// hull, so only the corners of the older points need testing, beside the
// points added since the hull was last rebuilt.
class PendingPoints {
  public:
    void Clear() {
        hull_.clear();
        recent_.clear();
    }
    bool Empty() const { return hull_.empty() && recent_.empty(); }
    void Add(Point p) {
        recent_.push_back(p);
        if (recent_.size() > std::max<std::size_t>(32, 2 * hull_.size()))
            Rebuild();
    }
    // The gathered point farthest from the line through s and n.
    Point Farthest(Point s, Point n) const {
        const std::int64_t ux = s.y - n.y, uy = n.x - s.x;
        std::int64_t best = -1;
        Point far{};
        for (const std::vector<Point> *v : {&hull_, &recent_})
            for (const Point &q : *v) {
                std::int64_t c = (q.x - s.x) * ux + (q.y - s.y) * uy;
                if (c < 0)
                    c = -c;
                if (c > best)
                    best = c, far = q;
            }
        return far;
    }

  private:
    static std::int64_t Cross(const Point &o, const Point &a, const Point &b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    }
    // Monotone chain over the old corners and the recent points.
    void Rebuild() {
        all_.assign(hull_.begin(), hull_.end());
        all_.insert(all_.end(), recent_.begin(), recent_.end());
        recent_.clear();
        std::sort(all_.begin(), all_.end(),
                  [](const Point &a, const Point &b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
        all_.erase(std::unique(all_.begin(), all_.end(),
                               [](const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }),
                   all_.end());
        hull_.clear();
        if (all_.size() < 3) {
            hull_ = all_;
            return;
        }
        hull_.resize(2 * all_.size());
        std::size_t k = 0;
        for (const Point &p : all_) {
            while (k >= 2 && Cross(hull_[k - 2], hull_[k - 1], p) <= 0)
                --k;
            hull_[k++] = p;
        }
        for (std::size_t i = all_.size() - 1, lower = k + 1; i-- > 0;) {
            const Point &p = all_[i];
            while (k >= lower && Cross(hull_[k - 2], hull_[k - 1], p) <= 0)
                --k;
            hull_[k++] = p;
        }
        hull_.resize(k - 1);
    }

    std::vector<Point> hull_, recent_, all_;
};

void StorePiece(LineStore &store, RecognitionHost &host, Point a, Point b, bool newpoly) {
    TLinePiece *piece = store.lines.Add();
    piece->x1 = static_cast<std::int32_t>(a.x);
    piece->y1 = static_cast<std::int32_t>(a.y);
    piece->x2 = static_cast<std::int32_t>(b.x);
    piece->y2 = static_cast<std::int32_t>(b.y);
    piece->newpoly = newpoly ? 1 : 0;
    host.PieceStored(*piece);
}

} // namespace

StageResult TraceChains(MidlinePicture &pic, double tol, LineStore &store, RecognitionHost &host,
                        dib *shown) {
    using namespace midline;
    std::uint8_t *m = pic.cells.get();
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(pic.stride);
    static constexpr int kStepX[8] = {-1, 1, 0, 0, -1, 1, 1, -1};
    static constexpr int kStepY[8] = {0, 0, -1, 1, -1, 1, -1, 1};
    std::ptrdiff_t step[8];
    for (int k = 0; k < 8; ++k)
        step[k] = kStepY[k] * w + kStepX[k];

    const auto whiten = [&](std::size_t i, const Point &p) {
        m[i] = 0;
        if (shown != nullptr)
            ShowPixel(*shown, static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y), true);
    };

    PendingPoints pending;
    for (std::int32_t y = 0; y < pic.height; ++y) {
        host.StepProgress(RecognitionStep::MidlineTracing, static_cast<double>(y) / pic.height);
        if (host.PumpAndTestBreak())
            return StageResult::Broken;
        const std::size_t rowStart = pic.Index(0, y);
        const std::size_t rowEnd = rowStart + static_cast<std::size_t>(pic.width);
        std::size_t i = rowStart;
        while (i < rowEnd) {
            // Skip paper eight cells at a time.
            std::uint64_t word;
            if (i + 8 <= rowEnd && (std::memcpy(&word, m + i, 8), (word & 0x0404040404040404ull) == 0)) {
                i += 8;
                continue;
            }
            if ((m[i] & kInk) == 0) {
                ++i;
                continue;
            }
            const Point start{static_cast<std::int64_t>(i - rowStart), y};
            bool newchain = true;
            Point s = start, c = start;
            std::size_t ci = i;
            pending.Clear();
            pending.Add(start);
            for (;;) {
                whiten(ci, c);
                int k = 0;
                while (k < 8 && (m[ci + step[k]] & kInk) == 0)
                    ++k;
                if (k == 8) {
                    if (!pending.Empty())
                        StorePiece(store, host, s, c, newchain);
                    pending.Clear();
                    break;
                }
                const Point n{c.x + kStepX[k], c.y + kStepY[k]};
                pending.Add(n);
                const Point q = pending.Farthest(s, n);
                const double deviation = LineDeviation(static_cast<double>(s.x), static_cast<double>(s.y),
                                                       static_cast<double>(n.x), static_cast<double>(n.y),
                                                       static_cast<double>(q.x), static_cast<double>(q.y));
                if (std::fabs(deviation) >= tol) {
                    StorePiece(store, host, s, c, newchain);
                    newchain = false;
                    s = c;
                    pending.Clear();
                }
                c = n;
                ci += static_cast<std::size_t>(step[k]);
            }
            ++i;
        }
    }
    return StageResult::Done;
}

void PiecesToPolylines(LineStore &store) {
    const std::uint32_t count = store.lines.count;
    std::uint32_t i = 0;
    // A continuation before the first chain has no polyline to go to.
    while (i < count && store.lines.at(i).newpoly == 0)
        ++i;
    while (i < count) {
        std::uint32_t end = i + 1;
        while (end < count && store.lines.at(end).newpoly == 0)
            ++end;
        VertexArray *vertices = store.AddPolyline(store.plines, 1000);
        // The first block holds exactly the chain: a block of the growth step
        // (8000 bytes) for every two-vertex spur would take most of the
        // memory of a large drawing. Later additions grow by the step as usual.
        vertices->buffersize = end - i + 1;
        const auto append = [&](std::int32_t x, std::int32_t y) {
            TPixVertex *v = vertices->Add();
            v->x = x;
            v->y = y;
        };
        append(store.lines.at(i).x1, store.lines.at(i).y1);
        for (std::uint32_t k = i; k < end; ++k)
            append(store.lines.at(k).x2, store.lines.at(k).y2);
        vertices->buffersize = 1000;
        i = end;
    }
    store.lines.Clear();
}
