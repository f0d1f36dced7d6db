// Helpers of the picture commands of the main window.
#pragma once

#include <QImage>
#include <QStringList>
#include <string>

#include "libs/pixbank3/PixBank3.h"

// The open dialog's filter "description|patterns|description|patterns..."
// (patterns separated by ";") as Qt name filters "description (patterns)",
// patterns separated by blanks.
QStringList DialogFilters(const char *filter);

// The zoom in percent at which a picture pictureWidth pixels wide fills a
// view viewportWidth pixels wide: rounded half to even, held within 10..1000.
int ZoomForWidth(int viewportWidth, int pictureWidth);

// The picture as a QImage of the same size (rows top-down): 1-bit with its
// two colours, 4- and 8-bit indexed, 24-bit as it is. Null for no picture.
QImage DibToImage(const dib &d);

// The whole picture drawn 1:1 (drawdib) into a two-colour bitmap: each
// pixel becomes the nearer of black and white (a tie is black). Format_Mono
// with black at index 0; null when there is no picture or no memory.
QImage TwoColourImage(const dib &d);

// SaveTwoColourPicture's result when the picture could not be encoded (the
// other failures are the errno of the write).
inline constexpr int kPictureNotEncoded = -1;

// Writes the picture as BMP (filterIndex 1), JPG (2) or PNG (3) into name,
// whatever its extension says, through a temporary file in the same folder
// that replaces name only when complete. The file states the resolution
// dpiX x dpiY dots per inch; with 0 it states none (BMP: 0 pixels per metre;
// PNG: no pHYs chunk; JPEG: JFIF density unit 0, aspect 1:1). Returns 0 when
// written; otherwise nothing was written, an existing file is as it was, and
// the result is the errno of the failed write or kPictureNotEncoded.
int SaveTwoColourPicture(const QImage &image, const QString &name, int filterIndex, double dpiX = 0,
                         double dpiY = 0);
