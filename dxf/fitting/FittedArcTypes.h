// The plain records of the fitted arcs: the parameters of a search, what it
// made, and one arc. The parts of the search (this folder) and its entry
// points (dxf/ArcFitting.h) share them.
#pragma once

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
    int arcs = 0;            // bulges written
    int circles = 0;         // runs that closed a circle (two arcs each, counted in arcs too)
    int refusedCrossing = 0; // arcs left out because they would have crossed a line
    int narrowVertices = 0;  // vertices along a stroke narrower than minWidthPerTolerance (no arcs there), on
                             // outlines with runs that fit
};

// The arc of a run from (ax, ay) to (bx, by), as the bulge writer draws it.
struct FittedArc {
    double cx = 0, cy = 0, r = 0;
    double start = 0;       // angle of the arc's counter-clockwise start, radians
    double extent = 0;      // counter-clockwise extent from start, 0 .. 2 pi
    bool clockwise = false; // from a to b the arc runs clockwise (from b to a it runs counter-clockwise)
    double ax = 0, ay = 0, bx = 0, by = 0;
    double Bulge() const;
    // The distance of (x, y) from the arc: |distance to the centre - r| where
    // its angle lies within the arc's sweep, the distance to the nearer end
    // point otherwise.
    double Distance(double x, double y) const;
};
