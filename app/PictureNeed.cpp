#include "app/PictureNeed.h"

#include "libs/pixbank3/PixBank3.h"
#include "raster/ConversionMemory.h"

namespace {

// Notes the need of the size the header claims and refuses the picture, so
// that the reader stops before it allocates or decodes anything.
std::uint64_t NoteNeed(std::int32_t width, std::int32_t height, std::int32_t bits, void* need) {
    *static_cast<std::uint64_t*>(need) = ConversionMemoryNeed(width, height, bits, false);
    return UINT64_MAX;
}

} // namespace

std::uint64_t PictureNeed(const std::string& picture, const CommandLineOptions&) {
    // Standard input can be read only once: the conversion reads it.
    if (picture.empty() || picture == "-") return 0;
    std::uint64_t need = 0;
    TDibOpenLimits limits{};
    limits.memoryNeed = NoteNeed;
    limits.context = &need;
    limits.memoryAvailable = 0;
    dib d{};
    OpenDibChecked(&d, picture.c_str(), &limits, nullptr);
    freedib(&d);
    return need;
}
