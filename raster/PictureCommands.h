// Helpers of the picture commands of the main window.
#pragma once

#include <QImage>
#include <QStringList>

#include "libs/pixbank3/PixBank3.h"

// The open dialog's filter "description|patterns|description|patterns..."
// (patterns separated by ";") as Qt name filters "description (patterns)",
// patterns separated by blanks.
QStringList DialogFilters(const char* filter);

// The zoom in percent at which a picture pictureWidth pixels wide fills a
// view viewportWidth pixels wide: rounded half to even, held within 10..1000.
int ZoomForWidth(int viewportWidth, int pictureWidth);

// The picture as a QImage of the same size (rows top-down): 1-bit with its
// two colours, 4- and 8-bit indexed, 24-bit as it is. Null for no picture.
QImage DibToImage(const dib& d);
