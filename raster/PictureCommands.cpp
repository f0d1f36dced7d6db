// Opening pictures: the main window's picture commands.
#include "raster/PictureCommands.h"

#include <QFile>
#include <QFileDialog>
#include <QScrollArea>
#include <QSpinBox>
#include <cmath>

#include "app/MainUnit.h"
#include "app/MessageBoxes.h"
#include "lang/MessageTable.h"
#include "raster/Threshold.h"

QStringList DialogFilters(const char* filter) {
    QStringList result;
    if (filter == nullptr) return result;
    const QStringList parts = QString::fromUtf8(filter).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        const QString joined = patterns.join(' ');
        // Qt reads the patterns from the last parentheses; a description that
        // already ends with them needs no second pair.
        if (description.endsWith("(" + joined + ")")) result << description;
        else result << description + " (" + joined + ")";
    }
    return result;
}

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

bool TMainForm::OpenPic(const QString& s) {
    dib opened{};
    OpenDib(&opened, QFile::encodeName(s).constData(), 0, this);
    if (opened.poi == nullptr) {
        ShowMessageBox(MessageText(3) + " " + s.toStdString() + "!", std::string(), MsgIcon::Error);
        return false;
    }
    // A failed conversion leaves the picture at its loaded depth; it is used all the same.
    DepthDownToAddBorder(opened);
    freedib(&di);
    di = opened;
    store.Clear();
    PaintBox1Paint();
    ZoomEd->setValue(ZoomForWidth(ScrollBox1->viewport()->width(), dibwidth(di)));
    return true;
}

QStringList TMainForm::AskPictureNames() {
    if (OpenDialog1 == nullptr || OpenDialog1->exec() != QDialog::Accepted) return {};
    return OpenDialog1->selectedFiles();
}

void TMainForm::OpenPicsBtnClick() {
    for (const QString& name : AskPictureNames()) OpenPic(name);
}
