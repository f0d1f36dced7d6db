// Reads and converts arbitrary picture bytes in one call
// (linograph::ReadAndConvertFromMemory, which recognises the outlines on a
// second thread while the rows are still being decoded) and, separately,
// reads them whole and converts the picture read (ReadPictureFromMemory, then
// Convert). Besides the sanitizers' findings it stops when the two differ:
// another failure of the reading (failure, step, format, detail, width,
// height, cap), another picture, another failure of the conversion, or a DXF
// text that differs in a single byte.
//
// Input: byte 0 the options: bits 0-1 the outline mode (0 plain, 1 kept
// shapes, 2 fitted arcs, 3 both of these), bit 2 closed, bits 3-7 the
// tolerance in tenths of a pixel; byte 1 the threshold: 200 and above the
// automatic one, else 1 + byte % 99 percent; then the bytes of the picture
// file. The automatic threshold of outlines counts the grey values in a first
// reading and reads again; the reading it is compared with holds the picture
// whole, as the automatic threshold of midlines does. Seeds in
// fuzz/read-convert-seeds (MakeFuzzSeeds writes them):
//   build-fuzz/fuzz/ReadConvertFuzzer -max_total_time=600 -rss_limit_mb=4096 -max_len=65536 \
//       corpus-rc fuzz/read-convert-seeds
#include "engine/Linograph.h"
#include "libs/pixbank3/PixBank3.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ReadConvertFuzzer: %s differs\n", what);
        std::abort();
    }
}

void requireSame(const linograph::Problem& a, const linograph::Problem& b, const char* what) {
    const bool same = a.failure == b.failure && a.step == b.step && a.format == b.format && a.detail == b.detail &&
                      a.width == b.width && a.height == b.height && a.maxPixels == b.maxPixels &&
                      a.systemError == b.systemError;
    if (!same)
        std::fprintf(stderr, "failure %d/%d step %d/%d format '%s'/'%s' detail '%s'/'%s' size %lldx%lld/%lldx%lld\n",
                     static_cast<int>(a.failure), static_cast<int>(b.failure), static_cast<int>(a.step),
                     static_cast<int>(b.step), a.format.c_str(), b.format.c_str(), a.detail.c_str(),
                     b.detail.c_str(), static_cast<long long>(a.width), static_cast<long long>(a.height),
                     static_cast<long long>(b.width), static_cast<long long>(b.height));
    require(same, what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Pixel blocks up to 64 KiB: a colour picture of some 20 000 pixels, a
    // grey one of 64 000; larger ones only slow the search down.
    PixBankSetMaxBlock(size_t{64} << 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    linograph::ConversionOptions options;
    options.midlines = false;
    options.keepShapes = (data[0] & 1) != 0;
    options.arcFit = (data[0] & 2) != 0;
    options.closed = (data[0] & 4) != 0;
    options.tolerance = (data[0] >> 3) / 10.0;
    options.thresholdPercent = 1 + data[1] % 99;
    options.thresholdAuto = data[1] >= 200;
    // The smallest cap there is; the block limit above keeps pictures smaller still.
    options.maxMegapixels = 1;
    const uint8_t* file = data + 2;
    const size_t fileSize = size - 2;

    const linograph::ReadConversionResult together = linograph::ReadAndConvertFromMemory(file, fileSize, options);
    linograph::ConversionOptions whole = options;
    whole.midlines = true;
    linograph::PictureResult read = linograph::ReadPictureFromMemory(file, fileSize, whole);
    // The memory a picture is checked against is what the machine has free
    // at that moment, not a property of the input: one of the two readings
    // may find it short while the other does not.
    if (together.read.failure() == linograph::Failure::NotEnoughMemory ||
        read.failure() == linograph::Failure::NotEnoughMemory)
        return 0;
    requireSame(together.read.problem, read.problem, "the reading's failure");
    if (!read.ok())
        return 0;

    const linograph::Picture& a = together.read.picture;
    const linograph::Picture& b = read.picture;
    require(a.width() == b.width() && a.height() == b.height() && a.border == b.border && a.dpiX == b.dpiX &&
                a.dpiY == b.dpiY && a.thresholdPercent == b.thresholdPercent,
            "the picture's facts");
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            require(a.Ink(x, y) == b.Ink(x, y), "the picture");

    const linograph::ConversionResult converted = linograph::Convert(read.picture, options);
    requireSame(together.converted.problem, converted.problem, "the conversion's failure");
    if (!converted.ok())
        return 0;
    const std::string alongside = linograph::DxfText(together.converted.drawing);
    const std::string after = linograph::DxfText(converted.drawing);
    if (alongside != after) {
        size_t at = 0;
        while (at < alongside.size() && at < after.size() && alongside[at] == after[at])
            ++at;
        std::fprintf(stderr, "DXF texts of %zu and %zu bytes part at byte %zu\n", alongside.size(), after.size(),
                     at);
    }
    require(alongside == after, "the DXF text");
    return 0;
}
