// Feeds arbitrary bytes to the picture readers. Besides the sanitizers'
// findings it stops on a delivered picture that breaks the record's rules,
// and on a read with the rows thresholded as they come that ends otherwise
// than the whole read and its conversion.
#include "libs/pixbank3/PixBank3.h"
#include "raster/Threshold.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

int greyOf(const RgbQuad& q) { return (30 * q.rgbRed + 59 * q.rgbGreen + 11 * q.rgbBlue) / 100; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Pictures up to 64 MiB: larger ones only slow the search down.
    PixBankSetMaxBlock(size_t{64} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dib d;
    DibOpenResult whole{};
    OpenDibFromMemoryChecked(&d, data, size, nullptr, &whole);
    RowThreshold rows(50);
    DibOpenLimits limits{};
    limits.rowSink = rows.Sink();
    dib byRows;
    DibOpenResult rowWise{};
    OpenDibFromMemoryChecked(&byRows, data, size, &limits, &rowWise);
    require(std::memcmp(&whole, &rowWise, sizeof whole) == 0);
    require((d.poi == nullptr) == (byRows.poi == nullptr));
    if (!d.poi) {
        require(d.poih == 0 && d.pmih == 0 && d.pmi == nullptr);
        return 0;
    }
    if (rows.Into(byRows)) {
        dib two = copydib(d);
        require(two.poi != nullptr && DepthDownToAddBorder(two, 50));
        require(two.bytew == byRows.bytew && dibwidth(two) == dibwidth(byRows) && dibheight(two) == dibheight(byRows));
        require(std::memcmp(two.poi, byRows.poi, static_cast<size_t>(two.bytew) * dibheight(two)) == 0);
        freedib(&two);
    }
    freedib(&byRows);
    const int bits = dibbitcount(d);
    const int width = dibwidth(d), height = dibheight(d);
    require(bits == 1 || bits == 4 || bits == 8 || bits == 24);
    require(width > 0 && height > 0);
    require(d.bytew % 4 == 0 && static_cast<int64_t>(d.bytew) * 8 >= static_cast<int64_t>(width) * bits);
    if (bits == 1)
        require(greyOf(d.pmi->bmiColors[0]) <= greyOf(d.pmi->bmiColors[1]));
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            require(d.pal.rgb0[i].peRed == d.pmi->bmiColors[i].rgbRed &&
                    d.pal.rgb0[i].peGreen == d.pmi->bmiColors[i].rgbGreen &&
                    d.pal.rgb0[i].peBlue == d.pmi->bmiColors[i].rgbBlue);
    // Touch the corners and the whole of the top and bottom rows.
    int64_t sum = 0;
    for (int x = 0; x < width; ++x)
        sum += getpixel(d, x, 0) + getpixel(d, x, height - 1);
    require(sum >= 0);
    dib copy = copydib(d);
    require(copy.poi != nullptr);
    require(getpixel(copy, width - 1, height - 1) == getpixel(d, width - 1, height - 1));
    freedib(&copy);
    freedib(&d);
    return 0;
}
