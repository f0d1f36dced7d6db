#include "recognize/ShownPicture.h"

#include <cstring>

#include "raster/Threshold.h"

bool RaiseForShowing(dib &d) {
    if (d.poi == nullptr)
        return false;
    const int bits = dibbitcount(d);
    if (bits == 24)
        return true;
    if (bits != 1)
        return DepthUpTo(24, d);
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    dib out;
    newdib(&out, w, h, 8, nullptr, 0);
    if (out.poi == nullptr)
        return false;
    // The bit, not the palette: 0 is ink (black) whatever colour it shows
    // as, 1 is white, as DepthUpTo reads it.
    const auto colour = [&out](int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        out.pmi->bmiColors[index] = RgbQuad{b, g, r, 0};
        out.pal.rgb0[index] = PaletteEntry{r, g, b, 0};
    };
    colour(shown::kInk, 0, 0, 0);
    colour(shown::kPaper, 255, 255, 255);
    colour(shown::kBlue, 0, 0, 255);
    // Eight pixels of a source byte at once from a table.
    std::uint8_t expand[256][8];
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            expand[b][k] = static_cast<std::uint8_t>((b >> (7 - k)) & 1);
    for (std::int32_t y = h - 1; y >= 0; --y) {
        const std::uint8_t *src = dibrow(&d, y);
        std::uint8_t *dst = dibrow(&out, y);
        const std::int32_t whole = w / 8;
        for (std::int32_t i = 0; i < whole; ++i)
            std::memcpy(dst + 8 * static_cast<std::ptrdiff_t>(i), expand[src[i]], 8);
        if (w % 8 != 0)
            std::memcpy(dst + 8 * static_cast<std::ptrdiff_t>(whole), expand[src[whole]],
                        static_cast<std::size_t>(w % 8));
    }
    freedib(&d);
    d = out;
    return true;
}
