// The picture view: the picture at the zoom, the recognised lines in red.
//
// A paint draws only the rectangle its event asks for (the visible part of
// the scroll box), straight from the picture: no converted copy of the whole
// picture is kept or rebuilt. Each pixel is the one that drawdib of the whole
// picture onto the whole paint box gives there, and the lines are drawn with
// a raster that does not depend on the rectangle either.
#include <QCheckBox>
#include <QPainter>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "forms/MainUnit.h"
#include "forms/PictureCommands.h"

QImage DibToImage(const dib &d) {
    if (d.poi == nullptr || d.pmi == nullptr)
        return QImage();
    const int w = dibwidth(d);
    const int h = dibheight(d);
    const int bits = dibbitcount(d);
    if (w <= 0 || h <= 0)
        return QImage();

    QList<QRgb> colours;
    const int colourCount = bits <= 8 ? std::min(dibcolorcount(d), 1 << bits) : 0;
    for (int i = 0; i < colourCount; ++i) {
        const RgbQuad &q = d.pmi->bmiColors[i];
        colours << qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    // Indexes beyond a short colour table show as black rather than as garbage.
    if (bits <= 8)
        while (colours.size() < (1 << bits))
            colours << qRgb(0, 0, 0);

    QImage image;
    switch (bits) {
    case 1:
        image = QImage(w, h, QImage::Format_Mono);
        image.setColorTable(colours);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), dibrow(&d, y), static_cast<std::size_t>((w + 7) / 8));
        break;
    case 4:
        image = QImage(w, h, QImage::Format_Indexed8);
        image.setColorTable(colours);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t *row = dibrow(&d, y);
            uchar *out = image.scanLine(y);
            for (int x = 0; x < w; ++x)
                out[x] = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
        }
        break;
    case 8:
        image = QImage(w, h, QImage::Format_Indexed8);
        image.setColorTable(colours);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), dibrow(&d, y), static_cast<std::size_t>(w));
        break;
    case 24:
        image = QImage(w, h, QImage::Format_BGR888);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), dibrow(&d, y), static_cast<std::size_t>(w) * 3);
        break;
    default:
        return QImage();
    }
    return image;
}

namespace {

int ToView(double zoom, double v) { return static_cast<int>(ViewCoordinate(zoom, v)); }

constexpr std::uint32_t kRed = 0xFFFF0000u;
// Lines that a cancelled run left.
constexpr std::uint32_t kOrange = 0xFFFF8C00u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

} // namespace

void TMainForm::PaintBox1Paint() {
    // Lines may have changed in place: their bounds are taken anew.
    polylineBounds_.clear();
    if (di.poi != nullptr) {
        const double z = ZoomEd->value();
        const QSize size(ToView(z, dibwidth(di)), ToView(z, dibheight(di)));
        if (PaintBox1->size() != size) {
            // The new size brings its own paint.
            PaintBox1->resize(size);
            return;
        }
    }
    PaintBox1->update();
}

void TMainForm::ZoomEdChange() { PaintBox1Paint(); }
void TMainForm::ViewPicCheckClick() { PaintBox1Paint(); }
void TMainForm::ShowLinesCheckClick() { PaintBox1Paint(); }

void TMainForm::UpdatePolylineBounds() {
    if (polylineBounds_.size() > plines.count)
        polylineBounds_.resize(plines.count);
    std::size_t i = 0;
    for (const PolySlot &slot : plines) {
        const VertexArray *vertices = slot.vertices;
        const std::uint32_t count = vertices != nullptr ? vertices->count : 0;
        if (i < polylineBounds_.size() && polylineBounds_[i].vertices == vertices &&
            polylineBounds_[i].count == count) {
            ++i;
            continue;
        }
        PolylineBounds b{vertices, count, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        if (vertices != nullptr)
            for (const TPixVertex *v = vertices->begin(); v != vertices->end(); ++v) {
                b.minX = std::min(b.minX, v->x);
                b.minY = std::min(b.minY, v->y);
                b.maxX = std::max(b.maxX, v->x);
                b.maxY = std::max(b.maxY, v->y);
            }
        if (i < polylineBounds_.size())
            polylineBounds_[i] = b;
        else
            polylineBounds_.push_back(b);
        ++i;
    }
}

void TMainForm::DrawViewLines(std::uint32_t *out, std::ptrdiff_t stride, const QRect &region, double z) {
    const PixelRect clip{region.left(), region.top(), region.right() + 1, region.bottom() + 1};
    auto misses = [&](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
        return std::max(x1, x2) < clip.left || std::min(x1, x2) >= clip.right ||
               std::max(y1, y2) < clip.top || std::min(y1, y2) >= clip.bottom;
    };
    const std::uint32_t colour = LinesIncomplete() ? kOrange : kRed;
    auto segment = [&](int x1, int y1, int x2, int y2) {
        if (!misses(x1, y1, x2, y2))
            DrawSegmentArgb(out, stride, clip, x1, y1, x2, y2, colour);
    };

    // Direct access: a paint during a run must not move the store's cursors.
    // During a run the pieces are the live ones, drawn with those below.
    if (!running_)
        for (const TLinePiece &p : lines)
            segment(ToView(z, p.x1), ToView(z, p.y1), ToView(z, p.x2), ToView(z, p.y2));

    UpdatePolylineBounds();
    for (const PolylineBounds &b : polylineBounds_) {
        if (b.count == 0 ||
            misses(ToView(z, b.minX), ToView(z, b.minY), ToView(z, b.maxX), ToView(z, b.maxY)))
            continue;
        // Vertices that fall on the same view pixel add nothing to the pixels
        // drawn: a piece between them is that one pixel, already the end of
        // its neighbour.
        const TPixVertex *v = b.vertices->begin();
        int px = ToView(z, v->x), py = ToView(z, v->y);
        bool drawn = false;
        for (++v; v != b.vertices->end(); ++v) {
            const int x = ToView(z, v->x), y = ToView(z, v->y);
            if (x == px && y == py)
                continue;
            segment(px, py, x, y);
            drawn = true;
            px = x;
            py = y;
        }
        if (!drawn)
            segment(px, py, px, py);
    }

    if (livePieces_.empty())
        return;
    // The layer covers the visible part of the view, so that the paints of
    // the new pieces' rectangles during a run find it ready.
    const QRect visible = PaintBox1->visibleRegion().boundingRect() | region;
    liveLayer_.Update(clip, {visible.left(), visible.top(), visible.right() + 1, visible.bottom() + 1}, z,
                      livePieces_);
    liveLayer_.Overlay(out, stride, clip, kRed);
}

void TMainForm::DrawView(QPainter &canvas, const QRect &exposed) {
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
    const QRect region = exposed & QRect(0, 0, W, H);
    if (region.isEmpty())
        return;

    const std::size_t size = static_cast<std::size_t>(region.width()) * region.height();
    if (viewPixels_.size() < size)
        viewPixels_.resize(size);
    std::uint32_t *out = viewPixels_.data();
    const std::ptrdiff_t stride = region.width();
    if (ViewPicCheck->isChecked())
        StretchToArgb(di, 0, 0, dibwidth(di), dibheight(di), W, H,
                      {region.left(), region.top(), region.right() + 1, region.bottom() + 1}, out, stride);
    else
        std::fill(out, out + size, kWhite);

    const bool rubberBand = inscale && scalemode == 1;
    if (!rubberBand && ShowLinesCheck->isChecked())
        DrawViewLines(out, stride, region, z);

    const QImage pixels(reinterpret_cast<const uchar *>(out), region.width(), region.height(),
                        static_cast<qsizetype>(stride * sizeof(std::uint32_t)), QImage::Format_RGB32);
    canvas.drawImage(region.topLeft(), pixels);

    if (rubberBand) {
        canvas.setPen(QPen(Qt::blue, 2));
        canvas.drawLine(ToView(z, scalex), ToView(z, scaley), ToView(z, scalex2), ToView(z, scaley2));
        canvas.setPen(QPen(Qt::blue, 1));
    }
}
