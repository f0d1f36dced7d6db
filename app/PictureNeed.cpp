#include "app/PictureNeed.h"

#include "libs/pixbank3/PixBank3.h"
#include "raster/ConversionMemory.h"

namespace {

// Keeps the header's size and refuses to go on, so that nothing but the
// header is read.
std::uint64_t RecordSize(std::int32_t width, std::int32_t height, std::int32_t bits, void* context) {
    *static_cast<std::uint64_t*>(context) = ConversionMemoryNeed(width, height, bits, false);
    return UINT64_MAX;
}

std::uint64_t RecordPixels(std::int32_t width, std::int32_t height, std::int32_t, void* context) {
    *static_cast<std::uint64_t*>(context) = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return UINT64_MAX;
}

// What the header of picture tells, through need: nothing else is read.
std::uint64_t FromHeader(const std::string& picture,
                         std::uint64_t (*need)(std::int32_t, std::int32_t, std::int32_t, void*)) {
    std::uint64_t told = 0;
    DibOpenLimits limits{};
    limits.memoryNeed = need;
    limits.context = &told;
    limits.memoryAvailable = 0;
    dib none{};
    DibOpenResult result{};
    if (OpenDibChecked(&none, picture.c_str(), &limits, &result) == DIBOPEN_OK) freedib(&none);
    return told;
}

} // namespace

std::uint64_t PicturePixels(const std::string& picture) { return FromHeader(picture, RecordPixels); }

std::uint64_t PictureNeed(const std::string& picture, const CommandLineOptions&) {
    return FromHeader(picture, RecordSize);
}
