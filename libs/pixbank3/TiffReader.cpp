// TIFF through libtiff, from memory, first page only. One-sample pictures in
// strips (bilevel in any compression, grey, palette) are read row by row at
// their own depth, and so are bilevel ones in tiles: a two-colour picture
// must stay two-colour however it is stored, or it is thresholded as grey,
// with the light border grey pictures get. Everything else (RGB, RGBA, CMYK,
// YCbCr, grey and palette in tiles) goes through libtiff's RGBA reader and
// becomes 24-bit over white paper. libtiff is loaded on the first TIFF
// (CodecLibraries.h).
#include "libs/pixbank3/PixBankInternal.h"
#include "libs/pixbank3/CodecLibraries.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pixbank {
namespace {

struct MemoryFile {
    const uint8_t* data;
    size_t size;
    uint64_t pos;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->pos >= f->size)
        return 0;
    const size_t count = std::min(static_cast<size_t>(n), static_cast<size_t>(f->size - f->pos));
    std::memcpy(buf, f->data + f->pos, count);
    f->pos += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = f->pos;
    else if (whence == SEEK_END)
        base = f->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    if (off > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    f->pos = base + off;
    return f->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// libtiff maps files read-only (PROT_READ) itself, so it never writes through
// a mapping: handing it the caller's bytes is safe and spares a copy.
int mapProc(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    *base = const_cast<uint8_t*>(f->data);
    *size = f->size;
    return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
int noteError(TIFF*, void*, const char*, const char* format, va_list args) {
    char message[120];
    std::vsnprintf(message, sizeof message, format, args);
    damaged(message);
    return 1;
}

// Resources of one read, released together whatever way the read ends.
struct TiffJob {
    TIFF* tif = nullptr;
    uint8_t* buffer = nullptr;
    TIFFRGBAImage img;
    bool imgStarted = false;

    ~TiffJob() {
        if (imgStarted)
            tiffLib().RGBAImageEnd(&img);
        if (tif)
            tiffLib().Close(tif);
        std::free(buffer);
    }
};

// How a stored row of a one-sample picture becomes a row of the dib.
struct RowLayout {
    uint32_t width;
    uint16_t bps;
    int depth;
    uint16_t photometric;
};

void convertRow(const RowLayout& l, const uint8_t* src, uint8_t* out) {
    const uint32_t width = l.width;
    const uint16_t bps = l.bps;
    const bool whiteIsZero = l.photometric == PHOTOMETRIC_MINISWHITE;
    const unsigned maxSample = (1u << bps) - 1;
    if (bps == 1) {
        const size_t bytes = (width + 7) / 8;
        for (size_t i = 0; i < bytes; ++i)
            out[i] = whiteIsZero ? static_cast<uint8_t>(~src[i]) : src[i];
    } else if (l.depth == 4) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned v = bps == 4 ? (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                        : (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
            out[x >> 1] = static_cast<uint8_t>(out[x >> 1] | ((x & 1) ? v : v << 4));
        }
    } else if (l.photometric == PHOTOMETRIC_PALETTE || (bps == 8 && !whiteIsZero)) {
        std::memcpy(out, src, width);
    } else {
        for (uint32_t x = 0; x < width; ++x) {
            unsigned v;
            switch (bps) {
            case 2: v = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3; break;
            case 4: v = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            case 8: v = src[x]; break;
            default: {
                uint16_t sample;
                std::memcpy(&sample, src + 2 * static_cast<size_t>(x), sizeof sample);
                v = sample;
                break;
            }
            }
            unsigned grey = bps == 8 ? v : (v * 255 + maxSample / 2) / maxSample;
            out[x] = static_cast<uint8_t>(whiteIsZero ? 255 - grey : grey);
        }
    }
}

// A handle of its own on the same bytes, for a second decoder: quiet, as
// its faults are found again by the first one.
TIFF* openQuiet(MemoryFile& file) {
    TIFFOpenOptions* options = tiffLib().OpenOptionsAlloc();
    if (!options)
        return nullptr;
    tiffLib().OpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    tiffLib().OpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    tiffLib().OpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(blockLimit()));
    TIFF* tif = tiffLib().ClientOpenExt("picture", "r", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                  mapProc, unmapProc, options);
    tiffLib().OpenOptionsFree(options);
    return tif;
}

// Strips decoded on two cores: a worker thread decodes every odd strip
// while the calling thread decodes the even ones and hands the rows of all
// on in order. Each thread reads its strips row by row, as the reading on
// one thread does: a strip's decoding starts afresh at its first row, so
// the bytes are the same. Only for the common codecs (none, LZW, Deflate,
// PackBits), and strips of at most 2 MiB (five are held). A strip that does not
// decode whole ends this without a verdict:
// *handed rows went, and the caller reads on row by row with libtiff as
// before, which fails with libtiff's words where the file is damaged.
// Speed: bench/DecodeConvertBench (A0 LZW TIFF in strips of 16 rows).
class StripPair {
  public:
    StripPair(const MemoryFile& file, const RowLayout& layout) : layout_(layout) {
        files_[0] = files_[1] = MemoryFile{file.data, file.size, 0};
    }
    ~StripPair() {
        for (TIFF* t : tifs_)
            if (t)
                tiffLib().Close(t);
    }
    StripPair(const StripPair&) = delete;
    StripPair& operator=(const StripPair&) = delete;

    bool run(dib& d, const MemoryFile& file, uint32_t* handed);

  private:
    static constexpr int kSlots = 4;
    struct Slot {
        std::vector<uint8_t> bytes;
        bool whole = false;
    };
    bool decode(TIFF* tif, uint32_t strip, std::vector<uint8_t>& into) const;
    void work();

    RowLayout layout_;
    MemoryFile files_[2];
    TIFF* tifs_[2] = {nullptr, nullptr};
    uint32_t strips_ = 0, rowsPerStrip_ = 0, height_ = 0;
    size_t lineBytes_ = 0;
    Slot slots_[kSlots];

    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t made_ = 0, used_ = 0; // odd strips decoded by the worker, and taken from it
    bool stop_ = false, workerDone_ = false;
};

// Row by row, as the reading without a second thread does: on damaged data
// libtiff's strip reading may deliver other bytes than its row reading.
bool StripPair::decode(TIFF* tif, uint32_t strip, std::vector<uint8_t>& into) const {
    const uint32_t first = strip * rowsPerStrip_, rows = std::min(rowsPerStrip_, height_ - first);
    for (uint32_t r = 0; r < rows; ++r)
        if (tiffLib().ReadScanline(tif, into.data() + lineBytes_ * r, first + r, 0) < 0)
            return false;
    return true;
}

void StripPair::work() {
    struct Done {
        StripPair& pair;
        ~Done() {
            std::lock_guard<std::mutex> lock(pair.mutex_);
            pair.workerDone_ = true;
            pair.changed_.notify_all();
        }
    } done{*this};
    for (uint32_t strip = 1; strip < strips_; strip += 2) {
        const uint32_t k = strip / 2;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || k < used_ + kSlots; });
            if (stop_)
                return;
        }
        Slot& slot = slots_[k % kSlots];
        slot.whole = decode(tifs_[1], strip, slot.bytes);
        std::lock_guard<std::mutex> lock(mutex_);
        made_ = k + 1;
        changed_.notify_all();
        if (!slot.whole)
            return;
    }
}

bool StripPair::run(dib& d, const MemoryFile& file, uint32_t* handed) {
    *handed = 0;
    tifs_[0] = openQuiet(files_[0]);
    tifs_[1] = tifs_[0] ? openQuiet(files_[1]) : nullptr;
    if (!tifs_[1])
        return false;
    TIFF* tif = tifs_[0];
    uint16_t compression = COMPRESSION_NONE;
    tiffLib().GetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW && compression != COMPRESSION_DEFLATE &&
        compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_PACKBITS)
        return false;
    uint32_t rowsPerStrip = 0;
    tiffLib().GetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    tiffLib().GetField(tif, TIFFTAG_IMAGELENGTH, &height_);
    const tmsize_t lineBytes = tiffLib().ScanlineSize(tif);
    rowsPerStrip_ = std::min(rowsPerStrip, height_);
    if (lineBytes <= 0 || rowsPerStrip_ == 0 || tiffLib().IsTiled(tif))
        return false;
    lineBytes_ = static_cast<size_t>(lineBytes);
    strips_ = (height_ - 1) / rowsPerStrip_ + 1;
    // Two strips at least, and strips small enough to hold several.
    if (strips_ < 2 || strips_ != tiffLib().NumberOfStrips(tif) || lineBytes_ * rowsPerStrip_ > (size_t{2} << 20))
        return false;
    std::vector<uint8_t> own;
    std::thread worker;
    try {
        own.resize(lineBytes_ * rowsPerStrip_);
        for (Slot& slot : slots_)
            slot.bytes.resize(lineBytes_ * rowsPerStrip_);
        worker = std::thread([this] { work(); });
    } catch (const std::exception&) {
        return false;
    }
    bool whole = true;
    for (uint32_t strip = 0; strip < strips_ && whole; ++strip) {
        const uint8_t* rows = own.data();
        if (strip % 2 == 0) {
            whole = decode(tif, strip, own);
        } else {
            const uint32_t k = strip / 2;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return made_ > k || workerDone_; });
            whole = made_ > k && slots_[k % kSlots].whole;
            rows = slots_[k % kSlots].bytes.data();
        }
        if (!whole)
            break;
        const uint32_t first = strip * rowsPerStrip_, count = std::min(rowsPerStrip_, height_ - first);
        for (uint32_t r = 0; r < count; ++r) {
            const auto y = static_cast<int32_t>(first + r);
            convertRow(layout_, rows + lineBytes_ * r, rowOf(d, y));
            if (!rowDone(d, y)) {
                whole = false;
                break;
            }
        }
        if (!whole)
            break;
        *handed = first + count;
        if (strip % 2 == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            used_ = strip / 2 + 1;
            changed_.notify_all();
        }
        const uint64_t offset = tiffLib().GetStrileOffset(tif, strip);
        if (offset <= file.size)
            readUpTo(file.data + offset);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    worker.join();
    return whole && *handed == height_;
}

bool stripsAlongside(const MemoryFile& file, dib& d, const RowLayout& layout, uint32_t* handed) {
    StripPair pair(file, layout);
    return pair.run(d, file, handed);
}

bool readRows(TiffJob& job, dib& d, const MemoryFile& file, uint32_t width, uint32_t height, uint16_t bps,
              uint16_t photometric) {
    TIFF* tif = job.tif;
    int depth = 8;
    if (bps == 1)
        depth = 1;
    else if (photometric == PHOTOMETRIC_PALETTE && bps <= 4)
        depth = 4;
    if (!admit(width, height, depth))
        return false;

    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (photometric == PHOTOMETRIC_PALETTE && !tiffLib().GetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
        return false;
    const tmsize_t lineBytes = tiffLib().ScanlineSize(tif);
    if (lineBytes <= 0 || static_cast<uint64_t>(lineBytes) < (static_cast<uint64_t>(width) * bps + 7) / 8)
        return false;
    job.buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(lineBytes)));
    if (!job.buffer)
        return false;
    if (!beginPicture(d, width, height, depth))
        return false;

    if (red) {
        const int n = 1 << bps;
        // Some writers store 8-bit colour-map values; the standard wants 16-bit ones.
        bool eightBit = true;
        for (int i = 0; i < n && eightBit; ++i)
            eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
        const int shift = eightBit ? 0 : 8;
        for (int i = 0; i < n; ++i)
            setColor(d, i, static_cast<uint8_t>(red[i] >> shift), static_cast<uint8_t>(green[i] >> shift),
                     static_cast<uint8_t>(blue[i] >> shift));
    }
    const RowLayout layout{width, bps, depth, photometric};
    uint32_t handed = 0;
    if (rowsHandedOn() && stripsAlongside(file, d, layout, &handed))
        return true;
    // Row by row from the first row not handed on yet (libtiff's own reading,
    // with its words about any damage).
    for (uint32_t y = handed; y < height; ++y) {
        if (tiffLib().ReadScanline(tif, job.buffer, y, 0) < 0)
            return false;
        convertRow(layout, job.buffer, rowOf(d, static_cast<int32_t>(y)));
        if (!rowDone(d, static_cast<int32_t>(y)))
            return false;
        // Strips stored in order: what lies before this one is read.
        const uint64_t strip = tiffLib().GetStrileOffset(tif, tiffLib().ComputeStrip(tif, y, 0));
        if (strip <= file.size)
            readUpTo(file.data + strip);
    }
    return true;
}

// Whether a bilevel picture's tiles can be laid side by side in whole bytes:
// tiles a multiple of 8 pixels wide (the format asks for 16), so that each
// tile's row starts on a byte of the picture's row; the others go through
// libtiff's RGBA reader.
bool bilevelTilesFit(TIFF* tif) {
    uint32_t tileWidth = 0, tileLength = 0;
    const tmsize_t tileBytes = tiffLib().TileSize(tif), tileRowBytes = tiffLib().TileRowSize(tif);
    return tiffLib().GetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) && tiffLib().GetField(tif, TIFFTAG_TILELENGTH, &tileLength) &&
           tileWidth > 0 && tileLength > 0 && tileWidth % 8 == 0 && tileRowBytes > 0 &&
           static_cast<uint64_t>(tileRowBytes) >= tileWidth / 8 &&
           static_cast<uint64_t>(tileRowBytes) * tileLength <= static_cast<uint64_t>(tileBytes) &&
           static_cast<uint64_t>(tileBytes) <= blockLimit();
}

// A bilevel picture in tiles (bilevelTilesFit), a row of tiles at a time:
// each tile is decoded once, and its rows go to their place in a band of
// whole rows, which then become the picture's rows as a strip's rows do.
bool readBilevelTiles(TiffJob& job, dib& d, uint32_t width, uint32_t height, uint16_t photometric) {
    TIFF* tif = job.tif;
    uint32_t tileWidth = 0, tileLength = 0;
    tiffLib().GetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    tiffLib().GetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const tmsize_t tileBytes = tiffLib().TileSize(tif), tileRowBytes = tiffLib().TileRowSize(tif);
    const size_t lineBytes = (static_cast<size_t>(width) + 7) / 8;
    const uint32_t bandRows = std::min(tileLength, height);
    if (!admit(width, height, 1) || lineBytes > blockLimit() / bandRows)
        return false;
    job.buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(tileBytes) + lineBytes * bandRows));
    if (!job.buffer)
        return false;
    uint8_t* const tile = job.buffer;
    uint8_t* const band = job.buffer + tileBytes;
    if (!beginPicture(d, width, height, 1))
        return false;
    const RowLayout layout{width, 1, 1, photometric};
    for (uint32_t y0 = 0; y0 < height; y0 += tileLength) {
        const uint32_t rows = std::min(tileLength, height - y0);
        for (uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
            if (tiffLib().ReadTile(tif, tile, x0, y0, 0, 0) < 0)
                return false;
            const size_t at = x0 / 8;
            const size_t count = std::min(static_cast<size_t>(tileRowBytes), lineBytes - at);
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(band + lineBytes * r + at, tile + static_cast<size_t>(tileRowBytes) * r, count);
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const auto y = static_cast<int32_t>(y0 + r);
            convertRow(layout, band + lineBytes * r, rowOf(d, y));
            if (!rowDone(d, y))
                return false;
        }
    }
    return true;
}

bool readRgba(TiffJob& job, dib& d, uint32_t width, uint32_t height) {
    char message[1024];
    if (!admit(width, height, 24) || !tiffLib().RGBAImageOK(job.tif, message))
        return false;
    if (!tiffLib().RGBAImageBegin(&job.img, job.tif, 1, message))
        return false;
    job.imgStarted = true;
    job.img.req_orientation = ORIENTATION_TOPLEFT;
    // Bands of whole strips or tiles where they are small, so that each is decoded once.
    uint32_t band = 0;
    if (tiffLib().IsTiled(job.tif))
        tiffLib().GetField(job.tif, TIFFTAG_TILELENGTH, &band);
    else
        tiffLib().GetFieldDefaulted(job.tif, TIFFTAG_ROWSPERSTRIP, &band);
    const uint64_t bandLimit = std::max<uint64_t>(1, (uint64_t{16} << 20) / (uint64_t{4} * width));
    band = static_cast<uint32_t>(std::clamp<uint64_t>(band, 1, std::min<uint64_t>(bandLimit, height)));
    job.buffer = static_cast<uint8_t*>(std::malloc(size_t{4} * width * band));
    if (!job.buffer)
        return false;
    if (!beginPicture(d, width, height, 24))
        return false;
    auto* raster = reinterpret_cast<uint32_t*>(job.buffer);
    for (uint32_t y0 = 0; y0 < height; y0 += band) {
        const uint32_t rows = std::min(band, height - y0);
        job.img.row_offset = static_cast<int>(y0);
        job.img.col_offset = 0;
        if (!tiffLib().RGBAImageGet(&job.img, raster, width, rows))
            return false;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* out = rowOf(d, static_cast<int32_t>(y0 + r));
            const uint32_t* src = raster + static_cast<size_t>(r) * width;
            for (uint32_t x = 0; x < width; ++x) {
                // The raster holds colour already multiplied by alpha.
                const uint32_t p = src[x];
                const unsigned paper = 255 - TIFFGetA(p);
                out[3 * x] = static_cast<uint8_t>(std::min(255u, TIFFGetB(p) + paper));
                out[3 * x + 1] = static_cast<uint8_t>(std::min(255u, TIFFGetG(p) + paper));
                out[3 * x + 2] = static_cast<uint8_t>(std::min(255u, TIFFGetR(p) + paper));
            }
            if (!rowDone(d, static_cast<int32_t>(y0 + r)))
                return false;
        }
    }
    return true;
}

} // namespace

void readTiff(dib& d, const uint8_t* data, size_t size) {
    const char* why = nullptr;
    if (!tiffCalls(&why)) {
        noDecoder(why);
        return;
    }
    MemoryFile file{data, size, 0};
    TIFFOpenOptions* options = tiffLib().OpenOptionsAlloc();
    if (!options)
        return;
    tiffLib().OpenOptionsSetErrorHandlerExtR(options, noteError, nullptr);
    tiffLib().OpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    tiffLib().OpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(blockLimit()));
    bool ok = false;
    {
        TiffJob job;
        job.tif = tiffLib().ClientOpenExt("picture", "r", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                    mapProc, unmapProc, options);
        if (job.tif) {
            uint32_t width = 0, height = 0;
            uint16_t spp = 1, bps = 1, photometric = 0, format = SAMPLEFORMAT_UINT;
            tiffLib().GetField(job.tif, TIFFTAG_IMAGEWIDTH, &width);
            tiffLib().GetField(job.tif, TIFFTAG_IMAGELENGTH, &height);
            tiffLib().GetFieldDefaulted(job.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
            tiffLib().GetFieldDefaulted(job.tif, TIFFTAG_BITSPERSAMPLE, &bps);
            tiffLib().GetFieldDefaulted(job.tif, TIFFTAG_SAMPLEFORMAT, &format);
            const bool hasPhotometric = tiffLib().GetField(job.tif, TIFFTAG_PHOTOMETRIC, &photometric);
            const bool rowsByHand = hasPhotometric && !tiffLib().IsTiled(job.tif) && spp == 1 &&
                                    format == SAMPLEFORMAT_UINT &&
                                    (bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16) &&
                                    (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
                                     (photometric == PHOTOMETRIC_PALETTE && bps <= 8));
            const bool bilevelTiles = hasPhotometric && tiffLib().IsTiled(job.tif) && spp == 1 && bps == 1 &&
                                      format == SAMPLEFORMAT_UINT &&
                                      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
                                      bilevelTilesFit(job.tif);
            if (width > 0 && height > 0) {
                if (rowsByHand)
                    ok = readRows(job, d, file, width, height, bps, photometric);
                else if (bilevelTiles)
                    ok = readBilevelTiles(job, d, width, height, photometric);
                else
                    ok = readRgba(job, d, width, height);
            }
        }
    }
    tiffLib().OpenOptionsFree(options);
    if (!ok)
        freedib(&d);
}

} // namespace pixbank
