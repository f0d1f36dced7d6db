// Owner of one dib: frees it with freedib when it goes out of scope, so a
// picture cannot leak on an early return. Move-only.
#pragma once

#include "libs/pixbank3/PixBank3.h"

#include <cstring>
#include <utility>

class DibOwner {
public:
    DibOwner() noexcept { clear(); }
    // Takes over a record filled by newdib, OpenDib or copydib.
    explicit DibOwner(const dib& d) noexcept : d_(d) {}
    ~DibOwner() { freedib(&d_); }

    DibOwner(const DibOwner&) = delete;
    DibOwner& operator=(const DibOwner&) = delete;
    DibOwner(DibOwner&& other) noexcept : d_(other.release()) {}
    DibOwner& operator=(DibOwner&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    // Frees the picture held and takes over d.
    void reset(const dib& d) noexcept {
        freedib(&d_);
        d_ = d;
    }
    void reset() noexcept {
        freedib(&d_);
        clear();
    }
    // Frees the picture held and hands out the empty record for a call that fills it:
    //     OpenDib(owner.fill(), name, 0, nullptr);
    dib* fill() noexcept {
        reset();
        return &d_;
    }
    // Gives the picture up: the caller owns the returned record; this owner is empty.
    dib release() noexcept {
        dib d = d_;
        clear();
        return d;
    }

    dib& get() noexcept { return d_; }
    const dib& get() const noexcept { return d_; }
    dib* operator->() noexcept { return &d_; }
    const dib* operator->() const noexcept { return &d_; }
    explicit operator bool() const noexcept { return d_.poi != nullptr; }

private:
    void clear() noexcept { std::memset(&d_, 0, sizeof d_); }
    dib d_;
};
