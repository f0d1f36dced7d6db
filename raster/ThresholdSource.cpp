/*
 * Turns a picture into at most a byte per pixel for thresholding: 24-bit pictures become 8-bit
 * grey, other depths are copied, and an empty or failed result carries no pixels.
 */
#include "raster/ThresholdSource.h"

#include <cstdint>

dib ThresholdSource(const dib& d) {
    if (d.poi == nullptr || d.pmi == nullptr) return dib{};
    if (dibbitcount(d) != 24) return copydib(d);
    const std::int32_t w = dibwidth(d), h = dibheight(d);
    dib grey{};
    newdib(&grey, w, h, 8, nullptr, 0);
    if (grey.poi == nullptr) return grey;
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = dibrow(&d, y);
        std::uint8_t* out = dibrow(&grey, y);
        // Integer division truncates the channel mean, for example (10 + 20 + 31) / 3 gives 20.
        for (std::int32_t x = 0; x < w; ++x, in += 3) out[x] = static_cast<std::uint8_t>((in[0] + in[1] + in[2]) / 3);
    }
    return grey;
}
