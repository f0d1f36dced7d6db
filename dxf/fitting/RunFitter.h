// Whether one run of vertices fits as an arc (or as a few arcs, for a run
// that closes a circle), within the tolerance and the radius rules of
// FittedArcParameters (see Geometry.h for how the fitting is laid out).
#pragma once

#include <cstddef>
#include <vector>

#include "dxf/fitting/Geometry.h"

namespace arcfit {

enum class Outcome { Fits, Misfit, TooStraight, Refused };

// A run as one arc or as up to four arcs in a row; arc h runs from vertex
// at[h] to vertex at[h + 1] of the run.
struct Candidate {
    int arcs = 0;
    int at[5] = {};
    FittedArc arc[4];
};

// The count vertices of pts[first .. last] that lie nearest the circle c,
// nearest first (of those equally near, the farther from vertex away
// first), appended to out. An arc passes through its end vertices: the
// ends to try for a run that follows c.
void NearestToCircle(const Pt *pts, int first, int last, const FittedCircle &c, std::size_t count, int away,
                     std::vector<int> &out);

class RunFitter {
  public:
    explicit RunFitter(const FittedArcParameters &p) : p_(p) {}

    // Fits and tests the run pts[0 .. count-1] (the cheap tests: the run
    // within the tolerance of its arc, and the radius rules).
    // With refine, a run that the least-squares arc misses gets the search
    // of CheckOrRefine; without, it is a misfit (cheaper, for growing runs).
    Outcome Try(const Pt *pts, int count, Candidate &c, bool refine = true) const;

    // The last tests of a run's arc, once it fits. Its arc is no corner:
    // two straight sides meeting at one of its vertices do not follow the
    // run as closely as the arc does (a rough stroke's corner, rounded off
    // within the tolerance, has enough vertices to make a run); the arcs of
    // circles and loops are spared this. And every point of its arcs lies
    // within the tolerance of the run (ArcsNearRun).
    bool Accepts(const Pt *pts, const Candidate &c) const;

    // The expensive test: every point of the arcs within the tolerance of the run.
    bool ArcsNearRun(const Pt *pts, const Candidate &c) const;

    // Whether the run pts[0 .. count-1] still follows a circle: the circle
    // fitted to its vertices alone, no end held, lies within the tolerance
    // of every one of them. Where a curved edge runs aslant to the pixels
    // its vertices lie on the corners of a staircase, a little to either
    // side of the edge: a run that ends on such a corner misfits (its arc
    // must pass through that corner and cannot turn to the next one across
    // the edge), yet a longer run that ends beyond the staircase may fit.
    // circle gets that circle.
    bool StillRound(const Pt *pts, int count, FittedCircle &circle) const;

    // The end of the run from pts[0] that still follows its circle beyond
    // fitted (the longest run that fitted as an arc without the refinement)
    // up to round (StillRound held up to there, circle the one it fitted to
    // pts[0 .. round]), refined (CheckOrRefine) so that it fits: of the ends
    // fitted + 1 .. round, the kRoundEndsTried nearest that circle are
    // tried, nearest first. Such a run missed the least-squares arc by a
    // little, and a run that ends on the edge rather than on a staircase
    // corner beside it fits best.
    // The end (an index into pts), c its arcs; -1 when none fits.
    int RoundEnd(const Pt *pts, int fitted, int round, const FittedCircle &circle, Candidate &c) const;

    // An open run pts[0 .. count-1] that goes nearly once round a circle and
    // ends near its start (a ring traced as a midline leaves such a gap) as
    // two to four arcs from its first to its last vertex, split at the
    // vertices closest to the circle fitted to all of it, as evenly round it
    // as they come (as TryCircle does for a closed polyline).
    bool TryLoop(const Pt *pts, int count, Candidate &c) const;

    // A closed polyline of n vertices (ring[n] repeating ring[0]) as a
    // circle of two to four arcs. The circle fitted to all of it by least
    // squares says where its vertices lie; the arcs start at the vertices
    // that lie closest to that circle, as evenly round it as they come,
    // since an arc must pass through its end vertices and the closer they
    // lie to the circle, the more room the rest of the run has. Gives the
    // vertex the arcs start from, or -1.
    // rotated gets the ring from that vertex on (n + 1 points), which c's
    // vertex numbers count in.
    int TryCircle(const Pt *ring, int n, std::vector<Pt> &rotated, Candidate &c) const;

    double Tolerance() const { return p_.tolerance; }

  private:
    // The cheap tests of Try: the arcs fitted and checked (CheckOrRefine
    // with refine, else Check), the turn per segment not yet held to.
    Outcome Fit(const Pt *pts, int count, Candidate &c, bool refine) const;

    // The least-squares arc follows the vertices; where the segments between
    // them stray (a pixel staircase simplified within a pixel has its
    // vertices on one side of the edge and its chords on the other), the arc
    // between the same end points that keeps the largest distance smallest
    // may still fit. Its bulge is searched within two tolerances of
    // sagitta either side of the least-squares one (golden section on the
    // exact largest distance).
    Outcome CheckOrRefine(const Pt *pts, int count, FittedArc &arc, double chord, bool whole = false) const;

    // Every segment of the run within the tolerance of the arc, exactly
    // (else Misfit), then the radius rules (TooStraight, Refused). With
    // whole, the arc is one of a circle or a loop, which the rules for a run
    // that must bend (against a straight stroke's staircase) leave alone.
    Outcome Check(const Pt *pts, int count, const FittedArc &arc, double chord, bool whole = false) const;

    // Over the vertices and the segment middles of the run: the sum of
    // squared distances from the arc's circle against the least one from
    // two lines, each fitted to one side of a corner vertex by total least
    // squares (the corner on both sides).
    static bool CornerFitsAsWell(const Pt *pts, int count, const FittedArc &arc);

    FittedArcParameters p_;
};

} // namespace arcfit
