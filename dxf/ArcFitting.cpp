// MarkFittedArcs put together from its parts in dxf/fitting/ (Geometry.h
// there tells which part does what): the whole circles first, then the
// greedy search over every other polyline.
#include "dxf/ArcFitting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dxf/BulgeWriter.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"
#include "dxf/fitting/CrossingIndex.h"
#include "dxf/fitting/Parallel.h"
#include "dxf/fitting/RunFitter.h"
#include "dxf/fitting/RunSearch.h"
#include "recognize/StopQuestion.h"

using namespace arcfit;

namespace {

// Clears delit on every vertex of the first count polylines.
void ClearMarks(PolygonList &polys, int count) {
    for (int pi = 0; pi < count; ++pi) {
        tpoly &poly = polys.polys[pi];
        const int n = VertexCount(poly);
        for (int v = 0; v < n; ++v)
            poly.ps[v].delit = false;
    }
}

// Closed polylines that are circles, all together: the two edges of a thin
// ring lie closer than the tolerance, and each one's arcs would cross the
// other's segments but not its arcs. Every circle is put in, then each is
// tested against all the others as arcs; those that cross are taken back
// until none does. Mark marks the circles kept, sets isCircle for them and
// thin for the closed polylines too thin for arcs (Thin).
//
// The caller keeps the object until the search is done. Freed before the
// search, its blocks (a large allocation given back raises glibc's threshold
// for mapping allocations of their own, so the search's middling ones then
// come from the cores' heaps, which keep what was freed) made the peak
// memory at A0 some 10 % higher in about half the runs.
class WholeCircles {
  public:
    // False, with nothing marked, when stop said stop.
    bool Mark(PolygonList &polys, int count, const FittedArcParameters &params, const RunFitter &fitter,
              CrossingIndex &index, int workers, std::vector<SearchScratch> &scratch,
              std::vector<std::uint8_t> &isCircle, std::vector<std::uint8_t> &thin, FittedArcCounts &counts,
              StopPacer &stop);

  private:
    struct Circle {
        int poly, start, firstArc;
        Candidate c;
        bool in = true;
    };
    std::vector<Circle> circles, block;
};

bool WholeCircles::Mark(PolygonList &polys, int count, const FittedArcParameters &params,
                        const RunFitter &fitter, CrossingIndex &index, int workers,
                        std::vector<SearchScratch> &scratch, std::vector<std::uint8_t> &isCircle,
                        std::vector<std::uint8_t> &thin, FittedArcCounts &counts, StopPacer &stop) {
    const auto asked = [&](int pi) { return stop.Stop(1 + static_cast<std::size_t>(VertexCount(polys.polys[pi]))); };
    for (int from = 0; from < count; from += kBlock) {
        const int to = std::min(count, from + kBlock);
        block.assign(static_cast<std::size_t>(to - from), Circle{});
        const bool stopped = OnCores(from, to, workers, [&](int pi, int w) {
            const tpoly &poly = polys.polys[pi];
            const int n = VertexCount(poly);
            Circle &circle = block[static_cast<std::size_t>(pi - from)];
            circle.start = -1;
            if (!poly.isclosed || n < 3)
                return;
            thin[pi] = Thin(poly.ps.data(), n, params.tolerance, params.minWidthPerTolerance);
            if (thin[pi])
                return;
            SearchScratch &sc = scratch[static_cast<std::size_t>(w)];
            sc.q.resize(n + 1);
            for (int k = 0; k <= n; ++k)
                sc.q[k] = {poly.ps[k % n].x, poly.ps[k % n].y};
            circle.start = fitter.TryCircle(sc.q.data(), n, sc.ring, circle.c);
        }, asked);
        if (stopped)
            return false;
        for (int pi = from; pi < to; ++pi) {
            Circle circle = block[static_cast<std::size_t>(pi - from)];
            if (circle.start < 0)
                continue;
            const int n = VertexCount(polys.polys[pi]);
            circle.poly = pi;
            circle.firstArc = index.NextArc();
            index.Replace(circle.c.arc, circle.c.arcs, pi, circle.start, n, n);
            circles.push_back(circle);
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (Circle &circle : circles) {
            if (!circle.in)
                continue;
            if (asked(circle.poly))
                return false;
            const int n = VertexCount(polys.polys[circle.poly]);
            if (index.Crosses(circle.c.arc, circle.c.arcs, circle.poly, circle.start, n, n, true)) {
                index.Restore(circle.firstArc, circle.c.arcs, circle.poly, circle.start, n, n);
                circle.in = false;
                changed = true;
                ++counts.refusedCrossing;
            }
        }
    }
    for (const Circle &circle : circles) {
        if (!circle.in)
            continue;
        tpoly &poly = polys.polys[circle.poly];
        const int n = VertexCount(poly);
        for (int k = 0; k < n; ++k)
            poly.ps[k].delit = true;
        for (int h = 0; h < circle.c.arcs; ++h) {
            Tmypoi &v = poly.ps[(circle.start + circle.c.at[h]) % n];
            v.delit = false;
            v.writebulge = true;
            v.bulge = circle.c.arc[h].Bulge();
        }
        counts.arcs += circle.c.arcs;
        ++counts.circles;
        isCircle[circle.poly] = 1;
    }
    return true;
}

} // namespace

FittedArcCounts MarkFittedArcs(PolygonList &polys, const FittedArcParameters &params) {
    FittedArcCounts counts;
    const int count =
        static_cast<int>(std::min<std::int64_t>(std::max(polys.anzpoly, 0), polys.polys.size()));
    ClearMarks(polys, count);
    if (!(params.tolerance > 0) || !std::isfinite(params.tolerance))
        return counts;
    CrossingIndex index(polys, count, params.tolerance);
    if (index.Stopped())
        return counts;
    const RunFitter fitter(params);
    // What reads only a polyline and the drawing as traced (whether a closed
    // polyline is a circle; where the search on a closed one starts, found
    // by dry passes; its narrow vertices; the runs of the whole search) is
    // done on all cores at once, a block of polylines at a time; what puts
    // arcs in follows polyline by polyline in their order, since each is
    // tested for crossings with the arcs put in before, and where one would
    // cross, the search goes on from there as it puts arcs in. Each
    // polyline's outcome is the same whichever core works on it.
    const int workers = count < kPolylinesForCores ? 1
                        : params.cores > 0         ? std::min(params.cores, 64)
                                                   : Cores();
    std::vector<SearchScratch> scratch(static_cast<std::size_t>(workers));
    std::vector<std::uint8_t> isCircle(count, 0);
    std::vector<std::uint8_t> thin(count, 0); // closed polylines too thin for arcs, for both searches
    // The thread's stop question (StopQuestion.h), asked by the vertices
    // worked through, on this thread alone: stopped, the marks are left
    // unfinished.
    StopPacer stop(1u << 8);
    const auto asked = [&](int pi) { return stop.Stop(1 + static_cast<std::size_t>(VertexCount(polys.polys[pi]))); };
    WholeCircles circles;
    if (!circles.Mark(polys, count, params, fitter, index, workers, scratch, isCircle, thin, counts, stop))
        return counts;

    // The greedy search on every other polyline.
    RunSearch search(polys, index, fitter, params, isCircle, thin, counts);
    std::vector<SearchPlan> plans;
    for (int from = 0; from < count; from += kBlock) {
        const int to = std::min(count, from + kBlock);
        plans.resize(static_cast<std::size_t>(to - from));
        const bool stopped = OnCores(
            from, to, workers,
            [&](int pi, int w) {
                search.Prepare(pi, plans[static_cast<std::size_t>(pi - from)],
                               scratch[static_cast<std::size_t>(w)]);
            },
            asked);
        if (stopped)
            return counts;
        for (int pi = from; pi < to; ++pi) {
            if (asked(pi))
                return counts;
            SearchPlan &plan = plans[static_cast<std::size_t>(pi - from)];
            counts.narrowVertices += plan.narrowVertices;
            if (!plan.skip)
                search.PutPlanned(pi, plan, scratch[0]);
        }
    }
    return counts;
}

KreisBogenResult FitArcsInDxf(const std::string &fromname, const std::string &toname,
                              const FittedArcParameters &params, PolygonList &polys,
                              FittedArcCounts *counts) {
    // The marks need the coordinates alone: the lines are taken from the
    // file again when it is written.
    return MarkArcsInDxf(
        fromname, toname, polys,
        [&](PolygonList &p) {
            const FittedArcCounts made = MarkFittedArcs(p, params);
            if (counts != nullptr)
                *counts = made;
        },
        false);
}

namespace {

// A pixel's place on one axis of frame, when coordinate v lies on the
// frame's pixel grid (within a millionth of a pixel: the file keeps 15
// significant digits).
bool PixelOf(double v, double unitsPerPixel, double offset, double &pixel) {
    const double exact = v / unitsPerPixel - offset;
    pixel = std::nearbyint(exact);
    return std::isfinite(exact) && std::fabs(exact - pixel) <= 1e-6 && std::fabs(pixel) < 1e12;
}

// v as the plain file writes it and the reader reads it back.
double AsWritten(double v) {
    char text[kGeneralNumberMaxLength];
    double read = v;
    ParseDxfNumber(std::string_view(text, FormatGeneralTo(text, v)), read);
    return read;
}

// Moves every vertex of polys to where the plain file has it; false, with
// polys unchanged, when a vertex is not on the frame's grid, or when stop
// said stop (each vertex is written and read back as text: a second's work
// on a large sheet).
bool ToPlainFile(PolygonList &polys, const DxfPixelFrame &frame, StopPacer &stop) {
    std::vector<Pt> moved;
    for (std::int32_t k = 0; k < polys.anzpoly; ++k) {
        const tpoly &poly = polys.polys[static_cast<std::size_t>(k)];
        if (stop.Stop(1 + static_cast<std::size_t>(std::max(poly.anzp, 0))))
            return false;
        for (std::int32_t i = 0; i < poly.anzp; ++i) {
            const Tmypoi &v = poly.ps[static_cast<std::size_t>(i)];
            Pt pixel{};
            if (!PixelOf(v.x, frame.unitsPerPixelX, frame.offsetX, pixel.x) ||
                !PixelOf(v.y, frame.unitsPerPixelY, frame.offsetY, pixel.y))
                return false;
            moved.push_back({AsWritten(pixel.x * frame.plainUnitsPerPixel),
                             AsWritten(pixel.y * frame.plainUnitsPerPixel)});
        }
    }
    std::size_t next = 0;
    for (std::int32_t k = 0; k < polys.anzpoly; ++k) {
        tpoly &poly = polys.polys[static_cast<std::size_t>(k)];
        for (std::int32_t i = 0; i < poly.anzp; ++i, ++next) {
            poly.ps[static_cast<std::size_t>(i)].x = moved[next].x;
            poly.ps[static_cast<std::size_t>(i)].y = moved[next].y;
        }
    }
    return true;
}

} // namespace

FittedArcCounts MarkFittedArcsInFrame(PolygonList &polys, double tolerancePixels, const DxfPixelFrame &frame,
                                      const FittedArcParameters &params) {
    FittedArcParameters fit = params;
    const bool square = frame.unitsPerPixelX == frame.unitsPerPixelY && frame.plainUnitsPerPixel > 0;
    // The file's coordinates are written again from the file itself:
    // moving the records' vertices changes only where the fit sees them.
    StopPacer stop(1u << 10);
    const bool plain = square && ToPlainFile(polys, frame, stop);
    if (stop.Stopped())
        return FittedArcCounts();
    if (plain)
        fit.tolerance = tolerancePixels * frame.plainUnitsPerPixel;
    else
        fit.tolerance =
            tolerancePixels * std::min(std::fabs(frame.unitsPerPixelX), std::fabs(frame.unitsPerPixelY));
    return MarkFittedArcs(polys, fit);
}

KreisBogenResult FitArcsInDxf(const std::string &fromname, const std::string &toname, double tolerancePixels,
                              const DxfPixelFrame &frame, const FittedArcParameters &params,
                              PolygonList &polys, FittedArcCounts *counts) {
    return MarkArcsInDxf(
        fromname, toname, polys,
        [&](PolygonList &p) {
            const FittedArcCounts made = MarkFittedArcsInFrame(p, tolerancePixels, frame, params);
            if (counts != nullptr)
                *counts = made;
        },
        false);
}
