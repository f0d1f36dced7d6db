// The DXF writer for recognised polylines: the one place where a DXF file is
// composed from nothing. The reader (DxfReader.h) and the bulge writer
// (BulgeWriter.h) work on exactly this text.
#pragma once

#include <string>

#include "recognize/LineStore.h"

// Drawing units per picture pixel.
//   scale marked:    skaleOutPercent * scalezoom / 100
//   no scale marked: skaleOutPercent / 100 / dibwidth * 10, so that at 100 %
//                    the picture's width becomes 10 drawing units.
// Without a picture (dibwidth 0 or less) and without a marked scale the
// width counts as 1 pixel, giving a finite factor (10 units per pixel at
// 100 %) instead of infinity, which has no spelling in a DXF file.
double DxfOutputFactor(bool scalesetted, double scalezoom, double skaleOutPercent, int dibwidth);

struct DxfWriteResult {
    bool ok = true;
    int error = 0; // errno of the failure: the file could not be created or written
};

// Writes every polyline of store.plines, in store order, into fname as ASCII
// DXF. Every line ends with CR LF. The file is, byte for byte (quotes not
// written, leading blanks are part of a line):
//
//   " 0" "SECTION" "  2" "TABLES"
//   " 0" "TABLE" " 2" "LTYPE" "70" "1"
//   "0" "LTYPE" "2" "AUSGEZOGEN" "70" "0" "3" "Ausgezogenen Linie"
//   "72" "65" "73" "0" "40" "0.0" "0" "ENDTAB"
//   " 0" "TABLE" " 2" "LAYER" "70" "1"
//   "0" "LAYER" "2" "0" "70" "0" "62" "7" "6" "AUSGEZOGEN"
//   " 0" "ENDTAB" " 0" "ENDSEC"
//   " 0" "SECTION" "  2" "ENTITIES"                      (50 header lines)
// then per polyline
//   "0" "POLYLINE" "8" "0" "66" "1"
//   "70" "1"                                  (outline mode only: closed)
//   "0" "VERTEX" "8" "0" "10" x "20" y        (per vertex)
//   "0" "SEQEND"
// and the trailer
//   "  0" "ENDSEC" "  0" "EOF"
//
// x = vertex.x * factor, y = (dibheight - vertex.y) * factor (the subtraction
// in integers), each in the general format of FormatGeneral. In midline mode
// every vertex is written; in outline mode (midlines false) the last vertex of
// each array is left out, since a closed outline repeats its first vertex there.
//
// The file is written through a temporary file beside it and renamed only
// when every byte was written and the file closed without error: on failure
// no partial file is left and an existing fname is untouched. A factor that
// is not finite writes nothing and fails with EDOM.
DxfWriteResult SaveDxfFile(const std::string& fname, const LineStore& store, bool midlines, int dibheight,
                           double factor);
