// Opening pictures: the main window's picture commands.
#include "raster/PictureCommands.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QCheckBox>
#include <QImageWriter>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/MainUnit.h"
#include "app/MessageBoxes.h"
#include "lang/MessageTable.h"
#include "dxf/DxfUnits.h"
#include "lang/translateunit.h"
#include "raster/AutoThreshold.h"
#include "raster/ConversionMemory.h"
#include "raster/DustRemoval.h"
#include "raster/ScaledDrawing.h"
#include "raster/Threshold.h"

// Parts alternate description and patterns, so "Pictures (*.bmp)|*.bmp;*.png" gives "Pictures
// (*.bmp *.png)". A last description with no patterns after it is dropped, and a null filter gives
// an empty list.
QStringList DialogFilters(const char* filter) {
    QStringList result;
    if (filter == nullptr) return result;
    const QStringList parts = QString::fromUtf8(filter).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        const QString joined = patterns.join(' ');
        // Qt reads the patterns from the last parentheses and shows them, so
        // a description's own list of patterns ("(*.jpg, *.jpeg)") gives way
        // to the real ones: each list is shown once.
        if (description.endsWith(')')) {
            const qsizetype open = description.lastIndexOf('(');
            // Only a last parenthesis that holds a '*' is cut, so a description such as "Scan (300
            // dpi)" keeps its words.
            if (open >= 0 && description.mid(open).contains('*')) description = description.left(open).trimmed();
        }
        result << description + " (" + joined + ")";
    }
    return result;
}

// Example: a 1000-pixel view and a 3000-pixel picture give 33.33, so 33; a 40-pixel picture in an
// 800-pixel view gives 2000, held at 1000. A width of zero or less gives 100.
int ZoomForWidth(int viewportWidth, int pictureWidth) {
    if (pictureWidth <= 0) return 100;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const double zoom = std::nearbyint(static_cast<double>(viewportWidth) / pictureWidth * 100.0);
    if (zoom < 10) return 10;
    if (zoom > 1000) return 1000;
    return static_cast<int>(zoom);
}

bool TMainForm::DepthDownTo(dib& d) { return ::DepthDownTo(d, SchwellEd->value()); }

bool TMainForm::DepthDownToAddBorder(dib& d) { return ::DepthDownToAddBorder(d, SchwellEd->value()); }

bool TMainForm::DepthUpTo(int nbpp, dib& d) { return ::DepthUpTo(nbpp, d); }

namespace {

// Fills %1, %2, ... in the order of the values, each at its first place only; a mark that is not
// found skips its value. Example: "a %1 b %2" with {"x", "y"} gives "a x b y".
std::string Replaced(std::string text, std::initializer_list<std::string> values) {
    char n = '1';
    for (const std::string& value : values) {
        const char mark[] = {'%', n++, '\0'};
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, 2, value);
    }
    return text;
}

// Fits the limits' memory callback. The context is read as the bool telling whether the picture is
// shown, so it must point to a bool that lives through the open call.
std::uint64_t NeedOfConversion(std::int32_t width, std::int32_t height, std::int32_t bits, void* showsPicture) {
    return ConversionMemoryNeed(width, height, bits, *static_cast<const bool*>(showsPicture));
}

} // namespace

// Each failure status becomes a translated reason in parentheses; any other status gives an empty
// string, which OpenPic leaves out. The megapixel cap is truncated: 2500000 pixels shows as 2.
std::string OpenFailureReason(const TDibOpenResult& r) {
    switch (r.status) {
    case DIBOPEN_NO_FILE: return TranslateText(std::string_view("(Datei nicht gefunden)"));
    case DIBOPEN_NO_ACCESS: return TranslateText(std::string_view("(keine Berechtigung zum Lesen)"));
    case DIBOPEN_NOT_A_FILE: return TranslateText(std::string_view("(keine gewöhnliche Datei)"));
    case DIBOPEN_READ_ERROR:
        return Replaced(TranslateText(std::string_view("(Lesefehler: %1)")), {std::strerror(r.systemError)});
    case DIBOPEN_UNKNOWN_FORMAT: return TranslateText(std::string_view("(kein Bild, das dieses Programm liest)"));
    case DIBOPEN_DAMAGED:
        if (r.detail[0] == '\0') return Replaced(TranslateText(std::string_view("(beschädigtes %1)")), {r.format});
        return Replaced(TranslateText(std::string_view("(beschädigtes %1: %2)")), {r.format, r.detail});
    case DIBOPEN_TOO_MANY_PIXELS:
        return Replaced(TranslateText(std::string_view("(Bild von %1 x %2 Pixeln liegt über der Grenze von %3 Megapixeln)")),
                        {std::to_string(r.width), std::to_string(r.height), std::to_string(r.maxPixels / 1000000)});
    case DIBOPEN_TOO_LARGE_BLOCK:
        return Replaced(TranslateText(std::string_view("(Bild von %1 x %2 Pixeln passt in keinen Speicherblock)")),
                        {std::to_string(r.width), std::to_string(r.height)});
    case DIBOPEN_NOT_ENOUGH_MEMORY:
        return Replaced(TranslateText(std::string_view("(braucht %1, %2 verfügbar)")),
                        {ByteSizeText(r.need), ByteSizeText(r.available)});
    case DIBOPEN_OUT_OF_MEMORY: return TranslateText(std::string_view("(nicht genug Speicher beim Lesen)"));
    default: return std::string();
    }
}

// A failure at any step before the swap leaves di, the shown picture, untouched; only a picture
// that loaded and was cleaned replaces it.
bool TMainForm::OpenPic(const QString& s, const QString& shownName) {
    dib opened{};
    // The size the header claims is checked before anything is allocated
    // for the picture: against the cap, and what the whole conversion will
    // need against the memory there is.
    const bool shows = ShowsPicture();
    TDibOpenLimits limits{};
    // The spin box counts megapixels; widening to 64 bits before the product keeps large caps from
    // overflowing int.
    limits.maxPixels = static_cast<std::uint64_t>(MaxPixelEd->value()) * 1000000u;
    const std::uint64_t available = MemoryAvailableBytes();
    // When MemoryAvailableBytes gives zero, no memory callback is set and only the pixel cap is
    // checked.
    if (available != 0) {
        limits.memoryNeed = NeedOfConversion;
        limits.context = const_cast<bool*>(&shows);
        limits.memoryAvailable = available;
    }
    TDibOpenResult result{};
    OpenDibChecked(&opened, QFile::encodeName(s).constData(), &limits, &result);
    if (opened.poi == nullptr) {
        std::string text = MessageText(3) + " " + (shownName.isEmpty() ? s : shownName).toStdString() + "!";
        const std::string reason = OpenFailureReason(result);
        if (!reason.empty()) text += " " + reason;
        ShowMessageBox(text, std::string(), MsgIcon::Error);
        return false;
    }
    // Width and resolution are read from the picture as loaded: the conversion may widen it, and
    // pictureBorder is worked out from the difference.
    const int loadedWidth = dibwidth(opened);
    const long pelsX = opened.pmi->bmiHeader.biXPelsPerMeter, pelsY = opened.pmi->bmiHeader.biYPelsPerMeter;
    // The automatic threshold is measured on the loaded picture and set before the conversion,
    // which reads the spin box.
    if (AutoThresholdCheck->isChecked()) SchwellEd->setValue(AutoThresholdPercent(opened));
    // A failed conversion leaves the picture at its loaded depth; it is used all the same.
    DepthDownToAddBorder(opened);
    // Area 0 or 1 changes nothing, so despeckling runs only from 2 up. If it runs out of memory,
    // the half-cleaned picture is freed and the shown one stays.
    if (DespeckleEd->value() > 1 && !Despeckle(opened, DespeckleEd->value(), &pictureSpecks)) {
        freedib(&opened);
        ShowMessageBox(MessageText(5), std::string(), MsgIcon::Error);
        return false;
    }
    pictureDpiX = DotsPerInchFromPelsPerMeter(pelsX);
    pictureDpiY = DotsPerInchFromPelsPerMeter(pelsY);
    // The border on each side: a 1000-pixel picture that comes back 1010 wide has a border of 5.
    pictureBorder = (dibwidth(opened) - loadedWidth) / 2;
    pictureThreshold = SchwellEd->value();
    // di takes over opened's buffers as they are, and opened is not freed afterwards, so the
    // buffers keep a single owner.
    freedib(&di);
    di = opened;
    // The stored lines belong to the old picture. Repainting marks the cached view image stale
    // before the zoom is fitted to the new width.
    store.Clear();
    ClearCancelNotice();
    PaintBox1Paint();
    ZoomEd->setValue(ZoomForWidth(ScrollBox1->viewport()->width(), dibwidth(di)));
    return true;
}

QString TMainForm::DialogFolder(FileKind kind) const {
    const QString& folder = dialogFolders_[static_cast<int>(kind)];
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

void TMainForm::RememberDialogFolder(FileKind kind, const QString& chosenFile) {
    if (!chosenFile.isEmpty()) dialogFolders_[static_cast<int>(kind)] = QFileInfo(chosenFile).absolutePath();
}

// Only the first chosen file's folder is remembered; cancelling gives an empty list.
QStringList TMainForm::AskPictureNames() {
    if (OpenDialog1 == nullptr) return {};
    OpenDialog1->setDirectory(DialogFolder(FileKind::OpenPicture));
    if (OpenDialog1->exec() != QDialog::Accepted) return {};
    const QStringList files = OpenDialog1->selectedFiles();
    if (!files.isEmpty()) RememberDialogFolder(FileKind::OpenPicture, files.front());
    return files;
}

// Returns the name with the 1-based index of the chosen filter. A filter not found in the list
// gives 0 (indexOf's -1 plus 1), and cancelling gives an empty name.
std::pair<QString, int> TMainForm::AskPictureSaveName() {
    if (SaveDialog3 == nullptr) return {};
    SaveDialog3->setDirectory(DialogFolder(FileKind::SavePicture));
    if (SaveDialog3->exec() != QDialog::Accepted) return {};
    const QStringList files = SaveDialog3->selectedFiles();
    if (files.isEmpty()) return {};
    RememberDialogFolder(FileKind::SavePicture, files.front());
    return {files.front(), static_cast<int>(SaveDialog3->nameFilters().indexOf(SaveDialog3->selectedNameFilter())) + 1};
}

// Each pixel goes to whichever of black and white is nearer in squared RGB distance, and a tie
// goes to black. Grey 128 is 49152 from black and 48387 from white, so it turns white; grey 127
// turns black.
QImage TwoColourImage(const dib& d) {
    if (d.poi == nullptr || d.pmi == nullptr) return QImage();
    const int w = dibwidth(d), h = dibheight(d);
    QImage image(w, h, QImage::Format_Mono);
    if (image.isNull()) return image;
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Drawn in bands of rows: at 1:1 a band shows exactly the rows of the
    // whole drawing, and an A0 sheet needs no canvas of its full size.
    const int band = std::min(h, 256);
    PixelCanvas canvas(w, band);
    for (int top = 0; top < h; top += band) {
        const int rows = std::min(band, h - top);
        // drawdib counts source y from the picture's bottom. For the band that starts at row top
        // it is passed h - top - rows, which the canvas turns back into first row top.
        drawdib(canvas, 0, 0, w, rows, d, 0, h - top - rows, w, rows, SRCCOPY);
        for (int y = 0; y < rows; ++y) {
            const std::uint32_t* in = canvas.row(y);
            uchar* out = image.scanLine(top + y);
            // Every bit starts at 0 (black), the row's end padding included; only white pixels set
            // their bit, most significant bit first.
            std::memset(out, 0, static_cast<std::size_t>(image.bytesPerLine()));
            for (int x = 0; x < w; ++x) {
                const int r = (in[x] >> 16) & 0xFF, g = (in[x] >> 8) & 0xFF, b = in[x] & 0xFF;
                const int toBlack = r * r + g * g + b * b;
                const int toWhite = (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
                if (toWhite < toBlack) out[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
            }
        }
    }
    return image;
}

// filterIndex 1, 2 and 3 pick BMP, JPEG and PNG in the save dialog's order. QSaveFile writes aside
// and replaces the target only on commit, so a failed write leaves an existing file as it was.
bool SaveTwoColourPicture(const QImage& image, const QString& name, int filterIndex) {
    static const char* const formats[] = {"bmp", "jpg", "png"};
    if (image.isNull() || filterIndex < 1 || filterIndex > 3) return false;
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, formats[filterIndex - 1]);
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
    if (!written) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TMainForm::SavePicBtnClick() {
    const auto [name, filterIndex] = AskPictureSaveName();
    if (name.isEmpty()) return;
    // An index outside 1..3, such as the 0 of an unknown filter, saves nothing and shows no
    // message.
    if (filterIndex < 1 || filterIndex > 3) return;
    const QImage image = TwoColourImage(di);
    if (image.isNull()) {
        ShowMessageBox(MessageText(5), std::string(), MsgIcon::Error);
        return;
    }
    if (!SaveTwoColourPicture(image, name, filterIndex))
        ShowMessageBox(MessageText(7) + " " + name.toStdString(), std::string(), MsgIcon::Error);
}

// Names are opened in order, and each success replaces the picture before it, so the last file
// that opens stays shown; every failure shows its own message.
void TMainForm::OpenPicsBtnClick() {
    for (const QString& name : AskPictureNames()) OpenPic(name);
}
