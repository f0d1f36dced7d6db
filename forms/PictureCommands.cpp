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
#include <optional>

#include "app/ConversionMessages.h"
#include "core/AtomicFile.h"
#include "engine/OpenPicture.h"
#include "engine/PictureBitmap.h"
#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "lang/FileErrorText.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "raster/ScaledDrawing.h"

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

linograph::ConversionOptions TMainForm::CleaningOptions() const {
    linograph::ConversionOptions o = WindowOptions();
    // The edit's least value, 1, removes nothing.
    if (o.despeckle <= 1)
        o.despeckle = 0;
    return o;
}

bool TMainForm::OpenPic(const QString &s, const QString &shownName) { return OpenPicFrom(-1, s, shownName); }

bool TMainForm::OpenPicFrom(int fd, const QString &s, const QString &shownName) {
    // The window shows how far the reading is, and works meanwhile with its
    // commands disabled; it closes, when asked to, once the picture is in.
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
    // A picture nobody looks at is read as a conversion reads it: never held
    // whole. One that is shown is kept as read, so that a new threshold or
    // speck removal applies to it at once.
    linograph::Viewing viewing;
    viewing.keepSource = ShowsPicture();
    std::optional<Reading> reading;
    if (viewing.keepSource) {
        viewing.rowsRead = [this](double fraction) { ShowOpenProgress(fraction); };
        viewing.cleaning = [this] {
            ShowLongStep(QString::fromStdString(TranslateText(std::string_view("Bild aufbereiten..."))), -1);
        };
        reading.emplace(*this);
    }
    const linograph::ConversionOptions options = CleaningOptions();
    linograph::OpenedPicture opened = fd >= 0 ? linograph::OpenPicture(fd, options, viewing)
                                              : linograph::OpenPicture(QFile::encodeName(s).toStdString(), options, viewing);
    if (!opened.ok()) {
        reading.reset();
        if (opened.read.problem.step == linograph::Step::Cleaning) {
            ShowOutOfMemory(MessageText(5));
            return false;
        }
        std::string text = MessageText(3) + " " + (shownName.isEmpty() ? s : shownName).toStdString() + "!";
        const std::string reason = PictureFailureReason(opened.read.problem);
        if (!reason.empty())
            text += " " + reason;
        ShowMessageBox(text, std::string(), MsgIcon::Error);
        return false;
    }
    ShowOpenedPicture(opened);
    return true;
}

void TMainForm::ShowOpenedPicture(linograph::OpenedPicture &opened) {
    linograph::Picture &picture = opened.read.picture;
    if (AutoThresholdCheck->isChecked())
        SchwellEd->setValue(picture.thresholdPercent);
    pictureSource = std::move(opened.source);
    pictureDespeckle = DespeckleEd->value() > 1 ? DespeckleEd->value() : 0;
    pictureSpecks = DespeckleCount{picture.specksRemoved, picture.holesFilled};
    pictureDpiX = picture.dpiX;
    pictureDpiY = picture.dpiY;
    pictureBorder = picture.border;
    pictureThreshold = picture.thresholdPercent;
    pictureAdaptive = AdaptiveThresholdCheck->isChecked();
    freedib(&di);
    di = linograph::ReleaseDib(picture);
    store.Clear();
    ClearCancelNotice();
    PaintBox1Paint();
    ZoomEd->setValue(ZoomForWidth(ScrollBox1->viewport()->width(), dibwidth(di)));
}

void TMainForm::ApplyCleanupToPicture() {
    if (pictureSource.empty())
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
    linograph::ConversionOptions options = CleaningOptions();
    options.thresholdPercent = options.thresholdAuto ? pictureSource.AutoThresholdPercent() : options.thresholdPercent;
    options.thresholdAuto = false;
    // The same picture again: the lines recognised stay.
    if (options.thresholdPercent == pictureThreshold && options.despeckle == pictureDespeckle &&
        options.thresholdAdaptive == pictureAdaptive)
        return;
    linograph::PictureResult cleaned = pictureSource.Clean(options);
    if (!cleaned.ok()) {
        ShowMessageBox(MessageText(5), std::string(), MsgIcon::Error);
        return;
    }
    if (AutoThresholdCheck->isChecked())
        SchwellEd->setValue(options.thresholdPercent);
    pictureThreshold = options.thresholdPercent;
    pictureAdaptive = options.thresholdAdaptive;
    pictureDespeckle = options.despeckle;
    pictureSpecks = DespeckleCount{cleaned.picture.specksRemoved, cleaned.picture.holesFilled};
    pictureBorder = cleaned.picture.border;
    freedib(&di);
    di = linograph::ReleaseDib(cleaned.picture);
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
