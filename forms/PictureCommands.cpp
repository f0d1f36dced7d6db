// Opening pictures: the main window's picture commands.
#include "forms/PictureCommands.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "app/ConversionMessages.h"
#include "core/AtomicFile.h"
#include "engine/PictureBitmap.h"
#include "dxf/DxfUnits.h"
#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "lang/FileErrorText.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "raster/AutoThreshold.h"
#include "raster/ConversionMemory.h"
#include "raster/DustRemoval.h"
#include "raster/ScaledDrawing.h"
#include "raster/Threshold.h"
#include "raster/ThresholdSource.h"

QStringList DialogFilters(const char *filter) {
    QStringList result;
    if (filter == nullptr)
        return result;
    const QStringList parts = QString::fromUtf8(filter).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString &p : patterns)
            p = p.trimmed();
        const QString joined = patterns.join(' ');
        // Qt reads the patterns from the last parentheses and shows them, so
        // a description's own list of patterns ("(*.jpg, *.jpeg)") gives way
        // to the real ones: each list is shown once.
        if (description.endsWith(')')) {
            const qsizetype open = description.lastIndexOf('(');
            if (open >= 0 && description.mid(open).contains('*'))
                description = description.left(open).trimmed();
        }
        result << description + " (" + joined + ")";
    }
    return result;
}

int ZoomForWidth(int viewportWidth, int pictureWidth) {
    if (pictureWidth <= 0)
        return 100;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const double zoom = std::nearbyint(static_cast<double>(viewportWidth) / pictureWidth * 100.0);
    if (zoom < 10)
        return 10;
    if (zoom > 1000)
        return 1000;
    return static_cast<int>(zoom);
}

bool TMainForm::DepthDownTo(dib &d) { return ::DepthDownTo(d, SchwellEd->value()); }

bool TMainForm::DepthDownToAddBorder(dib &d) { return ::DepthDownToAddBorder(d, SchwellEd->value()); }

bool TMainForm::DepthUpTo(int nbpp, dib &d) { return ::DepthUpTo(nbpp, d); }

namespace {

std::uint64_t NeedOfConversion(std::int32_t width, std::int32_t height, std::int32_t bits,
                               void *showsPicture) {
    return ConversionMemoryNeed(width, height, bits, *static_cast<const bool *>(showsPicture));
}

// The rows of a picture as the reader hands them on, put together into the
// picture that reading it whole gives, telling how many have come. The
// readers that hand on no rows (1-bit pictures, interlaced PNG, GIF, BMP,
// PNM) read it whole as without this.
class RowGathering {
  public:
    explicit RowGathering(std::function<void(double)> rowsRead) : rowsRead_(std::move(rowsRead)) {
        sink_.begin = Begin;
        sink_.row = Row;
        sink_.context = this;
    }
    ~RowGathering() { freedib(&whole_); }
    RowGathering(const RowGathering &) = delete;
    RowGathering &operator=(const RowGathering &) = delete;

    const TDibRowSink *Sink() const { return &sink_; }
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
        const TDibInfoHeader header = whole_.pmi->bmiHeader;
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
        self.rowsRead_(static_cast<double>(y + 1) / self.height_);
    }

    TDibRowSink sink_{};
    std::function<void(double)> rowsRead_;
    dib whole_{};
    std::int32_t height_ = 0;
};

} // namespace

std::string OpenFailureReason(const TDibOpenResult &r) {
    return PictureFailureReason(linograph::ProblemOfOpen(r));
}

bool TMainForm::OpenPic(const QString &s, const QString &shownName) { return OpenPicFrom(-1, s, shownName); }

bool TMainForm::OpenPicFrom(int fd, const QString &s, const QString &shownName) {
    dib opened{};
    // The size the header claims is checked before anything is allocated
    // for the picture: against the cap, and what the whole conversion will
    // need against the memory there is.
    const bool shows = ShowsPicture();
    TDibOpenLimits limits{};
    limits.maxPixels = static_cast<std::uint64_t>(MaxPixelEd->value()) * 1000000u;
    const std::uint64_t available = MemoryAvailableBytes();
    if (available != 0) {
        limits.memoryNeed = NeedOfConversion;
        limits.context = const_cast<bool *>(&shows);
        limits.memoryAvailable = available;
    }
    // In batch the picture is thresholded as its rows are decoded: it is
    // never held whole. The automatic threshold needs all of it first.
    RowThreshold rows(SchwellEd->value());
    if (!shows && !AutoThresholdCheck->isChecked()) limits.rowSink = rows.Sink();
    // The window shows how far the reading is, and works meanwhile with its
    // commands disabled; it closes, when asked to, once the picture is in.
    RowGathering gathered([this](double fraction) { ShowOpenProgress(fraction); });
    struct Reading {
        TMainForm &form;
        explicit Reading(TMainForm &f) : form(f) {
            form.opening_ = true;
            form.UpdateActions();
            form.ShowLongStep(QString::fromStdString(TranslateText(std::string_view("Bild lesen..."))), -1);
        }
        ~Reading() {
            form.opening_ = false;
            form.EndLongStep();
            form.UpdateActions();
            if (form.closeAfterRun_) {
                form.closeAfterRun_ = false;
                QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
            }
        }
    };
    std::optional<Reading> reading;
    if (shows) {
        limits.rowSink = gathered.Sink();
        reading.emplace(*this);
    }
    TDibOpenResult result{};
    if (fd >= 0)
        OpenDibFromDescriptorChecked(&opened, fd, &limits, &result);
    else
        OpenDibChecked(&opened, QFile::encodeName(s).constData(), &limits, &result);
    if (shows)
        gathered.Into(opened);
    if (opened.poi == nullptr) {
        reading.reset();
        std::string text = MessageText(3) + " " + (shownName.isEmpty() ? s : shownName).toStdString() + "!";
        const std::string reason = OpenFailureReason(result);
        if (!reason.empty())
            text += " " + reason;
        ShowMessageBox(text, std::string(), MsgIcon::Error);
        return false;
    }
    if (shows)
        ShowLongStep(QString::fromStdString(TranslateText(std::string_view("Bild aufbereiten..."))), -1);
    const int loadedWidth = dibwidth(opened);
    const long pelsX = opened.pmi->bmiHeader.biXPelsPerMeter, pelsY = opened.pmi->bmiHeader.biYPelsPerMeter;
    dib source = shows ? ThresholdSource(opened) : dib{};
    if (AutoThresholdCheck->isChecked())
        SchwellEd->setValue(AutoThresholdPercent(opened));
    // A failed conversion leaves the picture at its loaded depth; it is used all the same.
    if (!rows.Into(opened)) DepthDownToAddBorder(opened);
    if (DespeckleEd->value() > 1 && !Despeckle(opened, DespeckleEd->value(), &pictureSpecks)) {
        freedib(&opened);
        freedib(&source);
        reading.reset();
        ShowOutOfMemory(MessageText(5));
        return false;
    }
    KeepPictureSource(source, false);
    pictureDpiX = DotsPerInchFromPelsPerMeter(pelsX);
    pictureDpiY = DotsPerInchFromPelsPerMeter(pelsY);
    pictureBorder = (dibwidth(opened) - loadedWidth) / 2;
    pictureThreshold = SchwellEd->value();
    freedib(&di);
    di = opened;
    store.Clear();
    ClearCancelNotice();
    PaintBox1Paint();
    ZoomEd->setValue(ZoomForWidth(ScrollBox1->viewport()->width(), dibwidth(di)));
    return true;
}

void TMainForm::KeepPictureSource(dib source, bool scanned) {
    freedib(&pictureSource);
    pictureSource = source;
    pictureScanned = scanned;
    pictureDespeckle = DespeckleEd->value() > 1 ? DespeckleEd->value() : 0;
}

void TMainForm::ApplyCleanupToPicture() {
    if (pictureSource.poi == nullptr)
        return;
    if (running_ || opening_) {
        // The run works on the current picture until it ends; a picture
        // being read replaces it.
        if (!cleanupPending_) {
            cleanupPending_ = true;
            QTimer::singleShot(50, this, [this] {
                cleanupPending_ = false;
                ApplyCleanupToPicture();
            });
        }
        return;
    }
    // The threshold of the spin box, or the automatic one, which the spin box then shows.
    const int percent =
        AutoThresholdCheck->isChecked() ? AutoThresholdPercent(pictureSource) : SchwellEd->value();
    const int area = DespeckleEd->value() > 1 ? DespeckleEd->value() : 0;
    // The same picture again: the lines recognised stay.
    if (percent == pictureThreshold && area == pictureDespeckle)
        return;
    dib picture = copydib(pictureSource);
    if (picture.poi == nullptr) {
        ShowMessageBox(MessageText(5), std::string(), MsgIcon::Error);
        return;
    }
    // As when opening: a failed conversion leaves the picture at its own depth.
    if (pictureScanned)
        ::DepthDownTo(picture, percent);
    else
        ::DepthDownToAddBorder(picture, percent);
    DespeckleCount specks;
    if (area > 1 && !Despeckle(picture, area, &specks)) {
        freedib(&picture);
        ShowMessageBox(MessageText(5), std::string(), MsgIcon::Error);
        return;
    }
    if (AutoThresholdCheck->isChecked())
        SchwellEd->setValue(percent);
    pictureThreshold = percent;
    pictureDespeckle = area;
    pictureSpecks = specks;
    freedib(&di);
    di = picture;
    store.Clear();
    PaintBox1Paint();
}

QString TMainForm::DialogFolder(FileKind kind) const {
    const QString &folder = dialogFolders_[static_cast<int>(kind)];
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

void TMainForm::RememberDialogFolder(FileKind kind, const QString &chosenFile) {
    if (!chosenFile.isEmpty())
        dialogFolders_[static_cast<int>(kind)] = QFileInfo(chosenFile).absolutePath();
}

QStringList TMainForm::AskPictureNames() {
    if (OpenDialog1 == nullptr)
        return {};
    OpenDialog1->setDirectory(DialogFolder(FileKind::OpenPicture));
    if (OpenDialog1->exec() != QDialog::Accepted)
        return {};
    const QStringList files = OpenDialog1->selectedFiles();
    if (!files.isEmpty())
        RememberDialogFolder(FileKind::OpenPicture, files.front());
    return files;
}

std::pair<QString, int> TMainForm::AskPictureSaveName() {
    if (SaveDialog3 == nullptr)
        return {};
    SaveDialog3->setDirectory(DialogFolder(FileKind::SavePicture));
    if (SaveDialog3->exec() != QDialog::Accepted)
        return {};
    const QStringList files = SaveDialog3->selectedFiles();
    if (files.isEmpty())
        return {};
    RememberDialogFolder(FileKind::SavePicture, files.front());
    return {files.front(),
            static_cast<int>(SaveDialog3->nameFilters().indexOf(SaveDialog3->selectedNameFilter())) + 1};
}

QImage TwoColourImage(const dib &d) {
    if (d.poi == nullptr || d.pmi == nullptr)
        return QImage();
    const int w = dibwidth(d), h = dibheight(d);
    QImage image(w, h, QImage::Format_Mono);
    if (image.isNull())
        return image;
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Drawn in bands of rows: at 1:1 a band shows exactly the rows of the
    // whole drawing, and an A0 sheet needs no canvas of its full size.
    const int band = std::min(h, 256);
    PixelCanvas canvas(w, band);
    for (int top = 0; top < h; top += band) {
        const int rows = std::min(band, h - top);
        drawdib(canvas, 0, 0, w, rows, d, 0, h - top - rows, w, rows, SRCCOPY);
        for (int y = 0; y < rows; ++y) {
            const std::uint32_t *in = canvas.row(y);
            uchar *out = image.scanLine(top + y);
            std::memset(out, 0, static_cast<std::size_t>(image.bytesPerLine()));
            for (int x = 0; x < w; ++x) {
                const int r = (in[x] >> 16) & 0xFF, g = (in[x] >> 8) & 0xFF, b = in[x] & 0xFF;
                const int toBlack = r * r + g * g + b * b;
                const int toWhite = (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
                if (toWhite < toBlack)
                    out[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
            }
        }
    }
    return image;
}

namespace {

void PutLe32(QByteArray &bytes, qsizetype at, std::int32_t value) {
    const auto raw = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(raw >> (8 * i) & 0xFF);
}

void PutBe16(QByteArray &bytes, qsizetype at, int value) {
    bytes[at] = static_cast<char>(value >> 8 & 0xFF);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

std::uint32_t Be32(const QByteArray &bytes, qsizetype at) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The toolkit's encoders state a resolution whatever the picture had: BMP
// 72 dpi, PNG 96 dpi, JPEG 1 dpi when the image holds none (it cannot hold
// none). The header fields are set here to the picture's resolution in dots
// per metre, 0 for none. False when the encoded file does not have the
// header expected.
bool StateResolution(QByteArray &bytes, int filterIndex, long dpmX, long dpmY) {
    switch (filterIndex) {
    case 1: // BITMAPINFOHEADER: biXPelsPerMeter at 38, biYPelsPerMeter at 42
        if (bytes.size() < 54 || !bytes.startsWith("BM"))
            return false;
        PutLe32(bytes, 38, static_cast<std::int32_t>(dpmX));
        PutLe32(bytes, 42, static_cast<std::int32_t>(dpmY));
        return true;
    case 2: { // JFIF APP0 right after SOI: unit at 13, densities at 14 and 16
        if (bytes.size() < 18 || !bytes.startsWith("\xFF\xD8\xFF\xE0") ||
            bytes.mid(6, 5) != QByteArray("JFIF\0", 5))
            return false;
        int unit = 0, x = 1, y = 1; // no unit: only the aspect ratio, 1:1
        if (dpmX > 0 && dpmY > 0) {
            const double dpiX = dpmX * 0.0254, dpiY = dpmY * 0.0254;
            unit = 1; // dots per inch, or per centimetre where an inch count has no room
            x = static_cast<int>(std::lround(dpiX));
            y = static_cast<int>(std::lround(dpiY));
            if (x > 0xFFFF || y > 0xFFFF) {
                unit = 2;
                x = static_cast<int>(std::lround(dpmX / 100.0));
                y = static_cast<int>(std::lround(dpmY / 100.0));
            }
        }
        bytes[13] = static_cast<char>(unit);
        PutBe16(bytes, 14, std::max(x, 1));
        PutBe16(bytes, 16, std::max(y, 1));
        return true;
    }
    case 3: { // the pHYs chunk goes when there is no resolution
        if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
            return false;
        for (qsizetype at = 8; at + 12 <= bytes.size();) {
            const std::uint32_t length = Be32(bytes, at);
            if (length > static_cast<std::uint64_t>(bytes.size() - at - 12))
                return false;
            const QByteArray type = bytes.mid(at + 4, 4);
            if (type == "pHYs") {
                if (dpmX > 0 && dpmY > 0)
                    return length == 9 && Be32(bytes, at + 8) == static_cast<std::uint32_t>(dpmX) &&
                           Be32(bytes, at + 12) == static_cast<std::uint32_t>(dpmY) && bytes[at + 16] == 1;
                bytes.remove(at, 12 + static_cast<qsizetype>(length));
                return true;
            }
            if (type == "IDAT")
                return !(dpmX > 0 && dpmY > 0);
            at += 12 + static_cast<qsizetype>(length);
        }
        return false;
    }
    }
    return false;
}

} // namespace

int SaveTwoColourPicture(const QImage &picture, const QString &name, int filterIndex, double dpiX,
                         double dpiY) {
    static const char *const formats[] = {"bmp", "jpg", "png"};
    if (picture.isNull() || filterIndex < 1 || filterIndex > 3)
        return kPictureNotEncoded;
    const bool known = dpiX > 0 && dpiY > 0;
    const long dpmX = known ? std::lround(dpiX / 0.0254) : 0, dpmY = known ? std::lround(dpiY / 0.0254) : 0;
    QImage image = picture;
    if (known) {
        image.setDotsPerMeterX(static_cast<int>(dpmX));
        image.setDotsPerMeterY(static_cast<int>(dpmY));
    }
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, formats[filterIndex - 1]);
        bool written;
        if (filterIndex == 2) {
            // JPEG has no two-colour form: grey, at a quality that keeps the
            // edges clear enough to threshold back to the same pixels.
            writer.setQuality(90);
            written = writer.write(image.convertToFormat(QImage::Format_Grayscale8));
        } else {
            // BMP and PNG keep the picture at one bit per pixel.
            written = writer.write(image);
        }
        if (!written || !StateResolution(bytes, filterIndex, dpmX, dpmY))
            return kPictureNotEncoded;
    }
    AtomicFile file(QFile::encodeName(name).toStdString());
    if (file.Open())
        file.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (file.Commit())
        return 0;
    return file.error() != 0 ? file.error() : EIO;
}

void TMainForm::SavePicBtnClick() {
    const auto [name, filterIndex] = AskPictureSaveName();
    if (name.isEmpty())
        return;
    if (filterIndex < 1 || filterIndex > 3)
        return;
    EndLongStep();
    const QImage image = TwoColourImage(di);
    if (image.isNull()) {
        ShowMessageBox(MessageText(5), std::string(), MsgIcon::Error);
        return;
    }
    const int error = SaveTwoColourPicture(image, name, filterIndex, pictureDpiX, pictureDpiY);
    if (error == 0) {
        ShowSaved(name);
        return;
    }
    const std::string reason = error == kPictureNotEncoded
                                   ? TranslateText(std::string_view("das Bild konnte nicht kodiert werden"))
                                   : FileErrorText(error);
    ShowMessageBox(MessageText(7) + " " + name.toStdString() + " (" + reason + ")", std::string(),
                   MsgIcon::Error);
}

void TMainForm::OpenPicsBtnClick() {
    for (const QString &name : AskPictureNames())
        OpenPic(name);
}
