// The DXF writer for recognised polylines: the one place where a DXF file is
// composed from nothing. The reader (DxfReader.h) and the bulge writer
// (BulgeWriter.h) work on exactly this text.
#pragma once

#include <cstdint>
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

// What a user may ask for beyond the file above; with every member at its
// default SaveDxfFile below writes exactly the file above.
struct DxfExtras {
    // Closed polylines carry the closed flag ("70" "1") and do not repeat
    // their first vertex: in outline mode as above when the last vertex is
    // the first (an outline that is not closed keeps every vertex and no
    // flag); in midline mode a polyline of 4 or more vertices whose last
    // vertex is its first (a ring).
    bool closed = false;
    // Real units: the $INSUNITS code (1 inch, 4 millimetre, 5 centimetre),
    // 0 for none. With a unit the file begins with a HEADER section
    //   "  0" "SECTION" "  2" "HEADER"
    //   "  9" "$INSUNITS" " 70" code "  9" "$MEASUREMENT" " 70" 0 (inch) or 1
    //   "  0" "ENDSEC"
    // and the coordinates are measured from the original picture's lower
    // left corner, the light border of `border` pixels left out:
    //   outline (pixel corners): x = (vertex.x - border) * unitsPerPixelX,
    //                            y = (dibheight - border - vertex.y) * unitsPerPixelY
    //   midline (pixel centres): x = (vertex.x - border + 0.5) * unitsPerPixelX,
    //                            y = (dibheight - border - vertex.y - 0.5) * unitsPerPixelY
    int insunits = 0;
    double unitsPerPixelX = 0, unitsPerPixelY = 0;
    int border = 0;
};

// The same file with extras; factor is not used when extras.insunits is set.
DxfWriteResult SaveDxfFile(const std::string& fname, const LineStore& store, bool midlines, int dibheight,
                           double factor, const DxfExtras& extras);

// How SaveDxfFile writes one polyline of the store: with the closed flag or
// not, and how many of its vertices (the last one left out where it repeats
// the first), and where each vertex goes. The drawing of the conversion
// interface takes its polylines from here too, so that both hold the same
// numbers.
struct DxfWrittenPolyline {
    bool closed = false;
    std::uint32_t count = 0;
};
DxfWrittenPolyline WrittenPolyline(const PolySlot& slot, bool midlines, bool closedOption);

class DxfVertexPlace {
  public:
    DxfVertexPlace(bool midlines, int dibheight, double factor, const DxfExtras& extras);
    double X(const TPixVertex& v) const {
        return units_ ? (v.x + left_) * unitsX_ : static_cast<double>(v.x) * factor_;
    }
    double Y(const TPixVertex& v) const {
        return units_ ? (top_ - v.y) * unitsY_
                      : static_cast<double>(static_cast<std::int64_t>(dibheight_) - v.y) * factor_;
    }

  private:
    bool units_;
    int dibheight_;
    double factor_, unitsX_, unitsY_, top_, left_;
};

// How the coordinates of a file written by SaveDxfFile (DxfWriter.h) come
// from picture pixels: a vertex at pixel (X, Y), X rightward and Y upward
// from the picture's bottom edge (the plain file's dibheight - vertex.y),
// both whole numbers, is written at
//   x = (X + offsetX) * unitsPerPixelX,  y = (Y + offsetY) * unitsPerPixelY.
// The plain file has no offsets and the same factor on both axes; real units
// shift by the border and, for midlines, half a pixel, and scale each axis by
// its own resolution.
struct DxfPixelFrame {
    double unitsPerPixelX = 0, unitsPerPixelY = 0;
    double offsetX = 0, offsetY = 0;
    // The drawing units per pixel of the plain file of the same picture (its
    // width 10 units, DxfOutputFactor at 100 % and no marked scale).
    double plainUnitsPerPixel = 0;
};

// The frame of the file SaveDxfFile writes with these arguments, for a
// picture dibwidth pixels wide.
DxfPixelFrame PixelFrameOfDxfFile(bool midlines, int dibwidth, double factor, const DxfExtras& extras);

class DxfTextOut;

// The one composer of the program's DXF text: every new DXF file (SaveDxfFile
// above from a line store, the engine's WriteDxf and DxfText from a drawing)
// is written through it, so that all of them are the file described above.
// In order: Begin, per polyline BeginPolyline, Vertex per vertex and
// EndPolyline, then End. Numbers are in drawing units already.
class DxfComposer {
  public:
    explicit DxfComposer(DxfTextOut &out) : out_(out) {}
    // The HEADER section of real units (insunits as in DxfExtras; 0: none),
    // the tables and the head of the ENTITIES section.
    void Begin(int insunits);
    // A POLYLINE entity, with the closed flag or not.
    void BeginPolyline(bool closed);
    // A VERTEX; a bulge other than 0 (an arc to the next vertex) is written
    // after y as group 42.
    void Vertex(double x, double y, double bulge = 0);
    void EndPolyline();
    // The end of the ENTITIES section and of the file; everything goes to
    // the sink. False when the sink failed.
    bool End();

    // The CAD drawing's file: the same HEADER, then tables that name the
    // linetypes and the layers of the CAD drawing, and the ENTITIES head:
    //   " 0" "SECTION" "  2" "TABLES"
    //   " 0" "TABLE" " 2" "LTYPE" "70" "3"
    //   "0" "LTYPE" "2" "CONTINUOUS" "70" "0" "3" "Solid line" "72" "65" "73" "0" "40" "0.0"
    //   "0" "LTYPE" "2" "DASHED" "70" "0" "3" "Dashed __ __ __" "72" "65" "73" "2"
    //       "40" dash+gap "49" dash "49" -gap
    //   "0" "LTYPE" "2" "DASHDOT" "70" "0" "3" "Dash dot __ . __ ." "72" "65" "73" "4"
    //       "40" dash+2*gap "49" dash "49" -gap "49" "0.0" "49" -gap
    //   "0" "ENDTAB"
    //   " 0" "TABLE" " 2" "LAYER" "70" "6"
    //   "0" "LAYER" "2" name "70" "0" "62" colour "6" "CONTINUOUS"   (per layer:
    //       0 7, LINES 7, ARCS 1, DASHED 3 with "DASHED", TEXT 2, OTHER 8)
    //   " 0" "ENDTAB" " 0" "ENDSEC" " 0" "SECTION" "  2" "ENTITIES"
    // dash and gap are the lengths of the dashed linetypes in drawing units.
    void BeginCad(int insunits, double dash, double gap);
    // The entities of the CAD drawing, each on its layer; a linetype other
    // than CONTINUOUS (nullptr) is named in group 6:
    //   "0" "LINE" "8" layer ["6" linetype] "10" x1 "20" y1 "11" x2 "21" y2
    //   "0" "CIRCLE" "8" layer ["6" linetype] "10" cx "20" cy "40" r
    //   "0" "ARC" "8" layer ["6" linetype] "10" cx "20" cy "40" r "50" start "51" end
    //   "0" "POLYLINE" "8" layer ["6" linetype] "66" "1" ["70" "1"], then
    //   "0" "VERTEX" "8" layer "10" x "20" y per vertex and "0" "SEQEND" (EndPolyline)
    // Angles are degrees, counter-clockwise from start to end.
    void Line(const char *layer, const char *linetype, double x1, double y1, double x2, double y2);
    void Circle(const char *layer, const char *linetype, double cx, double cy, double r);
    void Arc(const char *layer, const char *linetype, double cx, double cy, double r, double start,
             double end);
    void BeginPolyline(const char *layer, const char *linetype, bool closed);
    void Vertex(const char *layer, double x, double y, double bulge = 0);

  private:
    void Head(const char *entity, const char *layer, const char *linetype);
    void Pair(const char *code, double value);
    DxfTextOut &out_;
};
