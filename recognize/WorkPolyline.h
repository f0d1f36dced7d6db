// A polyline while the outline stages work on it: a vertex sequence that grows
// at both ends in amortised constant time per vertex (the growth adds single
// vertices at either end, the joining puts whole polylines in front of or
// behind another). Vertices are pixel corners, y downward.
//
// The finished polylines go into the line store as TDynaArray<TPixVertex>;
// this type only lives inside a run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "recognize/LineStore.h"

class WorkPolyline {
public:
    std::size_t size() const noexcept { return end_ - begin_; }
    bool empty() const noexcept { return end_ == begin_; }
    TPixVertex* data() noexcept { return buf_.data() + begin_; }
    const TPixVertex* data() const noexcept { return buf_.data() + begin_; }
    const TPixVertex& front() const noexcept { return buf_[begin_]; }
    const TPixVertex& back() const noexcept { return buf_[end_ - 1]; }
    const TPixVertex& operator[](std::size_t i) const noexcept { return buf_[begin_ + i]; }

    // Last vertex equals the first.
    bool closed() const noexcept {
        return !empty() && front().x == back().x && front().y == back().y;
    }

    void Assign(const TPixVertex* v, std::size_t n) {
        buf_.assign(v, v + n);
        begin_ = 0;
        end_ = n;
    }
    void PushBack(TPixVertex v) {
        if (end_ == buf_.size()) Regrow(0, 1);
        buf_[end_++] = v;
    }
    void PushFront(TPixVertex v) {
        if (begin_ == 0) Regrow(1, 0);
        buf_[--begin_] = v;
    }
    // Appends n vertices, in the given order or reversed.
    void Append(const TPixVertex* v, std::size_t n, bool reversed) {
        if (buf_.size() - end_ < n) Regrow(0, n);
        TPixVertex* out = buf_.data() + end_;
        if (!reversed)
            std::memcpy(out, v, n * sizeof(TPixVertex));
        else
            for (std::size_t i = 0; i < n; ++i) out[i] = v[n - 1 - i];
        end_ += n;
    }
    // Puts n vertices in front of the first one: the block v[0..n-1] (or, when
    // reversed, v[n-1..0]) ends up as the new start of the polyline.
    void Prepend(const TPixVertex* v, std::size_t n, bool reversed) {
        if (begin_ < n) Regrow(n, 0);
        TPixVertex* out = buf_.data() + begin_ - n;
        if (!reversed)
            std::memcpy(out, v, n * sizeof(TPixVertex));
        else
            for (std::size_t i = 0; i < n; ++i) out[i] = v[n - 1 - i];
        begin_ -= n;
    }
    // Keeps the first n vertices.
    void Truncate(std::size_t n) noexcept { end_ = begin_ + n; }
    void Release() noexcept {
        std::vector<TPixVertex>().swap(buf_);
        begin_ = end_ = 0;
    }

    // Merge bookkeeping: the vertices [coreBegin, coreBegin + coreSize) have
    // no three consecutive ones on one horizontal or vertical line, so the
    // straight-run merge can step over them (see MergeStraightRuns).
    std::size_t coreBegin = 0;
    std::size_t coreSize = 0;

private:
    // Makes room for at least front more vertices before the first and back
    // more after the last, doubling so that repeated growth stays linear.
    void Regrow(std::size_t front, std::size_t back) {
        const std::size_t n = size();
        const std::size_t frontRoom = front ? std::max<std::size_t>(front, n / 2 + 4) : begin_;
        const std::size_t backRoom = back ? std::max<std::size_t>(back, n / 2 + 4) : buf_.size() - end_;
        std::vector<TPixVertex> grown(frontRoom + n + backRoom);
        if (n) std::memcpy(grown.data() + frontRoom, data(), n * sizeof(TPixVertex));
        buf_.swap(grown);
        begin_ = frontRoom;
        end_ = frontRoom + n;
    }

    std::vector<TPixVertex> buf_;
    std::size_t begin_ = 0, end_ = 0;
};
