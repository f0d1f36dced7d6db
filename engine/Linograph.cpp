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
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/AtomicFile.h"
#include "core/TempFileRegistry.h"
#include "core/brovik.h"
#include "dxf/ArcFitting.h"
#include "dxf/ArcRecognition.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfTextOut.h"
#include "dxf/DxfUnits.h"
#include "dxf/DxfWriter.h"
#include "engine/EngineStages.h"
#include "engine/PictureBitmap.h"
#include "raster/AutoThreshold.h"
#include "raster/ConversionMemory.h"
#include "raster/DustRemoval.h"
#include "raster/Threshold.h"
#include "recognize/MidlineConnecting.h"
#include "recognize/Recognition.h"
#include "recognize/ShapeKeeping.h"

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

Problem ProblemOfOpen(const TDibOpenResult &r) {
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

Problem ProblemOf(Failure failure, Step step, int systemError = 0, std::string path = std::string()) {
    Problem p;
    p.failure = failure;
    p.step = step;
    p.systemError = systemError;
    p.path = std::move(path);
    return p;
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
PictureResult Finish(dib opened, RowThreshold &rows, int loadedWidth, const ConversionOptions &options,
                     std::optional<int> autoPercent = std::nullopt) {
    PictureResult out;
    const long pelsX = opened.pmi->bmiHeader.biXPelsPerMeter, pelsY = opened.pmi->bmiHeader.biYPelsPerMeter;
    const int percent = !options.thresholdAuto ? options.thresholdPercent
                        : autoPercent          ? *autoPercent
                                               : AutoThresholdPercent(opened);
    // A failed conversion leaves the picture at its loaded depth; it is used all the same.
    if (!rows.Into(opened))
        DepthDownToAddBorder(opened, percent);
    DespeckleCount specks;
    if (options.despeckle > 1 && !Despeckle(opened, options.despeckle, &specks)) {
        freedib(&opened);
        out.problem = ProblemOf(Failure::OutOfMemory, Step::Cleaning);
        return out;
    }
    out.picture = AdoptDib(opened, DotsPerInchFromPelsPerMeter(pelsX), DotsPerInchFromPelsPerMeter(pelsY),
                           (dibwidth(opened) - loadedWidth) / 2, percent);
    out.picture.specksRemoved = specks.specks;
    out.picture.holesFilled = specks.holes;
    return out;
}

// The outline recognition of a picture beside its reading: the reader's
// rows go on to the threshold as before, and once the reader has begun
// handing them on, a second thread recognises each stripe of the two-colour
// picture as soon as its rows are there (ArrivingRows).
class OutlinesAlongside final : public ArrivingRows {
public:
    explicit OutlinesAlongside(const ConversionOptions &options) : options_(options) {
        sink_.begin = Begin;
        sink_.row = Row;
        sink_.context = this;
    }
    ~OutlinesAlongside() override { Stop(); }
    OutlinesAlongside(const OutlinesAlongside &) = delete;
    OutlinesAlongside &operator=(const OutlinesAlongside &) = delete;

    // The taker of the rows for a reading whose rows go to rows.
    const TDibRowSink *Attach(RowThreshold &rows) {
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
        const TDibRowSink *inner = self.rows_->Sink();
        const std::int32_t took = inner->begin(inner->context, width, height, bits);
        if (took != 0)
            self.Start(height);
        return took;
    }

    static void Row(void *context, const dib *row, std::int32_t y) {
        auto &self = *static_cast<OutlinesAlongside *>(context);
        const TDibRowSink *inner = self.rows_->Sink();
        inner->row(inner->context, row, y);
        if (!self.worker_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(self.mutex_);
            // Rows come from the top down, each once; should one not, the
            // run waits for the end of the reading.
            if (y != self.handed_)
                self.inOrder_ = false;
            if (!self.inOrder_)
                return;
            self.handed_ = y + 1;
        }
        self.changed_.notify_all();
    }

    void Start(std::int32_t height) {
        picture_ = rows_->TwoColour();
        heldReports_.clear();
        error_ = nullptr;
        height_ = height;
        handed_ = 0;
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
    TDibRowSink sink_{};
    dib picture_{};
    LineStore store_;
    StageResult result_ = StageResult::Done;
    std::vector<std::string> heldReports_;
    std::exception_ptr error_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Reading;
    std::int32_t height_ = 0, handed_ = 0; // rows of the picture, rows handed on
    bool inOrder_ = true;
};

// The ways a picture is opened, for ReadWith.
auto FromPath(const std::string &path) {
    return [&path](dib *d, const TDibOpenLimits *limits, TDibOpenResult *result) {
        OpenDibChecked(d, path.c_str(), limits, result);
    };
}

auto FromDescriptor(int fd) {
    return [fd](dib *d, const TDibOpenLimits *limits, TDibOpenResult *result) {
        OpenDibFromDescriptorChecked(d, fd, limits, result);
    };
}

auto FromMemory(const void *bytes, std::size_t size) {
    return [bytes, size](dib *d, const TDibOpenLimits *limits, TDibOpenResult *result) {
        OpenDibFromMemoryChecked(d, static_cast<const std::uint8_t *>(bytes), size, limits, result);
    };
}

PictureResult FailedOpen(const TDibOpenResult &result) {
    PictureResult failed;
    failed.problem = ProblemOfOpen(result);
    if (failed.problem.failure == Failure::None)
        failed.problem.failure = Failure::OutOfMemory;
    return failed;
}

// Reads the picture through open (which may be called twice when
// readsTwice) as the options say; the outline recognition goes alongside
// when given.
template <class Open>
PictureResult ReadWith(const ConversionOptions &options, Open &&open, bool readsTwice,
                       OutlinesAlongside *alongside = nullptr) {
    // The size the header claims is checked before anything is allocated
    // for the picture: against the cap, and what the whole conversion will
    // need against the memory there is.
    TDibOpenLimits limits{};
    limits.maxPixels = options.maxMegapixels * 1000000u;
    const std::uint64_t available = MemoryAvailableBytes();
    if (available != 0) {
        limits.memoryNeed = NeedOfBatchConversion;
        limits.memoryAvailable = available;
    }
    dib opened{};
    TDibOpenResult result{};
    std::optional<int> autoPercent;
    if (options.thresholdAuto) {
        // The automatic threshold needs the grey values of all the picture
        // first. For outlines, from a file that can be read twice, they are
        // counted as the rows are decoded, and the picture is read again with
        // the threshold found. Otherwise, and for pictures whose rows are not
        // handed on, the picture is held whole: midlines need more memory
        // for their thinning than the grey picture takes, and a second
        // decoding would only cost time.
        RowHistogram histogram;
        if (readsTwice && !options.midlines)
            limits.rowSink = histogram.Sink();
        open(&opened, &limits, &result);
        if (opened.poi == nullptr)
            return FailedOpen(result);
        if (!histogram.Took()) {
            RowThreshold none(options.thresholdPercent);
            return Finish(opened, none, dibwidth(opened), options);
        }
        autoPercent = histogram.Percent();
        freedib(&opened);
        opened = dib{};
        result = TDibOpenResult{};
    }
    // The picture is thresholded as its rows are decoded: it is never held
    // whole.
    RowThreshold rows(autoPercent.value_or(options.thresholdPercent));
    limits.rowSink = alongside != nullptr ? alongside->Attach(rows) : rows.Sink();
    try {
        open(&opened, &limits, &result);
    } catch (...) {
        // The run must stop before the threshold's picture goes.
        if (alongside != nullptr)
            alongside->ReadingEnded(false);
        throw;
    }
    if (alongside != nullptr)
        alongside->ReadingEnded(opened.poi != nullptr);
    if (opened.poi == nullptr)
        return FailedOpen(result);
    return Finish(opened, rows, dibwidth(opened), options, autoPercent);
}

bool SizeFits(int width, int height, const std::uint8_t *bytes, std::size_t stride) {
    return width > 0 && height > 0 && bytes != nullptr && stride >= static_cast<std::size_t>(width);
}

} // namespace

PictureResult ReadPicture(const std::string &path, const ConversionOptions &options) {
    return ReadWith(options, FromPath(path), true);
}

// A stream cannot be read twice.
PictureResult ReadPicture(int fd, const ConversionOptions &options) {
    return ReadWith(options, FromDescriptor(fd), false);
}

PictureResult ReadPictureFromMemory(const void *bytes, std::size_t size, const ConversionOptions &options) {
    return ReadWith(options, FromMemory(bytes, size), true);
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
    return Finish(d, none, width, options);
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

// ---------------------------------------------------------------------------
// Convert

namespace {

class ProgressHost : public RecognitionHost {
public:
    explicit ProgressHost(const Progress *p) : p_(p) {}
    bool PumpAndTestBreak() override { return p_ != nullptr && p_->cancelRequested && p_->cancelRequested(); }
    void ShowProgress(int n) override {
        if (p_ != nullptr && p_->stage)
            p_->stage(n);
    }
    void PieceStored(const TLinePiece &piece) override {
        if (p_ != nullptr && p_->pieceFound)
            p_->pieceFound(piece.x1, piece.y1, piece.x2, piece.y2);
    }
    void Repaint() override {
        if (p_ != nullptr && p_->repaint)
            p_->repaint();
    }
    bool ShowsPicture() const override { return p_ != nullptr && p_->showsPicture; }

private:
    const Progress *p_;
};

std::optional<DrawingUnit> UnitOf(Unit unit) {
    switch (unit) {
    case Unit::Millimetre:
        return DrawingUnit::Millimetre;
    case Unit::Centimetre:
        return DrawingUnit::Centimetre;
    case Unit::Inch:
        return DrawingUnit::Inch;
    case Unit::None:
        break;
    }
    return std::nullopt;
}

// The polylines of the store as the DXF writer writes them (DxfWriter.h):
// the same vertices, the same arithmetic. Unless keepLines, the store's
// vertex arrays go as they are taken over.
void TakeDrawing(LineStore &store, bool keepLines, bool midlines, int dibheight, double factor,
                 const DxfExtras &extras, Drawing &drawing) {
    if (!keepLines) {
        // The pieces are not needed any more: their memory goes before the
        // drawing's is taken.
        store.lines.Clear();
        LineStore::ClearPolylines(store.cplines);
        store.ilines.clear();
    }
    const DxfVertexPlace place(midlines, dibheight, factor, extras);
    drawing.polylines.reserve(store.plines.count);
    for (TPolySlot &slot : store.plines) {
        Polyline &line = drawing.polylines.emplace_back();
        const DxfWrittenPolyline written = WrittenPolyline(slot, midlines, extras.closed);
        line.closed = written.closed;
        line.vertices.resize(written.count);
        for (std::uint32_t i = 0; i < written.count; ++i) {
            const TPixVertex &v = slot.vertices->at(i);
            line.vertices[i].x = place.X(v);
            line.vertices[i].y = place.Y(v);
        }
        if (!keepLines) {
            delete slot.vertices;
            slot.vertices = nullptr;
        }
    }
    if (!keepLines)
        store.Clear();
}

void Extent(Drawing &drawing) {
    bool any = false;
    for (const Polyline &line : drawing.polylines)
        for (const Vertex &v : line.vertices) {
            if (!any) {
                drawing.minX = drawing.maxX = v.x;
                drawing.minY = drawing.maxY = v.y;
                any = true;
            }
            drawing.minX = std::min(drawing.minX, v.x);
            drawing.maxX = std::max(drawing.maxX, v.x);
            drawing.minY = std::min(drawing.minY, v.y);
            drawing.maxY = std::max(drawing.maxY, v.y);
        }
}

// A temporary DXF file, removed when it goes (and by the signal handler,
// should the program be ended meanwhile).
class TemporaryDxf {
public:
    TemporaryDxf() {
        CleanupSignalsBlocked blocked;
        path_ = MakeTempFileName("thedxfout", ".dxf");
        error_ = errno;
        if (!path_.empty())
            slot_ = RegisterTempFile(path_.c_str());
    }
    ~TemporaryDxf() {
        if (!path_.empty()) {
            std::remove(path_.c_str());
            UnregisterTempFile(slot_);
        }
    }
    TemporaryDxf(const TemporaryDxf &) = delete;
    TemporaryDxf &operator=(const TemporaryDxf &) = delete;

    const std::string &path() const { return path_; }
    int error() const { return error_; }

private:
    std::string path_;
    int error_ = 0;
    int slot_ = -1;
};

// The arcs of the drawing: the polylines written to a temporary DXF file as
// the plain file has them, read back, their arcs marked on what was read,
// and the marks carried over to the drawing's polylines (a vertex inside an
// arc goes, the arc's first vertex gets the bulge).
Problem AddArcs(LineStore &store, bool keepLines, bool midlines, int dibheight, double factor, const DxfExtras &extras,
                const DxfPixelFrame &frame, const ConversionOptions &options, const Progress *progress,
                Drawing &drawing) {
    TemporaryDxf temp;
    if (temp.path().empty())
        return ProblemOf(Failure::TemporaryFileNotCreated, Step::Writing, temp.error(), TempFolder());
    const DxfWriteResult written = SaveDxfFile(temp.path(), store, midlines, dibheight, factor, extras);
    if (!written.ok)
        return ProblemOf(Failure::TemporaryFileNotWritten, Step::Writing, written.error, temp.path());
    TakeDrawing(store, keepLines, midlines, dibheight, factor, extras, drawing);
    if (progress != nullptr && progress->stage) {
        progress->stage(15);
        progress->stage(19);
    }
    PolygonList polys;
    errno = 0;
    if (!LoadDxf(temp.path(), polys, false))
        return ProblemOf(Failure::TemporaryFileNotRead, Step::Writing, errno, temp.path());
    if (polys.anzpoly == 0)
        return Problem();
    if (options.arcFit) {
        MarkFittedArcsInFrame(polys, options.arcFitTolerance, frame, FittedArcParameters());
    } else {
        ArcParameters parameters;
        parameters.tolerance = options.arcTolerance;
        parameters.arcSamples = options.arcSamples;
        parameters.lineSamples = options.lineSamples;
        ArcFit fit;
        MarkArcs(polys, parameters, fit);
    }
    const std::size_t count =
        std::min(drawing.polylines.size(), static_cast<std::size_t>(std::max(polys.anzpoly, 0)));
    for (std::size_t k = 0; k < count; ++k) {
        const tpoly &poly = polys.polys[k];
        std::vector<Vertex> &vertices = drawing.polylines[k].vertices;
        const std::size_t n = std::min(vertices.size(), static_cast<std::size_t>(std::max(poly.anzp, 0)));
        std::size_t kept = 0;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            if (i < n && poly.ps[i].delit)
                continue;
            Vertex v = vertices[i];
            if (i < n && poly.ps[i].writebulge)
                v.bulge = poly.ps[i].bulge;
            vertices[kept++] = v;
        }
        vertices.resize(kept);
    }
    return Problem();
}

} // namespace

namespace {

// The outlines as RecognizeLines gives them, recognised by run(tolerance)
// into store over picture: fitted arcs and kept shapes simplify after the
// run, from the outlines at tolerance 0 (the stages use the tolerance only
// for their last step, the simplification). Kept shapes count a vertex
// lying inside another segment as a crossing, as the fitted arcs' outlines
// do: the numbers written are rounded (the picture 10 units wide), and the
// rounding turns such a touch into a crossing about as often as not.
template <class Run>
StageResult RecognizeOutlines(const dib &picture, LineStore &store, const ConversionOptions &options,
                              RecognitionHost &host, Run &&run) {
    const bool simplifyAfter = options.arcFit || options.keepShapes;
    const StageResult result = run(simplifyAfter ? 0.0 : options.tolerance);
    if (result == StageResult::Done && options.arcFit) {
        host.StepProgress(RecognitionStep::JoiningCorners, -1);
        JoinCornersAndSimplify(store, picture, std::fabs(options.tolerance));
    } else if (result == StageResult::Done && options.keepShapes) {
        host.StepProgress(RecognitionStep::KeepingShapes, -1);
        SimplifyKeepingShapes(store, std::fabs(options.tolerance), true);
    }
    return result;
}

} // namespace

StageResult RecognizeLines(dib &di, LineStore &store, const ConversionOptions &options, RecognitionHost &host) {
    try {
        if (!options.midlines)
            return RecognizeOutlines(di, store, options, host, [&](double tolerance) {
                return RunRecognition(di, store, false, tolerance, host);
            });
        if (options.arcFit)
            return RecognizeForFittedArcs(di, store, true, options.tolerance, host);
        const StageResult result = RunRecognition(di, store, true, options.tolerance, host);
        if (result == StageResult::Done && options.connect) {
            host.StepProgress(RecognitionStep::MidlineConnecting, -1);
            ConnectMidlines(store, di);
        }
        return result;
    } catch (const std::bad_alloc &) {
        // The record array's own out-of-memory too.
        return StageResult::OutOfMemory;
    }
}

namespace {

// The DXF file's extras for the options; false when real units are asked
// for and the resolution is not known.
bool ExtrasOf(const ConversionOptions &options, const PictureFacts &picture, DxfExtras &extras, double &dpiUsed) {
    extras = DxfExtras();
    // Midline rings connected for fitted arcs are closed polylines.
    extras.closed = options.closed || (options.arcFit && options.midlines);
    dpiUsed = 0;
    const std::optional<DrawingUnit> unit = UnitOf(options.units);
    if (!unit)
        return true;
    // A resolution given counts as given, else the picture's own.
    const double dpiX = options.dpi > 0 ? options.dpi : picture.dpiX;
    const double dpiY = options.dpi > 0 ? options.dpi : picture.dpiY;
    if (!(dpiX > 0) || !(dpiY > 0))
        return false;
    // The output scale enlarges or reduces real units as it does the others.
    const double units = UnitsPerInch(*unit) * options.outputScalePercent / 100;
    extras.insunits = InsUnitsCode(*unit);
    extras.unitsPerPixelX = units / dpiX;
    extras.unitsPerPixelY = units / dpiY;
    extras.border = picture.border;
    dpiUsed = dpiX;
    return true;
}

} // namespace

namespace {

// The picture's outer corners (cx, cy from the top left, the border left
// out) in drawing units, by the frame's rule for a vertex at pixel px, py:
// midline vertices are pixel positions, whose centre is half a pixel in
// from the pixel's top left corner.
void SetPictureFrame(const PictureFacts &picture, Drawing &drawing) {
    const double centre = drawing.midlines ? 0.5 : 0.0;
    const auto x = [&](double cx) { return (cx - centre + drawing.offsetX) * drawing.unitsPerPixelX; };
    const auto y = [&](double cy) {
        return (picture.height - (cy - centre) + drawing.offsetY) * drawing.unitsPerPixelY;
    };
    const double b = picture.border;
    drawing.frameMinX = x(b);
    drawing.frameMaxX = x(picture.width - b);
    drawing.frameMaxY = y(b);
    drawing.frameMinY = y(picture.height - b);
}

} // namespace

ConversionResult DrawingOfLines(LineStore &store, bool keepLines, const PictureFacts &picture,
                                const ConversionOptions &options, const Progress *progress) {
    ConversionResult out;
    DxfExtras extras;
    double dpiUsed = 0;
    if (!ExtrasOf(options, picture, extras, dpiUsed)) {
        out.problem = ProblemOf(Failure::UnknownResolution, Step::Converting);
        return out;
    }
    if (progress != nullptr && progress->stage)
        progress->stage(13);
    const bool midlines = options.midlines;
    const bool arcs = options.arcs || options.arcFit;
    const double factor = DxfOutputFactor(options.scale.has_value(), options.scale.value_or(0),
                                          options.outputScalePercent, picture.width);
    const DxfPixelFrame frame = PixelFrameOfDxfFile(midlines, picture.width, factor, extras);
    Drawing &drawing = out.drawing;
    drawing.units = options.units;
    drawing.midlines = midlines;
    drawing.dpi = dpiUsed;
    drawing.unitsPerPixelX = frame.unitsPerPixelX;
    drawing.unitsPerPixelY = frame.unitsPerPixelY;
    drawing.offsetX = frame.offsetX;
    drawing.offsetY = frame.offsetY;
    SetPictureFrame(picture, drawing);
    // A number that is not finite has no spelling in a DXF file (the arc
    // modes learn it from their temporary file).
    if (!arcs && (extras.insunits == 0 ? !std::isfinite(factor)
                                       : !std::isfinite(extras.unitsPerPixelX) ||
                                             !std::isfinite(extras.unitsPerPixelY))) {
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, EDOM);
        return out;
    }
    try {
        if (arcs)
            out.problem = AddArcs(store, keepLines, midlines, picture.height, factor, extras, frame, options,
                                  progress, drawing);
        else
            TakeDrawing(store, keepLines, midlines, picture.height, factor, extras, drawing);
    } catch (const std::bad_alloc &) {
        out.problem = ProblemOf(Failure::OutOfMemory, Step::Converting);
    }
    if (!out.ok()) {
        drawing.polylines.clear();
        drawing.polylines.shrink_to_fit();
        return out;
    }
    Extent(drawing);
    return out;
}

namespace {

PictureFacts FactsOf(Picture &picture) {
    const dib &di = DibOf(picture);
    return PictureFacts{dibwidth(di), dibheight(di), picture.dpiX, picture.dpiY, picture.border};
}

// Real units need the resolution: known before anything is recognised.
bool ResolutionKnown(const ConversionOptions &options, const PictureFacts &facts) {
    DxfExtras extras;
    double dpiUsed = 0;
    return ExtrasOf(options, facts, extras, dpiUsed);
}

// The drawing of the lines a run left in store, or what stopped the run.
ConversionResult DrawingOfRun(StageResult result, LineStore &store, const PictureFacts &facts,
                              const ConversionOptions &options, const Progress *progress) {
    ConversionResult out;
    if (result == StageResult::Broken)
        out.problem = ProblemOf(Failure::Cancelled, Step::Converting);
    else if (result == StageResult::OutOfMemory)
        out.problem = ProblemOf(Failure::OutOfMemory, Step::Converting);
    else
        out = DrawingOfLines(store, false, facts, options, progress);
    return out;
}

} // namespace

ConversionResult Convert(Picture &picture, const ConversionOptions &options, const Progress *progress) {
    ConversionResult out;
    if (picture.empty()) {
        out.problem = ProblemOf(Failure::InvalidPicture, Step::Converting);
        return out;
    }
    const PictureFacts facts = FactsOf(picture);
    if (!ResolutionKnown(options, facts)) {
        out.problem = ProblemOf(Failure::UnknownResolution, Step::Converting);
        return out;
    }
    ProgressHost host(progress);
    LineStore store;
    const StageResult result = RecognizeLines(DibOf(picture), store, options, host);
    return DrawingOfRun(result, store, facts, options, progress);
}

namespace {

// RecognizeLines for outlines, over a picture whose rows arrive.
StageResult RecognizeArrivingOutlines(const dib &picture, LineStore &store, const ConversionOptions &options,
                                      RecognitionHost &host, ArrivingRows &arriving) {
    try {
        return RecognizeOutlines(picture, store, options, host, [&](double tolerance) {
            return RunOutlineRecognition(picture, store, tolerance, host, arriving);
        });
    } catch (const std::bad_alloc &) {
        return StageResult::OutOfMemory;
    }
}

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
ReadConversionResult ReadAndConvertWith(const ConversionOptions &options, Open &&open, bool readsTwice) {
    ReadConversionResult out;
    // Midlines are thinned on the whole picture, with the window's run.
    if (options.midlines) {
        out.read = ReadWith(options, open, readsTwice);
        if (out.read.ok())
            out.converted = Convert(out.read.picture, options);
        return out;
    }
    OutlinesAlongside outlines(options);
    out.read = ReadWith(options, open, readsTwice, RecognisesAlongside(options, readsTwice) ? &outlines : nullptr);
    StageResult result = StageResult::Done;
    const bool ran = outlines.Finish(result);
    if (!out.read.ok())
        return out;
    // What Convert finds before it recognises comes first.
    const PictureFacts facts = FactsOf(out.read.picture);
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
        ProgressHost host(nullptr);
        result = RecognizeArrivingOutlines(DibOf(out.read.picture), outlines.store(), options, host, all);
    }
    out.converted = DrawingOfRun(result, outlines.store(), facts, options, nullptr);
    return out;
}

} // namespace

void OutlinesAlongside::Run() {
    ProgressHost host(nullptr);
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
}

ReadConversionResult ReadAndConvert(const std::string &path, const ConversionOptions &options) {
    return ReadAndConvertWith(options, FromPath(path), true);
}

ReadConversionResult ReadAndConvert(int fd, const ConversionOptions &options) {
    return ReadAndConvertWith(options, FromDescriptor(fd), false);
}

ReadConversionResult ReadAndConvertFromMemory(const void *bytes, std::size_t size, const ConversionOptions &options) {
    return ReadAndConvertWith(options, FromMemory(bytes, size), true);
}

// ---------------------------------------------------------------------------
// WriteDxf

namespace {

// Composes the file in a buffer and hands it on in large blocks.
template <class Sink> bool Compose(const Drawing &drawing, Sink &&sink) {
    using namespace dxftext;
    constexpr std::size_t kFlushSize = 1 << 20;
    std::string text;
    text.reserve(kFlushSize + 4096);
    auto number = [&text](double v) { AppendDxfNumber(text, v); };
    const std::optional<DrawingUnit> unit = UnitOf(drawing.units);
    text += UnitsHeader(unit ? InsUnitsCode(*unit) : 0);
    text += kHeader;
    for (const Polyline &line : drawing.polylines) {
        text += kPolylineHead;
        if (line.closed)
            text += kClosedFlag;
        for (const Vertex &v : line.vertices) {
            text += kVertexHead;
            number(v.x);
            text += kVertexY;
            number(v.y);
            if (v.bulge != 0) {
                text += kBulge;
                number(v.bulge);
            }
            text += "\r\n";
            if (text.size() >= kFlushSize) {
                if (!sink(std::string_view(text)))
                    return false;
                text.clear();
            }
        }
        text += kSeqend;
    }
    text += kTrailer;
    return sink(std::string_view(text));
}

} // namespace

WriteResult WriteDxf(const Drawing &drawing, const std::string &path) {
    WriteResult out;
    AtomicFile file(path);
    if (!file.Open()) {
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, file.error(), path);
        return out;
    }
    Compose(drawing, [&file](std::string_view bytes) {
        // The file remembers a failure for its Commit.
        file.Write(bytes);
        return true;
    });
    if (!file.Commit())
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, file.error(), path);
    return out;
}

WriteResult WriteDxf(const Drawing &drawing, std::ostream &stream) {
    WriteResult out;
    const bool written = Compose(drawing, [&stream](std::string_view bytes) {
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(stream);
    });
    if (!written || !stream.flush())
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, EIO);
    return out;
}

std::string DxfText(const Drawing &drawing) {
    std::string all;
    Compose(drawing, [&all](std::string_view bytes) {
        all.append(bytes);
        return true;
    });
    return all;
}

} // namespace linograph
