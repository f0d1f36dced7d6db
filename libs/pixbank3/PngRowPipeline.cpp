// Inflating the image data of a PNG on a second thread.
//
// libpng inflates and unfilters a row in one call, so one core does all the
// work of a big picture while the other waits. Here a worker thread walks
// the IDAT chunks and inflates them (zlib, as libpng does) into a ring of
// stripes of raw rows, and the calling thread unfilters each row and hands
// it on as the worker goes on. The worker only reads the file's bytes and
// checks them; every step that reports (the rows, the pages given back) stays
// on the calling thread.
//
// Whatever is not clean (a CRC or a checksum that does not match, a cut, a
// chunk that is not IDAT where data is still due, a filter type unknown,
// data left over) ends the pipeline without a verdict: libpng then reads the
// same data from where it stopped before the pixels, so a damaged file fails
// with libpng's own words, and a file libpng accepts despite a fault is
// accepted as before.
//
// Speed: bench/DecodeConvertBench (A0 grey PNG, see docs/benchmarks.md).
#include "libs/pixbank3/PngRowPipeline.h"

#include "libs/pixbank3/CodecLibraries.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pixbank {
namespace {

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// One zlib stream inflated piece by piece. With ISA-L (Intel's igzip, a
// Debian package) where the build has it and its library loads: on the A0
// grey sheet it inflates in 0.25 s of CPU time what zlib inflates in 0.53 s.
// The zlib header is checked here as zlib checks it, the Adler-32 of the
// data by either library. Both give the same bytes.
class Inflater {
  public:
    enum class Step { More, End, Fault };

    explicit Inflater(bool checkAdler) {
        const PngCalls& lib = pngLib();
#ifdef LINOGRAPH_HAVE_ISAL
        isal_ = lib.isal_inflate_init != nullptr;
        if (isal_) {
            // A checksum that does not match leaves the verdict to libpng.
            lib.isal_inflate_init(&state_);
            state_.crc_flag = ISAL_ZLIB;
            ok_ = true;
            return;
        }
#endif
        ok_ = lib.inflateInit_(&z_, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
        if (ok_ && !checkAdler)
            lib.inflateValidate(&z_, 0);
    }
    ~Inflater() {
        if (ok_ && !isal_)
            pngLib().inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return ok_; }
    size_t availableIn() const {
#ifdef LINOGRAPH_HAVE_ISAL
        if (isal_)
            return state_.avail_in;
#endif
        return z_.avail_in;
    }
    void input(const uint8_t* p, size_t n) {
#ifdef LINOGRAPH_HAVE_ISAL
        if (isal_) {
            state_.next_in = const_cast<uint8_t*>(p);
            state_.avail_in = static_cast<uint32_t>(n);
            return;
        }
#endif
        z_.next_in = const_cast<Bytef*>(p);
        z_.avail_in = static_cast<uInt>(n);
    }
    // Inflates into out[0, *room) until it is full, the input is used up or
    // the stream ends; *room becomes the room left.
    Step run(uint8_t* out, size_t* room) {
#ifdef LINOGRAPH_HAVE_ISAL
        if (isal_) {
            state_.next_out = out;
            state_.avail_out = static_cast<uint32_t>(*room);
            const uint32_t inBefore = state_.avail_in;
            const int ret = pngLib().isal_inflate(&state_);
            const bool progress = state_.avail_in != inBefore || state_.avail_out != *room;
            *room = state_.avail_out;
            if (ret != ISAL_DECOMP_OK)
                return Step::Fault;
            if (state_.block_state == ISAL_BLOCK_FINISH)
                return Step::End;
            return progress || state_.avail_in == 0 ? Step::More : Step::Fault;
        }
#endif
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(*room);
        const int ret = pngLib().inflate(&z_, Z_NO_FLUSH);
        *room = z_.avail_out;
        if (ret == Z_STREAM_END)
            return Step::End;
        return ret == Z_OK ? Step::More : Step::Fault;
    }

  private:
#ifdef LINOGRAPH_HAVE_ISAL
    inflate_state state_;
#endif
    z_stream z_{};
    bool isal_ = false;
    bool ok_ = false;
};

// The two bytes that open a zlib stream, as zlib checks them: deflate, a
// window of at most 32 KiB, the check bits right, no preset dictionary.
bool zlibHeaderRight(uint8_t cmf, uint8_t flg) {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

// The compressed stream across the IDAT chunks, as libpng walks it: each
// chunk's CRC is checked when its end is reached, and the next chunk must be
// IDAT while the stream wants more.
class IdatStream {
  public:
    IdatStream(const uint8_t* data, size_t size, size_t idatStart, const PngRawRows& layout)
        : data_(data), size_(size), layout_(layout) {
        // The chunk's length and type lie just before its data.
        if (idatStart >= 8 && idatStart <= size && std::memcmp(data + idatStart - 4, "IDAT", 4) == 0) {
            const uint32_t length = bigEndian32(data + idatStart - 8);
            if (length <= layout.idatLimit) {
                pos_ = idatStart;
                left_ = length;
                crc_ = pngLib().crc32(pngLib().crc32(0, nullptr, 0), data + idatStart - 4, 4);
                ok_ = true;
            }
        }
    }
    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    bool startsWithZlibHeader() const {
        return left_ >= 2 && size_ - pos_ >= 2 && zlibHeaderRight(data_[pos_], data_[pos_ + 1]);
    }

    // Gives the stream its next bytes; false at any fault or cut.
    bool feed(Inflater& z) {
        while (ok_ && left_ == 0) {
            if (!endChunk() || !startChunk())
                ok_ = false;
        }
        if (!ok_)
            return false;
        const size_t piece = std::min<size_t>(left_, size_t{1} << 16);
        if (piece > size_ - pos_)
            return ok_ = false;
        z.input(data_ + pos_, piece);
        crc_ = pngLib().crc32(crc_, data_ + pos_, static_cast<uInt>(piece));
        pos_ += piece;
        left_ -= static_cast<uint32_t>(piece);
        return true;
    }

    // After the stream's end: nothing may be left of it (libpng warns of data
    // left over; this path leaves that case to libpng), and the chunk it ended
    // in must be whole with its CRC right.
    bool finish(const Inflater& z) {
        if (!ok_ || z.availableIn() != 0 || left_ != 0)
            return false;
        return endChunk();
    }

  private:
    bool endChunk() {
        if (size_ - pos_ < 4)
            return false;
        if (layout_.checkCrc && bigEndian32(data_ + pos_) != crc_)
            return false;
        pos_ += 4;
        return true;
    }
    bool startChunk() {
        if (size_ - pos_ < 8)
            return false;
        const uint32_t length = bigEndian32(data_ + pos_);
        if (std::memcmp(data_ + pos_ + 4, "IDAT", 4) != 0 || length > layout_.idatLimit)
            return false;
        crc_ = pngLib().crc32(pngLib().crc32(0, nullptr, 0), data_ + pos_ + 4, 4);
        pos_ += 8;
        left_ = length;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    const PngRawRows& layout_;
    size_t pos_ = 0;
    uint32_t left_ = 0;
    uLong crc_ = 0;
    bool ok_ = false;
};

// Rows in stripes: the worker fills a stripe, the caller empties it.
struct Stripe {
    std::vector<uint8_t> raw; // rows with their filter bytes
    uint32_t rows = 0;
    const uint8_t* inputPosition = nullptr; // how far the worker had read
};

class Pipeline {
  public:
    Pipeline(const uint8_t* data, size_t size, size_t idatStart, const PngRawRows& layout)
        : stream_(data, size, idatStart, layout), layout_(layout), data_(data) {}

    bool run(PngRowTaker take, void* context, uint32_t* handed);

  private:
    void inflateAll();
    bool inflateStripe(Stripe& stripe, Inflater& z, bool& ended);
    bool unfilter(uint8_t* row, const uint8_t* above) const;

    static constexpr int kStripes = 6;
    IdatStream stream_;
    const PngRawRows& layout_;
    const uint8_t* data_;
    Stripe stripes_[kStripes];
    uint32_t rowsPerStripe_ = 1;

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t filled_ = 0, emptied_ = 0; // stripes counted since the start
    bool workerDone_ = false, workerClean_ = false, stop_ = false;
};

void Pipeline::inflateAll() {
    Inflater z(layout_.checkAdler);
    bool clean = z.ok();
    bool ended = false;
    uint32_t y = 0;
    for (uint64_t k = 0; clean && y < layout_.height; ++k) {
        Stripe& stripe = stripes_[k % kStripes];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || filled_ - emptied_ < kStripes; });
            if (stop_)
                break;
        }
        stripe.rows = std::min(rowsPerStripe_, layout_.height - y);
        clean = inflateStripe(stripe, z, ended);
        stripe.inputPosition = data_ + stream_.position();
        y += stripe.rows;
        if (clean) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++filled_;
            changed_.notify_all();
        }
    }
    // The rows are all there: the stream must end now, with nothing more.
    uint8_t spare[64];
    while (clean && y == layout_.height && !ended) {
        if (z.availableIn() == 0 && !stream_.feed(z)) {
            clean = false;
            break;
        }
        size_t room = sizeof spare;
        const Inflater::Step step = z.run(spare, &room);
        // Bytes beyond the picture's rows: libpng decides what they mean.
        clean = step != Inflater::Step::Fault && room == sizeof spare;
        ended = step == Inflater::Step::End;
    }
    clean = clean && y == layout_.height && stream_.finish(z);
    std::lock_guard<std::mutex> lock(mutex_);
    workerDone_ = true;
    workerClean_ = clean;
    changed_.notify_all();
}

bool Pipeline::inflateStripe(Stripe& stripe, Inflater& z, bool& ended) {
    uint8_t* out = stripe.raw.data();
    size_t room = (layout_.rowBytes + 1) * stripe.rows;
    while (room > 0) {
        if (ended)
            return false; // the stream ended before the picture's rows
        if (z.availableIn() == 0 && !stream_.feed(z))
            return false;
        const size_t before = room;
        const Inflater::Step step = z.run(out, &room);
        out += before - room;
        if (step == Inflater::Step::Fault)
            return false;
        ended = step == Inflater::Step::End;
    }
    return true;
}

// The five filters, byte for byte as the format defines them.
bool Pipeline::unfilter(uint8_t* row, const uint8_t* above) const {
    const int filter = row[0];
    uint8_t* r = row + 1;
    const size_t n = layout_.rowBytes;
    const size_t bpp = static_cast<size_t>(layout_.bytesPerPixel);
    switch (filter) {
    case 0: return true;
    case 1:
        for (size_t i = bpp; i < n; ++i)
            r[i] = static_cast<uint8_t>(r[i] + r[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            r[i] = static_cast<uint8_t>(r[i] + above[i]);
        return true;
    case 3:
        for (size_t i = 0; i < bpp && i < n; ++i)
            r[i] = static_cast<uint8_t>(r[i] + (above[i] >> 1));
        for (size_t i = bpp; i < n; ++i)
            r[i] = static_cast<uint8_t>(r[i] + ((r[i - bpp] + above[i]) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < bpp && i < n; ++i)
            r[i] = static_cast<uint8_t>(r[i] + above[i]);
        for (size_t i = bpp; i < n; ++i) {
            const int a = r[i - bpp], b = above[i], c = above[i - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            r[i] = static_cast<uint8_t>(r[i] + predictor);
        }
        return true;
    default: return false;
    }
}

bool Pipeline::run(PngRowTaker take, void* context, uint32_t* handed) {
    *handed = 0;
    const size_t stride = layout_.rowBytes + 1;
    if (!stream_.ok() || layout_.height == 0 || layout_.rowBytes == 0 || stride > (size_t{1} << 30) ||
        !stream_.startsWithZlibHeader())
        return false;
    // Stripes of about 256 KiB: a few hundred hand-overs for an A0 sheet.
    rowsPerStripe_ = static_cast<uint32_t>(std::clamp<size_t>((size_t{256} << 10) / stride, 1, layout_.height));
    std::vector<uint8_t> above;
    std::thread worker;
    try {
        for (Stripe& s : stripes_)
            s.raw.resize(stride * rowsPerStripe_);
        above.assign(layout_.rowBytes, 0);
        worker = std::thread([this] { inflateAll(); });
    } catch (const std::exception&) {
        return false; // no memory or no thread: libpng reads it alone
    }
    bool clean = true;
    uint32_t y = 0;
    for (uint64_t k = 0; y < layout_.height; ++k) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return filled_ > k || workerDone_; });
            if (filled_ <= k) {
                clean = false; // the worker stopped early
                break;
            }
        }
        Stripe& stripe = stripes_[k % kStripes];
        uint8_t* row = stripe.raw.data();
        for (uint32_t i = 0; i < stripe.rows; ++i, row += stride) {
            if (!unfilter(row, above.data())) {
                clean = false;
                break;
            }
            if (!take(context, y, row + 1, stripe.inputPosition)) {
                clean = false;
                break;
            }
            std::memcpy(above.data(), row + 1, layout_.rowBytes);
            ++y;
            *handed = y;
        }
        if (!clean)
            break;
        std::lock_guard<std::mutex> lock(mutex_);
        ++emptied_;
        changed_.notify_all();
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!clean)
            stop_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return workerDone_; });
        clean = clean && workerClean_;
    }
    worker.join();
    return clean && y == layout_.height;
}

} // namespace

bool PngRowsAlongside(const uint8_t* data, size_t size, size_t idatStart, const PngRawRows& layout,
                      PngRowTaker take, void* context, uint32_t* handed) {
    Pipeline pipeline(data, size, idatStart, layout);
    return pipeline.run(take, context, handed);
}

} // namespace pixbank
