// The outcomes of the runs tried on one polyline, kept between the passes
// of its search (see Geometry.h for how the fitting is laid out).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace arcfit {

// The outcomes of the runs tried on one polyline, by key (first vertex and
// length): open addressing, no allocation per run.
class RunMemo {
  public:
    void Release() {
        std::vector<std::uint64_t>().swap(keys_);
        std::vector<int>().swap(values_);
        used_ = 0;
    }
    void Reset(int vertices) {
        std::size_t capacity = 64;
        while (capacity < 8 * static_cast<std::size_t>(vertices))
            capacity *= 2;
        keys_.assign(capacity, kEmpty);
        values_.resize(capacity);
        used_ = 0;
    }
    const int *Find(std::uint64_t key) const {
        if (keys_.empty())
            return nullptr;
        for (std::size_t at = Slot(key);; at = (at + 1) & (keys_.size() - 1)) {
            if (keys_[at] == key)
                return &values_[at];
            if (keys_[at] == kEmpty)
                return nullptr;
        }
    }
    void Put(std::uint64_t key, int value) {
        if (2 * (used_ + 1) > keys_.size()) {
            std::vector<std::uint64_t> keys = std::move(keys_);
            std::vector<int> values = std::move(values_);
            keys_.assign(std::max<std::size_t>(64, 2 * keys.size()), kEmpty);
            values_.resize(keys_.size());
            used_ = 0;
            for (std::size_t k = 0; k < keys.size(); ++k)
                if (keys[k] != kEmpty)
                    Put(keys[k], values[k]);
        }
        std::size_t at = Slot(key);
        while (keys_[at] != kEmpty && keys_[at] != key)
            at = (at + 1) & (keys_.size() - 1);
        used_ += keys_[at] == kEmpty;
        keys_[at] = key;
        values_[at] = value;
    }

  private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::size_t Slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (keys_.size() - 1);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<int> values_;
    std::size_t used_ = 0;
};

} // namespace arcfit
