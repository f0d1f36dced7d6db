// Fitted arcs: the second arc mode. Where the sampled arc recognition
// (ArcRecognition.h) accepts any circle through three vertices whose samples
// come near the run, this mode fits a circle to all vertices of a run by
// least squares and holds it to exact distances in a tolerance given in
// picture pixels, so that it finds the arcs and circles of a drawing and
// leaves letters and straight strokes alone.
//
// It works on the polylines read back from the DXF file (DxfReader.h), in
// drawing units with y upward, and marks them the same way as MarkArcs: the
// vertices strictly inside an arc get delit, the arc's first vertex gets
// writebulge and its bulge, tan(sweep / 4), positive counter-clockwise. The
// bulge writer (BulgeWriter.h) then writes them.
#pragma once

#include <string>

#include "dxf/ArcRecognition.h"
#include "dxf/DxfPolys.h"

struct FittedArcParameters {
    // Largest distance between a run and its arc, either way, in drawing
    // units: the tolerance in pixels times the drawing units per pixel.
    double tolerance = 0.01;
    // A run whose circle has a radius above maxRadiusPerChord times the
    // distance between its end vertices stays straight, and so does one
    // whose arc comes nowhere further than twice the tolerance from that
    // chord: a straight line (a staircase, a rough edge) fits either way,
    // and straight it is drawn. The arcs of a closed circle or a loop are
    // held to the radius rules only.
    double maxRadiusPerChord = 50;
    // Arcs of a radius below minRadiusPerTolerance times the tolerance are
    // not made: at that size a pixel staircase fits any round shape.
    double minRadiusPerTolerance = 4;
    // A closed polyline narrower on average (twice its area over its
    // perimeter) than minWidthPerTolerance times the tolerance gets no arcs:
    // a sliver of paper between two strokes, or a hairline, would change out
    // of all proportion when its sides moved by up to the tolerance. Nor do
    // the vertices of a closed polyline that another line (or another part
    // of it, three segments away or more) comes closer to than that: the
    // sides of a thin stroke; whole circles are tested apart.
    double minWidthPerTolerance = 2;
    // Cores to prepare the search on (0: all, at most 8); the marks are the
    // same on any number.
    int cores = 0;
};

struct FittedArcCounts {
    int arcs = 0;           // bulges written
    int circles = 0;        // runs that closed a circle (two arcs each, counted in arcs too)
    int refusedCrossing = 0; // arcs left out because they would have crossed a line
    int narrowVertices = 0;  // vertices along a stroke narrower than minWidthPerTolerance (no arcs there), on outlines with runs that fit
};

// The arc of a run from (ax, ay) to (bx, by), as the bulge writer draws it.
struct FittedArc {
    double cx = 0, cy = 0, r = 0;
    double start = 0;  // angle of the arc's counter-clockwise start, radians
    double extent = 0; // counter-clockwise extent from start, 0 .. 2 pi
    bool clockwise = false; // from a to b the arc runs clockwise (from b to a it runs counter-clockwise)
    double ax = 0, ay = 0, bx = 0, by = 0;
    double Bulge() const;
    // The distance of (x, y) from the arc: |distance to the centre - r| where
    // its angle lies within the arc's sweep, the distance to the nearer end
    // point otherwise.
    double Distance(double x, double y) const;
};

// Marks the fitted arcs of every polyline of polys (the first anzpoly
// records, the first anzp vertices of each); clears delit everywhere first.
//
// Closed polylines that are circles come first, all together: a closed
// polyline (not too thin, see minWidthPerTolerance) whose vertices lie within
// a few tolerances of the circle fitted to all of it becomes two to four arcs
// starting at the vertices closest to that circle; the circles are put in at
// once and each is tested for crossings against the others' arcs (the two
// edges of a thin ring lie closer than the tolerance), those that cross being
// taken back until none does.
//
// On every other polyline, runs of consecutive vertices (at least four) are
// grown from each start vertex while the run fits: the circle through its end
// vertices that fits all its vertices by least squares (the algebraic fit
// among the circles through the end vertices, in closed form; a run that it
// fits or misses by less than twice the tolerance is refitted by
// Gauss-Newton on the true distances) lies within the tolerance of every
// point of every segment of the run, exactly (FittedArc::Distance, maximised
// over each segment in closed form). The longest such run that passes the
// radius rules, whose arc lies within the tolerance of the run everywhere
// (checked with a certified bound, since the distance to a polyline is
// 1-Lipschitz along the arc) and which crosses no line of the drawing that
// the run did not touch, becomes an arc, taking in the vertices either side
// that still lie near its circle where the arc then still fits (the growth
// starts past, or steps over, the staircase corners at an edge's ends); its
// last vertex starts the next run.
// A run that would sweep more than 359 degrees, or that returns to its first
// vertex, is written as two arcs split at the vertex farthest from its start;
// an open polyline that goes nearly once round and stops short of its start
// (a ring's midline) as two to four arcs split at the vertices closest to its
// circle. On a closed polyline the runs start at its sharpest corner and may
// wrap round past its last vertex.
FittedArcCounts MarkFittedArcs(PolygonList &polys, const FittedArcParameters &p);

// The fitted arc path of a conversion: reads fromname (LoadDxf, without the
// lines: polys comes back with linesKept false), marks its fitted arcs and
// writes toname with them (savedxf). Statuses as KreisBogen's.
KreisBogenResult FitArcsInDxf(const std::string &fromname, const std::string &toname,
                              const FittedArcParameters &params, PolygonList &polys,
                              FittedArcCounts *counts = nullptr);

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

// FitArcsInDxf for a file written in frame, with the tolerance in picture
// pixels. Where a pixel is square in the drawing (both axes scaled alike),
// the runs are fitted on the coordinates the plain file of the same picture
// holds (each vertex taken back to its pixel and written and read as the
// plain file has it), so that every unit, marked scale and output scale
// gives the arcs of the plain file: the same runs and the same bulges, to
// the last digit. Where the pixels are not square (a resolution that differs
// across and down) a circle on the paper is no circle in pixels: the runs
// are fitted in the file's own units, and the tolerance is tolerancePixels
// times the shorter side of a pixel. So too when a coordinate is not on the
// frame's pixel grid (a file from elsewhere). params.tolerance is not used;
// polys comes back with the coordinates the runs were fitted on.
KreisBogenResult FitArcsInDxf(const std::string &fromname, const std::string &toname, double tolerancePixels,
                              const DxfPixelFrame &frame, const FittedArcParameters &params, PolygonList &polys,
                              FittedArcCounts *counts = nullptr);
