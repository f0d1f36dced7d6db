/*
 * Writes the program's new DXF files. DxfComposer appends fixed header, table and entity text to a
 * DxfTextOut, and SaveDxfFile drives it over a line store's polylines. WrittenPolyline decides for
 * each polyline whether it is closed and how many vertices go out, and DxfVertexPlace turns each
 * pixel vertex into drawing units; PixelFrameOfDxfFile states the same mapping as offsets and
 * scales. Calls follow the order Begin or BeginCad, then entities, then End, which hands the last
 * buffered text to the sink. The file goes through an AtomicFile and is put in place only by
 * Commit.
 */
#include "DxfWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/AtomicFile.h"
#include "dxf/DxfTextOut.h"

double DxfOutputFactor(bool scalesetted, double scalezoom, double skaleOutPercent, int dibwidth) {
    if (scalesetted) return skaleOutPercent * scalezoom / 100;
    const double width = dibwidth > 0 ? static_cast<double>(dibwidth) : 1.0;
    return skaleOutPercent / 100 / width * 10;
}

namespace {

// The file's text in its parts (DxfWriter.h shows it whole).
constexpr std::string_view kHeader = " 0\r\nSECTION\r\n  2\r\nTABLES\r\n"
                                     " 0\r\nTABLE\r\n 2\r\nLTYPE\r\n70\r\n1\r\n"
                                     "0\r\nLTYPE\r\n2\r\nAUSGEZOGEN\r\n70\r\n0\r\n3\r\nAusgezogenen Linie\r\n"
                                     "72\r\n65\r\n73\r\n0\r\n40\r\n0.0\r\n0\r\nENDTAB\r\n"
                                     " 0\r\nTABLE\r\n 2\r\nLAYER\r\n70\r\n1\r\n"
                                     "0\r\nLAYER\r\n2\r\n0\r\n70\r\n0\r\n62\r\n7\r\n6\r\nAUSGEZOGEN\r\n"
                                     " 0\r\nENDTAB\r\n 0\r\nENDSEC\r\n"
                                     " 0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
constexpr std::string_view kPolylineHead = "0\r\nPOLYLINE\r\n8\r\n0\r\n66\r\n1\r\n";
constexpr std::string_view kClosedFlag = "70\r\n1\r\n";
constexpr std::string_view kVertexHead = "0\r\nVERTEX\r\n8\r\n0\r\n10\r\n";
constexpr std::string_view kVertexY = "\r\n20\r\n";
constexpr std::string_view kBulge = "\r\n42\r\n";
constexpr std::string_view kSeqend = "0\r\nSEQEND\r\n";
constexpr std::string_view kTrailer = "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";

// Empty for code 0, so a file without units starts straight with the tables. $MEASUREMENT is 0
// only for inch (code 1) and 1 for the metric codes.
std::string UnitsHeader(int insunits) {
    if (insunits == 0) return std::string();
    return "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$INSUNITS\r\n 70\r\n" + std::to_string(insunits) +
           "\r\n  9\r\n$MEASUREMENT\r\n 70\r\n" + (insunits == 1 ? "0" : "1") + "\r\n  0\r\nENDSEC\r\n";
}

} // namespace

void DxfComposer::Begin(int insunits) {
    out_.Put(UnitsHeader(insunits));
    out_.Put(kHeader);
}

void DxfComposer::BeginPolyline(bool closed) {
    out_.Put(kPolylineHead);
    if (closed) out_.Put(kClosedFlag);
}

// Lines are put piecewise and the buffer is checked once per vertex. kVertexY and kBulge begin
// with the line end of the number before them, and the final Put ends the last number's line.
void DxfComposer::Vertex(double x, double y, double bulge) {
    out_.Put(kVertexHead);
    out_.PutNumber(x);
    out_.Put(kVertexY);
    out_.PutNumber(y);
    if (bulge != 0) {
        out_.Put(kBulge);
        out_.PutNumber(bulge);
    }
    out_.Put("\r\n");
    out_.FlushIfFull();
}

void DxfComposer::EndPolyline() {
    out_.Put(kSeqend);
    out_.FlushIfFull();
}

// Flush runs whatever the buffer holds, so the last, partly filled block reaches the sink too.
bool DxfComposer::End() {
    out_.Put(kTrailer);
    return out_.Flush();
}

void DxfComposer::BeginCad(int insunits, double dash, double gap) {
    out_.Put(UnitsHeader(insunits));
    out_.Put(" 0\r\nSECTION\r\n  2\r\nTABLES\r\n"
             " 0\r\nTABLE\r\n 2\r\nLTYPE\r\n70\r\n3\r\n"
             "0\r\nLTYPE\r\n2\r\nCONTINUOUS\r\n70\r\n0\r\n3\r\nSolid line\r\n"
             "72\r\n65\r\n73\r\n0\r\n40\r\n0.0\r\n"
             "0\r\nLTYPE\r\n2\r\nDASHED\r\n70\r\n0\r\n3\r\nDashed __ __ __\r\n72\r\n65\r\n73\r\n2\r\n");
    // The pattern length in group 40 is the sum of the element lengths, and a gap is written
    // negative. Dash 2 and gap 1 give 40 = 3, 49 = 2, 49 = -1.
    Pair("40", dash + gap);
    Pair("49", dash);
    Pair("49", -gap);
    out_.Put("0\r\nLTYPE\r\n2\r\nDASHDOT\r\n70\r\n0\r\n3\r\nDash dot __ . __ .\r\n72\r\n65\r\n73\r\n4\r\n");
    // DASHDOT holds a dash, a gap, a dot of length 0 and a second gap, so its length is dash + 2 *
    // gap. With dash 2 and gap 1 that is 4.
    Pair("40", dash + 2 * gap);
    Pair("49", dash);
    Pair("49", -gap);
    out_.Put("49\r\n0.0\r\n");
    Pair("49", -gap);
    out_.Put("0\r\nENDTAB\r\n"
             " 0\r\nTABLE\r\n 2\r\nLAYER\r\n70\r\n6\r\n");
    struct LayerRow {
        const char *name, *colour, *linetype;
    };
    // Six rows, matching the count 6 written in the LAYER table's group 70 just above.
    static constexpr LayerRow kLayers[] = {{"0", "7", "CONTINUOUS"},      {"LINES", "7", "CONTINUOUS"},
                                           {"ARCS", "1", "CONTINUOUS"},   {"DASHED", "3", "DASHED"},
                                           {"TEXT", "2", "CONTINUOUS"},   {"OTHER", "8", "CONTINUOUS"}};
    for (const LayerRow& layer : kLayers) {
        out_.Put("0\r\nLAYER\r\n2\r\n");
        out_.Put(layer.name);
        out_.Put("\r\n70\r\n0\r\n62\r\n");
        out_.Put(layer.colour);
        out_.Put("\r\n6\r\n");
        out_.Put(layer.linetype);
        out_.Put("\r\n");
    }
    out_.Put(" 0\r\nENDTAB\r\n 0\r\nENDSEC\r\n 0\r\nSECTION\r\n  2\r\nENTITIES\r\n");
}

// Does not check the buffer size; each entity method calls FlushIfFull once after its last pair.
void DxfComposer::Pair(const char* code, double value) {
    out_.Put(code);
    out_.Put("\r\n");
    out_.PutNumber(value);
    out_.Put("\r\n");
}

// With linetype nullptr no group 6 is written; Vertex always passes nullptr.
void DxfComposer::Head(const char* entity, const char* layer, const char* linetype) {
    out_.Put("0\r\n");
    out_.Put(entity);
    out_.Put("\r\n8\r\n");
    out_.Put(layer);
    out_.Put("\r\n");
    if (linetype != nullptr) {
        out_.Put("6\r\n");
        out_.Put(linetype);
        out_.Put("\r\n");
    }
}

void DxfComposer::Line(const char* layer, const char* linetype, double x1, double y1, double x2, double y2) {
    Head("LINE", layer, linetype);
    Pair("10", x1);
    Pair("20", y1);
    Pair("11", x2);
    Pair("21", y2);
    out_.FlushIfFull();
}

void DxfComposer::Circle(const char* layer, const char* linetype, double cx, double cy, double r) {
    Head("CIRCLE", layer, linetype);
    Pair("10", cx);
    Pair("20", cy);
    Pair("40", r);
    out_.FlushIfFull();
}

void DxfComposer::Arc(const char* layer, const char* linetype, double cx, double cy, double r, double start,
                      double end) {
    Head("ARC", layer, linetype);
    Pair("10", cx);
    Pair("20", cy);
    Pair("40", r);
    Pair("50", start);
    Pair("51", end);
    out_.FlushIfFull();
}

void DxfComposer::BeginPolyline(const char* layer, const char* linetype, bool closed) {
    Head("POLYLINE", layer, linetype);
    out_.Put("66\r\n1\r\n");
    if (closed) out_.Put(kClosedFlag);
}

void DxfComposer::Vertex(const char* layer, double x, double y, double bulge) {
    Head("VERTEX", layer, nullptr);
    Pair("10", x);
    Pair("20", y);
    if (bulge != 0) Pair("42", bulge);
    out_.FlushIfFull();
}

DxfPixelFrame PixelFrameOfDxfFile(bool midlines, int dibwidth, double factor, const DxfExtras& extras) {
    DxfPixelFrame frame;
    // Independent of factor and extras: a picture 1000 pixels wide gives 100 / 100 / 1000 * 10 =
    // 0.01.
    frame.plainUnitsPerPixel = DxfOutputFactor(false, 0, 100, dibwidth);
    if (extras.insunits == 0) {
        frame.unitsPerPixelX = frame.unitsPerPixelY = factor;
        return frame;
    }
    const double centre = midlines ? 0.5 : 0.0;
    frame.unitsPerPixelX = extras.unitsPerPixelX;
    frame.unitsPerPixelY = extras.unitsPerPixelY;
    // These match DxfVertexPlace. Its left_ is centre - border, and its Y is dibheight - border -
    // centre - vertex.y, that is Y - border - centre. In midline mode with border 2 the offsets
    // are -1.5 and -2.5.
    frame.offsetX = centre - extras.border;
    frame.offsetY = -centre - extras.border;
    return frame;
}

DxfWrittenPolyline WrittenPolyline(const PolySlot& slot, bool midlines, bool closedOption) {
    std::uint32_t n = slot.vertices != nullptr ? slot.vertices->count : 0;
    // Outlines are closed and repeat their first vertex at the end.
    bool closed = !midlines;
    bool dropLast = !midlines;
    if (closedOption && n > 0) {
        const TPixVertex& first = slot.vertices->at(0);
        const TPixVertex& last = slot.vertices->at(n - 1);
        // In midline mode a ring needs 4 or more vertices, so a three-vertex run A B A stays open
        // with all three. An outline of 5 vertices ending on its first is written closed with 4.
        const bool ring = first.x == last.x && first.y == last.y && (!midlines || n >= 4);
        closed = dropLast = ring;
    }
    // The n > 0 test keeps the unsigned count from wrapping below zero.
    if (dropLast && n > 0) --n;
    return {closed, n};
}

DxfVertexPlace::DxfVertexPlace(bool midlines, int dibheight, double factor, const DxfExtras& extras)
    : units_(extras.insunits != 0),
      dibheight_(dibheight),
      factor_(factor),
      unitsX_(extras.unitsPerPixelX),
      unitsY_(extras.unitsPerPixelY) {
    // Pixel centres in midline mode, corners in outline mode.
    const double centre = midlines ? 0.5 : 0.0;
    // Example: dibheight 100, border 3, midline: top_ = 96.5 and left_ = -2.5, so vertex (3, 3)
    // lands at 0.5 * unitsX, 93.5 * unitsY.
    top_ = static_cast<double>(dibheight) - extras.border - centre;
    left_ = centre - extras.border;
}

DxfWriteResult SaveDxfFile(const std::string& fname, const LineStore& store, bool midlines, int dibheight,
                           double factor) {
    return SaveDxfFile(fname, store, midlines, dibheight, factor, DxfExtras());
}

DxfWriteResult SaveDxfFile(const std::string& fname, const LineStore& store, bool midlines, int dibheight,
                           double factor, const DxfExtras& extras) {
    const bool units = extras.insunits != 0;
    // Only the factors that will be used are checked. A non-finite one returns EDOM before any
    // file is opened, so nothing is created.
    if (units ? !std::isfinite(extras.unitsPerPixelX) || !std::isfinite(extras.unitsPerPixelY)
              : !std::isfinite(factor))
        return {false, EDOM};
    AtomicFile file(fname);
    if (!file.Open()) return {false, file.error()};

    const DxfVertexPlace place(midlines, dibheight, factor, extras);
    DxfTextOut out(file);
    DxfComposer dxf(out);
    dxf.Begin(extras.insunits);
    for (const PolySlot& slot : store.plines) {
        const DxfWrittenPolyline written = WrittenPolyline(slot, midlines, extras.closed);
        dxf.BeginPolyline(written.closed);
        for (std::uint32_t i = 0; i < written.count; ++i) {
            const TPixVertex& v = slot.vertices->at(i);
            dxf.Vertex(place.X(v), place.Y(v));
        }
        dxf.EndPolyline();
    }
    // The sink into an AtomicFile always reports success, so End's result carries nothing here. A
    // write failure is kept by the file and comes out of Commit.
    dxf.End();
    if (!file.Commit()) return {false, file.error()};
    return {};
}
