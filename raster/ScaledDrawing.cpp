/*
 * Draws part of a dib, scaled, onto a drawing device by nearest-neighbour sampling: destination
 * pixel i takes source column x0 + sw*i/dw, and rows are picked the same way. drawdib clips the
 * source rectangle to the picture and shrinks or shifts the destination in proportion. It then
 * sends 24- and 8-bit pictures on screens to DrawRows, which builds and sends one destination row
 * at a time, and everything else to the device's StretchDIBits. Source y in drawdib counts from
 * the picture's bottom, and ph - sy - sh turns it into the top-down first row r0. PixelCanvas
 * serves both device calls into an ARGB buffer: StretchDIBits through StretchToArgb, and
 * SetDIBitsToDevice through DibPixelArgb.
 */
#include "raster/ScaledDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The quotient of an integer product and an integer, formed in floating
// point and rounded to the nearest whole number, halves to the even neighbour.
int RoundQuotient(double product, double divisor) { return static_cast<int>(std::nearbyint(product / divisor)); }

std::uint32_t QuadArgb(const RgbQuad& q) {
    return 0xFF000000u | (static_cast<std::uint32_t>(q.rgbRed) << 16) | (static_cast<std::uint32_t>(q.rgbGreen) << 8) |
           q.rgbBlue;
}

// The row drawers differ only in bytes per pixel and the row bitmap's palette.
void DrawRows(DrawDevice& dc, int dx, int dy, int dw, int dh, const dib& d, int x0, int r0, int sw, int sh,
              int bytesPerPixel) {
    // Source columns are worked out once. first..last are the destination columns whose source
    // lies inside the picture, and only those are written in each row.
    if (dw <= 0 || dh <= 0 || d.poi == nullptr || d.pmi == nullptr) return;
    const int pw = dibwidth(d);
    const int ph = dibheight(d);

    dib row{};
    // The 8-bit row bitmap carries the source palette, so indexes copied byte for byte keep their
    // colours.
    if (bytesPerPixel == 3) newdib(&row, dw, 1, 24, nullptr, 0);
    else newdib(&row, dw, 1, 8, d.pmi, 256);
    if (row.poi == nullptr) return;

    std::vector<std::int32_t> column(static_cast<std::size_t>(dw));
    int first = -1, last = -1;
    for (int i = 0; i < dw; ++i) {
        const std::int64_t c = StretchSourceColumn(x0, sw, dw, i);
        column[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(c);
        if (c >= 0 && c < pw) {
            if (first < 0) first = i;
            last = i;
        }
    }

    const std::int64_t largestOffset = static_cast<std::int64_t>(ph - 1) * d.bytew;
    std::int64_t prev = -1;
    for (int j = 0; j < dh; ++j) {
        // Rows are stored bottom-up, so top-down row r lies ph-1-r rows in. Example: ph 100, r0
        // 10, sh 20, dh 40, j 5 give row 10 + 100/40 = 12, at 87 rows in.
        const std::int64_t off = (ph - 1 - StretchSourceRow(r0, sh, dh, j)) * static_cast<std::int64_t>(d.bytew);
        // A row outside the picture is sent as zeros. An offset equal to the last one reuses the
        // row already built, since enlarging repeats rows.
        if (off < 0 || off > largestOffset) {
            std::memset(row.poi, 0, static_cast<std::size_t>(row.bytew));
        } else if (off != prev && first >= 0) {
            const std::uint8_t* source = d.poi + off;
            if (bytesPerPixel == 3) {
                for (int i = first; i <= last; ++i)
                    std::memcpy(row.poi + 3 * i, source + 3 * column[static_cast<std::size_t>(i)], 3);
            } else {
                for (int i = first; i <= last; ++i) row.poi[i] = source[column[static_cast<std::size_t>(i)]];
            }
            prev = off;
        }
        dc.SetDIBitsToDevice(dx, dy + j, dw, 1, 0, 0, 0, 1, row);
    }
    deldib(row);
}

} // namespace

// The product is formed in 64 bits so that sw*i cannot overflow int. Example: x0 10, sw 3, dw 9, i
// 4 give 10 + 12/9 = 11.
std::int64_t StretchSourceColumn(int x0, int sw, int dw, int i) {
    return x0 + static_cast<std::int64_t>(sw) * i / dw;
}

std::int64_t StretchSourceRow(int r0, int sh, int dh, int j) {
    return r0 + static_cast<std::int64_t>(sh) * j / dh;
}

void drawdib(DrawDevice& dc, int dx, int dy, int dw, int dh, dib d, int sx, int sy, int sw, int sh,
             std::uint32_t rop) {
    if (d.poi == nullptr || d.pmi == nullptr) return;
    const bool printer = dc.IsRasterPrinter();
    dc.SetStretchMode(StretchMode::ColorOnColor);
    // An empty rectangle draws nothing (and would divide by zero below).
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;

    const int pw = dibwidth(d);
    const int ph = dibheight(d);
    // Past the right edge: pw 100, sx 80, sw 40, dw 80 keep n = 20 columns and dw =
    // round(80*20/40) = 40, with dx unchanged.
    if (sx + sw > pw) {
        const int n = pw - sx;
        dw = RoundQuotient(static_cast<double>(dw) * n, sw);
        sw = n;
    }
    // sy below 0 lies under the picture's bottom, which maps to the destination's bottom, so dh
    // shrinks and dy stays. Example: sh 50, sy -10, dh 100 give dh 80 and sh 40.
    if (sy < 0) {
        dh = RoundQuotient(static_cast<double>(sh + sy) * dh, sh);
        sh = sh + sy;
        sy = 0;
    }
    if (sy + sh > ph) {
        const int n = ph - sy;
        const int t = RoundQuotient(static_cast<double>(dh) * n, sh);
        // Above the top maps to the destination's top, so dy moves down by the rows dropped.
        dy = dy + (dh - t);
        dh = t;
        sh = n;
    }
    if (sx < 0) {
        const int t = RoundQuotient(static_cast<double>(sx + sw) * dw, sw);
        // Left of the picture, dx moves right by the columns dropped.
        dx = dx + (dw - t);
        dw = t;
        sw = sw + sx;
        sx = 0;
    }
    // A rectangle wholly outside the picture has nothing left to draw.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;

    const int bits = dibbitcount(d);
    // The row paths ignore rop; printers and other depths get the device's own StretchDIBits.
    if (bits == 24 && !printer) drawrows24(dc, dx, dy, dw, dh, d, sx, ph - sy - sh, sw, sh);
    else if (bits == 8 && !printer) drawrows8(dc, dx, dy, dw, dh, d, sx, ph - sy - sh, sw, sh);
    else dc.StretchDIBits(dx, dy, dw, dh, sx, sy, sw, sh, d, rop);
}

void drawrows24(DrawDevice& dc, int dx, int dy, int dw, int dh, dib d, int sx, int r0, int sw, int sh) {
    DrawRows(dc, dx, dy, dw, dh, d, sx, r0, sw, sh, 3);
}

void drawrows8(DrawDevice& dc, int dx, int dy, int dw, int dh, dib d, int sx, int r0, int sw, int sh) {
    DrawRows(dc, dx, dy, dw, dh, d, sx, r0, sw, sh, 1);
}

// x and y must lie inside the picture, with y counted from the top. 1-bit pixels are read most
// significant bit first, and 24-bit pixels are stored blue, green, red.
std::uint32_t DibPixelArgb(const dib& d, int x, int y) {
    const std::uint8_t* row = dibrow(&d, y);
    switch (dibbitcount(d)) {
    case 1:
        return QuadArgb(d.pmi->bmiColors[(row[x >> 3] >> (7 - (x & 7))) & 1]);
    case 4:
        return QuadArgb(d.pmi->bmiColors[(x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4]);
    case 8:
        return QuadArgb(d.pmi->bmiColors[row[x]]);
    case 24: {
        const std::uint8_t* p = row + 3 * x;
        return 0xFF000000u | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
    }
    default:
        return 0xFF000000u;
    }
}

// Writes only destination pixels inside clip, which is given in the dw×dh rectangle's coordinates;
// pixels whose source falls outside the picture keep what out held.
void StretchToArgb(const dib& d, int sx, int sy, int sw, int sh, int dw, int dh, PixelRect clip,
                   std::uint32_t* out, std::ptrdiff_t stride) {
    if (d.poi == nullptr || d.pmi == nullptr || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const int pw = dibwidth(d);
    const int ph = dibheight(d);
    const int bits = dibbitcount(d);
    // out belongs to the clip's corner as given; a corner moved inwards moves it too.
    if (clip.left < 0) {
        // Example: with clip.left -3, out points at column -3 and moves forward 3 to column 0.
        out -= clip.left;
        clip.left = 0;
    }
    if (clip.top < 0) {
        out -= clip.top * stride;
        clip.top = 0;
    }
    clip.right = std::min(clip.right, dw);
    clip.bottom = std::min(clip.bottom, dh);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;

    std::uint32_t palette[256];
    for (int k = 0; k < 256; ++k) palette[k] = QuadArgb(d.pmi->bmiColors[k]);

    // Source column per clipped destination column; -1 outside the picture.
    const int columns = clip.right - clip.left;
    std::vector<std::int32_t> column(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const std::int64_t c = StretchSourceColumn(sx, sw, dw, clip.left + i);
        column[static_cast<std::size_t>(i)] = c >= 0 && c < pw ? static_cast<std::int32_t>(c) : -1;
    }

    const int r0 = ph - sy - sh;
    std::int64_t previousRow = -1;
    const std::uint32_t* previousOut = nullptr;
    for (int j = clip.top; j < clip.bottom; ++j) {
        const std::int64_t r = StretchSourceRow(r0, sh, dh, j);
        std::uint32_t* target = out + (j - clip.top) * stride;
        if (r < 0 || r >= ph) continue;
        // A repeat of the last sampled row copies that row whole. Rows skipped as outside the
        // picture do not change which row counts as the last one.
        if (r == previousRow && previousOut != nullptr) {
            // Enlarging repeats rows: the row drawn before is copied whole.
            std::memcpy(target, previousOut, static_cast<std::size_t>(columns) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint8_t* source = dibrow(&d, static_cast<int>(r));
        for (int i = 0; i < columns; ++i) {
            const std::int32_t x = column[static_cast<std::size_t>(i)];
            if (x < 0) continue;
            switch (bits) {
            case 1: target[i] = palette[(source[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: target[i] = palette[(x & 1) ? source[x >> 1] & 0x0F : source[x >> 1] >> 4]; break;
            case 8: target[i] = palette[source[x]]; break;
            case 24: {
                const std::uint8_t* p = source + 3 * x;
                target[i] = 0xFF000000u | (static_cast<std::uint32_t>(p[2]) << 16) |
                            (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
                break;
            }
            default: target[i] = 0xFF000000u; break;
            }
        }
        previousRow = r;
        previousOut = target;
    }
}

// Negative sizes become zero, and every pixel starts as fill.
PixelCanvas::PixelCanvas(int width, int height, std::uint32_t fill, bool printer)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), printer_(printer),
      pixels_(static_cast<std::size_t>(width_) * height_, fill) {}

void PixelCanvas::StretchDIBits(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, const dib& d,
                                std::uint32_t) {
    if (dw <= 0 || dh <= 0) return;
    // Only the part of the destination that lies on the canvas is sampled.
    PixelRect clip{std::max(0, -dx), std::max(0, -dy), std::min(dw, width_ - dx), std::min(dh, height_ - dy)};
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;
    StretchToArgb(d, sx, sy, sw, sh, dw, dh, clip, row(dy + clip.top) + dx + clip.left, width_);
}

// Destination row k takes scan line ySrc + h-1-k, counted from the bottom, so the last destination
// row gets ySrc. Only scans within startScan..startScan+lines-1 and inside the picture are drawn,
// and source columns outside it are skipped.
void PixelCanvas::SetDIBitsToDevice(int dx, int dy, int w, int h, int xSrc, int ySrc, int startScan, int lines,
                                    const dib& d) {
    if (d.poi == nullptr || d.pmi == nullptr) return;
    const int pw = dibwidth(d);
    const int ph = dibheight(d);
    for (int k = 0; k < h; ++k) {
        const int scan = ySrc + (h - 1 - k); // counted from the bottom
        if (scan < startScan || scan >= startScan + lines || scan >= ph) continue;
        for (int i = 0; i < w; ++i) {
            const int x = xSrc + i;
            if (x < 0 || x >= pw) continue;
            Put(dx + i, dy + k, DibPixelArgb(d, x, ph - 1 - scan));
        }
    }
}
