// Pictures, hosts and store snapshots for the outline tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libs/pixbank3/DibOwner.h"
#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"

namespace outline_test {

// A picture as one byte per pixel, 1 = ink.
struct Bits {
    int w = 0, h = 0;
    // Row-major, at index y * w + x; every pixel starts as paper.
    std::vector<std::uint8_t> ink;
    Bits() = default;
    Bits(int width, int height) : w(width), h(height), ink(static_cast<std::size_t>(width) * height, 0) {}
    // Points outside the picture read as paper, and set ignores them.
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < w && y < h && ink[static_cast<std::size_t>(y) * w + x];
    }
    void set(int x, int y, bool v = true) {
        if (x >= 0 && y >= 0 && x < w && y < h) ink[static_cast<std::size_t>(y) * w + x] = v ? 1 : 0;
    }
};

// '#' ink, anything else paper; all rows as long as the first.
inline Bits FromArt(const std::vector<std::string>& rows) {
    // An empty row list gives a 0 x 0 picture.
    Bits b(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            b.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
    return b;
}

// A two-colour picture: index 0 (black) where b has ink, 1 (white) elsewhere.
inline DibOwner ToDib(const Bits& b) {
    dib d;
    newdib(&d, b.w, b.h, 1, nullptr, 0);
    DibOwner owner(d);
    EXPECT_NE(owner->poi, nullptr);
    // Writing index 0 for ink matches the oracle, which treats getpixel == 0 as ink.
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) setpixel(owner.get(), x, y, b.at(x, y) ? 0 : 1);
    return owner;
}

using Polyline = std::vector<std::pair<int, int>>;

struct Snapshot {
    std::vector<Polyline> plines, cplines;
    // The defaulted equality compares both lists element by element, so both polyline order and
    // vertex order matter.
    bool operator==(const Snapshot&) const = default;
};

inline Polyline ToPolyline(const VertexArray& a) {
    Polyline p;
    for (std::uint32_t i = 0; i < a.count; ++i) p.emplace_back(a.at(i).x, a.at(i).y);
    return p;
}

// Copies only vertex coordinates, in store order, for plines and then cplines.
inline Snapshot Snap(const LineStore& store) {
    Snapshot s;
    for (const PolySlot& slot : store.plines) s.plines.push_back(ToPolyline(*slot.vertices));
    for (const PolySlot& slot : store.cplines) s.cplines.push_back(ToPolyline(*slot.vertices));
    return s;
}

inline std::string Describe(const Polyline& p) {
    std::ostringstream o;
    for (std::size_t i = 0; i < p.size(); ++i)
        o << (i ? " " : "") << "(" << p[i].first << "," << p[i].second << ")";
    return o.str();
}

// Equal, or a message naming the first polyline that differs.
inline testing::AssertionResult SameStore(const Snapshot& expected, const Snapshot& actual) {
    // The common prefix is compared first, so a differing polyline is reported before a count
    // mismatch; plines are checked before cplines.
    auto compare = [](const char* name, const std::vector<Polyline>& e,
                      const std::vector<Polyline>& a) -> testing::AssertionResult {
        for (std::size_t i = 0; i < std::min(e.size(), a.size()); ++i)
            if (e[i] != a[i])
                return testing::AssertionFailure() << name << "[" << i << "] differs:\n  expected "
                                                   << Describe(e[i]) << "\n  actual   " << Describe(a[i]);
        if (e.size() != a.size())
            return testing::AssertionFailure()
                   << name << " holds " << a.size() << " polylines, expected " << e.size();
        return testing::AssertionSuccess();
    };
    if (auto r = compare("plines", expected.plines, actual.plines); !r) return r;
    return compare("cplines", expected.cplines, actual.cplines);
}

// Records what the stages tell the window; answers the break request at the
// breakAt-th pump (1-based) and at every later one.
class RecordingHost : public RecognitionHost {
public:
    // kPump marks a pump in events and differs from the message numbers 8 to 11 shown by the
    // oracle.
    static constexpr int kPump = -1;
    long breakAt = 0; // 0: never
    long pumps = 0;
    std::vector<int> events; // kPump or a message number, in order
    std::vector<TLinePiece> pieces;

    bool PumpAndTestBreak() override {
        // pumps is counted before the test, so breakAt = 3 answers false twice, then true on the
        // third call and every later one.
        ++pumps;
        events.push_back(kPump);
        return breakAt > 0 && pumps >= breakAt;
    }
    void ShowProgress(int messageNumber) override { events.push_back(messageNumber); }
    void PieceStored(const TLinePiece& piece) override { pieces.push_back(piece); }
    void Repaint() override {}
    // The message numbers without the pump markers, in the order they arrived.
    std::vector<int> Messages() const {
        std::vector<int> m;
        for (int e : events)
            if (e != kPump) m.push_back(e);
        return m;
    }
};

// Order-sensitive: pieces must match one for one in the same order, newpoly included.
inline bool SamePieces(const std::vector<TLinePiece>& a, const std::vector<TLinePiece>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 || a[i].y2 != b[i].y2 ||
            a[i].newpoly != b[i].newpoly)
            return false;
    return true;
}

} // namespace outline_test
