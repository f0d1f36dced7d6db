// Convert: the recognition of a picture and the drawing of its lines, in
// drawing units as the DXF file holds them (scale, real units, closed
// flags, arcs recognised or fitted, the picture's frame).
#include "engine/EngineStages.h"

#include <cerrno>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "dxf/ArcFitting.h"
#include "dxf/ArcRecognition.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfUnits.h"
#include "dxf/DxfWriter.h"
#include "engine/PictureBitmap.h"
#include "recognize/CadDashesAndText.h"
#include "recognize/CadDrawing.h"
#include "raster/Skew.h"
#include "recognize/MidlineConnecting.h"
#include "recognize/Recognition.h"
#include "recognize/ShapeKeeping.h"
#include "recognize/StopQuestion.h"

namespace linograph {

// ---------------------------------------------------------------------------
// Convert

std::optional<DrawingUnit> UnitOf(Unit unit) {
    switch (unit) {
    case Unit::Millimetre:
        return DrawingUnit::Millimetre;
    case Unit::Centimetre:
        return DrawingUnit::Centimetre;
    case Unit::Inch:
        return DrawingUnit::Inch;
    case Unit::None:
        break;
    }
    return std::nullopt;
}

void TurnPointBack(const Drawing &drawing, double &x, double &y) {
    if (!(std::fabs(drawing.skewDegrees) >= kSkewLeftAloneDegrees))
        return;
    const double a = -drawing.skewDegrees * 3.14159265358979323846 / 180;
    const double c = std::cos(a), s = std::sin(a);
    const double cx = (drawing.frameMinX + drawing.frameMaxX) / 2, cy = (drawing.frameMinY + drawing.frameMaxY) / 2;
    const double dx = x - cx, dy = y - cy;
    x = cx + dx * c - dy * s;
    y = cy + dx * s + dy * c;
}

void TurnBack(Drawing &drawing) {
    for (Polyline &line : drawing.polylines)
        for (Vertex &v : line.vertices)
            TurnPointBack(drawing, v.x, v.y);
    if (!(std::fabs(drawing.skewDegrees) >= kSkewLeftAloneDegrees))
        return;
    // The entities of a CAD drawing turn with it: their points as the
    // polylines' vertices, an arc's angles by the turn itself (a bulge, an
    // angle between two directions, stays).
    for (Entity &e : drawing.entities) {
        TurnPointBack(drawing, e.x1, e.y1);
        TurnPointBack(drawing, e.x2, e.y2);
        TurnPointBack(drawing, e.cx, e.cy);
        if (e.kind == EntityKind::Arc) {
            for (double *angle : {&e.startAngle, &e.endAngle}) {
                *angle = std::fmod(*angle - drawing.skewDegrees, 360.0);
                if (*angle < 0)
                    *angle += 360;
            }
        }
        for (Vertex &v : e.polyline.vertices)
            TurnPointBack(drawing, v.x, v.y);
    }
}

namespace {

// An angle in degrees in [0, 360).
double NormalDegrees(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360;
    return a >= 360 ? 0 : a;
}

// The polylines of the store as the DXF writer writes them (DxfWriter.h):
// the same vertices, the same arithmetic. Unless keepLines, the store's
// vertex arrays go as they are taken over. With stop, it asks the thread's
// stop question as it goes (a large sheet's millions of vertices take longer
// than a stop may wait) and returns false, the drawing unfinished, on a stop.
bool TakeDrawing(LineStore &store, bool keepLines, bool midlines, int dibheight, double factor,
                 const DxfExtras &extras, Drawing &drawing, StopPacer *stop = nullptr) {
    if (!keepLines) {
        // The pieces are not needed any more: their memory goes before the
        // drawing's is taken.
        store.lines.Clear();
        LineStore::ClearPolylines(store.cplines);
        store.ilines.clear();
    }
    const DxfVertexPlace place(midlines, dibheight, factor, extras);
    drawing.polylines.reserve(store.plines.count);
    for (PolySlot &slot : store.plines) {
        Polyline &line = drawing.polylines.emplace_back();
        const DxfWrittenPolyline written = WrittenPolyline(slot, midlines, extras.closed);
        if (stop != nullptr && stop->Stop(1 + written.count))
            return false;
        line.closed = written.closed;
        line.vertices.resize(written.count);
        for (std::uint32_t i = 0; i < written.count; ++i) {
            const TPixVertex &v = slot.vertices->at(i);
            line.vertices[i].x = place.X(v);
            line.vertices[i].y = place.Y(v);
        }
        if (!keepLines) {
            delete slot.vertices;
            slot.vertices = nullptr;
        }
    }
    TurnBack(drawing);
    if (!keepLines)
        store.Clear();
    return true;
}

void Extent(Drawing &drawing) {
    bool any = false;
    const auto add = [&](double x, double y) {
        if (!any) {
            drawing.minX = drawing.maxX = x;
            drawing.minY = drawing.maxY = y;
            any = true;
        }
        drawing.minX = std::min(drawing.minX, x);
        drawing.maxX = std::max(drawing.maxX, x);
        drawing.minY = std::min(drawing.minY, y);
        drawing.maxY = std::max(drawing.maxY, y);
    };
    for (const Polyline &line : drawing.polylines)
        for (const Vertex &v : line.vertices)
            add(v.x, v.y);
    for (const Entity &e : drawing.entities)
        switch (e.kind) {
        case EntityKind::Line:
            add(e.x1, e.y1);
            add(e.x2, e.y2);
            break;
        case EntityKind::Circle:
        case EntityKind::Arc:
            // The circle's box: an arc's own would need its quadrants.
            add(e.cx - e.radius, e.cy - e.radius);
            add(e.cx + e.radius, e.cy + e.radius);
            break;
        case EntityKind::Polyline:
            for (const Vertex &v : e.polyline.vertices)
                add(v.x, v.y);
            break;
        }
}

// The CAD drawing of the store (store.cad, picture pixels) in drawing units,
// by the frame's rule for a midline vertex: x = (px + offsetX) *
// unitsPerPixelX, y = (height - py + offsetY) * unitsPerPixelY. The y axis
// turns over, so an arc's angles change sign and its sweep runs the other way.
// Unless keepLines, the store is emptied afterwards.
void TakeCadDrawing(LineStore &store, bool keepLines, int dibheight, Drawing &drawing) {
    const auto x = [&](double px) { return (px + drawing.offsetX) * drawing.unitsPerPixelX; };
    const auto y = [&](double py) { return (dibheight - py + drawing.offsetY) * drawing.unitsPerPixelY; };
    const double radiusScale = (drawing.unitsPerPixelX + drawing.unitsPerPixelY) / 2;
    constexpr double kDegrees = 180 / 3.14159265358979323846;
    drawing.cad = true;
    drawing.dashLength = (store.cad.dashLength > 0 ? store.cad.dashLength : kCadDash) * radiusScale;
    drawing.gapLength = (store.cad.gapLength > 0 ? store.cad.gapLength : kCadGap) * radiusScale;
    drawing.entities.reserve(store.cad.pieces.size());
    for (const CadPiece &piece : store.cad.pieces) {
        Entity &e = drawing.entities.emplace_back();
        e.layer = static_cast<Layer>(piece.layer);
        e.linetype = static_cast<Linetype>(piece.linetype);
        switch (piece.kind) {
        case CadKind::Line:
            e.kind = EntityKind::Line;
            e.x1 = x(piece.a.x);
            e.y1 = y(piece.a.y);
            e.x2 = x(piece.b.x);
            e.y2 = y(piece.b.y);
            break;
        case CadKind::Arc:
        case CadKind::Circle: {
            e.kind = piece.kind == CadKind::Arc ? EntityKind::Arc : EntityKind::Circle;
            e.cx = x(piece.centre.x);
            e.cy = y(piece.centre.y);
            e.radius = piece.radius * radiusScale;
            const double from = piece.sweep >= 0 ? piece.startAngle + piece.sweep : piece.startAngle;
            const double to = piece.sweep >= 0 ? piece.startAngle : piece.startAngle + piece.sweep;
            e.startAngle = NormalDegrees(-from * kDegrees);
            e.endAngle = NormalDegrees(-to * kDegrees);
            break;
        }
        case CadKind::Curve:
            e.kind = EntityKind::Polyline;
            e.polyline.closed = piece.closed;
            e.polyline.vertices.reserve(piece.points.size());
            for (const CadPoint &p : piece.points)
                e.polyline.vertices.push_back(Vertex{x(p.x), y(p.y), 0});
            break;
        }
    }
    TurnBack(drawing);
    if (!keepLines)
        store.Clear();
}

// The polylines of the drawing as the arc stages take them: as a reader
// gets them back from the plain file (LoadDxf without their lines), every
// coordinate rounded as its text there is, so that the arcs found are those
// of that file. Each coordinate is written and read back as text: it asks
// the thread's stop question as it goes, and false is a stop.
bool PolylinesAsRead(const Drawing &drawing, PolygonList &polys, StopPacer &stop) {
    polys.linesKept = false;
    polys.polys.resize(drawing.polylines.size());
    for (std::size_t k = 0; k < drawing.polylines.size(); ++k) {
        const Polyline &line = drawing.polylines[k];
        if (stop.Stop(1 + line.vertices.size()))
            return false;
        tpoly &poly = polys.polys[k];
        poly.isclosed = line.closed;
        poly.ps.resize(line.vertices.size());
        for (std::size_t i = 0; i < line.vertices.size(); ++i) {
            poly.ps[i].x = DxfNumberAsRead(line.vertices[i].x);
            poly.ps[i].y = DxfNumberAsRead(line.vertices[i].y);
        }
        poly.anzp = static_cast<std::int32_t>(poly.ps.size());
        SetEntryAndExit(poly);
    }
    polys.anzpoly = static_cast<std::int32_t>(polys.polys.size());
    return true;
}

// The arcs of the drawing: found on its polylines as the plain file holds
// them, and put into the drawing's own (a vertex inside an arc goes, the
// arc's first vertex gets the bulge).
Problem AddArcs(LineStore &store, bool keepLines, bool midlines, int dibheight, double factor, const DxfExtras &extras,
                const DxfPixelFrame &frame, const ConversionOptions &options, RunProgress &run,
                Drawing &drawing) {
    // The arcs ask the run's question as they go (StopQuestion.h): not
    // every caller still has its recognition's host, and with it the
    // question, when the drawing is made. So do the copies of the polylines
    // around them, by the vertices copied (bench/CancelBench).
    const StopQuestion question([&run] { return run.Stopped(); });
    StopPacer stop(1u << 14);
    if (!TakeDrawing(store, keepLines, midlines, dibheight, factor, extras, drawing, &stop))
        return ProblemOf(Failure::Cancelled, Step::Converting);
    run.Message(15);
    run.Message(19);
    run.Enter(RunStage::Arcs, 0);
    if (run.Stopped())
        return ProblemOf(Failure::Cancelled, Step::Converting);
    PolygonList polys;
    // Written and read back as text: slower by the vertex than the copy.
    StopPacer asRead(1u << 11);
    if (!PolylinesAsRead(drawing, polys, asRead))
        return ProblemOf(Failure::Cancelled, Step::Converting);
    if (polys.anzpoly == 0)
        return Problem();
    if (options.arcFit) {
        MarkFittedArcsInFrame(polys, options.arcFitTolerance, frame, FittedArcParameters());
    } else {
        ArcParameters parameters;
        parameters.tolerance = options.arcTolerance;
        parameters.arcSamples = options.arcSamples;
        parameters.lineSamples = options.lineSamples;
        ArcFit fit;
        MarkArcs(polys, parameters, fit);
    }
    if (run.Stopped())
        return ProblemOf(Failure::Cancelled, Step::Converting);
    const std::size_t count =
        std::min(drawing.polylines.size(), static_cast<std::size_t>(std::max(polys.anzpoly, 0)));
    for (std::size_t k = 0; k < count; ++k) {
        const tpoly &poly = polys.polys[k];
        std::vector<Vertex> &vertices = drawing.polylines[k].vertices;
        if (stop.Stop(1 + vertices.size()))
            return ProblemOf(Failure::Cancelled, Step::Converting);
        const std::size_t n = std::min(vertices.size(), static_cast<std::size_t>(std::max(poly.anzp, 0)));
        std::size_t kept = 0;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            if (i < n && poly.ps[i].delit)
                continue;
            Vertex v = vertices[i];
            if (i < n && poly.ps[i].writebulge)
                v.bulge = poly.ps[i].bulge;
            vertices[kept++] = v;
        }
        vertices.resize(kept);
    }
    return Problem();
}

} // namespace

namespace {

// The outlines as RecognizeLines gives them, recognised by run(tolerance)
// into store over picture: fitted arcs and kept shapes simplify after the
// run, from the outlines at tolerance 0 (the stages use the tolerance only
// for their last step, the simplification). Kept shapes count a vertex
// lying inside another segment as a crossing, as the fitted arcs' outlines
// do: the numbers written are rounded (the picture 10 units wide), and the
// rounding turns such a touch into a crossing about as often as not.
// The midlines as the CAD stage wants them (CadDrawing.h), and its drawing
// in store.cad: traced densely, connected at their junctions (the stage
// drops the spurs of rough edges itself, for less than PruneSpurs costs).
StageResult RecognizeForCad(dib &picture, LineStore &store, const ConversionOptions &options,
                            RecognitionHost &host) {
    // The text's ink stays out of the line fitting and goes on its own layer.
    const TextApart text(picture);
    const StageResult result = RunRecognition(picture, store, true, kCadTraceTolerance, host, false);
    if (result != StageResult::Done)
        return result;
    host.StepProgress(RecognitionStep::MidlineConnecting, -1);
    ConnectMidlines(store, picture);
    if (host.PumpAndTestBreak())
        return StageResult::Broken;
    CadParameters parameters;
    parameters.snapAngleDegrees = options.snapAngle;
    MakeCadDrawing(store, picture, parameters);
    JoinDashedLines(store.cad, picture);
    if (const StageResult added = text.AddText(store.cad, kCadTraceTolerance, host); added != StageResult::Done)
        return added;
    return host.PumpAndTestBreak() ? StageResult::Broken : StageResult::Done;
}

template <class Run>
StageResult RecognizeOutlines(const dib &picture, LineStore &store, const ConversionOptions &options,
                              RecognitionHost &host, Run &&run) {
    const bool simplifyAfter = options.arcFit || options.keepShapes;
    const StageResult result = run(simplifyAfter ? 0.0 : options.tolerance);
    if (result == StageResult::Done && options.arcFit) {
        host.StepProgress(RecognitionStep::JoiningCorners, -1);
        JoinCornersAndSimplify(store, picture, std::fabs(options.tolerance));
    } else if (result == StageResult::Done && options.keepShapes) {
        host.StepProgress(RecognitionStep::KeepingShapes, -1);
        SimplifyKeepingShapes(store, std::fabs(options.tolerance), true);
    }
    // A stop asked for during a stage that does not ask counts at its end.
    if (result == StageResult::Done && (options.arcFit || options.keepShapes) && host.PumpAndTestBreak())
        return StageResult::Broken;
    return result;
}

} // namespace

StageResult RecognizeLines(dib &di, LineStore &store, const ConversionOptions &options, RecognitionHost &host) {
    try {
        if (!options.midlines)
            return RecognizeOutlines(di, store, options, host, [&](double tolerance) {
                return RunRecognition(di, store, false, tolerance, host);
            });
        if (options.cad)
            return RecognizeForCad(di, store, options, host);
        if (options.arcFit)
            return RecognizeForFittedArcs(di, store, true, options.tolerance, host);
        const StageResult result = RunRecognition(di, store, true, options.tolerance, host);
        if (result == StageResult::Done && options.connect) {
            host.StepProgress(RecognitionStep::MidlineConnecting, -1);
            ConnectMidlines(store, di);
            if (host.PumpAndTestBreak())
                return StageResult::Broken;
        }
        return result;
    } catch (const std::bad_alloc &) {
        // The record array's own out-of-memory too.
        return StageResult::OutOfMemory;
    }
}

namespace {

// The DXF file's extras for the options; false when real units are asked
// for and the resolution is not known.
bool ExtrasOf(const ConversionOptions &options, const PictureFacts &picture, DxfExtras &extras, double &dpiUsed) {
    extras = DxfExtras();
    // Midline rings connected for fitted arcs are closed polylines.
    extras.closed = options.closed || (options.arcFit && options.midlines);
    dpiUsed = 0;
    const std::optional<DrawingUnit> unit = UnitOf(options.units);
    if (!unit)
        return true;
    // A resolution given counts as given, else the picture's own.
    const double dpiX = options.dpi > 0 ? options.dpi : picture.dpiX;
    const double dpiY = options.dpi > 0 ? options.dpi : picture.dpiY;
    if (!(dpiX > 0) || !(dpiY > 0))
        return false;
    // The output scale enlarges or reduces real units as it does the others.
    const double units = UnitsPerInch(*unit) * options.outputScalePercent / 100;
    extras.insunits = InsUnitsCode(*unit);
    extras.unitsPerPixelX = units / dpiX;
    extras.unitsPerPixelY = units / dpiY;
    extras.border = picture.border;
    dpiUsed = dpiX;
    return true;
}

} // namespace

namespace {

// The picture's outer corners (cx, cy from the top left, the border left
// out) in drawing units, by the frame's rule for a vertex at pixel px, py:
// midline vertices are pixel positions, whose centre is half a pixel in
// from the pixel's top left corner.
void SetPictureFrame(const PictureFacts &picture, Drawing &drawing) {
    const double centre = drawing.midlines ? 0.5 : 0.0;
    const auto x = [&](double cx) { return (cx - centre + drawing.offsetX) * drawing.unitsPerPixelX; };
    const auto y = [&](double cy) {
        return (picture.height - (cy - centre) + drawing.offsetY) * drawing.unitsPerPixelY;
    };
    const double b = picture.border;
    drawing.frameMinX = x(b);
    drawing.frameMaxX = x(picture.width - b);
    drawing.frameMaxY = y(b);
    drawing.frameMinY = y(picture.height - b);
}

} // namespace

ConversionResult DrawingOfLines(LineStore &store, bool keepLines, const PictureFacts &picture,
                                const ConversionOptions &options, const Progress *progress) {
    RunProgress run(progress, options, false);
    return DrawingOfLines(store, keepLines, picture, options, run);
}

ConversionResult DrawingOfLines(LineStore &store, bool keepLines, const PictureFacts &picture,
                                const ConversionOptions &options, RunProgress &run) {
    ConversionResult out;
    DxfExtras extras;
    double dpiUsed = 0;
    if (!ExtrasOf(options, picture, extras, dpiUsed)) {
        out.problem = ProblemOf(Failure::UnknownResolution, Step::Converting);
        return out;
    }
    run.Message(13);
    run.Enter(RunStage::Drawing, 0);
    if (run.Stopped()) {
        out.problem = ProblemOf(Failure::Cancelled, Step::Converting);
        return out;
    }
    const bool midlines = options.midlines;
    const bool arcs = options.arcs || options.arcFit;
    const double factor = DxfOutputFactor(options.scale.has_value(), options.scale.value_or(0),
                                          options.outputScalePercent, picture.width);
    const DxfPixelFrame frame = PixelFrameOfDxfFile(midlines, picture.width, factor, extras);
    Drawing &drawing = out.drawing;
    drawing.units = options.units;
    drawing.midlines = midlines;
    drawing.dpi = dpiUsed;
    drawing.unitsPerPixelX = frame.unitsPerPixelX;
    drawing.unitsPerPixelY = frame.unitsPerPixelY;
    drawing.offsetX = frame.offsetX;
    drawing.offsetY = frame.offsetY;
    SetPictureFrame(picture, drawing);
    drawing.skewDegrees = picture.skewDegrees;
    // A number that is not finite has no spelling in a DXF file.
    if (extras.insunits == 0 ? !std::isfinite(factor)
                             : !std::isfinite(extras.unitsPerPixelX) || !std::isfinite(extras.unitsPerPixelY)) {
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, EDOM);
        return out;
    }
    try {
        if (options.cad && midlines && store.cad.made)
            TakeCadDrawing(store, keepLines, picture.height, drawing);
        else if (arcs)
            out.problem = AddArcs(store, keepLines, midlines, picture.height, factor, extras, frame, options,
                                  run, drawing);
        else
            TakeDrawing(store, keepLines, midlines, picture.height, factor, extras, drawing);
    } catch (const std::bad_alloc &) {
        out.problem = ProblemOf(Failure::OutOfMemory, Step::Converting);
    }
    if (!out.ok()) {
        drawing.polylines.clear();
        drawing.polylines.shrink_to_fit();
        drawing.entities.clear();
        return out;
    }
    Extent(drawing);
    run.Finish();
    return out;
}

PictureFacts FactsOf(Picture &picture, bool deskew) {
    const dib &di = DibOf(picture);
    return PictureFacts{dibwidth(di), dibheight(di), picture.dpiX, picture.dpiY, picture.border,
                        deskew ? PageSkewDegrees(di) : 0.0};
}

// Real units need the resolution: known before anything is recognised.
bool ResolutionKnown(const ConversionOptions &options, const PictureFacts &facts) {
    DxfExtras extras;
    double dpiUsed = 0;
    return ExtrasOf(options, facts, extras, dpiUsed);
}

// The drawing of the lines a run left in store, or what stopped the run.
ConversionResult DrawingOfRun(StageResult result, LineStore &store, const PictureFacts &facts,
                              const ConversionOptions &options, RunProgress &run) {
    ConversionResult out;
    if (result == StageResult::Broken)
        out.problem = ProblemOf(Failure::Cancelled, Step::Converting);
    else if (result == StageResult::OutOfMemory)
        out.problem = ProblemOf(Failure::OutOfMemory, Step::Converting);
    else
        out = DrawingOfLines(store, false, facts, options, run);
    return out;
}

ConversionResult Convert(Picture &picture, const ConversionOptions &options, const Progress *progress) {
    RunProgress run(progress, options, false);
    return ConvertIn(picture, options, run);
}

ConversionResult ConvertIn(Picture &picture, const ConversionOptions &options, RunProgress &run) {
    ConversionResult out;
    if (picture.empty()) {
        out.problem = ProblemOf(Failure::InvalidPicture, Step::Converting);
        return out;
    }
    const PictureFacts facts = FactsOf(picture, options.deskew);
    if (!ResolutionKnown(options, facts)) {
        out.problem = ProblemOf(Failure::UnknownResolution, Step::Converting);
        return out;
    }
    if (run.Stopped()) {
        out.problem = ProblemOf(Failure::Cancelled, Step::Converting);
        return out;
    }
    ProgressHost host(run);
    LineStore store;
    const StageResult result = RecognizeLines(DibOf(picture), store, options, host);
    return DrawingOfRun(result, store, facts, options, run);
}

StageResult RecognizeArrivingOutlines(const dib &picture, LineStore &store, const ConversionOptions &options,
                                      RecognitionHost &host, ArrivingRows &arriving) {
    try {
        return RecognizeOutlines(picture, store, options, host, [&](double tolerance) {
            return RunOutlineRecognition(picture, store, tolerance, host, arriving);
        });
    } catch (const std::bad_alloc &) {
        return StageResult::OutOfMemory;
    }
}

} // namespace linograph
