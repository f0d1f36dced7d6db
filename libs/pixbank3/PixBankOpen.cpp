// Reading picture files: the format is told by the file's first bytes, never
// by its name, so a text file named .png is simply not a picture.
//
// The file is mapped, not read: telling the format and checking the size the
// header claims touch only the first pages, so a huge file or a picture bomb
// is refused before its bulk is read or anything is allocated for it.
#include "libs/pixbank3/PixBank3.h"
#include "libs/pixbank3/PixBankInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open in progress on this thread; the readers report through it.
struct OpenContext {
    const TDibOpenLimits* limits = nullptr;
    TDibOpenResult* result = nullptr;
};
thread_local OpenContext* current = nullptr;

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

void setFormat(TDibOpenResult& r, const char* name) {
    std::snprintf(r.format, sizeof r.format, "%s", name);
}

void readAny(dib& d, const uint8_t* data, size_t size, TDibOpenResult& r) {
    using namespace pixbank;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) {
        setFormat(r, "PNG");
        readPng(d, data, size);
    } else if (startsWith(data, size, "\xff\xd8\xff", 3)) {
        setFormat(r, "JPEG");
        readJpeg(d, data, size);
    } else if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4) ||
               startsWith(data, size, "II+\0", 4) || startsWith(data, size, "MM\0+", 4)) {
        setFormat(r, "TIFF");
        readTiff(d, data, size);
    } else if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6)) {
        setFormat(r, "GIF");
        readGif(d, data, size);
    } else if (startsWith(data, size, "BM", 2)) {
        setFormat(r, "BMP");
        readBmp(d, data, size);
    } else if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6') {
        setFormat(r, "PNM");
        readPnm(d, data, size);
    } else {
        r.status = DIBOPEN_UNKNOWN_FORMAT;
    }
    if (d.poi) {
        darkFirst(d);
        r.status = DIBOPEN_OK;
        readResolution(d, data, size);
    } else {
        std::memset(&d, 0, sizeof d);
        if (r.status == DIBOPEN_OK)
            r.status = DIBOPEN_DAMAGED;
    }
}

// Runs one read with the limits and the result installed for the readers.
int32_t readChecked(dib& d, const uint8_t* data, size_t size, const TDibOpenLimits* limits, TDibOpenResult& r) {
    OpenContext context{limits, &r};
    OpenContext* outer = current;
    current = &context;
    readAny(d, data, size, r);
    current = outer;
    return r.status;
}

int32_t fileError(TDibOpenResult& r, int error) {
    r.systemError = error;
    switch (error) {
    case ENOENT:
    case ENOTDIR: r.status = DIBOPEN_NO_FILE; break;
    case EACCES:
    case EPERM: r.status = DIBOPEN_NO_ACCESS; break;
    case ENOMEM: r.status = DIBOPEN_OUT_OF_MEMORY; break;
    default: r.status = DIBOPEN_READ_ERROR; break;
    }
    return r.status;
}

} // namespace

namespace pixbank {

bool admit(int64_t width, int64_t height, int bits) {
    TDibOpenResult* r = current ? current->result : nullptr;
    if (r) {
        r->width = static_cast<int32_t>(width > INT32_MAX ? INT32_MAX : width < 0 ? 0 : width);
        r->height = static_cast<int32_t>(height > INT32_MAX ? INT32_MAX : height < 0 ? 0 : height);
        r->bitsPerPixel = bits;
    }
    if (width <= 0 || height <= 0)
        return false;
    const TDibOpenLimits* limits = current ? current->limits : nullptr;
    if (limits && limits->maxPixels != 0 &&
        (static_cast<uint64_t>(width) > limits->maxPixels ||
         static_cast<uint64_t>(height) > limits->maxPixels / static_cast<uint64_t>(width))) {
        if (r) {
            r->status = DIBOPEN_TOO_MANY_PIXELS;
            r->maxPixels = limits->maxPixels;
        }
        return false;
    }
    if (!fitsBlock(width, height, bits)) {
        if (r)
            r->status = DIBOPEN_TOO_LARGE_BLOCK;
        return false;
    }
    if (limits && limits->memoryNeed) {
        const uint64_t need = limits->memoryNeed(static_cast<int32_t>(width), static_cast<int32_t>(height), bits,
                                                 limits->context);
        if (need > limits->memoryAvailable) {
            if (r) {
                r->status = DIBOPEN_NOT_ENOUGH_MEMORY;
                r->need = need;
                r->available = limits->memoryAvailable;
            }
            return false;
        }
    }
    return true;
}

void damaged(const char* detail) {
    TDibOpenResult* r = current ? current->result : nullptr;
    if (!r || !detail || r->detail[0] != '\0')
        return;
    std::snprintf(r->detail, sizeof r->detail, "%s", detail);
}

void outOfMemory() {
    TDibOpenResult* r = current ? current->result : nullptr;
    if (r && r->status == DIBOPEN_OK)
        r->status = DIBOPEN_OUT_OF_MEMORY;
}

} // namespace pixbank

extern "C" {

int32_t OpenDibFromMemoryChecked(dib* d, const uint8_t* data, size_t size, const TDibOpenLimits* limits,
                                 TDibOpenResult* result) {
    TDibOpenResult local;
    TDibOpenResult& r = result ? *result : local;
    std::memset(&r, 0, sizeof r);
    if (!d)
        return r.status = DIBOPEN_READ_ERROR;
    std::memset(d, 0, sizeof *d);
    if (!data || size == 0)
        return r.status = DIBOPEN_UNKNOWN_FORMAT;
    return readChecked(*d, data, size, limits, r);
}

void OpenDibFromMemory(dib* d, const uint8_t* data, size_t size) {
    OpenDibFromMemoryChecked(d, data, size, nullptr, nullptr);
}

int32_t OpenDibChecked(dib* d, const char* fname, const TDibOpenLimits* limits, TDibOpenResult* result) {
    TDibOpenResult local;
    TDibOpenResult& r = result ? *result : local;
    std::memset(&r, 0, sizeof r);
    if (!d)
        return r.status = DIBOPEN_READ_ERROR;
    std::memset(d, 0, sizeof *d);
    if (!fname)
        return fileError(r, ENOENT);
    const int fd = ::open(fname, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fileError(r, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fileError(r, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        r.status = DIBOPEN_NOT_A_FILE;
        return r.status;
    }
    if (st.st_size <= 0) {
        ::close(fd);
        r.status = DIBOPEN_UNKNOWN_FORMAT;
        return r.status;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (map == MAP_FAILED)
        return fileError(r, mapError);
    // The readers go through the file from its start, mostly once.
    ::madvise(map, size, MADV_SEQUENTIAL);
    readChecked(*d, static_cast<const uint8_t*>(map), size, limits, r);
    ::munmap(map, size);
    return r.status;
}

void OpenDib(dib* d, const char* fname, int32_t /*flags*/, void* /*owner*/) {
    OpenDibChecked(d, fname, nullptr, nullptr);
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
