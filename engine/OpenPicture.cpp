#include "engine/OpenPicture.h"

#include <cstring>
#include <utility>

#include "dxf/DxfUnits.h"
#include "engine/EngineStages.h"
#include "engine/PictureBitmap.h"
#include "engine/PictureCleaning.h"
#include "raster/AdaptiveThreshold.h"
#include "raster/AutoThreshold.h"
#include "raster/ConversionMemory.h"
#include "raster/DustRemoval.h"
#include "raster/ThresholdSource.h"

namespace linograph {

PictureResult CleanPicture(dib opened, RowThreshold *rows, int percent, bool bordered, int despeckle,
                           bool adaptive) {
    PictureResult out;
    const long pelsX = opened.pmi->bmiHeader.biXPelsPerMeter, pelsY = opened.pmi->bmiHeader.biYPelsPerMeter;
    // Before the rows go in: the one-row record the open filled is as wide as the picture.
    const int loadedWidth = dibwidth(opened);
    if (rows == nullptr || !rows->Into(opened)) {
        if (adaptive)
            AdaptiveDepthDown(opened, bordered);
        else if (bordered)
            DepthDownToAddBorder(opened, percent);
        else
            DepthDownTo(opened, percent);
    }
    DespeckleCount specks;
    if (despeckle > 1 && !Despeckle(opened, despeckle, &specks)) {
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

DibOpenLimits OpenLimits(const ConversionOptions &options,
                          std::uint64_t (*need)(std::int32_t, std::int32_t, std::int32_t, void *)) {
    DibOpenLimits limits{};
    limits.maxPixels = options.maxMegapixels * 1000000u;
    const std::uint64_t available = MemoryAvailableBytes();
    if (available != 0) {
        limits.memoryNeed = need;
        limits.memoryAvailable = available;
    }
    return limits;
}

PictureResult FailedOpen(const DibOpenResult &result) {
    PictureResult failed;
    failed.problem = ProblemOfOpen(result);
    if (failed.problem.failure == Failure::None)
        failed.problem.failure = Failure::OutOfMemory;
    return failed;
}

// ---------------------------------------------------------------------------
// PictureSource

PictureSource::PictureSource() = default;
PictureSource::~PictureSource() = default;
PictureSource::PictureSource(PictureSource &&) noexcept = default;
PictureSource &PictureSource::operator=(PictureSource &&) noexcept = default;

bool PictureSource::empty() const { return grey_ == nullptr || grey_->d.poi == nullptr; }

int PictureSource::AutoThresholdPercent() const { return empty() ? 0 : ::AutoThresholdPercent(grey_->d); }

void PictureSource::KeepInkValues(std::unique_ptr<detail::Bitmap> ink) { ink_ = std::move(ink); }

void PictureSource::Reset(std::unique_ptr<detail::Bitmap> grey, bool bordered, double dpiX, double dpiY) {
    grey_ = std::move(grey);
    ink_.reset();
    bordered_ = bordered;
    dpiX_ = dpiX;
    dpiY_ = dpiY;
}

PictureResult PictureSource::Clean(const ConversionOptions &options) const {
    if (empty()) {
        PictureResult none;
        none.problem = ProblemOf(Failure::InvalidPicture, Step::Cleaning);
        return none;
    }
    // The adaptive threshold sees a colour picture's ink values, where they
    // are not its plain grey.
    const bool inkValues = options.thresholdAdaptive && ink_ != nullptr && ink_->d.poi != nullptr;
    dib copy = copydib(inkValues ? ink_->d : grey_->d);
    if (copy.poi == nullptr) {
        PictureResult failed;
        failed.problem = ProblemOf(Failure::OutOfMemory, Step::Cleaning);
        return failed;
    }
    const int percent = options.thresholdAuto ? AutoThresholdPercent() : options.thresholdPercent;
    PictureResult out = CleanPicture(copy, nullptr, percent, bordered_, options.despeckle, options.thresholdAdaptive);
    // The grey copy states no resolution of its own where the scanner gave none.
    if (out.ok()) {
        out.picture.dpiX = dpiX_;
        out.picture.dpiY = dpiY_;
    }
    return out;
}

namespace {

// The source kept of a picture that is made two-colour next (no source when
// memory runs out for it: the picture is used all the same, and cannot be
// made anew).
PictureSource SourceOf(const dib &read, bool bordered) {
    PictureSource source;
    const dib grey = ThresholdSource(read);
    if (grey.poi == nullptr)
        return source;
    source.Reset(std::make_unique<detail::Bitmap>(grey), bordered,
                 DotsPerInchFromPelsPerMeter(read.pmi->bmiHeader.biXPelsPerMeter),
                 DotsPerInchFromPelsPerMeter(read.pmi->bmiHeader.biYPelsPerMeter));
    const dib ink = AdaptiveInkSource(read);
    if (ink.poi != nullptr)
        source.KeepInkValues(std::make_unique<detail::Bitmap>(ink));
    return source;
}

std::uint64_t NeedWithView(std::int32_t width, std::int32_t height, std::int32_t bits, void *) {
    return ConversionMemoryNeed(width, height, bits, true);
}

// The rows of a picture as the reader hands them on, put together into the
// picture that reading it whole gives, telling how many have come. The
// readers that hand on no rows (1-bit pictures, interlaced PNG, GIF, BMP,
// PNM) read it whole as without this.
class RowGathering {
public:
    explicit RowGathering(const std::function<void(double)> &rowsRead) : rowsRead_(rowsRead) {
        sink_.begin = Begin;
        sink_.row = Row;
        sink_.context = this;
    }
    ~RowGathering() { freedib(&whole_); }
    RowGathering(const RowGathering &) = delete;
    RowGathering &operator=(const RowGathering &) = delete;

    const DibRowSink *Sink() const { return &sink_; }
    // After an open that succeeded with the rows taken: the one-row record
    // the open filled (with the colour table and the resolution) becomes the
    // whole picture. Nothing changes when the rows were not taken.
    void Into(dib &d) {
        if (whole_.poi == nullptr || d.poi == nullptr || dibwidth(d) != dibwidth(whole_) ||
            dibbitcount(d) != dibbitcount(whole_))
            return;
        dib out = d; // every field the open set
        out.pmi = whole_.pmi;
        out.pmih = whole_.pmih;
        out.poi = whole_.poi;
        out.poih = whole_.poih;
        out.bytew = whole_.bytew;
        const BitmapInfoHeader header = whole_.pmi->bmiHeader;
        *out.pmi = *d.pmi;
        out.pmi->bmiHeader.biHeight = header.biHeight;
        out.pmi->bmiHeader.biSizeImage = header.biSizeImage;
        whole_ = dib{};
        freedib(&d);
        d = out;
    }

private:
    static int32_t Begin(void *context, int32_t width, int32_t height, int32_t bits) {
        auto &self = *static_cast<RowGathering *>(context);
        freedib(&self.whole_);
        newdib(&self.whole_, width, height, bits, nullptr, 0);
        self.height_ = height;
        return self.whole_.poi != nullptr ? 1 : 0;
    }
    static void Row(void *context, const dib *row, int32_t y) {
        auto &self = *static_cast<RowGathering *>(context);
        if (y < 0 || y >= self.height_ || row->bytew != self.whole_.bytew)
            return;
        std::memcpy(dibrow(&self.whole_, y), row->poi, static_cast<std::size_t>(row->bytew));
        if (self.rowsRead_)
            self.rowsRead_(static_cast<double>(y + 1) / self.height_);
    }

    DibRowSink sink_{};
    const std::function<void(double)> &rowsRead_;
    dib whole_{};
    std::int32_t height_ = 0;
};

// Reads the picture whole through open, keeps it as read, and makes it
// two-colour as ReadPicture would.
template <class Open>
OpenedPicture OpenKeepingSource(const ConversionOptions &options, const Viewing &viewing, Open &&open) {
    // The size the header claims is checked before anything is allocated
    // for the picture: against the cap, and what the whole conversion will
    // need, with the source kept and the view, against the memory there is.
    DibOpenLimits limits = OpenLimits(options, NeedWithView);
    RowGathering gathered(viewing.rowsRead);
    limits.rowSink = gathered.Sink();
    dib opened{};
    DibOpenResult result{};
    open(&opened, &limits, &result);
    gathered.Into(opened);
    OpenedPicture out;
    if (opened.poi == nullptr) {
        out.read = FailedOpen(result);
        return out;
    }
    if (viewing.cleaning)
        viewing.cleaning();
    out.source = SourceOf(opened, true);
    const int percent = options.thresholdAuto ? AutoThresholdPercent(opened) : options.thresholdPercent;
    out.read = CleanPicture(opened, nullptr, percent, true, options.despeckle, options.thresholdAdaptive);
    if (!out.read.ok())
        out.source = PictureSource();
    return out;
}

} // namespace

OpenedPicture OpenPicture(const std::string &path, const ConversionOptions &options, const Viewing &viewing) {
    if (!viewing.keepSource) {
        OpenedPicture out;
        out.read = ReadPicture(path, options);
        return out;
    }
    return OpenKeepingSource(options, viewing, [&path](dib *d, const DibOpenLimits *limits, DibOpenResult *r) {
        OpenDibChecked(d, path.c_str(), limits, r);
    });
}

OpenedPicture OpenPicture(int fd, const ConversionOptions &options, const Viewing &viewing) {
    if (!viewing.keepSource) {
        OpenedPicture out;
        out.read = ReadPicture(fd, options);
        return out;
    }
    return OpenKeepingSource(options, viewing, [fd](dib *d, const DibOpenLimits *limits, DibOpenResult *r) {
        OpenDibFromDescriptorChecked(d, fd, limits, r);
    });
}

OpenedPicture OpenScannedPicture(dib scanned, const ConversionOptions &options, bool keepSource) {
    OpenedPicture out;
    if (scanned.poi == nullptr || scanned.pmi == nullptr) {
        freedib(&scanned);
        out.read.problem = ProblemOf(Failure::InvalidPicture, Step::Reading);
        return out;
    }
    if (keepSource)
        out.source = SourceOf(scanned, false);
    const int percent = options.thresholdAuto ? AutoThresholdPercent(scanned) : options.thresholdPercent;
    out.read = CleanPicture(scanned, nullptr, percent, false, options.despeckle, options.thresholdAdaptive);
    if (!out.read.ok())
        out.source = PictureSource();
    return out;
}

} // namespace linograph
