// The automatic threshold: Otsu's method on the grey values that the
// percentage threshold (Threshold.h) compares.
#pragma once

#include <array>
#include <cstdint>

#include "libs/pixbank3/PixBank3.h"

// How many pixels have each grey value, as the threshold sees it: a 24-bit
// pixel's (R + G + B) div 3, a palette pixel's (30 R + 59 G + 11 B) div 100.
// A 1-bit picture, or none, gives an empty histogram.
std::array<std::uint64_t, 256> GreyHistogram(const dib& d);

// Otsu's threshold t of a histogram: the split "grey < t is ink" that
// maximises the variance between the two classes; when a range of t gives
// the same split (empty grey values between the classes), its middle. 0 when
// the histogram has fewer than two grey values.
int OtsuThreshold(const std::array<std::uint64_t, 256>& histogram);

// The percentage (1..99) for the threshold spin box whose threshold value
// (ThresholdValue) lies nearest to t; 50 when t is 0 (one grey value only,
// or a 1-bit picture).
int ThresholdPercentFor(int t);

// Both in one: the percentage Otsu's method picks for the picture.
int AutoThresholdPercent(const dib& d);

// The histogram of a picture counted while it is read, a row at a time (see
// DibRowSink), without the picture ever being held: the same counts as
// GreyHistogram of the whole picture. The rows themselves go nowhere; 1-bit
// pictures, and depths the threshold does not convert, are declined and read
// whole.
class RowHistogram {
  public:
    RowHistogram();
    RowHistogram(const RowHistogram&) = delete;
    RowHistogram& operator=(const RowHistogram&) = delete;

    // For DibOpenLimits::rowSink; valid while this object lives.
    const DibRowSink* Sink() const { return &sink_; }
    // Whether the rows of the last picture were counted.
    bool Took() const { return took_; }
    // The counts of the rows, and the percentage Otsu's method picks from them.
    const std::array<std::uint64_t, 256>& Histogram() const { return histogram_; }
    int Percent() const;

  private:
    static int32_t Begin(void* context, int32_t width, int32_t height, int32_t bits);
    static void Row(void* context, const dib* row, int32_t y);

    DibRowSink sink_{};
    bool took_ = false;
    std::array<std::uint64_t, 256> histogram_{};
};
