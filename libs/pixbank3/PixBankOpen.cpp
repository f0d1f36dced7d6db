// Reading picture files: the format is told by the file's first bytes, never
// by its name, so a text file named .png is simply not a picture.
//
// The file is mapped, not read: telling the format and checking the size the
// header claims touch only the first pages, so a huge file or a picture bomb
// is refused before its bulk is read or anything is allocated for it. A
// stream cannot be mapped: its header is checked as its first bytes arrive.
//
// Another program may cut the file short or write over it while it is read
// (a copy over it truncates it first). The map then reads zeros beyond the
// new end instead of killing the program (GuardedMap.h), and the size and
// times of the file after the read, against those before it, tell a change
// that kept the length: either way the open fails with DIBOPEN_CHANGED,
// whatever the decoders made of the bytes they saw.
#include "libs/pixbank3/GuardedMap.h"
#include "libs/pixbank3/PixBank3.h"
#include "libs/pixbank3/PixBankInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open in progress on this thread; the readers report through it.
struct OpenContext {
    const DibOpenLimits* limits = nullptr;
    DibOpenResult* result = nullptr;
    bool rowsTaken = false; // the picture's rows go to limits->rowSink
    // The file's bytes when they are a private read-only map of it, and how
    // far its pages were given back.
    const uint8_t* map = nullptr;
    size_t mapSize = 0;
    size_t released = 0;
};
thread_local OpenContext* current = nullptr;

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

void setFormat(DibOpenResult& r, const char* name) {
    std::snprintf(r.format, sizeof r.format, "%s", name);
}

void readAny(dib& d, const uint8_t* data, size_t size, DibOpenResult& r) {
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
// mapped: data is a private read-only map of the file.
int32_t readChecked(dib& d, const uint8_t* data, size_t size, const DibOpenLimits* limits, DibOpenResult& r,
                    bool mapped = false) {
    OpenContext context{limits, &r};
    if (mapped) {
        context.map = data;
        context.mapSize = size;
    }
    OpenContext* outer = current;
    current = &context;
    readAny(d, data, size, r);
    current = outer;
    return r.status;
}

int32_t fileError(DibOpenResult& r, int error) {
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

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Maps a regular file open on fd, whose state before is `before`, and reads
// the picture in it.
int32_t readMapped(dib& d, int fd, const struct stat& before, const DibOpenLimits* limits, DibOpenResult& r) {
    const size_t size = static_cast<size_t>(before.st_size);
    bool cut = false;
    {
        pixbank::GuardedMap map;
        if (const int error = map.map(fd, size); error != 0)
            return fileError(r, error);
        // The readers go through the file from its start, mostly once.
        ::madvise(const_cast<uint8_t*>(map.data()), size, MADV_SEQUENTIAL);
        readChecked(d, map.data(), size, limits, r, true);
        cut = map.cut();
    }
    // Looked at once the map is gone, so that any change made while it was
    // there is seen.
    struct stat after {};
    const bool changed = cut || ::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
                         !sameTime(after.st_mtim, before.st_mtim) || !sameTime(after.st_ctim, before.st_ctim);
    if (changed) {
        if (d.poi)
            deldib(d);
        std::memset(&d, 0, sizeof d);
        r.status = DIBOPEN_CHANGED;
        r.detail[0] = '\0';
    }
    return r.status;
}

// Bytes a stream may hold for a picture of this many pixels: no file of one
// is larger. The widest spelling read here is plain PNM at 16 bits per
// sample (up to 18 bytes a pixel); the rest leaves room for blanks, and the
// fixed part for what files carry beside the pixels (profiles, thumbnails).
uint64_t streamBytesFor(uint64_t pixels) {
    constexpr uint64_t perPixel = 32, besides = uint64_t{64} << 20;
    return pixels > (UINT64_MAX - besides) / perPixel ? UINT64_MAX : pixels * perPixel + besides;
}

// What the first bytes of a stream tell: a trial read with the real limits
// that stops where a reader admits the picture's size, before its pixels.
struct HeaderProbe {
    const DibOpenLimits* limits = nullptr;
    bool admitted = false;
    int64_t width = 0, height = 0;
    uint64_t need = 0; // of the whole conversion, when the limits tell it
};

uint64_t probeNeed(int32_t width, int32_t height, int32_t bits, void* context) {
    HeaderProbe& probe = *static_cast<HeaderProbe*>(context);
    probe.admitted = true;
    probe.width = width;
    probe.height = height;
    probe.need = probe.limits && probe.limits->memoryNeed
                     ? probe.limits->memoryNeed(width, height, bits, probe.limits->context)
                     : 0;
    return UINT64_MAX; // no further: nothing is decoded
}

enum class ProbeVerdict { NeedMore, Admitted, Refused };

// Refused: r holds the reason, as the full read would give it.
ProbeVerdict probeHeader(const uint8_t* data, size_t size, const DibOpenLimits* limits, HeaderProbe& probe,
                         DibOpenResult& r) {
    probe = HeaderProbe{limits};
    DibOpenLimits trial{};
    trial.maxPixels = limits ? limits->maxPixels : 0;
    trial.memoryNeed = probeNeed;
    trial.context = &probe;
    dib none{};
    DibOpenResult seen{};
    readChecked(none, data, size, &trial, seen);
    if (none.poi)
        deldib(none);
    if (seen.status == DIBOPEN_TOO_MANY_PIXELS || seen.status == DIBOPEN_TOO_LARGE_BLOCK ||
        (seen.status == DIBOPEN_UNKNOWN_FORMAT && size >= 8)) {
        r = seen;
        return ProbeVerdict::Refused;
    }
    if (!probe.admitted)
        return ProbeVerdict::NeedMore;
    if (limits && limits->memoryNeed && probe.need > limits->memoryAvailable) {
        r = seen;
        r.status = DIBOPEN_NOT_ENOUGH_MEMORY;
        r.need = probe.need;
        r.available = limits->memoryAvailable;
        return ProbeVerdict::Refused;
    }
    return ProbeVerdict::Admitted;
}

// Reads a stream (a pipe, a terminal, a device) into memory and the picture
// from it. The header is checked as soon as it has arrived, so a picture
// bomb is refused at once, however much follows or however long the writer
// keeps the stream open. What is held stays within the limits: within what
// a file of a picture under the pixel cap can be (of the picture's own size,
// once its header is known), and, with the bytes counted, within the memory
// the conversion may take. A stream longer than any file of its picture is
// read that far; the bytes beyond cannot belong to the picture.
// The stop question is asked at each piece that arrives and, while the
// writer pauses, every 50 ms: a pipe held open needs no byte to be stopped.
int32_t readStream(dib& d, int fd, const DibOpenLimits* limits, DibOpenResult& r) {
    const auto stopAsked = [&] {
        if (!limits || !limits->stop || limits->stop(limits->stopContext) == 0)
            return false;
        r.status = DIBOPEN_CANCELLED;
        return true;
    };
    // Until there is something to read (or the end); false when asked to stop.
    const auto waitForBytes = [&] {
        pollfd wait{fd, POLLIN, 0};
        const bool asks = limits && limits->stop;
        while (::poll(&wait, 1, asks ? 50 : -1) == 0)
            if (stopAsked())
                return false;
        return true;
    };
    struct Held {
        uint8_t* data = nullptr;
        size_t size = 0, capacity = 0;
        ~Held() { std::free(data); }
    } held;
    const uint64_t maxPixels = limits && limits->maxPixels ? limits->maxPixels : 0;
    uint64_t byteCap = maxPixels ? streamBytesFor(maxPixels) : UINT64_MAX;
    uint64_t conversionNeed = 0;
    size_t nextProbe = size_t{1} << 16;
    HeaderProbe probe;
    for (;;) {
        if (stopAsked())
            return r.status;
        if (held.size == held.capacity) {
            // One byte past the cap tells that the stream goes on beyond it.
            const uint64_t room = byteCap == UINT64_MAX ? UINT64_MAX : byteCap + 1;
            const uint64_t wanted =
                std::min<uint64_t>(std::max<uint64_t>(uint64_t{1} << 16, uint64_t{held.capacity} * 2), room);
            if (wanted > SIZE_MAX || wanted <= held.capacity) {
                r.status = DIBOPEN_OUT_OF_MEMORY;
                return r.status;
            }
            void* grown = std::realloc(held.data, static_cast<size_t>(wanted));
            if (!grown) {
                r.status = DIBOPEN_OUT_OF_MEMORY;
                return r.status;
            }
            held.data = static_cast<uint8_t*>(grown);
            held.capacity = static_cast<size_t>(wanted);
        }
        if (!waitForBytes())
            return r.status;
        const ssize_t n = ::read(fd, held.data + held.size, held.capacity - held.size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return fileError(r, errno);
        if (n == 0)
            break;
        held.size += static_cast<size_t>(n);
        // Whenever the writer pauses (a header followed by a pipe held open
        // is answered at once), and at each doubling (which costs no more
        // than reading the whole once). A trial stops at the header, and a
        // later one corrects a header that the first bytes cut short.
        pollfd waiting{fd, POLLIN, 0};
        const bool paused = ::poll(&waiting, 1, 0) == 0;
        if (paused || held.size >= nextProbe) {
            switch (probeHeader(held.data, held.size, limits, probe, r)) {
            case ProbeVerdict::Refused: return r.status;
            case ProbeVerdict::Admitted:
                byteCap = streamBytesFor(static_cast<uint64_t>(probe.width) * static_cast<uint64_t>(probe.height));
                conversionNeed = probe.need;
                break;
            case ProbeVerdict::NeedMore: break;
            }
            nextProbe = std::max(size_t{1} << 16, held.size * 2);
        }
        if (limits && limits->memoryNeed && limits->memoryAvailable &&
            held.size + conversionNeed > limits->memoryAvailable) {
            r.status = DIBOPEN_NOT_ENOUGH_MEMORY;
            r.need = held.size + conversionNeed;
            r.available = limits->memoryAvailable;
            return r.status;
        }
        if (held.size > byteCap) {
            held.size = static_cast<size_t>(byteCap);
            break;
        }
    }
    if (held.size == 0) {
        r.status = DIBOPEN_UNKNOWN_FORMAT;
        return r.status;
    }
    std::memset(&r, 0, sizeof r);
    return readChecked(d, held.data, held.size, limits, r);
}

} // namespace

namespace pixbank {

bool admit(int64_t width, int64_t height, int bits) {
    DibOpenResult* r = current ? current->result : nullptr;
    if (r) {
        r->width = static_cast<int32_t>(width > INT32_MAX ? INT32_MAX : width < 0 ? 0 : width);
        r->height = static_cast<int32_t>(height > INT32_MAX ? INT32_MAX : height < 0 ? 0 : height);
        r->bitsPerPixel = bits;
    }
    if (width <= 0 || height <= 0)
        return false;
    const DibOpenLimits* limits = current ? current->limits : nullptr;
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

bool beginPicture(dib& d, int64_t width, int64_t height, int bits) {
    const DibRowSink* sink = current && current->limits ? current->limits->rowSink : nullptr;
    const bool rows = sink && sink->begin && sink->row && bits != 1 &&
                      sink->begin(sink->context, static_cast<int32_t>(width), static_cast<int32_t>(height), bits);
    newdib(&d, static_cast<int32_t>(width), rows ? 1 : static_cast<int32_t>(height), bits, nullptr, 0);
    if (current)
        current->rowsTaken = rows && d.poi;
    return d.poi != nullptr;
}

uint8_t* rowOf(dib& d, int32_t y) {
    if (current && current->rowsTaken) {
        std::memset(d.poi, 0, static_cast<size_t>(d.bytew));
        return d.poi;
    }
    return dibrow(&d, y);
}

bool rowDone(dib& d, int32_t y) {
    if (current && current->rowsTaken) {
        const DibRowSink* sink = current->limits->rowSink;
        sink->row(sink->context, &d, y);
    }
    return !stopRequested();
}

bool stopRequested() {
    const OpenContext* c = current;
    if (!c || !c->limits || !c->limits->stop || c->limits->stop(c->limits->stopContext) == 0)
        return false;
    if (c->result)
        c->result->status = DIBOPEN_CANCELLED;
    return true;
}

bool rowsHandedOn() { return current && current->rowsTaken; }

void readUpTo(const uint8_t* position) {
    OpenContext* c = current;
    if (!c || !c->map || position < c->map || position > c->map + c->mapSize)
        return;
    // Whole pages only, a few megabytes at a time.
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t upTo = static_cast<size_t>(position - c->map) / page * page;
    if (upTo < c->released + (size_t{8} << 20))
        return;
    // The map is private and never written: a page given back is read from
    // the file again should the reader come back to it (zeros, where the
    // file was cut short meanwhile).
    ::madvise(const_cast<uint8_t*>(c->map) + c->released, upTo - c->released, MADV_DONTNEED);
    c->released = upTo;
}

void damaged(const char* detail) {
    DibOpenResult* r = current ? current->result : nullptr;
    if (!r || !detail || r->detail[0] != '\0')
        return;
    std::snprintf(r->detail, sizeof r->detail, "%s", detail);
}

void noDecoder(const char* why) {
    DibOpenResult* r = current ? current->result : nullptr;
    if (!r)
        return;
    r->status = DIBOPEN_NO_DECODER;
    std::snprintf(r->detail, sizeof r->detail, "%s", why ? why : "");
}

void outOfMemory() {
    DibOpenResult* r = current ? current->result : nullptr;
    if (r && r->status == DIBOPEN_OK)
        r->status = DIBOPEN_OUT_OF_MEMORY;
}

} // namespace pixbank

namespace {

// The start of every checked open: an empty result and an empty record;
// false, with the status set, when there is no record to fill.
bool startOpen(dib* d, DibOpenResult& r) {
    std::memset(&r, 0, sizeof r);
    if (!d) {
        r.status = DIBOPEN_READ_ERROR;
        return false;
    }
    std::memset(d, 0, sizeof *d);
    return true;
}

} // namespace

extern "C" {

int32_t OpenDibFromMemoryChecked(dib* d, const uint8_t* data, size_t size, const DibOpenLimits* limits,
                                 DibOpenResult* result) {
    DibOpenResult local;
    DibOpenResult& r = result ? *result : local;
    if (!startOpen(d, r))
        return r.status;
    if (!data || size == 0)
        return r.status = DIBOPEN_UNKNOWN_FORMAT;
    return readChecked(*d, data, size, limits, r);
}

void OpenDibFromMemory(dib* d, const uint8_t* data, size_t size) {
    OpenDibFromMemoryChecked(d, data, size, nullptr, nullptr);
}

int32_t OpenDibChecked(dib* d, const char* fname, const DibOpenLimits* limits, DibOpenResult* result) {
    DibOpenResult local;
    DibOpenResult& r = result ? *result : local;
    if (!startOpen(d, r))
        return r.status;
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
    readMapped(*d, fd, st, limits, r);
    ::close(fd);
    return r.status;
}

int32_t OpenDibFromDescriptorChecked(dib* d, int fd, const DibOpenLimits* limits, DibOpenResult* result) {
    DibOpenResult local;
    DibOpenResult& r = result ? *result : local;
    if (!startOpen(d, r))
        return r.status;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fileError(r, errno);
    // A file read from its start is mapped like a named one; anything else
    // comes as a stream.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::lseek(fd, 0, SEEK_CUR) == 0)
        return readMapped(*d, fd, st, limits, r);
    return readStream(*d, fd, limits, r);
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
