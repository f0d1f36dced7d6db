/*
 * Estimates how much memory a conversion will need from a picture's size and depth, reads how much
 * the machine has from /proc/meminfo, and formats byte counts for display. ConversionMemoryNeed
 * sizes each buffer with Block; MemoryAvailableBytes reads the file and passes its text to
 * MemoryAvailableFromMeminfo.
 */
#include "raster/ConversionMemory.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

// Rows are padded to whole 32-bit words, so a 10-pixel 1-bit row takes 4 bytes.
std::uint64_t Block(std::int64_t width, std::int64_t height, int bits) {
    const std::int64_t stride = ((width * bits + 31) / 32) * 4;
    return static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
}

} // namespace

std::uint64_t ConversionMemoryNeed(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                                   bool showsPicture) {
    if (width <= 0 || height <= 0) return 0;
    const std::int64_t w = width, h = height;
    const std::uint64_t picture = Block(w, h, bitsPerPixel);
    const std::uint64_t twoColour = Block(w + 2, h + 2, 1);
    const std::uint64_t bordered = static_cast<std::uint64_t>(w + 2) * static_cast<std::uint64_t>(h + 2);
    // Bytes per bordered pixel: 1 for midline state, 2 for the stages' lists, and 3 more for the
    // 24-bit picture when the picture is shown.
    const std::uint64_t perPixel = 1 + 2 + (showsPicture ? 3 : 0);
    // Sizes no header of a real picture claims: more than any machine has.
    if (bordered > (std::uint64_t{1} << 56)) return UINT64_MAX;
    // The kept copy holds at most 8 bits per pixel.
    const std::uint64_t kept = showsPicture ? Block(w, h, std::min(bitsPerPixel, 8)) : 0;
    const std::uint64_t loading = picture + twoColour + kept;
    const std::uint64_t converting = 2 * twoColour + perPixel * bordered + kept;
    return std::max(loading, converting) + (std::uint64_t{32} << 20);
}

std::uint64_t MemoryAvailableFromMeminfo(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        // Skips the 13 characters of "MemAvailable:".
        const char* p = line.c_str() + 13;
        const char* end = line.c_str() + line.size();
        while (p < end && *p == ' ') ++p;
        std::uint64_t kilobytes = 0;
        const auto [next, error] = std::from_chars(p, end, kilobytes);
        // A value that does not parse gives 0, the same as having no MemAvailable line.
        if (error != std::errc() || next == p) return 0;
        return kilobytes * 1024;
    }
    return 0;
}

std::uint64_t MemoryAvailableBytes() {
    std::ifstream file("/proc/meminfo");
    if (!file) return 0;
    std::ostringstream text;
    text << file.rdbuf();
    return MemoryAvailableFromMeminfo(text.str());
}

// For example, 1250000 bytes gives 12 tenths with a remainder of 50000, which rounds up to 13, so
// the text is "1.3 MB".
std::string ByteSizeText(std::uint64_t bytes) {
    const bool giga = bytes >= 1000000000ull;
    const std::uint64_t unit = giga ? 1000000000ull : 1000000ull;
    // Tenths, rounded half up.
    const std::uint64_t tenths = bytes / (unit / 10) + (bytes % (unit / 10) >= unit / 20 ? 1 : 0);
    char text[40];
    auto [end, error] = std::to_chars(text, text + sizeof text, tenths / 10);
    *end++ = '.';
    *end++ = static_cast<char>('0' + tenths % 10);
    return std::string(text, end) + (giga ? " GB" : " MB");
}
