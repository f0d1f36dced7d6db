// The picture view: the picture at the zoom, the recognised lines in red.
#include <QCheckBox>
#include <QPainter>
#include <QSpinBox>
#include <cmath>
#include <cstring>

#include "app/MainUnit.h"
#include "raster/PictureCommands.h"

// Rows are taken top-down through dibrow. 4-bit pixels are widened to one byte each, 24-bit rows
// are copied as blue-green-red bytes, and any depth other than 1, 4, 8 and 24 gives a null image.
QImage DibToImage(const dib& d) {
    if (d.poi == nullptr || d.pmi == nullptr) return QImage();
    const int w = dibwidth(d);
    const int h = dibheight(d);
    const int bits = dibbitcount(d);
    if (w <= 0 || h <= 0) return QImage();

    QList<QRgb> colours;
    // The table is cut to the 2^bits colours the depth can index, so a 1-bit picture with a longer
    // table uses its first two.
    const int colourCount = bits <= 8 ? std::min(dibcolorcount(d), 1 << bits) : 0;
    for (int i = 0; i < colourCount; ++i) {
        const TRgbQuad& q = d.pmi->bmiColors[i];
        colours << qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    // Indexes beyond a short colour table show as black rather than as garbage.
    if (bits <= 8)
        while (colours.size() < (1 << bits)) colours << qRgb(0, 0, 0);

    QImage image;
    switch (bits) {
    case 1:
        image = QImage(w, h, QImage::Format_Mono);
        image.setColorTable(colours);
        for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), dibrow(&d, y), static_cast<std::size_t>((w + 7) / 8));
        break;
    case 4:
        image = QImage(w, h, QImage::Format_Indexed8);
        image.setColorTable(colours);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = dibrow(&d, y);
            uchar* out = image.scanLine(y);
            // The high nibble comes first: byte 0xA3 gives index 10 to the even pixel and 3 to the
            // odd one.
            for (int x = 0; x < w; ++x) out[x] = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
        }
        break;
    case 8:
        image = QImage(w, h, QImage::Format_Indexed8);
        image.setColorTable(colours);
        for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), dibrow(&d, y), static_cast<std::size_t>(w));
        break;
    case 24:
        image = QImage(w, h, QImage::Format_BGR888);
        for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), dibrow(&d, y), static_cast<std::size_t>(w) * 3);
        break;
    default:
        return QImage();
    }
    return image;
}

namespace {

// Truncates toward zero: zoom 150 on 3 pixels gives 4.5, so 4.
int ToView(double zoom, double v) { return static_cast<int>(std::trunc(zoom * v / 100.0)); }

} // namespace

// The converted image is cached and rebuilt only when it is marked stale or di holds a different
// pixel buffer; the returned reference stays valid until the next rebuild.
const QImage& TMainForm::PictureImage() {
    if (pictureImageStale_ || pictureImageSource_ != di.poi) {
        pictureImage_ = DibToImage(di);
        pictureImageSource_ = di.poi;
        pictureImageStale_ = false;
    }
    return pictureImage_;
}

// Every call marks the cache stale, so the next paint converts the picture again, even after a
// mere zoom change.
void TMainForm::PaintBox1Paint() {
    pictureImageStale_ = true;
    if (di.poi != nullptr) {
        const double z = ZoomEd->value();
        const QSize size(ToView(z, dibwidth(di)), ToView(z, dibheight(di)));
        if (PaintBox1->size() != size) PaintBox1->resize(size);
    }
    PaintBox1->update();
}

void TMainForm::ZoomEdChange() { PaintBox1Paint(); }

void TMainForm::DrawView(QPainter& canvas, const QRect& exposed) {
    if (di.poi == nullptr) {
        canvas.fillRect(exposed, PaintBox1->palette().color(QPalette::Dark));
        return;
    }
    const double z = ZoomEd->value();
    const int W = ToView(z, dibwidth(di));
    const int H = ToView(z, dibheight(di));
    if (PaintBox1->width() != W || PaintBox1->height() != H) {
        // The new size brings its own paint.
        PaintBox1->resize(W, H);
        return;
    }

    if (ViewPicCheck->isChecked()) {
        const QImage& image = PictureImage();
        canvas.drawImage(QRect(0, 0, W, H), image);
    } else {
        canvas.fillRect(QRect(0, 0, W, H), Qt::white);
    }

    // While a scale line is being dragged (scalemode 1), the red lines are hidden and only the
    // blue line is drawn.
    const bool rubberBand = inscale && scalemode == 1;
    if (!rubberBand && ShowLinesCheck->isChecked()) {
        // Pen width 0 draws a one-pixel line at any zoom.
        canvas.setPen(QPen(Qt::red, 0));
        // Widened by a pixel so that lines lying just on the exposed edge still get drawn.
        const QRect visible = exposed.adjusted(-1, -1, 1, 1);
        auto drawSegment = [&](int x1, int y1, int x2, int y2) {
            // Only what can show is drawn: a paint at every pump of a long run stays cheap.
            if (std::max(x1, x2) < visible.left() || std::min(x1, x2) > visible.right() ||
                std::max(y1, y2) < visible.top() || std::min(y1, y2) > visible.bottom())
                return;
            canvas.drawLine(x1, y1, x2, y2);
        };
        // Direct access: a paint during a run must not move the store's cursors.
        for (const TLinePiece& p : lines)
            drawSegment(ToView(z, p.x1), ToView(z, p.y1), ToView(z, p.x2), ToView(z, p.y2));
        for (const TPolySlot& slot : plines) {
            // Empty polylines are skipped; one with a single vertex draws nothing, because the
            // loop ends at once.
            if (slot.vertices == nullptr || slot.vertices->count == 0) continue;
            const TPixVertex* v = slot.vertices->begin();
            int px = ToView(z, v->x), py = ToView(z, v->y);
            for (++v; v != slot.vertices->end(); ++v) {
                const int x = ToView(z, v->x), y = ToView(z, v->y);
                drawSegment(px, py, x, y);
                px = x;
                py = y;
            }
        }
        // Live pieces come last, so they are drawn over the stored lines.
        for (const TLinePiece& p : livePieces_)
            drawSegment(ToView(z, p.x1), ToView(z, p.y1), ToView(z, p.x2), ToView(z, p.y2));
    }
    if (rubberBand) {
        canvas.setPen(QPen(Qt::blue, 2));
        canvas.drawLine(ToView(z, scalex), ToView(z, scaley), ToView(z, scalex2), ToView(z, scaley2));
    }
}
