// Reading picture files: the format is told by the file's first bytes, never
// by its name, so a text file named .png is simply not a picture.
#include "libs/pixbank3/PixBank3.h"
#include "libs/pixbank3/PixBankInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

void readAny(dib& d, const uint8_t* data, size_t size) {
    using namespace pixbank;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        readPng(d, data, size);
    else if (startsWith(data, size, "\xff\xd8\xff", 3))
        readJpeg(d, data, size);
    else if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4) ||
             startsWith(data, size, "II+\0", 4) || startsWith(data, size, "MM\0+", 4))
        readTiff(d, data, size);
    else if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6))
        readGif(d, data, size);
    else if (startsWith(data, size, "BM", 2))
        readBmp(d, data, size);
    else if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
        readPnm(d, data, size);
    if (d.poi) {
        darkFirst(d);
        readResolution(d, data, size);
    } else
        std::memset(&d, 0, sizeof d);
}

} // namespace

extern "C" {

void OpenDibFromMemory(dib* d, const uint8_t* data, size_t size) {
    if (!d)
        return;
    std::memset(d, 0, sizeof *d);
    if (!data || size == 0)
        return;
    readAny(*d, data, size);
}

void OpenDib(dib* d, const char* fname, int32_t /*flags*/, void* /*owner*/) {
    if (!d)
        return;
    std::memset(d, 0, sizeof *d);
    if (!fname)
        return;
    FILE* f = std::fopen(fname, "rb");
    if (!f)
        return;
    uint8_t* data = nullptr;
    size_t size = 0;
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        end = std::ftell(f);
    // A file larger than any picture we could hold plus its headers is not read at all.
    if (end > 0 && static_cast<unsigned long>(end) <= 2ul * PIXBANK_MAX_BLOCK && std::fseek(f, 0, SEEK_SET) == 0) {
        size = static_cast<size_t>(end);
        data = static_cast<uint8_t*>(std::malloc(size));
        if (data && std::fread(data, 1, size, f) != size) {
            std::free(data);
            data = nullptr;
        }
    }
    std::fclose(f);
    if (data)
        readAny(*d, data, size);
    std::free(data);
}

const char* GetDIBOpenFilter(void) {
    return "Alle Bilder|*.png;*.jpg;*.jpeg;*.jpe;*.tif;*.tiff;*.gif;*.bmp;*.dib;*.pbm;*.pgm;*.ppm;*.pnm"
           "|PNG-Bilder (*.png)|*.png"
           "|JPEG-Bilder (*.jpg, *.jpeg)|*.jpg;*.jpeg;*.jpe"
           "|TIFF-Bilder (*.tif, *.tiff)|*.tif;*.tiff"
           "|GIF-Bilder (*.gif)|*.gif"
           "|BMP-Bilder (*.bmp)|*.bmp;*.dib"
           "|PNM-Bilder (*.pbm, *.pgm, *.ppm, *.pnm)|*.pbm;*.pgm;*.ppm;*.pnm"
           "|Alle Dateien (*)|*";
}

} // extern "C"
