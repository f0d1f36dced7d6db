// A small drawing for the tests of text apart from the geometry: words set
// in a real font at small sizes (Qt's painter, anti-aliased, DejaVu Sans of
// Debian's fonts-dejavu-core), beside the geometry that text must not take
// (dashed, dash-dot and dotted lines, hatching, dots, small circles,
// arrowheads), painted once together and once each alone, so that every
// ink pixel is known to be text or geometry.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <cmath>
#include <cstring>
#include <vector>

#include "libs/pixbank3/PixBank3.h"

namespace cadscene {

struct Word {
    double x, y; // the baseline's start
    int pixelSize;
    bool turned; // read upward
    const char *text;
};

inline const std::vector<Word> &Words() {
    static const std::vector<Word> words = {
        {20, 40, 9, false, "Schnitt A-A"},
        {20, 80, 12, false, "M 1:20 Blatt 3"},
        {20, 130, 16, false, "Lager 12.5 mm"},
        {20, 190, 22, false, "Welle H7/g6"},
        {20, 260, 30, false, "Deckel"},
        {20, 340, 40, false, "Stufe 4"},
        {330, 330, 14, true, "Ansicht B"},
        {400, 40, 11, false, "Bohrung x4 gleich"},
        {360, 390, 10, false, "Toleranz nach ISO 2768-m"},
    };
    return words;
}

constexpr int kWidth = 760, kHeight = 420;

inline QFont FontOf(const Word &w) {
    QFont font("DejaVu Sans");
    font.setPixelSize(w.pixelSize);
    return font;
}

// The box a word's ink lies in (pixels), a pixel wider all round.
inline QRectF WordBox(const Word &w) {
    const QRectF r =
        QFontMetricsF(FontOf(w)).tightBoundingRect(QString::fromUtf8(w.text)).adjusted(-1, -1, 1, 1);
    if (!w.turned)
        return r.translated(w.x, w.y);
    // Turned a quarter upward about the baseline's start: (x, y) -> (y, -x).
    return QRectF(QPointF(w.x + r.top(), w.y - r.right()), QPointF(w.x + r.bottom(), w.y - r.left()));
}

inline void PaintWords(QPainter &p) {
    for (const Word &w : Words()) {
        p.setFont(FontOf(w));
        p.save();
        p.translate(w.x, w.y);
        if (w.turned)
            p.rotate(-90);
        p.drawText(QPointF(0, 0), QString::fromUtf8(w.text));
        p.restore();
    }
}

inline void Dashed(QPainter &p, QPointF a, QPointF b, const std::vector<double> &pattern, double width) {
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    const QPointF u = (b - a) / length;
    QPen pen(Qt::black, width, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    double t = 0;
    for (std::size_t k = 0; t < length; ++k) {
        const double dash = pattern[(2 * k) % pattern.size()], gap = pattern[(2 * k + 1) % pattern.size()];
        const double end = std::min(t + dash, length);
        if (dash < 0.5)
            p.drawPoint(a + u * t);
        else
            p.drawLine(a + u * t, a + u * end);
        t = end + gap;
    }
}

inline void PaintGeometry(QPainter &p) {
    // Dashed lines (3 mm dash, 1 mm gap at 300 dpi, and shorter), dash-dot
    // lines, a dotted line: rows of short strokes and dots.
    Dashed(p, QPointF(300, 70), QPointF(740, 70), {36, 12}, 3);
    Dashed(p, QPointF(300, 100), QPointF(720, 200), {18, 8}, 2);
    Dashed(p, QPointF(300, 230), QPointF(740, 230), {60, 10, 4, 10}, 2.5);
    Dashed(p, QPointF(720, 250), QPointF(720, 400), {12, 6}, 4);
    QPen dotPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(dotPen);
    for (int k = 0; k < 14; ++k)
        p.drawPoint(QPointF(356 + 12 * k, 290));
    // Hatching: a box with lines 7 pixels apart inside, and free hatching
    // strokes that touch nothing.
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(QRectF(230, 20, 50, 50));
    for (int k = 7; k < 100; k += 7) {
        const double s = k;
        p.drawLine(QPointF(230 + std::max(0.0, s - 50), 20 + std::min(s, 50.0)),
                   QPointF(230 + std::min(s, 50.0), 20 + std::max(0.0, s - 50)));
    }
    p.setPen(QPen(Qt::black, 1.5));
    for (int k = 0; k < 6; ++k)
        p.drawLine(QPointF(520 + 8 * k, 270), QPointF(540 + 8 * k, 250));
    // Dots, small circles, arrowheads (one on a line, one free).
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int k = 0; k < 4; ++k)
        p.drawEllipse(QPointF(600 + 16 * k, 320), 2 + k, 2 + k);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 2));
    for (int k = 0; k < 4; ++k)
        p.drawEllipse(QPointF(560 + 30 * k, 360), 5 + 2 * k, 5 + 2 * k);
    p.drawLine(QPointF(420, 300), QPointF(500, 300));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(500, 300), QPointF(486, 295), QPointF(486, 305)}));
    p.drawPolygon(QPolygonF({QPointF(470, 340), QPointF(456, 334), QPointF(458, 347)}));
}

enum class Content { Both, Text, Geometry };

// The scene, anti-aliased on white, 8-bit grey.
inline QImage Render(Content content) {
    QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (content != Content::Geometry)
        PaintWords(p);
    if (content != Content::Text)
        PaintGeometry(p);
    p.end();
    return image;
}

// A rendering cut at half grey into a two-colour picture (0 = ink).
inline dib TwoColour(const QImage &image) {
    dib d;
    std::memset(&d, 0, sizeof d);
    newdib(&d, image.width(), image.height(), 1, nullptr, 0);
    std::memset(d.poi, 0xFF, static_cast<std::size_t>(d.bytew) * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                setpixel(d, x, y, 0);
    return d;
}

} // namespace cadscene
