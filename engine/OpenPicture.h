// A picture opened to be looked at: read and made two-colour exactly as
// ReadPicture does, and kept as it was read, so that a viewer can make it
// two-colour again with another threshold or speck removal without reading
// the file again.
//
//     linograph::Viewing viewing;               // keeps the picture as read
//     linograph::OpenedPicture open = linograph::OpenPicture("scan.png", options, viewing);
//     if (!open.ok()) ...open.read.problem...
//     ...show open.read.picture...
//     options.thresholdPercent = 40;            // the user chose another one
//     linograph::PictureResult again = open.source.Clean(options);
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Linograph.h"

namespace linograph {

// The picture as it was read or scanned, in at most a byte per pixel (a
// colour picture as its grey values): it thresholds, and gives the
// automatic threshold, exactly as the picture read does.
class PictureSource {
public:
    PictureSource();
    ~PictureSource();
    PictureSource(PictureSource &&) noexcept;
    PictureSource &operator=(PictureSource &&) noexcept;
    PictureSource(const PictureSource &) = delete;
    PictureSource &operator=(const PictureSource &) = delete;

    bool empty() const;
    // The automatic threshold (Otsu) of the picture, in percent; 0 for none.
    int AutoThresholdPercent() const;
    // The two-colour picture that opening the picture with options gives
    // (options.thresholdPercent or, with thresholdAuto, the automatic
    // threshold, or with thresholdAdaptive the adaptive one;
    // options.despeckle), bit for bit, with its facts. Fails with
    // OutOfMemory at Step::Cleaning when memory runs out, InvalidPicture
    // when there is no source.
    PictureResult Clean(const ConversionOptions &options) const;

    // The library's own side (engine code only): takes over the bitmap.
    // bordered: the two-colour picture gets a light border (a picture read
    // from a file); a scanned one gets none.
    void Reset(std::unique_ptr<detail::Bitmap> grey, bool bordered, double dpiX, double dpiY);
    // After Reset: a colour picture's ink values as the adaptive threshold
    // sees them (AdaptiveInkSource), kept where they differ from its grey.
    void KeepInkValues(std::unique_ptr<detail::Bitmap> ink);

private:
    std::unique_ptr<detail::Bitmap> grey_;
    std::unique_ptr<detail::Bitmap> ink_;
    bool bordered_ = true;
    double dpiX_ = 0, dpiY_ = 0;
};

// How a picture is opened for someone who looks at it.
struct Viewing {
    // Keep the picture as read (OpenedPicture::source). Without it the
    // picture is read as ReadPicture reads it: thresholded as its rows
    // arrive, never held whole, and refused by the memory a conversion
    // without a view needs.
    bool keepSource = true;
    // With keepSource: how far the reading is, 0..1, as the rows arrive
    // (readers that hand on no rows tell nothing).
    std::function<void(double fraction)> rowsRead;
    // With keepSource: the picture is read, and its cleaning begins.
    std::function<void()> cleaning;
};

struct OpenedPicture {
    PictureResult read;   // the two-colour picture, or what went wrong
    PictureSource source; // the picture as read: with Viewing::keepSource,
                          // when the picture was read and memory allowed
    bool ok() const { return read.ok(); }
    Failure failure() const { return read.failure(); }
};

// Reads a picture file as ReadPicture does (the same limits, the same
// two-colour picture), keeping the picture as read when viewing says; the
// memory a picture is refused by then counts the source kept and the view.
OpenedPicture OpenPicture(const std::string &path, const ConversionOptions &options, const Viewing &viewing);
// The same from an open descriptor (standard input: 0), which stays open.
OpenedPicture OpenPicture(int fd, const ConversionOptions &options, const Viewing &viewing);

} // namespace linograph
