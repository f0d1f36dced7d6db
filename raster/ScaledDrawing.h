// Scaled drawing of a dib onto a drawing device.
//
// drawdib chooses among three ways by the picture's depth and the device:
// 24- and 8-bit pictures on screens and bitmaps are scaled here, one
// destination row at a time (drawrows24, drawrows8); everything else, and
// every picture on a printer, goes through the device's own nearest-neighbour
// stretch. Rows and columns that shrinking removes are dropped, never blended.
//
// Source rectangles count x from the left column and y from the bottom row
// of the picture, as the device-independent stretch call does. Destination
// rectangles are device pixels, y downward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/pixbank3/PixBank3.h"

// The plain-copy raster operation.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;

enum class StretchMode { BlackOnWhite = 1, WhiteOnBlack = 2, ColorOnColor = 3, Halftone = 4 };

// What the scaled drawing needs of a surface. A QPainter stands behind it in
// the window; tests use the pixel canvas below or a recorder.
class DrawDevice {
public:
    virtual ~DrawDevice() = default;
    // The device technology is a raster printer.
    virtual bool IsRasterPrinter() const = 0;
    virtual void SetStretchMode(StretchMode mode) = 0;
    // The source rectangle of d scaled onto the destination rectangle, colours
    // taken as RGB values. Sampling is the nearest neighbour of
    // StretchSourceColumn / StretchSourceRow below.
    virtual void StretchDIBits(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, const dib& d,
                               std::uint32_t rop) = 0;
    // Rows startScan .. startScan + lines - 1 (counted from the bottom) of d,
    // w x h pixels from source column xSrc, to (dx, dy) unscaled.
    virtual void SetDIBitsToDevice(int dx, int dy, int w, int h, int xSrc, int ySrc, int startScan, int lines,
                                   const dib& d) = 0;
};

// drawdib: destination rectangle, then the picture and its source rectangle.
void drawdib(DrawDevice& dc, int dx, int dy, int dw, int dh, dib d, int sx, int sy, int sw, int sh,
             std::uint32_t rop);

// The row drawers; r0 is the top-down index of the source rectangle's top row.
void drawrows24(DrawDevice& dc, int dx, int dy, int dw, int dh, dib d, int sx, int r0, int sw, int sh);
void drawrows8(DrawDevice& dc, int dx, int dy, int dw, int dh, dib d, int sx, int r0, int sw, int sh);

// The column map of the row drawers and of the stretch: destination column i
// of dw shows source column x0 + sw * i div dw.
std::int64_t StretchSourceColumn(int x0, int sw, int dw, int i);
// Destination row j of dh shows the top-down source row r0 + sh * j div dh.
std::int64_t StretchSourceRow(int r0, int sh, int dh, int j);

// The colour of picture pixel (x, y from the top) as 0xFFRRGGBB; an index
// beyond the colour table shows its table slot (zero: black).
std::uint32_t DibPixelArgb(const dib& d, int x, int y);

// A device that draws into 32-bit ARGB pixels (0xFFRRGGBB), clipped to its
// size. It is the reference the window's painter device and the view's
// region painting are checked against, and it can pose as a printer.
class PixelCanvas : public DrawDevice {
public:
    PixelCanvas(int width, int height, std::uint32_t fill = 0xFFFFFFFFu, bool printer = false);

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    std::uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }

    bool IsRasterPrinter() const override { return printer_; }
    void SetStretchMode(StretchMode mode) override { stretchMode = mode; }
    void StretchDIBits(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, const dib& d,
                       std::uint32_t rop) override;
    void SetDIBitsToDevice(int dx, int dy, int w, int h, int xSrc, int ySrc, int startScan, int lines,
                           const dib& d) override;

    StretchMode stretchMode = StretchMode::BlackOnWhite;

private:
    void Put(int x, int y, std::uint32_t argb) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<std::size_t>(y) * width_ + x] = argb;
    }
    int width_, height_;
    bool printer_;
    std::vector<std::uint32_t> pixels_;
};

// The nearest-neighbour stretch of the source rectangle (GDI convention) of
// d into a dw x dh block of ARGB pixels; only destination pixels with
// clip.left <= x < clip.right and clip.top <= y < clip.bottom are written
// (x and y relative to the block), at out[(y - clip.top) * stride + x - clip.left].
struct PixelRect {
    int left, top, right, bottom;
};
void StretchToArgb(const dib& d, int sx, int sy, int sw, int sh, int dw, int dh, PixelRect clip,
                   std::uint32_t* out, std::ptrdiff_t stride);
