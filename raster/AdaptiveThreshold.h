// The adaptive threshold: ink against the paper's own local brightness, for
// scans and photographs whose paper is not evenly lit (a gradient, a
// vignette, a shadow band, yellowed or mottled paper).
//
// How: each pixel's ink value (the grey of a palette pixel; the darkest of
// the three components of a 24-bit pixel, in which ink of any saturated
// colour stands out from light paper of any tint, blue ink on cream paper
// as black ink on white) is gathered into blocks of kAdaptiveBlock x
// kAdaptiveBlock pixels, each with its brightest and darkest value. The
// paper is the brightest values closed over the neighbouring blocks (the
// largest over the neighbourhood, then the smallest of those): a line or a
// word never covers all its neighbourhood, so the paper shows through, and
// the closing keeps a shadow's edge where it is. The ink level is the
// darkest value of the neighbourhood. Where the two differ by at least
// kAdaptiveMinContrast of the paper, the threshold lies midway between them
// (blur, pencil and faded ink keep their width); elsewhere there is only
// paper, with its mottle and what shows through from the back, and the
// threshold lies kAdaptiveMinContrast below it. The thresholds of the block
// centres are interpolated bilinearly to every pixel, but never far above
// the least of the four round it (kAdaptiveCapFactor), so that a shadow's
// sharp edge does not lend the lit paper's threshold to the shadowed paper.
// Pixels darker than kAdaptiveInkFloor are ink wherever they lie: inside a
// filled area wider than the closing's window the neighbourhood holds no
// paper to compare with.
//
// The work is done on a band of rows: a row's threshold needs the blocks
// a few block rows below it, so the rows are held until those arrive (at
// most kAdaptiveBandRows of them) and go out in order, top row first.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "libs/pixbank3/PixBank3.h"

inline constexpr int kAdaptiveBlock = 8;            // pixels on a block's side
inline constexpr int kAdaptiveRadius = 3;           // blocks each side in the paper's closing
inline constexpr double kAdaptiveMinContrast = 0.3; // of the paper: darker than this much is ink
inline constexpr int kAdaptiveBandRows = (2 * kAdaptiveRadius + 3) * kAdaptiveBlock;
// A pixel's threshold is at most this times the least of the four block
// centres' round it.
inline constexpr double kAdaptiveCapFactor = 1.15;
// Ink values below this are ink whatever the paper round them.
inline constexpr int kAdaptiveInkFloor = 64;

// The adaptive threshold of one picture whose rows come top row first. Each
// row made two-colour is handed to `out` (its source row y and the bits of
// the width pixels, 0 ink, 1 paper, first pixel in bit 7) in order, as soon
// as the rows below that it depends on have come; End() hands on the rest.
class AdaptiveBand {
  public:
    // out(y, bits): the row y two-colour. bits holds width bits, padded.
    using RowOut = std::function<void(std::int32_t y, const std::uint8_t *bits)>;

    // False when the depth is not one it converts (24, 8, 4, 2) or memory
    // runs out. border: each row out has a light pixel before and after it
    // (width + 2 bits).
    bool Begin(std::int32_t width, std::int32_t height, int bits, bool border, RowOut out);
    // The next row (rows so far), row rowIndex of the record d, whose
    // palette (for depths below 24) is the picture's.
    void Row(const dib &d, std::int32_t rowIndex);
    // Every row not handed on yet goes out; rows that never came count as
    // paper.
    void End();
    // How many rows have gone out.
    std::int32_t RowsOut() const { return emitted_; }

  private:
    void Push();
    void BlockRowDone(std::int32_t blockRow);
    void DilateRow(std::int32_t blockRow);
    void GridRow(std::int32_t blockRow);
    void EmitUpTo(std::int32_t endRow);

    std::int32_t width_ = 0, height_ = 0, received_ = 0, emitted_ = 0;
    int bits_ = 0;
    bool border_ = false;
    std::int32_t blocksX_ = 0, blocksY_ = 0;
    bool haveLut_ = false;
    std::uint8_t lut_[256] = {};
    std::vector<std::uint8_t> band_; // kAdaptiveBandRows rows of ink values, a ring
    // Rings of the last block rows (kGridRows of them):
    std::vector<std::uint8_t> hi_, lo_;    // per block: brightest, darkest
    std::vector<std::uint8_t> dilated_;    // brightest over the neighbourhood
    std::vector<std::uint16_t> threshold_; // per block centre, times 16
    std::vector<std::int32_t> rowThreshold_;
    std::vector<int> column_, window_, inkWindow_; // the filters' rows
    std::vector<std::uint8_t> bitsRow_, light_;
    std::vector<std::uint8_t> columnHi_, columnLo_; // each column's extremes in the block row so far
    std::vector<std::int32_t> pixelThreshold_;      // the row's thresholds, times kScale * B * B
    // Where block row `row` lies in the rings of block rows.
    std::size_t Slot(std::int32_t row) const;
    RowOut out_;
};

// 24-, 8-, 4- or 2-bit picture to 1 bit by the adaptive threshold: of the
// same size, or with a light border of one pixel round it when border. A
// 1-bit picture stays as it is. False (d unchanged) for other depths or when
// memory runs out.
bool AdaptiveDepthDown(dib &d, bool border);

// The ink value of a 24-bit picture's pixels, as the adaptive threshold sees
// them, as an 8-bit grey picture (grey ramp); no picture (poi empty) when d
// is not 24-bit, when its ink value is its plain grey (R + G + B) div 3
// everywhere, or when memory runs out. d is not changed.
dib AdaptiveInkSource(const dib &d);
