#include "dxf/fitting/RunSearch.h"

#include <algorithm>
#include <cmath>

namespace arcfit {

namespace {

// How far past the last run that fitted a run that still follows a circle
// keeps growing (RunFitter::StillRound): a staircase along a quarter of a
// large circle.
constexpr int kRoundAhead = 256;
// An accepted run takes in the vertices either side within kWidenSlack
// tolerances of its circle, fitted again up to kWidenPasses times
// (PolylineWalk::Widen).
constexpr double kWidenSlack = 1.5;
constexpr int kWidenPasses = 3;
// Ends tried on either side besides the widest and the run's own: the
// kWidenEnds taken in that lie nearest the circle; at most kWidenTries runs.
constexpr std::size_t kWidenEnds = 2;
constexpr std::size_t kWidenTries = 6;

} // namespace

double TurnAt(const Tmypoi *p, int n, int k) {
    const Tmypoi &a = p[(k + n - 1) % n], &b = p[k], &c = p[(k + 1) % n];
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    return std::fabs(std::atan2(Cross(ux, uy, vx, vy), ux * vx + uy * vy));
}

bool Thin(const Tmypoi *p, int n, double tol, double minWidthPerTolerance) {
    double area = 0, perimeter = 0;
    for (int k = 0; k < n; ++k) {
        const Tmypoi &a = p[k], &b = p[(k + 1) % n];
        area += Cross(a.x - p[0].x, a.y - p[0].y, b.x - p[0].x, b.y - p[0].y);
        perimeter += Len(b.x - a.x, b.y - a.y);
    }
    return std::fabs(area) < minWidthPerTolerance * tol * perimeter; // area is twice the area here
}

// The passes of the search over a polyline. Start and Whole are dry: they
// neither mark nor test crossings (nor touch anything but the plan and the
// scratch), and run on all cores. Start stops after two runs (where a closed
// polyline's search starts); Whole records every run in plan.planned, the
// runs that Mark makes unless one of them would cross a line. Mark puts arcs
// in and tests crossings.
enum class Pass { Start, Whole, Mark };

// One pass of the greedy search over a polyline from vertex plan.s, its
// vertices in the order of the walk in scratch.q (a closed polyline's first
// vertex repeated at the end).
class PolylineWalk {
  public:
    PolylineWalk(RunSearch &search, int pi, SearchPlan &plan, SearchScratch &sc, Pass pass)
        : search_(search), fitter_(search.fitter_), pi_(pi), plan_(plan), sc_(sc), pass_(pass),
          dry_(pass != Pass::Mark) {
        const tpoly &poly = search.polys_.polys[pi];
        n_ = VertexCount(poly);
        const Tmypoi *p = poly.ps.data();
        cyclic_ = poly.isclosed && n_ >= 3;
        last_ = cyclic_ ? n_ : n_ - 1;
        s_ = plan.s;
        std::vector<Pt> &q = sc.q;
        q.resize(last_ + 1);
        for (int k = 0; k <= last_; ++k)
            q[k] = {p[(s_ + k) % n_].x, p[(s_ + k) % n_].y};
        // The first narrow vertex at or after k of the walk (last + 1: none).
        sc.nextNarrow.assign(last_ + 2, last_ + 1);
        for (int k = last_; k >= 0; --k)
            sc.nextNarrow[k] = plan.narrow[(s_ + k) % n_] ? k : sc.nextNarrow[k + 1];
    }

    // Standing at i0 with the last run ended at previous0: the runs the pass
    // makes (b, j in the walk from s).
    std::vector<std::pair<int, int>> Run(int i0, int previous0) {
        int i = i0, previous = previous0; // previous: where the last accepted run ended
        while (i + 3 <= last_) {
            sc_.passed.clear();
            if (i == 0)
                TryWhole();
            const int end = sc_.nextNarrow[i] == i ? i : sc_.nextNarrow[i + 1] - 1; // runs from i end by here
            GrowRuns(i, end);
            const int accepted = TakeLongest(i, previous, end);
            if (finished_)
                return runs_;
            // Where the second run starts is all that Start needs.
            if (pass_ == Pass::Start && runs_.size() >= 2)
                return runs_;
            if (accepted >= 0)
                previous = accepted;
            i = accepted >= 0 ? accepted : i + 1;
        }
        return runs_;
    }

  private:
    const Pt *Q() const { return sc_.q.data(); }

    // The whole polyline at once, with the search that the growing runs
    // leave out: a closed one or one that ends where it starts is a circle
    // (two arcs) when it fits.
    void TryWhole() {
        Candidate c;
        if (fitter_.Try(Q(), last_ + 1, c) == Outcome::Fits ||
            (!cyclic_ && fitter_.TryLoop(Q(), last_ + 1, c)))
            sc_.passed.emplace_back(last_, c);
    }

    // The run i .. j tried as it grows (no refinement). Both passes over a
    // closed polyline try mostly the same runs: each run's outcome is kept
    // for the second.
    Outcome TryEnd(int i, int j) {
        const std::uint64_t key =
            static_cast<std::uint64_t>((s_ + i) % n_) * static_cast<std::uint64_t>(n_ + 2) + (j - i + 1);
        if (const int *seen = cyclic_ ? plan_.tried.Find(key) : nullptr) {
            if (*seen >= 0) {
                sc_.passed.emplace_back(j, plan_.fitted[*seen]);
                return Outcome::Fits;
            }
            return static_cast<Outcome>(-1 - *seen);
        }
        Candidate c;
        const Outcome o = fitter_.Try(Q() + i, j - i + 1, c, false);
        if (o == Outcome::Fits)
            sc_.passed.emplace_back(j, c);
        if (cyclic_) {
            if (o == Outcome::Fits) {
                plan_.tried.Put(key, static_cast<int>(plan_.fitted.size()));
                plan_.fitted.push_back(c);
            } else {
                plan_.tried.Put(key, -1 - static_cast<int>(o));
            }
        }
        return o;
    }

    // The runs from i that fit, up to end, into sc.passed. Runs grow one
    // vertex at a time while they are short; a run that keeps fitting grows
    // in steps that double (an arc of a few hundred vertices would otherwise
    // be fitted a few hundred times), and the end is then found again vertex
    // by vertex between the last length that fitted and the first that did
    // not. Past the last run that fitted, runs that still follow a circle
    // get their end refined (RunFitter::RoundEnd).
    void GrowRuns(int i, int end) {
        int straight = 0;
        int good = -1, bad = end + 1, step = 1;
        int fitted = -1;          // the end of the longest run so far that fitted as an arc
        int round = -1;           // the end of the longest run past it that StillRound passed
        FittedCircle roundCircle; // the circle StillRound fitted to that run
        for (int j = i + 3; j <= end;) {
            const Outcome o = TryEnd(i, j);
            if (o == Outcome::Misfit) {
                // A run that still follows a circle misfits for its last
                // vertex alone (StillRound): once a run has fitted as an
                // arc, the growth goes on vertex by vertex, up to
                // kRoundAhead vertices past it.
                if (fitted >= 0 && j - fitted < kRoundAhead &&
                    fitter_.StillRound(Q() + i, j - i + 1, roundCircle)) {
                    round = j;
                    step = 1;
                    ++j;
                    continue;
                }
                bad = j;
                break;
            }
            good = j;
            if (o == Outcome::Fits) {
                fitted = j;
                straight = 0;
            } else if (o == Outcome::TooStraight && ++straight >= 3) {
                bad = j + 1; // a straight run only gets straighter
                break;
            }
            if (j - i >= 16)
                step *= 2;
            j += step;
        }
        if (good >= 0 && bad > good + 1 && bad <= end + 1 && straight < 3) {
            while (bad - good > 1) {
                const int mid = good + (bad - good) / 2;
                if (TryEnd(i, mid) == Outcome::Misfit)
                    bad = mid;
                else
                    good = mid;
            }
        }
        // Runs still round past the last fit end where their refined arc fits.
        if (round > fitted) {
            Candidate c;
            const int j = fitter_.RoundEnd(Q() + i, fitted - i, round - i, roundCircle, c);
            if (j >= 0)
                sc_.passed.emplace_back(i + j, c);
        }
    }

    // An accepted run i .. j often stops a few vertices short of where its
    // edge goes on: the growth began past the vertices before it, too few
    // or too rough to fit alone (a stroke's square end, the staircase where
    // an edge runs nearly along the pixels), and may have passed over those
    // after it in a long step. The vertices either side that still lie near
    // its circle (within kWidenSlack tolerances), back to where the last run
    // ended (from) and on to where runs from i end (to), are taken in, and
    // the circle fitted again to all of them, up to kWidenPasses times while
    // it follows them (StillRound). Then runs to the widest ends, to the
    // ends among the vertices taken in that lie nearest the circle (an arc
    // passes through its end vertices) and to the run's own are tried
    // refined, longest first, up to kWidenTries of them. The first that fits
    // and is accepted gives b .. e and its arcs; false when none.
    bool Widen(int from, int i, int j, int to, const Candidate &c, int &b, int &e, Candidate &wide) const {
        if (c.arcs != 1)
            return false;
        const Pt *q = Q();
        FittedCircle circle{c.arc[0].cx, c.arc[0].cy, c.arc[0].r};
        auto near = [&](int k) { return OffCircle(q[k], circle) <= kWidenSlack * fitter_.Tolerance(); };
        int lo = i, hi = j;
        for (int pass = 0; pass < kWidenPasses; ++pass) {
            const int lo0 = lo, hi0 = hi;
            while (lo > from && !plan_.narrow[(s_ + lo - 1) % n_] && near(lo - 1))
                --lo;
            while (hi < to && near(hi + 1))
                ++hi;
            if ((lo == lo0 && hi == hi0) || !fitter_.StillRound(q + lo, hi - lo + 1, circle))
                break;
        }
        // Ends to try on either side: the widest, the run's own, and the
        // kWidenEnds between them that lie nearest the circle.
        thread_local std::vector<int> starts, stops;
        starts.assign({lo, i});
        NearestToCircle(q, lo + 1, i - 1, circle, kWidenEnds, i, starts);
        stops.assign({hi, j});
        NearestToCircle(q, j + 1, hi - 1, circle, kWidenEnds, j, stops);
        // Longest first.
        thread_local std::vector<std::pair<int, int>> tries;
        tries.clear();
        for (const int bb : starts)
            for (const int ee : stops)
                if ((bb != i || ee != j) &&
                    std::find(tries.begin(), tries.end(), std::pair(bb, ee)) == tries.end())
                    tries.emplace_back(bb, ee);
        std::stable_sort(tries.begin(), tries.end(), [](const auto &x, const auto &y) {
            return x.second - x.first > y.second - y.first;
        });
        for (std::size_t t = 0; t < std::min(tries.size(), kWidenTries); ++t) {
            const auto [bb, ee] = tries[t];
            Candidate w;
            if (fitter_.Try(q + bb, ee - bb + 1, w, true) == Outcome::Fits && fitter_.Accepts(q + bb, w)) {
                b = bb;
                e = ee;
                wide = w;
                return true;
            }
        }
        return false;
    }

    // Of the runs from i in sc.passed, the longest that is accepted, widened
    // when it can be (Widen accepts its arcs), else as it grew; up to four
    // are tried. Whole records it, Mark puts it in unless it would cross a
    // line (then the next is tried). Gives where the run taken ends, or -1.
    int TakeLongest(int i, int previous, int end) {
        std::vector<std::pair<int, Candidate>> &passed = sc_.passed;
        // Longest first; the whole circle, when it fits, is the longest.
        std::stable_sort(passed.begin(), passed.end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
        for (int t = static_cast<int>(passed.size()) - 1, tries = 0; t >= 0 && tries < 4; --t, ++tries) {
            const int narrowJ = passed[t].first;
            const Candidate &narrowC = passed[t].second;
            int b = i, j = narrowJ;
            Candidate wide;
            const bool widened = Widen(previous, i, narrowJ, end, narrowC, b, j, wide);
            for (int form = widened ? 0 : 1; form < 2; ++form) {
                if (form == 1) {
                    b = i;
                    j = narrowJ;
                    if (!fitter_.Accepts(Q() + i, narrowC))
                        break;
                    if (pass_ == Pass::Start && narrowJ == last_ && i == 0) {
                        runs_.emplace_back(i, narrowJ); // a circle: no better start
                        finished_ = true;
                        return narrowJ;
                    }
                }
                const Candidate &c = form == 0 ? wide : narrowC;
                if (pass_ == Pass::Whole)
                    Record(i, previous, b, j, c);
                if (!dry_) {
                    if (search_.index_.Crosses(c.arc, c.arcs, pi_, (s_ + b) % n_, j - b, n_)) {
                        ++search_.counts_.refusedCrossing;
                        continue;
                    }
                    search_.Put(pi_, s_, b, j, c);
                }
                runs_.emplace_back(b, j);
                return j;
            }
        }
        return -1;
    }

    void Record(int i, int previous, int b, int j, const Candidate &c) {
        PlannedRun r{i, previous, b, j, c.arcs, {}, static_cast<int>(plan_.plannedArcs.size())};
        std::copy(c.at, c.at + c.arcs + 1, r.at);
        plan_.planned.push_back(r);
        plan_.plannedArcs.insert(plan_.plannedArcs.end(), c.arc, c.arc + c.arcs);
    }

    RunSearch &search_;
    const RunFitter &fitter_;
    int pi_;
    SearchPlan &plan_;
    SearchScratch &sc_;
    Pass pass_;
    bool dry_;
    int n_ = 0, last_ = 0, s_ = 0;
    bool cyclic_ = false;
    bool finished_ = false; // Start found the whole polyline a circle
    std::vector<std::pair<int, int>> runs_;
};

void RunSearch::Put(int pi, int s, int b, int j, const Candidate &c) {
    tpoly &poly = polys_.polys[pi];
    const int n = VertexCount(poly);
    index_.Replace(c.arc, c.arcs, pi, (s + b) % n, j - b, n);
    for (int v = b + 1; v < j; ++v)
        poly.ps[(s + v) % n].delit = true;
    for (int h = 0; h < c.arcs; ++h) {
        Tmypoi &v = poly.ps[(s + b + c.at[h]) % n];
        v.delit = false;
        v.writebulge = true;
        v.bulge = c.arc[h].Bulge();
    }
    counts_.circles += c.arcs > 1;
    counts_.arcs += c.arcs;
}

void RunSearch::Prepare(int pi, SearchPlan &plan, SearchScratch &sc) {
    plan.skip = true;
    plan.narrowVertices = 0;
    if (isCircle_[pi])
        return;
    const tpoly &poly = polys_.polys[pi];
    const int n = VertexCount(poly);
    const Tmypoi *p = poly.ps.data();
    // A closed polyline is walked once round from its sharpest corner, its
    // first vertex repeated at the end.
    const bool cyclic = poly.isclosed && n >= 3;
    if (n < (cyclic ? 3 : 4))
        return;
    if (cyclic && thin_[pi])
        return;
    int s = 0;
    if (cyclic) {
        double sharpest = -1;
        for (int k = 0; k < n; ++k) {
            const double t = TurnAt(p, n, k);
            if (t > sharpest) {
                sharpest = t;
                s = k;
            }
        }
        plan.tried.Reset(n);
    }
    plan.s = s;
    plan.fitted.clear();
    // The vertices of an outline along a stroke narrower than
    // minWidthPerTolerance tolerances (as Thin, locally): no arc starts, ends
    // or passes there, since it could move that side by half the stroke.
    // Midlines have no width; whole circles are tested apart. They are found
    // once a first dry pass without them finds a run (they only take runs
    // away, and most outlines have none).
    plan.narrow.assign(n, 0);
    if (cyclic) {
        // The start vertex of a closed polyline cuts whatever run passes it:
        // start where a run of a first pass begins that the start did not
        // cut. No run in the first pass, none in the second: it would try
        // the same runs and differ only in leaving some out for crossings.
        if (PolylineWalk(*this, pi, plan, sc, Pass::Start).Run(0, 0).empty())
            return;
        for (int k = 0; k < n; ++k)
            if (index_.NarrowAt(pi, k, n, params_.minWidthPerTolerance * params_.tolerance)) {
                plan.narrow[k] = 1;
                ++plan.narrowVertices;
            }
        const std::vector<std::pair<int, int>> runs =
            PolylineWalk(*this, pi, plan, sc, Pass::Start).Run(0, 0);
        if (runs.empty())
            return;
        const int from = runs[0].first > 0 ? runs[0].first : (runs.size() >= 2 ? runs[1].first : 0);
        plan.s = (s + from) % n;
    }
    // The whole search, here on all cores: what it puts in follows in order,
    // each run tested for crossings.
    plan.planned.clear();
    plan.plannedArcs.clear();
    PolylineWalk(*this, pi, plan, sc, Pass::Whole).Run(0, 0);
    // The outcomes kept for the passes are not needed to put the runs in
    // (and where one would cross, Mark finds them again).
    plan.tried.Release();
    std::vector<Candidate>().swap(plan.fitted);
    plan.skip = plan.planned.empty();
}

void RunSearch::PutPlanned(int pi, SearchPlan &plan, SearchScratch &sc) {
    const int n = VertexCount(polys_.polys[pi]);
    for (const PlannedRun &r : plan.planned) {
        Candidate c;
        c.arcs = r.arcs;
        std::copy(r.at, r.at + r.arcs + 1, c.at);
        std::copy(plan.plannedArcs.begin() + r.firstArc, plan.plannedArcs.begin() + r.firstArc + r.arcs,
                  c.arc);
        if (index_.Crosses(c.arc, c.arcs, pi, (plan.s + r.b) % n, r.j - r.b, n)) {
            PolylineWalk(*this, pi, plan, sc, Pass::Mark).Run(r.i, r.previous);
            return;
        }
        Put(pi, plan.s, r.b, r.j, c);
    }
}

} // namespace arcfit
