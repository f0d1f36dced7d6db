// The scaled drawing's device on a QPainter: the window's paint box, a
// bitmap, or a printer (QPrinter).
#pragma once

#include "raster/ScaledDrawing.h"

class QPainter;

class PainterDevice : public DrawDevice {
  public:
    explicit PainterDevice(QPainter &painter) : painter_(painter) {}

    // A QPrinter is the raster printer.
    bool IsRasterPrinter() const override;
    void SetStretchMode(StretchMode mode) override;
    // On screens and bitmaps the pixels are those of StretchToArgb, made for
    // the part of the destination the painter can show; a printer gets the
    // source rectangle and scales it itself.
    void StretchDIBits(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, const dib &d,
                       std::uint32_t rop) override;
    void SetDIBitsToDevice(int dx, int dy, int w, int h, int xSrc, int ySrc, int startScan, int lines,
                           const dib &d) override;

  private:
    QPainter &painter_;
};
