// Midline thinning on a byte-per-pixel state map.
//
// Pixel positions are whole pixels, x to the right, y downward from the top.
// The map mirrors the 24-bit working picture of the midline run: each pixel
// keeps the three facts the thinning and the tracing test on the stored bytes
// of that picture (blue byte 0, green byte not 255, value not white), so a
// picture of any colour gives the same decisions as its 24-bit form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "libs/pixbank3/PixBank3.h"
#include "recognize/RecognitionHost.h"

// Entry p (bit k set: neighbour k set, in the order (-1,-1) (0,-1) (1,-1)
// (-1,0) (1,0) (-1,1) (0,1) (1,1)) is true when the set neighbours form at
// most one 8-connected group inside the 3x3 block without using the centre:
// the centre may then go without splitting its neighbourhood.
using RingTable = std::array<bool, 256>;

// Fills the table, flooded from that rule at compile time. Calls
// host.PumpAndTestBreak() three times before each entry (768 calls in all);
// returns false as soon as one of them asks to stop.
bool BuildRingTable(RingTable &table, RecognitionHost &host);
// The same table, without pumping.
const RingTable &RingTableInstance();

namespace midline {
// State bits of one map cell.
enum : std::uint8_t {
    kCandidate = 1, // blue byte 0 (black): may be thinned
    kSet = 2,       // green byte not 255 (black or kept): counts for connectivity
    kInk = 4,       // not white: the tracing follows it
    kChanged = 8,   // changed in the running sweep; it was a candidate when the sweep began
    kListed = 16,   // on the boundary work list (always set on the outside frame)
    kOldSet = 32,   // kSet as it was before the running sweep changed the pixel
};
constexpr std::uint8_t kBlack = kCandidate | kSet | kInk;
constexpr std::uint8_t kKept = kSet | kInk; // pure blue 0xFF0000
// Outside the picture: set, never open, never a candidate of its own.
constexpr std::uint8_t kOutside = kCandidate | kSet | kListed;
// The eight neighbours in the order of the ring table's bits.
constexpr int kNeighbourDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
} // namespace midline

// The state map with a frame of one outside cell on every side, so that
// neighbour reads need no bounds test. Cell (x, y) is cells[(y + 1) * stride + x + 1].
class MidlinePicture {
  public:
    // Builds the map from a picture of 1, 4, 8 or 24 bits, a pixel value
    // standing for the colour DepthUpTo gives it. False when the picture is empty or of another depth; throws
    // std::bad_alloc when the map cannot get memory. With stopped, it asks the
    // thread's stop question (StopQuestion.h) as it goes, and false with
    // *stopped set is a stop, the map unfinished.
    bool Load(const dib &d, bool *stopped = nullptr);

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t stride = 0; // width + 2
    std::unique_ptr<std::uint8_t[]> cells;

    std::size_t Index(std::int32_t x, std::int32_t y) const {
        return (static_cast<std::size_t>(y) + 1) * stride + static_cast<std::size_t>(x) + 1;
    }
    std::uint8_t State(std::int32_t x, std::int32_t y) const { return cells[Index(x, y)]; }
};

// The state bits of a 24-bit colour value (red + 256 green + 65536 blue).
std::uint8_t MidlineStateOfColour(std::uint32_t value);

// Thins the black areas of pic in passes of four sweeps (north, south, west,
// east) until a whole pass deletes nothing.
//
// A sweep visits the candidates in raster order. A candidate is examined only
// when its neighbour in the sweep's direction is inside the picture and open
// (not a candidate) in the snapshot taken when the sweep began; the count of
// open neighbours is read from that snapshot too, while the connectivity
// pattern reads the live map, in which the pixels this sweep already decided
// (above and to the left) count. A stroke end (exactly one set neighbour) and
// a pixel with at most one open neighbour stay as they are; any other
// examined candidate is deleted when the ring table allows it, else kept.
// A sweep that deletes nothing is undone (its kept marks are dropped).
//
// Only boundary pixels are visited: the work list holds every candidate with
// an open 4-neighbour, in raster order, and grows from the neighbours of the
// pixels each sweep changed.
//
// host.PumpAndTestBreak() is called before each sweep; Broken when it asks to
// stop (pic then holds the result of the sweeps done). When shown is not null
// it is the picture the view shows (ShownPicture.h), of pic's size: after each sweep
// that deleted something its changed pixels are painted white (deleted) or
// pure blue (kept).
StageResult ThinPicture(MidlinePicture &pic, const RingTable &table, RecognitionHost &host, dib *shown);
