// Arc recognition: finds runs of polyline vertices that lie on a circular arc
// and marks them so that the bulge writer replaces each run by one arc.
//
// All geometry is in drawing units as read back from the DXF file, y upward.
// An arc is written the DXF way: the vertices strictly between its first and
// last vertex are dropped (Tmypoi::delit) and the first vertex carries the
// bulge (Tmypoi::writebulge, Tmypoi::bulge), tan(sweep / 4), positive for a
// counter-clockwise arc.
#pragma once

#include <functional>
#include <string>

#include "dxf/DxfPolys.h"

// The result of the last circle fit (the main window's six arc fields).
struct ArcFit {
    double arcmx = 0, arcmy = 0; // centre
    double arcradius = 0;
    // Start and end angle in radians, each in -pi..pi; the arc runs
    // counter-clockwise from arcwinkel1 to arcwinkel2 (through the end of
    // the angle range when arcwinkel2 < arcwinkel1).
    double arcwinkel1 = 0, arcwinkel2 = 0;
    double bulge = 0; // of the arc from the first to the last fitted point; 0 when the fit fails
};

// Fits the circle through three points and the arc from the first through the
// second to the third. Returns false for collinear points (|twice the signed
// area| <= 1e-8: winkel1, winkel2, bulge and radius become 0, the centre is
// left meaningless) and when the chord exceeds the diameter by rounding (bulge
// 0, the rest of the fit set). The bulge of an arc of up to half a circle comes
// from the chord, tan(asin(chord / 2r) / 2); an arc of more than half a circle
// gets tan(sweep / 4), because the chord cannot tell it from the smaller arc.
bool ArcThrough3Points(ArcFit &fit, double x1, double y1, double x2, double y2, double x3, double y3);

// The angle of (x, y) seen from the centre of the fit, atan2 in -pi..pi.
double AngleAtCentre(const ArcFit &fit, double x, double y);

struct ArcParameters {
    double tolerance = 0.1; // AbweichEd: largest distance between the polyline and the arc, either way
    int arcSamples = 100;   // TestEd: the arc is tested at arcSamples + 1 points
    int lineSamples = 100;  // Test2Ed: each segment is tested at lineSamples + 1 points
};

// Marks the arcs of every polyline of polys (the first anzpoly records, the
// first anzp vertices of each). Clears delit on every vertex, then grows runs
// of at least four vertices from each start vertex one vertex at a time while
// the circle through the run's first, middle and last vertex covers the run:
// every one of the lineSamples + 1 points of every segment lies closer than
// the tolerance to one of the arcSamples + 1 points sampled counter-clockwise
// along the fitted arc, and every one of those arc samples lies closer than
// the tolerance to one of the run's segments. The longest run that passed
// becomes an arc (delit on its inner vertices, writebulge and bulge on its
// first) and its last vertex starts the next run. Polylines of fewer than
// four vertices stay unmarked; so does everything when the tolerance is not
// positive or a sample count is below 1. writebulge and bulge of unmarked
// vertices are left as they are. fit holds the last fit made.
//
// The second condition keeps the arc on its run. Without it, a run whose
// vertices all lie within the tolerance of its first one (a letter on a
// large sheet, where the default 0.1 units is some 25 pixels) passes with any
// circle through three of them, and that circle may carry the arc from the
// first vertex past the middle one all the way round to the last: a loop far
// from anything drawn.
//
// Gives the same marks, bulges and final fit, bit for bit, as the
// straightforward search over all sample pairs (tests/dxf/PlainArcMarking.h),
// 150 to 220 times faster on the outline DXF of the A4 drawing of
// bench/compare at the default settings (bench/ArcBench.cpp: 9 to 16 ms
// against 1.8 to 2.4 s of CPU time on a shared two-core machine): only the
// arc samples near a point's angle about the centre are tested, a point far
// from the circle is rejected without any, the points of a segment that lie
// well inside one sample's tolerance disk are settled together, and so are
// the arc samples that lie well inside the tolerance of one segment.
//
// The thread's stop question (recognize/StopQuestion.h) is asked every few
// thousand vertices tested; when it says stop, MarkArcs returns at once and
// leaves the marks unfinished, for the caller to throw away.
void MarkArcs(PolygonList &polys, const ArcParameters &p, ArcFit &fit);

struct KreisBogenResult {
    enum Status {
        Ok,
        InputUnreadable, // fromname could not be read (message 3 + " " + fromname); nothing written
        NoPolylines,     // fromname holds no polyline; toname is not written
        OutputFailed,    // toname could not be written (message 7 + " " + toname)
    };
    Status status = Ok;
    int error = 0; // errno of a file failure
    bool ok() const { return status == Ok; }
};

// The arc path of the save command: reads the polylines of fromname into
// polys (LoadDxf), marks their arcs (MarkArcs) and copies fromname to toname
// with the arcs applied (savedxf). An unreadable fromname stops the run with
// polys as they were, so no marks land on the polylines of an earlier file.
KreisBogenResult KreisBogen(const std::string &fromname, const std::string &toname,
                            const ArcParameters &params, ArcFit &fit, PolygonList &polys);

// The same path with any way of marking arcs: LoadDxf, mark(polys) when there
// is a polyline, savedxf. With lines false the polylines are read without
// their lines (LoadDxf), in a fraction of the memory; the file written is the
// same.
KreisBogenResult MarkArcsInDxf(const std::string &fromname, const std::string &toname, PolygonList &polys,
                               const std::function<void(PolygonList &)> &mark, bool lines = true);
