// The greedy search for arcs over one polyline: runs of consecutive vertices
// grown from each start vertex while they fit (RunFitter), the longest that
// is accepted put in as arcs unless it would cross a line (CrossingIndex).
// See Geometry.h for how the fitting is laid out.
//
// A polyline's search is planned first (Prepare: dry passes that read only
// the polyline and the drawing as traced, so that many polylines can be
// planned at once on all cores), then put in (PutPlanned: in polyline order,
// since each run is tested for crossings with the arcs put in before).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dxf/fitting/FittedArcTypes.h"
#include "dxf/fitting/CrossingIndex.h"
#include "dxf/fitting/RunFitter.h"
#include "dxf/fitting/RunMemo.h"

namespace arcfit {

// The turn at vertex k of a closed polyline of n vertices, 0 .. pi.
double TurnAt(const Tmypoi *p, int n, int k);

// Whether a closed polyline of n vertices is on average narrower than
// minWidthPerTolerance tolerances (its width: twice its area over its
// perimeter): a sliver of paper between two strokes, or a hairline. Moving
// its sides by up to the tolerance would change it out of all proportion.
bool Thin(const Tmypoi *p, int n, double tol, double minWidthPerTolerance);

// What a search needs while it runs, one per core.
struct SearchScratch {
    std::vector<Pt> q, ring;
    std::vector<std::pair<int, Candidate>> passed;
    std::vector<int> nextNarrow;
};

// A run the search makes: the search stood at i, the last run having ended
// at previous, and put in arcs over b .. j (in the walk from the plan's
// start vertex), arc h from vertex b + at[h] to b + at[h + 1]; the arcs are
// kept apart, from firstArc on (most runs have one of up to four).
struct PlannedRun {
    int i, previous, b, j;
    int arcs, at[5], firstArc;
};

// One polyline's search as Prepare plans it.
struct SearchPlan {
    bool skip = true; // nothing to put in
    int s = 0;        // the vertex the walk starts from
    int narrowVertices = 0;
    std::vector<std::uint8_t> narrow;
    RunMemo tried; // outcome -1 - o, or the index in fitted of the candidate that fits
    std::vector<Candidate> fitted;
    std::vector<PlannedRun> planned; // the runs of the whole search, no crossings tested
    std::vector<FittedArc> plannedArcs;
};

class RunSearch {
  public:
    // isCircle: polylines put in as whole circles already; thin: closed
    // polylines too thin for arcs (Thin). Marks go to polys, counts to counts.
    RunSearch(PolygonList &polys, CrossingIndex &index, const RunFitter &fitter,
              const FittedArcParameters &params, const std::vector<std::uint8_t> &isCircle,
              const std::vector<std::uint8_t> &thin, FittedArcCounts &counts)
        : polys_(polys), index_(index), fitter_(fitter), params_(params), isCircle_(isCircle), thin_(thin),
          counts_(counts) {}

    // Whether polyline pi gets the search, from where, and the runs it would
    // make. Reads polys and the index only: polylines may be prepared on
    // several cores at once, each with its own plan and scratch.
    void Prepare(int pi, SearchPlan &plan, SearchScratch &sc);

    // The runs planned for polyline pi put in, in order, while none would
    // cross a line; from the first that would, the search goes on marking
    // (which tests it again, counts it and finds what else fits there).
    void PutPlanned(int pi, SearchPlan &plan, SearchScratch &sc);

  private:
    friend class PolylineWalk;

    // Puts the arcs c over b .. j of polyline pi (in the walk from s) in.
    void Put(int pi, int s, int b, int j, const Candidate &c);

    PolygonList &polys_;
    CrossingIndex &index_;
    const RunFitter &fitter_;
    const FittedArcParameters &params_;
    const std::vector<std::uint8_t> &isCircle_;
    const std::vector<std::uint8_t> &thin_;
    FittedArcCounts &counts_;
};

} // namespace arcfit
