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
#include "dxf/DxfWriter.h"
#include "dxf/fitting/FittedArcTypes.h"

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
//
// The thread's stop question (recognize/StopQuestion.h) is asked on this
// thread every few thousand vertices worked through; when it says stop,
// MarkFittedArcs returns soon and leaves the marks unfinished, for the
// caller to throw away.
FittedArcCounts MarkFittedArcs(PolygonList &polys, const FittedArcParameters &p);

// The fitted arc path of a conversion: reads fromname (LoadDxf, without the
// lines: polys comes back with linesKept false), marks its fitted arcs and
// writes toname with them (savedxf). Statuses as KreisBogen's.
KreisBogenResult FitArcsInDxf(const std::string &fromname, const std::string &toname,
                              const FittedArcParameters &params, PolygonList &polys,
                              FittedArcCounts *counts = nullptr);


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

// The marking of the call above alone, on polylines read from a file written
// in frame (polys' vertices may move to where the plain file has them).
FittedArcCounts MarkFittedArcsInFrame(PolygonList &polys, double tolerancePixels, const DxfPixelFrame &frame,
                                      const FittedArcParameters &params);
