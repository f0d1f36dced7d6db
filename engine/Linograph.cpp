#include "engine/Linograph.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <chrono>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/EngineStages.h"
#include "engine/PictureBitmap.h"
#include "engine/PictureCleaning.h"
#include "raster/AutoThreshold.h"
#include "raster/ConversionMemory.h"
#include "raster/Threshold.h"

namespace linograph {

Damage DamageOf(const std::string &detail) {
    std::string lower(detail);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto any = [&lower](std::initializer_list<const char *> words) {
        for (const char *w : words)
            if (lower.find(w) != std::string::npos)
                return true;
        return false;
    };
    if (any({"truncat", "premature end", "unexpected end", "end of file", "eof", "failed to read", "read error",
             "io error", "not enough data", "can not read", "cannot read"}))
        return Damage::EndsEarly;
    if (any({"crc", "data check", "adler", "checksum"}))
        return Damage::WrongChecksum;
    return Damage::FaultyData;
}

// ---------------------------------------------------------------------------
// Picture

Picture::Picture() = default;
Picture::~Picture() = default;
Picture::Picture(Picture &&) noexcept = default;
Picture &Picture::operator=(Picture &&) noexcept = default;

bool Picture::empty() const { return bitmap_ == nullptr || bitmap_->d.poi == nullptr; }
int Picture::width() const { return empty() ? 0 : dibwidth(bitmap_->d); }
int Picture::height() const { return empty() ? 0 : dibheight(bitmap_->d); }

bool Picture::Ink(int x, int y) const {
    if (empty() || x < 0 || y < 0 || x >= width() || y >= height())
        return false;
    return getpixel(bitmap_->d, x, y) == 0;
}

void Picture::Reset(std::unique_ptr<detail::Bitmap> bitmap) { bitmap_ = std::move(bitmap); }

dib &DibOf(Picture &picture) {
    if (picture.bitmap() == nullptr)
        picture.Reset(std::make_unique<detail::Bitmap>());
    return picture.bitmap()->d;
}

const dib &DibOf(const Picture &picture) {
    static const dib none{};
    return picture.bitmap() != nullptr ? picture.bitmap()->d : none;
}

Picture AdoptDib(dib d, double dpiX, double dpiY, int border, int thresholdPercent) {
    Picture picture;
    picture.Reset(std::make_unique<detail::Bitmap>(d));
    picture.dpiX = dpiX;
    picture.dpiY = dpiY;
    picture.border = border;
    picture.thresholdPercent = thresholdPercent;
    return picture;
}

dib ReleaseDib(Picture &picture) {
    if (picture.bitmap() == nullptr)
        return dib{};
    const dib d = picture.bitmap()->d;
    picture.bitmap()->d = dib{};
    picture.Reset(nullptr);
    return d;
}

Problem ProblemOfOpen(const DibOpenResult &r) {
    Problem p;
    switch (r.status) {
    case DIBOPEN_OK:
        return p;
    case DIBOPEN_NO_FILE:
        p.failure = Failure::NoFile;
        break;
    case DIBOPEN_NO_ACCESS:
        p.failure = Failure::NoAccess;
        break;
    case DIBOPEN_NOT_A_FILE:
        p.failure = Failure::NotAFile;
        break;
    case DIBOPEN_READ_ERROR:
        p.failure = Failure::ReadError;
        break;
    case DIBOPEN_UNKNOWN_FORMAT:
        p.failure = Failure::UnknownFormat;
        break;
    case DIBOPEN_DAMAGED:
        p.failure = Failure::Damaged;
        break;
    case DIBOPEN_TOO_MANY_PIXELS:
        p.failure = Failure::TooManyPixels;
        break;
    case DIBOPEN_TOO_LARGE_BLOCK:
        p.failure = Failure::TooLarge;
        break;
    case DIBOPEN_NOT_ENOUGH_MEMORY:
        p.failure = Failure::NotEnoughMemory;
        break;
    case DIBOPEN_CHANGED:
        p.failure = Failure::FileChanged;
        break;
    case DIBOPEN_CANCELLED:
        p.failure = Failure::Cancelled;
        break;
    case DIBOPEN_NO_DECODER:
        p.failure = Failure::NoDecoder;
        break;
    default:
        p.failure = Failure::OutOfMemory;
        break;
    }
    p.systemError = r.systemError;
    p.format.assign(r.format, strnlen(r.format, sizeof r.format));
    p.detail.assign(r.detail, strnlen(r.detail, sizeof r.detail));
    p.width = r.width;
    p.height = r.height;
    p.maxPixels = r.maxPixels;
    p.need = r.need;
    p.available = r.available;
    return p;
}

namespace {

// A run stopped by its caller.
PictureResult CancelledRun(Step step) {
    PictureResult out;
    out.problem = ProblemOf(Failure::Cancelled, step);
    return out;
}

std::uint64_t NeedOfBatchConversion(std::int32_t width, std::int32_t height, std::int32_t bits, void *) {
    // Nobody looks at the picture: no grey copy is kept for the view.
    return ConversionMemoryNeed(width, height, bits, false);
}

// The picture as opened (any depth) made two-colour as the options say,
// with what the conversion needs to know of it. rows: the rows were
// thresholded while they were read.
// autoPercent: the automatic threshold's percentage, when it was found from
// a first reading of the rows.
PictureResult Finish(dib opened, RowThreshold &rows, const ConversionOptions &options, RunProgress &run,
                     std::optional<int> autoPercent = std::nullopt) {
    if (options.despeckle > 1 || options.thresholdAuto)
        run.Enter(RunStage::Cleaning, 0);
    const int percent = !options.thresholdAuto ? options.thresholdPercent
                        : autoPercent          ? *autoPercent
                                               : AutoThresholdPercent(opened);
    return CleanPicture(opened, &rows, percent, true, options.despeckle, options.thresholdAdaptive);
}

// The outline recognition of a picture beside its reading: the reader's
// rows go on to the threshold as before, and once the reader has begun
// handing them on, a second thread recognises each stripe of the two-colour
// picture as soon as its rows are there (ArrivingRows).
class OutlinesAlongside final : public ArrivingRows {
public:
    OutlinesAlongside(const ConversionOptions &options, RunProgress &run) : options_(options), run_(run) {
        sink_.begin = Begin;
        sink_.row = Row;
        sink_.context = this;
    }
    ~OutlinesAlongside() override { Stop(); }
    OutlinesAlongside(const OutlinesAlongside &) = delete;
    OutlinesAlongside &operator=(const OutlinesAlongside &) = delete;

    // The taker of the rows for a reading whose rows go to rows.
    const DibRowSink *Attach(RowThreshold &rows) {
        rows_ = &rows;
        return &sink_;
    }

    // The reading ended. Complete: the picture is all there, the run goes
    // on to its end. Otherwise the run stops and is waited for, before the
    // picture it reads goes away.
    void ReadingEnded(bool complete) {
        rows_ = nullptr;
        if (!complete) {
            Stop();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ == State::Reading)
                state_ = State::Complete;
        }
        changed_.notify_all();
    }

    // Waits for the run. False when none was made (the rows were not handed
    // on, or no thread could be had): the picture is then converted after
    // its reading.
    bool Finish(StageResult &result) {
        if (!worker_.joinable())
            return false;
        {
            // The caller hears of the run's progress, and may stop it, meanwhile.
            std::unique_lock<std::mutex> lock(mutex_);
            while (!ended_) {
                changed_.wait_for(lock, std::chrono::milliseconds(20));
                lock.unlock();
                run_.Stopped();
                run_.Flush();
                lock.lock();
            }
        }
        worker_.join();
        result = result_;
        return true;
    }
    LineStore &store() { return store_; }
    // The out-of-memory reports of the run, held back until it is known to count.
    const std::vector<std::string> &HeldReports() const { return heldReports_; }
    // What the run threw, if anything.
    std::exception_ptr Error() const { return error_; }

    bool WaitForRows(std::int32_t last) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Row y is row y + 1 of the two-colour picture; the light rows above
        // the first one and below the last one are there from the start.
        const auto ready = [&] { return handed_ == height_ ? height_ + 1 : handed_; };
        changed_.wait(lock, [&] { return state_ != State::Reading || last <= ready(); });
        return state_ != State::Stopped;
    }

private:
    enum class State { Reading, Complete, Stopped };

    static std::int32_t Begin(void *context, std::int32_t width, std::int32_t height, std::int32_t bits) {
        auto &self = *static_cast<OutlinesAlongside *>(context);
        // A picture begun anew: the run over the first one ends before the
        // threshold gives its memory back.
        self.Stop();
        const DibRowSink *inner = self.rows_->Sink();
        const std::int32_t took = inner->begin(inner->context, width, height, bits);
        if (took != 0) {
            self.run_.OutlinesBesideReading();
            self.Start(height);
        }
        return took;
    }

    static void Row(void *context, const dib *row, std::int32_t y) {
        auto &self = *static_cast<OutlinesAlongside *>(context);
        const DibRowSink *inner = self.rows_->Sink();
        inner->row(inner->context, row, y);
        if (!self.worker_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(self.mutex_);
            // Rows come from the top down, each once; should one not, the
            // run waits for the end of the reading. The adaptive threshold
            // completes a row once the rows below it that it needs have come.
            if (y != self.next_)
                self.inOrder_ = false;
            if (!self.inOrder_)
                return;
            self.next_ = y + 1;
            self.handed_ = self.rows_->RowsDone();
        }
        self.changed_.notify_all();
    }

    void Start(std::int32_t height) {
        picture_ = rows_->TwoColour();
        heldReports_.clear();
        error_ = nullptr;
        height_ = height;
        handed_ = 0;
        next_ = 0;
        ended_ = false;
        inOrder_ = true;
        state_ = State::Reading;
        try {
            worker_ = std::thread([this] { Run(); });
        } catch (const std::system_error &) {
        }
    }

    void Stop() {
        if (!worker_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_ = State::Stopped;
        }
        changed_.notify_all();
        worker_.join();
    }

    void Run();

    RowThreshold *rows_ = nullptr;
    const ConversionOptions &options_;
    RunProgress &run_;
    DibRowSink sink_{};
    dib picture_{};
    LineStore store_;
    StageResult result_ = StageResult::Done;
    std::vector<std::string> heldReports_;
    std::exception_ptr error_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Reading;
    std::int32_t height_ = 0, handed_ = 0; // rows of the picture, rows complete
    std::int32_t next_ = 0;                // the row the reader hands on next
    bool inOrder_ = true;
    bool ended_ = false; // the run is over
};

// The ways a picture is opened, for ReadWith.
auto FromPath(const std::string &path) {
    return [&path](dib *d, const DibOpenLimits *limits, DibOpenResult *result) {
        OpenDibChecked(d, path.c_str(), limits, result);
    };
}

auto FromDescriptor(int fd) {
    return [fd](dib *d, const DibOpenLimits *limits, DibOpenResult *result) {
        OpenDibFromDescriptorChecked(d, fd, limits, result);
    };
}

auto FromMemory(const void *bytes, std::size_t size) {
    return [bytes, size](dib *d, const DibOpenLimits *limits, DibOpenResult *result) {
        OpenDibFromMemoryChecked(d, static_cast<const std::uint8_t *>(bytes), size, limits, result);
    };
}

// The rows of a reading counted for the progress on their way to the
// taker (none: the picture is read whole). pass of passes: the readings of
// the same file.
class CountedRows {
public:
    CountedRows(RunProgress &run, const DibRowSink *inner, int pass, int passes)
        : run_(run), inner_(inner), pass_(pass), passes_(passes) {
        sink_.begin = Begin;
        sink_.row = Row;
        sink_.context = this;
    }
    const DibRowSink *Sink() const { return inner_ != nullptr ? &sink_ : nullptr; }

private:
    static std::int32_t Begin(void *context, std::int32_t width, std::int32_t height, std::int32_t bits) {
        auto &self = *static_cast<CountedRows *>(context);
        self.height_ = height;
        return self.inner_->begin(self.inner_->context, width, height, bits);
    }
    static void Row(void *context, const dib *row, std::int32_t y) {
        auto &self = *static_cast<CountedRows *>(context);
        self.inner_->row(self.inner_->context, row, y);
        if (self.height_ > 0)
            self.run_.Enter(RunStage::Reading,
                            (self.pass_ + static_cast<double>(y + 1) / self.height_) / self.passes_);
    }

    RunProgress &run_;
    const DibRowSink *inner_;
    int pass_, passes_;
    std::int32_t height_ = 0;
    DibRowSink sink_{};
};

int32_t StopAsked(void *context) { return static_cast<RunProgress *>(context)->Stopped() ? 1 : 0; }

// Reads the picture through open (which may be called twice when
// readsTwice) as the options say; the outline recognition goes alongside
// when given.
template <class Open>
PictureResult ReadWith(const ConversionOptions &options, Open &&open, bool readsTwice, RunProgress &run,
                       OutlinesAlongside *alongside = nullptr) {
    run.Enter(RunStage::Reading, 0);
    if (run.Stopped())
        return CancelledRun(Step::Reading);
    // The size the header claims is checked before anything is allocated
    // for the picture: against the cap, and what the whole conversion will
    // need against the memory there is.
    DibOpenLimits limits = OpenLimits(options, NeedOfBatchConversion);
    limits.stop = StopAsked;
    limits.stopContext = &run;
    dib opened{};
    DibOpenResult result{};
    std::optional<int> autoPercent;
    const int passes = options.thresholdAuto && readsTwice && !options.midlines ? 2 : 1;
    if (options.thresholdAuto) {
        // The automatic threshold needs the grey values of all the picture
        // first. For outlines, from a file that can be read twice, they are
        // counted as the rows are decoded, and the picture is read again with
        // the threshold found. Otherwise, and for pictures whose rows are not
        // handed on, the picture is held whole: midlines need more memory
        // for their thinning than the grey picture takes, and a second
        // decoding would only cost time.
        RowHistogram histogram;
        CountedRows counted(run, readsTwice && !options.midlines ? histogram.Sink() : nullptr, 0, passes);
        limits.rowSink = counted.Sink();
        open(&opened, &limits, &result);
        if (opened.poi == nullptr)
            return FailedOpen(result);
        if (!histogram.Took()) {
            RowThreshold none(options.thresholdPercent);
            if (run.Stopped()) {
                freedib(&opened);
                return CancelledRun(Step::Reading);
            }
            PictureResult read = Finish(opened, none, options, run);
            return run.Stopped() ? CancelledRun(Step::Reading) : std::move(read);
        }
        autoPercent = histogram.Percent();
        freedib(&opened);
        opened = dib{};
        result = DibOpenResult{};
    }
    // The picture is thresholded as its rows are decoded: it is never held
    // whole.
    RowThreshold rows(autoPercent.value_or(options.thresholdPercent), options.thresholdAdaptive);
    CountedRows counted(run, alongside != nullptr ? alongside->Attach(rows) : rows.Sink(), passes - 1, passes);
    limits.rowSink = counted.Sink();
    try {
        open(&opened, &limits, &result);
    } catch (...) {
        // The run must stop before the threshold's picture goes.
        if (alongside != nullptr)
            alongside->ReadingEnded(false);
        throw;
    }
    // A stop asked for by now stops the run beside the reading before the
    // pictures it reads go; one asked for later, that run sees itself.
    const bool stopped = run.Stopped();
    if (alongside != nullptr)
        alongside->ReadingEnded(opened.poi != nullptr && !stopped);
    if (opened.poi == nullptr)
        return FailedOpen(result);
    if (stopped) {
        freedib(&opened);
        return CancelledRun(Step::Reading);
    }
    PictureResult read = Finish(opened, rows, options, run, autoPercent);
    // A picture made whole (despeckle) may have been stopped meanwhile.
    if (alongside == nullptr && run.Stopped())
        return CancelledRun(Step::Reading);
    return read;
}

bool SizeFits(int width, int height, const std::uint8_t *bytes, std::size_t stride) {
    return width > 0 && height > 0 && bytes != nullptr && stride >= static_cast<std::size_t>(width);
}

} // namespace

PictureResult ReadPicture(const std::string &path, const ConversionOptions &options, const Progress *progress) {
    RunProgress run(progress, options, true);
    PictureResult read = ReadWith(options, FromPath(path), true, run);
    if (read.ok())
        run.Finish();
    return read;
}

// A stream cannot be read twice.
PictureResult ReadPicture(int fd, const ConversionOptions &options, const Progress *progress) {
    RunProgress run(progress, options, true);
    PictureResult read = ReadWith(options, FromDescriptor(fd), false, run);
    if (read.ok())
        run.Finish();
    return read;
}

PictureResult ReadPictureFromMemory(const void *bytes, std::size_t size, const ConversionOptions &options,
                                    const Progress *progress) {
    RunProgress run(progress, options, true);
    PictureResult read = ReadWith(options, FromMemory(bytes, size), true, run);
    if (read.ok())
        run.Finish();
    return read;
}

namespace {

// An 8-bit grey picture (grey ramp palette) from rows top-down.
PictureResult FromGreyRows(int width, int height, const ConversionOptions &options,
                           const std::function<std::uint8_t(int x, int y)> &grey) {
    PictureResult out;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
        options.maxMegapixels * 1000000u) {
        out.problem = ProblemOf(Failure::TooManyPixels, Step::Reading);
        out.problem.width = width;
        out.problem.height = height;
        out.problem.maxPixels = options.maxMegapixels * 1000000u;
        return out;
    }
    dib d{};
    newdib(&d, width, height, 8, nullptr, 0);
    if (d.poi == nullptr) {
        out.problem = ProblemOf(Failure::OutOfMemory, Step::Reading);
        return out;
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = d.poi + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(d.bytew);
        for (int x = 0; x < width; ++x)
            row[x] = grey(x, y);
    }
    RowThreshold none(options.thresholdPercent);
    RunProgress quiet(nullptr, options, false);
    return Finish(d, none, options, quiet);
}

} // namespace

PictureResult PictureFromGrey(int width, int height, const std::uint8_t *grey, std::size_t stride,
                              const ConversionOptions &options) {
    if (!SizeFits(width, height, grey, stride)) {
        PictureResult out;
        out.problem = ProblemOf(Failure::InvalidPicture, Step::Reading);
        return out;
    }
    return FromGreyRows(width, height, options,
                        [&](int x, int y) { return grey[static_cast<std::size_t>(y) * stride + x]; });
}

PictureResult PictureFromInk(int width, int height, const std::uint8_t *ink, std::size_t stride,
                             const ConversionOptions &options) {
    if (!SizeFits(width, height, ink, stride)) {
        PictureResult out;
        out.problem = ProblemOf(Failure::InvalidPicture, Step::Reading);
        return out;
    }
    return FromGreyRows(width, height, options, [&](int x, int y) -> std::uint8_t {
        return ink[static_cast<std::size_t>(y) * stride + x] != 0 ? 0 : 255;
    });
}

PictureResult PictureFromTwoColours(int width, int height, const std::uint8_t *ink, std::size_t stride,
                                    const ConversionOptions &options) {
    // A picture of no pixels is left to the reader, which says what is wrong with it.
    if (width < 0 || height < 0 || (width > 0 && height > 0 && !SizeFits(width, height, ink, stride))) {
        PictureResult out;
        out.problem = ProblemOf(Failure::InvalidPicture, Step::Reading);
        return out;
    }
    // A binary PBM file (P4): rows of bits, the first pixel in the highest
    // bit, 1 for ink, each row filled up to whole bytes.
    std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    const std::size_t header = pbm.size(), rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    pbm.resize(header + rowBytes * static_cast<std::size_t>(height), '\0');
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = ink + static_cast<std::size_t>(y) * stride;
        auto *bits = reinterpret_cast<std::uint8_t *>(pbm.data() + header + static_cast<std::size_t>(y) * rowBytes);
        for (int x = 0; x < width; ++x)
            if (row[x] != 0)
                bits[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
    return ReadPictureFromMemory(pbm.data(), pbm.size(), options);
}

namespace {

// The rows of a picture read whole: all there.
class CompleteRows final : public ArrivingRows {
public:
    bool WaitForRows(std::int32_t) override { return true; }
};

// Whether the outlines can be recognised while the picture is read: the
// two-colour picture must be final row by row. Despeckle looks at all of it
// first; the automatic threshold does when the file cannot be read twice.
bool RecognisesAlongside(const ConversionOptions &options, bool readsTwice) {
    return (!options.thresholdAuto || readsTwice) && options.despeckle <= 1;
}

template <class Open>
ReadConversionResult ReadAndConvertWith(const ConversionOptions &options, Open &&open, bool readsTwice,
                                        const Progress *progress) {
    ReadConversionResult out;
    // Midlines are thinned on the whole picture, with the window's run.
    if (options.midlines) {
        RunProgress run(progress, options, true);
        out.read = ReadWith(options, open, readsTwice, run);
        if (out.read.ok())
            out.converted = ConvertIn(out.read.picture, options, run);
        return out;
    }
    const bool beside = RecognisesAlongside(options, readsTwice);
    RunProgress run(progress, options, true);
    OutlinesAlongside outlines(options, run);
    out.read = ReadWith(options, open, readsTwice, run, beside ? &outlines : nullptr);
    StageResult result = StageResult::Done;
    const bool ran = outlines.Finish(result);
    if (!out.read.ok())
        return out;
    // What Convert finds before it recognises comes first.
    const PictureFacts facts = FactsOf(out.read.picture, options.deskew);
    if (!ResolutionKnown(options, facts)) {
        out.converted.problem = ProblemOf(Failure::UnknownResolution, Step::Converting);
        return out;
    }
    if (ran) {
        // The run counts: what it found of memory is told now.
        for (const std::string &text : outlines.HeldReports())
            PassOutOfMemoryReport(text);
        if (outlines.Error())
            std::rethrow_exception(outlines.Error());
    } else {
        // A picture read whole (1-bit, interlaced PNG, GIF, BMP, PNM), or
        // made two-colour only once all was read (despeckle, the automatic
        // threshold of standard input): its outlines are recognised now, the
        // growth of its stripes ahead on a second thread all the same.
        CompleteRows all;
        ProgressHost host(run);
        result = RecognizeArrivingOutlines(DibOf(out.read.picture), outlines.store(), options, host, all);
    }
    out.converted = DrawingOfRun(result, outlines.store(), facts, options, run);
    return out;
}

} // namespace

void OutlinesAlongside::Run() {
    ProgressHost host(run_);
    host.SetBeside();
    // A run out of memory must not be told of when the reading fails after
    // all: that reading alone is the failure, as without the run.
    HeldOutOfMemoryReports held;
    try {
        result_ = RecognizeArrivingOutlines(picture_, store_, options_, host, *this);
    } catch (...) {
        // Given to the caller as Convert would give it, once the run counts.
        error_ = std::current_exception();
    }
    heldReports_ = held.Take();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

ReadConversionResult ReadAndConvert(const std::string &path, const ConversionOptions &options,
                                    const Progress *progress) {
    return ReadAndConvertWith(options, FromPath(path), true, progress);
}

ReadConversionResult ReadAndConvert(int fd, const ConversionOptions &options, const Progress *progress) {
    return ReadAndConvertWith(options, FromDescriptor(fd), false, progress);
}

ReadConversionResult ReadAndConvertFromMemory(const void *bytes, std::size_t size, const ConversionOptions &options,
                                              const Progress *progress) {
    return ReadAndConvertWith(options, FromMemory(bytes, size), true, progress);
}

} // namespace linograph
