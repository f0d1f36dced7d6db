// Threshold and colour-depth conversions of a dib.
//
// The two-colour result holds 0 for dark (ink) and 1 for light (paper).
// Each function replaces d (freedib of the old picture, then assignment) when
// it converts; when memory for the new picture cannot be had, or the depth is
// not one it converts, d stays as it was and the function returns false.
#pragma once

#include "libs/pixbank3/PixBank3.h"

#include <cstdint>
#include <memory>

class AdaptiveBand;

// t = Trunc(percent * 255 / 100): 50 gives 127, 1 gives 2, 99 gives 252.
int ThresholdValue(double percent);

// 24-, 8- or 4-bit picture to 1 bit of the same size.
bool DepthDownTo(dib& d, double percent);
// 24-, 8-, 4- or 2-bit picture of w x h to 1 bit of (w + 2) x (h + 2) with a
// light border. A 1-bit picture stays as it is, without a border.
bool DepthDownToAddBorder(dib& d, double percent);
// 1-, 4- or 8-bit picture to 24 bits (nbpp is always 24).
bool DepthUpTo(int nbpp, dib& d);

// The two-colour picture with its light border made while the picture is
// read, a row at a time (see DibRowSink): bit for bit what
// DepthDownToAddBorder(d, percent) makes of the whole picture, without the
// whole picture ever being held. Pictures of other depths, and any whose
// two-colour block cannot be had, are declined: the reader then delivers
// them whole, to be converted as before.
// Adaptive: the adaptive threshold (AdaptiveThreshold.h) in place of
// percent, bit for bit what AdaptiveDepthDown(d, true) makes; a row is then
// complete once the band of rows below it has come (RowsDone).
class RowThreshold {
  public:
    explicit RowThreshold(double percent, bool adaptive = false);
    ~RowThreshold();
    RowThreshold(const RowThreshold&) = delete;
    RowThreshold& operator=(const RowThreshold&) = delete;

    // For DibOpenLimits::rowSink; valid while this object lives.
    const DibRowSink* Sink() const { return &sink_; }
    // Whether the rows of the last picture were taken.
    bool Took() const { return out_.poi != nullptr; }
    // How many rows of the picture are complete in TwoColour(), top down.
    std::int32_t RowsDone() const;
    // The two-colour picture the rows go into, with its light border rows
    // made, once they were taken: row y + 1 is complete after Row(y).
    const dib& TwoColour() const { return out_; }
    // After an open that succeeded with the rows taken: replaces the one-row
    // record the open filled with the two-colour picture. False (d left as
    // it is) when the rows were not taken.
    bool Into(dib& d);

  private:
    static int32_t Begin(void* context, int32_t width, int32_t height, int32_t bits);
    static void Row(void* context, const dib* row, int32_t y);

    DibRowSink sink_{};
    int t_ = 0;
    int bits_ = 0;
    bool haveLight_ = false;
    std::uint8_t light_[256] = {};
    dib out_{};
    bool adaptive_ = false;
    std::unique_ptr<AdaptiveBand> band_;
    std::int32_t rowsDone_ = 0, height_ = 0;
};
