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

} // namespace

std::uint64_t PictureNeed(const std::string& picture, const CommandLineOptions&) {
    std::uint64_t need = 0;
    TDibOpenLimits limits{};
    limits.memoryNeed = RecordSize;
    limits.context = &need;
    limits.memoryAvailable = 0;
    dib none{};
    TDibOpenResult result{};
    if (OpenDibChecked(&none, picture.c_str(), &limits, &result) == DIBOPEN_OK) freedib(&none);
    return need;
}
