#include "forms/PainterDevice.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <vector>

#include "forms/PictureCommands.h"

namespace {

// The ARGB block as an image that owns its pixels.
QImage ArgbImage(const std::vector<std::uint32_t> &pixels, int w, int h) {
    return QImage(reinterpret_cast<const uchar *>(pixels.data()), w, h, w * 4, QImage::Format_RGB32).copy();
}

} // namespace

bool PainterDevice::IsRasterPrinter() const {
    return painter_.device() != nullptr && painter_.device()->devType() == QInternal::Printer;
}

void PainterDevice::SetStretchMode(StretchMode mode) {
    // Colour on colour drops the rows and columns that shrinking removes: no smoothing.
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, mode == StretchMode::Halftone);
}

void PainterDevice::StretchDIBits(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                                  const dib &d, std::uint32_t) {
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || d.poi == nullptr)
        return;
    const int ph = dibheight(d);
    if (IsRasterPrinter()) {
        // The picture at its own depth (1 bit stays 1 bit); the printer scales it.
        painter_.drawImage(QRect(dx, dy, dw, dh), DibToImage(d), QRect(sx, ph - sy - sh, sw, sh));
        return;
    }
    // Only the part of the destination that can show is made.
    QRect visible(dx, dy, dw, dh);
    if (painter_.hasClipping())
        visible &= painter_.clipBoundingRect().toAlignedRect();
    if (painter_.device() != nullptr)
        visible &= painter_.worldTransform().inverted().mapRect(
            QRect(0, 0, painter_.device()->width(), painter_.device()->height()));
    if (visible.isEmpty())
        return;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(visible.width()) * visible.height());
    StretchToArgb(
        d, sx, sy, sw, sh, dw, dh,
        {visible.left() - dx, visible.top() - dy, visible.right() + 1 - dx, visible.bottom() + 1 - dy},
        pixels.data(), visible.width());
    painter_.drawImage(visible.topLeft(), ArgbImage(pixels, visible.width(), visible.height()));
}

void PainterDevice::SetDIBitsToDevice(int dx, int dy, int w, int h, int xSrc, int ySrc, int startScan,
                                      int lines, const dib &d) {
    if (w <= 0 || h <= 0 || d.poi == nullptr)
        return;
    PixelCanvas block(w, h, 0);
    block.SetDIBitsToDevice(0, 0, w, h, xSrc, ySrc, startScan, lines, d);
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, block.pixel(x, y));
    // Pixels the rows do not cover stay as they were (transparent here).
    painter_.drawImage(dx, dy, image);
}
