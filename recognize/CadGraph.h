// The working state of the CAD stage (CadDrawing.h), in picture pixels:
// the midlines as strokes of dense points, cut into straight and circular
// runs (segments), the junctions and breaks where runs end (nodes), and
// the runs that make one line, circle or arc together (groups).
#pragma once

#include <cstddef>
#include <vector>

#include "libs/pixbank3/PixBank3.h"
#include "recognize/CadFitting.h"
#include "recognize/CadPieces.h"
#include "recognize/LineStore.h"

struct CadStroke {
    std::vector<CadPoint> points; // about one pixel apart
    bool closed = false;          // a ring: the last point is the first
    double width = 1;             // the ink's stroke width, pixels (median)
    // The sums of the widths measured at the points before each one (one
    // more than the points): a run's mean width in one subtraction.
    std::vector<double> widthSums;
    int startNode = -1, endNode = -1;
};

// The mean width of the stroke's points from..to, and how far a run there
// may lie from its fit: a skeleton strays from the stroke's middle by up to
// half its width where it turns into a junction, a thin one's by a pixel step.
double MeanWidth(const CadStroke &stroke, std::size_t from, std::size_t to);
// The median: what the stroke's own ink is, where the mean counts the ink of
// the strokes that cross it too.
double MedianWidth(const CadStroke &stroke, std::size_t from, std::size_t to);
inline double ToleranceOf(double width) { return width > 1 ? 0.5 * width + 0.5 : 1.0; }
// A circular run's: a skeleton follows a curve's middle more closely, and a
// circle as loose as a line takes in the straight runs a fillet joins.
inline double ArcToleranceOf(double width) { return width > 2 ? 0.25 * width + 0.5 : 1.0; }

struct CadSegment {
    int stroke = 0;
    std::size_t from = 0, to = 0; // points from..to of the stroke (to > from)
    bool arc = false;             // fitted as a circular run
    int node[2] = {-1, -1};       // the nodes at from and at to
    double width = 1;             // the ink's mean width along it
    // Points from..to, less those near a junction at either end, where
    // the skeleton bends towards the other strokes: what fits see of it.
    std::size_t coreFrom = 0, coreTo = 0;
    bool dropped = false; // a stub within one junction, part of no group
};

// An end of a segment at a node: segment * 2 + (0 at from, 1 at to).
using CadEnd = int;

struct CadNode {
    CadPoint at;
    std::vector<CadEnd> ends;
    bool junction = false; // where strokes meet (not a break inside one)
};

struct CadGroup {
    std::vector<int> segments;
    std::vector<CadPoint> points; // the segments' cores
    std::vector<CadPoint> ends;   // the segments' own ends, for the extent of a line
    bool circular = false;
    bool closed = false; // circular, and its runs join up all round
    double tolerance = 1, width = 1;
    // The result: a line from a to b, or a circle (closed) or an arc from
    // startAngle by sweep.
    CadKind kind = CadKind::Line;
    CadLineFit line;
    CadCircleFit circle;
    CadPoint a, b;
    double startAngle = 0, sweep = 0;
    bool snapped = false; // exactly horizontal (dy 0) or vertical (dx 0)
};

struct CadGraph {
    const dib *picture = nullptr; // the two-colour picture the strokes were traced on
    std::vector<CadStroke> strokes;
    std::vector<CadSegment> segments;
    std::vector<CadNode> nodes;
    std::vector<int> groupOf; // per segment; -1 for one dropped
    std::vector<CadGroup> groups;
};

// Points closer than the larger of their reaches (at most 16 pixels) are
// one cluster, and so are chains of them: per point the index of its
// cluster's first representative. A point of negative reach is alone.
std::vector<int> Clusters(const std::vector<CadPoint> &points, const std::vector<double> &reach);

// The traced strokes cut where they touch another stroke, or themselves
// further along (ink reads the two-colour picture): the midline tracing goes on through a junction, and at a
// crossing two strokes may each turn a corner.
class InkPixels;
std::vector<std::vector<CadPoint>> SplitWhereTouching(std::vector<std::vector<CadPoint>> strokes,
                                                      const InkPixels &ink);

// The strokes of the store's polylines (resampled, their widths measured on
// picture) and the junction nodes where their ends meet: ends closer than
// the stroke width are one node, so that the two corners a skeleton makes
// of a crossing become one; a stroke within one node (the bridge between
// such corners) goes.
CadGraph CadGraphOf(const LineStore &store, const dib &picture);
// Cuts every stroke into straight and circular runs, longest first.
void FitPieces(CadGraph &graph);
// Groups the runs that continue one another through nodes (one line, one
// circle or arc), and fits each group.
void JoinThroughJunctions(CadGraph &graph);
// Lines within degrees of horizontal or vertical, whose points all stay
// within their tolerance of the axis-parallel line, become exactly so.
void SnapToAxes(CadGraph &graph, double degrees);
// Ends that meet at a node get one point: the intersection of the lines (a
// line ending on another, or on a circle, ends exactly on it).
void MeetAtJunctions(CadGraph &graph);
// The drawing of the groups.
CadDrawing PiecesOf(const CadGraph &graph);
