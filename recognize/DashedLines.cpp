#include "recognize/DashedLines.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

double Hypot(double x, double y) { return std::sqrt(x * x + y * y); }

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// An angle brought into [0, 2 pi).
double Turned(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

double LengthOf(const DrawnPiece &p) {
    if (p.circular)
        return std::fabs(p.sweep) * p.radius;
    return Hypot(p.x1 - p.x0, p.y1 - p.y0);
}

// Distance from (x, y) to the piece.
double DistanceTo(const DrawnPiece &p, double x, double y) {
    if (p.circular) {
        const double a =
            Turned(std::atan2(y - p.cy, x - p.cx) - (p.sweep >= 0 ? p.startAngle : p.startAngle + p.sweep));
        if (a <= std::fabs(p.sweep))
            return std::fabs(Hypot(x - p.cx, y - p.cy) - p.radius);
        return std::min(Hypot(x - p.x0, y - p.y0), Hypot(x - p.x1, y - p.y1));
    }
    const double dx = p.x1 - p.x0, dy = p.y1 - p.y0;
    const double ll = dx * dx + dy * dy;
    double t = ll > 0 ? ((x - p.x0) * dx + (y - p.y0) * dy) / ll : 0;
    t = std::clamp(t, 0.0, 1.0);
    return Hypot(x - (p.x0 + t * dx), y - (p.y0 + t * dy));
}

// The pieces near a point: a grid of square cells over the pieces' extents.
class PieceGrid {
  public:
    PieceGrid(const std::vector<DrawnPiece> &pieces, double cell) : cell_(cell) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const DrawnPiece &p = pieces[i];
            double minX = std::min(p.x0, p.x1), maxX = std::max(p.x0, p.x1);
            double minY = std::min(p.y0, p.y1), maxY = std::max(p.y0, p.y1);
            if (p.circular && std::fabs(p.sweep) > kPi / 2) {
                minX = p.cx - p.radius, maxX = p.cx + p.radius;
                minY = p.cy - p.radius, maxY = p.cy + p.radius;
            } else if (p.circular) {
                // The arc's bulge lies within its sagitta of the chord.
                const double bulge = p.radius * (1 - std::cos(p.sweep / 2));
                minX -= bulge, maxX += bulge, minY -= bulge, maxY += bulge;
            }
            for (long gy = Cell(minY); gy <= Cell(maxY); ++gy)
                for (long gx = Cell(minX); gx <= Cell(maxX); ++gx)
                    cells_[Key(gx, gy)].push_back(i);
        }
    }
    // Calls f(index) for every piece of the cells within reach of (x, y),
    // possibly more than once.
    template <class F> void Near(double x, double y, double reach, F &&f) const {
        for (long gy = Cell(y - reach); gy <= Cell(y + reach); ++gy)
            for (long gx = Cell(x - reach); gx <= Cell(x + reach); ++gx) {
                const auto it = cells_.find(Key(gx, gy));
                if (it != cells_.end())
                    for (const std::size_t i : it->second)
                        f(i);
            }
    }

  private:
    long Cell(double v) const { return static_cast<long>(std::floor(v / cell_)); }
    static long long Key(long gx, long gy) {
        return (static_cast<long long>(gx) << 32) ^ (gy & 0xffffffffLL);
    }
    double cell_;
    std::unordered_map<long long, std::vector<std::size_t>> cells_;
};

// What the grouping knows of each piece.
struct PieceFacts {
    double length = 0;
    bool stub = false;      // a short branch on a longer piece: left out
    bool dot = false;       // short and on its own: a dot of a dash-dot line
    bool freeStart = false; // its ends touch no other piece (stubs aside)
    bool freeEnd = false;
    bool used = false;
};

std::vector<PieceFacts> FactsOf(const std::vector<DrawnPiece> &pieces, const PieceGrid &grid,
                                const DashParameters &par) {
    std::vector<PieceFacts> facts(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        facts[i].length = LengthOf(pieces[i]);
    const auto touchesLonger = [&](std::size_t i, double x, double y, bool longerOnly) {
        bool touches = false;
        grid.Near(x, y, par.touchReach, [&](std::size_t j) {
            if (j == i || touches || (longerOnly && facts[j].length < par.stubLength))
                return;
            if (!longerOnly && facts[j].stub)
                return;
            touches = DistanceTo(pieces[j], x, y) <= par.touchReach;
        });
        return touches;
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (facts[i].length >= par.stubLength)
            continue;
        const DrawnPiece &p = pieces[i];
        facts[i].stub = touchesLonger(i, p.x0, p.y0, true) || touchesLonger(i, p.x1, p.y1, true);
        facts[i].dot = !facts[i].stub && !p.circular;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (facts[i].stub)
            continue;
        facts[i].freeStart = !touchesLonger(i, pieces[i].x0, pieces[i].y0, false);
        facts[i].freeEnd = !touchesLonger(i, pieces[i].x1, pieces[i].y1, false);
    }
    return facts;
}

// A run of dashes along a line or circle: positions along it (pixels of
// length), each dash with its pieces.
struct Dash {
    double from = 0, to = 0;
    std::vector<std::size_t> pieces;
    bool fromFree = true, toFree = true; // its ends touch no other line
};

struct PatternFound {
    DashPattern pattern = DashPattern::Dashed;
    double dash = 0, gap = 0, dot = 0;
};

bool Near(double v, double median, double pixels, double share) {
    return std::fabs(v - median) <= std::max(pixels, share * median);
}

// Whether dash lengths lengths (ends first and last) fit one pattern:
// dashes of one length, or long and short alternating. The inner dashes
// decide it; the end ones may be shorter than their kind (a line cut short
// in the middle of a dash).
bool LengthsFit(const std::vector<double> &lengths, PatternFound &found) {
    const std::size_t n = lengths.size();
    if (n < 2)
        return false;
    const auto fits = [&](std::size_t k, double median) {
        if (k == 0 || k + 1 == n)
            return lengths[k] <= median + std::max(3.0, 0.3 * median);
        return Near(lengths[k], median, 3.0, 0.3);
    };
    const std::vector<double> inner(lengths.begin() + (n > 2 ? 1 : 0), lengths.end() - (n > 2 ? 1 : 0));
    const double median = Median(inner);
    bool same = true;
    for (std::size_t k = 0; k < n; ++k)
        same = same && fits(k, median);
    if (same) {
        found.pattern = DashPattern::Dashed;
        found.dash = median;
        return true;
    }
    if (n < 3)
        return false;
    // Long and short by turns, counted from the second, whose kind the
    // longest of all tells.
    const double longest = *std::max_element(lengths.begin(), lengths.end());
    const bool secondLong = lengths[1] >= 0.5 * longest;
    const auto isLong = [&](std::size_t k) { return (k % 2 == 1) == secondLong; };
    std::vector<double> longs, shorts, endLongs, endShorts;
    for (std::size_t k = 0; k < n; ++k) {
        const bool end = k == 0 || k + 1 == n;
        if (!end && (lengths[k] >= 0.5 * longest) != isLong(k))
            return false;
        (isLong(k) ? (end ? endLongs : longs) : (end ? endShorts : shorts)).push_back(lengths[k]);
    }
    const double longMedian = Median(longs.empty() ? endLongs : longs);
    const double shortMedian = Median(shorts.empty() ? endShorts : shorts);
    if (!(shortMedian < 0.5 * longMedian))
        return false;
    for (std::size_t k = 0; k < n; ++k)
        if (!fits(k, isLong(k) ? longMedian : shortMedian))
            return false;
    found.pattern = DashPattern::DashDot;
    found.dash = longMedian;
    found.dot = shortMedian;
    return true;
}

// The runs of dashes that form a regular pattern, found in dashes: the
// whole run, or the parts it splits into at the gap or dash that breaks the
// pattern most.
void RegularRuns(const std::vector<Dash> &dashes, const DashParameters &par,
                 std::vector<std::pair<std::vector<Dash>, PatternFound>> &runs, int depth = 0) {
    if (dashes.size() < static_cast<std::size_t>(std::max(par.minDashes, 2)) || depth > 64)
        return;
    std::vector<double> gaps, lengths;
    for (std::size_t k = 0; k < dashes.size(); ++k) {
        lengths.push_back(dashes[k].to - dashes[k].from);
        if (k > 0)
            gaps.push_back(dashes[k].from - dashes[k - 1].to);
    }
    const double gap = Median(gaps);
    std::size_t worst = 0;
    double worstOff = -1;
    for (std::size_t k = 0; k < gaps.size(); ++k) {
        const double off = std::fabs(gaps[k] - gap) - std::max(par.gapSpreadPixels, par.gapSpreadShare * gap);
        // A gap no wider than twice the dashes beside it keeps the dashes
        // of one line (a dash-dot line whose dots the midlines lost has gaps
        // twice as wide as its dashes are long, and more).
        const double wide = gaps[k] - 2 * std::max(lengths[k], lengths[k + 1]) - 6;
        if (std::max(off, wide) > worstOff)
            worstOff = std::max(off, wide), worst = k;
    }
    PatternFound found;
    if (worstOff <= 0 && LengthsFit(lengths, found)) {
        found.gap = gap;
        runs.emplace_back(dashes, found);
        return;
    }
    if (worstOff <= 0) {
        // The gaps are regular but a dash is not: split beside the dash that
        // differs most from the others (a line of its own that lines up).
        const double median = Median(lengths);
        std::size_t k = 0;
        for (std::size_t i = 1; i < lengths.size(); ++i)
            if (std::fabs(lengths[i] - median) > std::fabs(lengths[k] - median))
                k = i;
        RegularRuns(std::vector<Dash>(dashes.begin(), dashes.begin() + k), par, runs, depth + 1);
        RegularRuns(std::vector<Dash>(dashes.begin() + k + 1, dashes.end()), par, runs, depth + 1);
        return;
    }
    RegularRuns(std::vector<Dash>(dashes.begin(), dashes.begin() + worst + 1), par, runs, depth + 1);
    RegularRuns(std::vector<Dash>(dashes.begin() + worst + 1, dashes.end()), par, runs, depth + 1);
}

// Members along a line or circle, positions along it, merged into dashes
// where they touch or overlap (a dash that a crossing split).
// A dashed line of one run of dashes: its pattern and its pieces in order,
// each piece taken (used) by it.
DashedLine LineOfRun(const std::vector<Dash> &dashes, const PatternFound &found, std::vector<PieceFacts> &facts) {
    DashedLine line;
    line.pattern = found.pattern;
    line.dash = found.dash, line.gap = found.gap, line.dot = found.dot;
    for (const Dash &d : dashes)
        for (const std::size_t i : d.pieces) {
            line.pieces.push_back(i);
            facts[i].used = true;
        }
    return line;
}

struct Member {
    std::size_t piece;
    double from, to;
    bool fromFree, toFree;
};

std::vector<Dash> DashesOf(std::vector<Member> members, double joinGap) {
    std::sort(members.begin(), members.end(),
              [](const Member &a, const Member &b) { return a.from < b.from; });
    std::vector<Dash> dashes;
    for (const Member &m : members) {
        if (!dashes.empty() && m.from - dashes.back().to < joinGap) {
            Dash &d = dashes.back();
            if (m.to > d.to)
                d.to = m.to, d.toFree = m.toFree;
            d.pieces.push_back(m.piece);
            continue;
        }
        dashes.push_back(Dash{m.from, m.to, {m.piece}, m.fromFree, m.toFree});
    }
    return dashes;
}

// The dashes with those split that span two or three dashes and the gaps
// between them (as long as that within the gaps' spread): a piece that
// bridged a gap (a fitting that took two dashes for one line) stands for
// the dashes it covers, its pieces given to the first.
std::vector<Dash> BridgesSplit(const std::vector<Dash> &dashes, const DashParameters &par) {
    if (dashes.size() < 3)
        return dashes;
    std::vector<double> lengths, gaps;
    for (std::size_t k = 0; k < dashes.size(); ++k) {
        lengths.push_back(dashes[k].to - dashes[k].from);
        if (k > 0)
            gaps.push_back(dashes[k].from - dashes[k - 1].to);
    }
    const double dash = Median(lengths), gap = Median(gaps);
    std::vector<Dash> out;
    for (const Dash &d : dashes) {
        int parts = 1;
        for (int k = 2; k <= 3; ++k)
            if (Near(d.to - d.from, k * dash + (k - 1) * gap, 2 * par.gapSpreadPixels,
                     par.gapSpreadShare / 2))
                parts = k;
        if (parts == 1 || dash <= 0) {
            out.push_back(d);
            continue;
        }
        const double step = (d.to - d.from + gap) / parts;
        for (int k = 0; k < parts; ++k) {
            Dash piece;
            piece.from = d.from + k * step;
            piece.to = piece.from + step - gap;
            piece.fromFree = k == 0 ? d.fromFree : true;
            piece.toFree = k + 1 == parts ? d.toFree : true;
            if (k == 0)
                piece.pieces = d.pieces;
            out.push_back(std::move(piece));
        }
    }
    return out;
}

// The regular runs of dashes, never across a gap that a facing end of a
// dash touches another line at.
void RunsOf(const std::vector<Dash> &given, const DashParameters &par,
            std::vector<std::pair<std::vector<Dash>, PatternFound>> &runs) {
    const std::vector<Dash> dashes = BridgesSplit(given, par);
    std::size_t begin = 0;
    for (std::size_t k = 1; k <= dashes.size(); ++k)
        if (k == dashes.size() || !dashes[k - 1].toFree || !dashes[k].fromFree) {
            RegularRuns(std::vector<Dash>(dashes.begin() + begin, dashes.begin() + k), par, runs);
            begin = k;
        }
}

// ---------------------------------------------------------------------------
// Straight dashes

// A line through a point with a unit direction.
struct LineModel {
    double px = 0, py = 0, ux = 1, uy = 0;
    double At(double x, double y) const { return (x - px) * ux + (y - py) * uy; }
    double Side(double x, double y) const { return (y - py) * ux - (x - px) * uy; }
};

// The line that fits the members' ends best (least squares, each end
// weighted by its piece's length), pointing as near to was as it can.
LineModel FitLine(const std::vector<DrawnPiece> &pieces, const std::vector<PieceFacts> &facts,
                  const std::vector<std::size_t> &members, const LineModel &was) {
    double sw = 0, sx = 0, sy = 0;
    for (const std::size_t i : members) {
        const double w = std::max(facts[i].length, 1.0);
        sw += 2 * w, sx += w * (pieces[i].x0 + pieces[i].x1), sy += w * (pieces[i].y0 + pieces[i].y1);
    }
    LineModel m;
    m.px = sx / sw, m.py = sy / sw;
    double xx = 0, xy = 0, yy = 0;
    for (const std::size_t i : members) {
        const double w = std::max(facts[i].length, 1.0);
        for (const auto &[x, y] :
             {std::pair{pieces[i].x0, pieces[i].y0}, std::pair{pieces[i].x1, pieces[i].y1}}) {
            const double dx = x - m.px, dy = y - m.py;
            xx += w * dx * dx, xy += w * dx * dy, yy += w * dy * dy;
        }
    }
    const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
    m.ux = std::cos(angle), m.uy = std::sin(angle);
    if (m.ux * was.ux + m.uy * was.uy < 0)
        m.ux = -m.ux, m.uy = -m.uy;
    return m;
}

Member MemberOn(const LineModel &m, const DrawnPiece &p, const PieceFacts &f, std::size_t i) {
    const double t0 = m.At(p.x0, p.y0), t1 = m.At(p.x1, p.y1);
    if (t0 <= t1)
        return Member{i, t0, t1, f.freeStart || f.dot, f.freeEnd || f.dot};
    return Member{i, t1, t0, f.freeEnd || f.dot, f.freeStart || f.dot};
}

bool StraightCandidate(const PieceFacts &f, const DrawnPiece &p, const DashParameters &par) {
    return p.mayBeDash && !f.used && !f.stub && !p.circular && f.length <= par.maxDash;
}

// Grows the chain of members forward along m (the direction it points):
// each time by the nearest piece ahead that lies on the line, within a gap
// no wider than maxGap and than the dashes beside it are long, where the
// ends facing the gap are free (a narrower gap than joinGap continues a
// dash, free or not).
void GrowChain(const std::vector<DrawnPiece> &pieces, const PieceGrid &grid, const DashParameters &par,
               const std::vector<PieceFacts> &facts, std::vector<std::size_t> &chain, LineModel &m) {
    for (;;) {
        double lo = 1e300, hi = -1e300;
        Member last{};
        for (const std::size_t i : chain) {
            const Member mm = MemberOn(m, pieces[i], facts[i], i);
            lo = std::min(lo, mm.from);
            if (mm.to > hi)
                hi = mm.to, last = mm;
        }
        // Short chains know their direction only roughly: the tolerance
        // widens with the distance ahead.
        const double slope = std::min(0.15, 1.5 / std::max(hi - lo, 1.0));
        const double ex = m.px + hi * m.ux, ey = m.py + hi * m.uy;
        std::size_t best = pieces.size();
        double bestGap = 1e300;
        grid.Near(ex, ey, par.maxGap + 2, [&](std::size_t j) {
            if (!StraightCandidate(facts[j], pieces[j], par) ||
                std::find(chain.begin(), chain.end(), j) != chain.end())
                return;
            const Member c = MemberOn(m, pieces[j], facts[j], j);
            const double gap = c.from - hi;
            if (gap < -par.joinGap || gap > par.maxGap || c.to <= hi || gap >= bestGap)
                return;
            const double tolerance = par.sideTolerance + std::max(gap, 0.0) * slope;
            if (std::fabs(m.Side(pieces[j].x0, pieces[j].y0)) > tolerance ||
                std::fabs(m.Side(pieces[j].x1, pieces[j].y1)) > tolerance)
                return;
            if (gap >= par.joinGap &&
                (!last.toFree || !c.fromFree || gap > 2 * std::max(last.to - last.from, facts[j].length) + 6))
                return;
            best = j, bestGap = gap;
        });
        if (best == pieces.size())
            return;
        chain.push_back(best);
        m = FitLine(pieces, facts, chain, m);
    }
}

void FindStraightDashes(const std::vector<DrawnPiece> &pieces, const PieceGrid &grid,
                        const DashParameters &par, std::vector<PieceFacts> &facts,
                        std::vector<DashedLine> &lines) {
    std::vector<bool> seeded(pieces.size(), false);
    for (std::size_t seed = 0; seed < pieces.size(); ++seed) {
        // A seed needs a direction of its own.
        if (seeded[seed] || !StraightCandidate(facts[seed], pieces[seed], par) || facts[seed].length < 4)
            continue;
        std::vector<std::size_t> chain{seed};
        LineModel m = FitLine(pieces, facts, chain, LineModel());
        GrowChain(pieces, grid, par, facts, chain, m);
        m.ux = -m.ux, m.uy = -m.uy;
        GrowChain(pieces, grid, par, facts, chain, m);
        for (const std::size_t i : chain)
            seeded[i] = true;
        if (chain.size() < 2)
            continue;
        std::vector<Member> members;
        for (const std::size_t i : chain)
            members.push_back(MemberOn(m, pieces[i], facts[i], i));
        std::vector<std::pair<std::vector<Dash>, PatternFound>> runs;
        RunsOf(DashesOf(members, par.joinGap), par, runs);
        for (const auto &[dashes, found] : runs) {
            DashedLine line = LineOfRun(dashes, found, facts);
            const double from = dashes.front().from, to = dashes.back().to;
            line.x0 = m.px + from * m.ux, line.y0 = m.py + from * m.uy;
            line.x1 = m.px + to * m.ux, line.y1 = m.py + to * m.uy;
            lines.push_back(std::move(line));
        }
    }
}

// ---------------------------------------------------------------------------
// Circular dashes

struct Circle {
    double cx = 0, cy = 0, r = 0;
};

bool CircularCandidate(const PieceFacts &f, const DrawnPiece &p, const DashParameters &par) {
    return p.mayBeDash && !f.used && !f.stub && p.circular && p.radius >= 2 &&
           std::fabs(p.sweep) < kTwoPi - 0.2 && f.length <= par.maxDash;
}

bool SameCircle(const DrawnPiece &a, const DrawnPiece &b) {
    const double r = std::max(a.radius, b.radius);
    return Hypot(a.cx - b.cx, a.cy - b.cy) <= std::max(2.0, 0.05 * r) &&
           std::fabs(a.radius - b.radius) <= std::max(1.5, 0.05 * r);
}

// The arcs of pieces grouped by the circle they lie on (two or more each).
std::vector<std::vector<std::size_t>> ArcsByCircle(const std::vector<DrawnPiece> &pieces,
                                                   const std::vector<PieceFacts> &facts,
                                                   const DashParameters &par) {
    std::vector<std::size_t> arcs;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (CircularCandidate(facts[i], pieces[i], par))
            arcs.push_back(i);
    std::sort(arcs.begin(), arcs.end(),
              [&](std::size_t a, std::size_t b) { return pieces[a].radius < pieces[b].radius; });
    std::vector<std::size_t> parent(arcs.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&](std::size_t k) {
        while (parent[k] != k)
            k = parent[k] = parent[parent[k]];
        return k;
    };
    // Sorted by radius, the arcs of one circle lie near each other.
    for (std::size_t a = 0; a < arcs.size(); ++a)
        for (std::size_t b = a + 1; b < arcs.size(); ++b) {
            const DrawnPiece &pa = pieces[arcs[a]], &pb = pieces[arcs[b]];
            if (pb.radius - pa.radius > std::max(1.5, 0.05 * pb.radius))
                break;
            if (SameCircle(pa, pb))
                parent[root(b)] = root(a);
        }
    std::unordered_map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t a = 0; a < arcs.size(); ++a)
        groups[root(a)].push_back(arcs[a]);
    std::vector<std::vector<std::size_t>> out;
    for (auto &[r, group] : groups)
        if (group.size() >= 2) {
            std::sort(group.begin(), group.end());
            out.push_back(std::move(group));
        }
    std::sort(out.begin(), out.end());
    return out;
}

// A piece as a stretch of the circle: from its lower angle (times the
// radius) through its length; its ends in that order.
Member MemberOnCircle(const Circle &c, const DrawnPiece &p, const PieceFacts &f, std::size_t i) {
    double a0 = std::atan2(p.y0 - c.cy, p.x0 - c.cx), a1 = std::atan2(p.y1 - c.cy, p.x1 - c.cx);
    double extent = Turned(a1 - a0);
    bool forward = true;
    // The shorter way round unless the arc says otherwise.
    if ((p.circular && p.sweep < 0) || (!p.circular && extent > kPi)) {
        std::swap(a0, a1);
        extent = Turned(a1 - a0);
        forward = false;
    }
    const double from = Turned(a0) * c.r;
    const bool startFree = f.freeStart || f.dot, endFree = f.freeEnd || f.dot;
    return Member{i, from, from + extent * c.r, forward ? startFree : endFree, forward ? endFree : startFree};
}

// The straight pieces that are dashes on the circle too: chords whose two
// ends lie on it, no longer than its radius.
void AddChords(const std::vector<DrawnPiece> &pieces, const PieceGrid &grid, const DashParameters &par,
               const std::vector<PieceFacts> &facts, const Circle &c, std::vector<std::size_t> &group) {
    const int steps = std::max(8, static_cast<int>(kTwoPi * c.r / (par.maxGap / 2)));
    for (int k = 0; k < steps; ++k) {
        const double a = kTwoPi * k / steps;
        grid.Near(c.cx + c.r * std::cos(a), c.cy + c.r * std::sin(a), par.maxGap / 2, [&](std::size_t j) {
            const DrawnPiece &p = pieces[j];
            if (!StraightCandidate(facts[j], p, par) || facts[j].length > c.r ||
                std::find(group.begin(), group.end(), j) != group.end())
                return;
            // A chord's middle lies inside by its sagitta; the midline ends
            // of wide strokes stray a little more than a line's.
            const double tolerance = par.sideTolerance + 1;
            const double sagitta = facts[j].length * facts[j].length / (8 * c.r);
            if (std::fabs(Hypot(p.x0 - c.cx, p.y0 - c.cy) - c.r) <= tolerance &&
                std::fabs(Hypot(p.x1 - c.cx, p.y1 - c.cy) - c.r) <= tolerance &&
                std::fabs(Hypot((p.x0 + p.x1) / 2 - c.cx, (p.y0 + p.y1) / 2 - c.cy) - (c.r - sagitta)) <=
                    tolerance)
                group.push_back(j);
        });
    }
}

// The dashes of a group on circle c as a run from the widest gap round:
// true when they go round the whole circle in one pattern.
bool DashesRound(const std::vector<Dash> &sorted, const Circle &c, const DashParameters &par,
                 std::vector<Dash> &open) {
    const double round = kTwoPi * c.r;
    open.clear();
    if (sorted.empty())
        return false;
    std::size_t widest = 0;
    double widestGap = -1;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const std::size_t next = (k + 1) % sorted.size();
        const double gap = sorted[next].from + (next == 0 ? round : 0) - sorted[k].to;
        if (gap > widestGap)
            widestGap = gap, widest = k;
    }
    for (std::size_t n = 0; n < sorted.size(); ++n) {
        const std::size_t k = (widest + 1 + n) % sorted.size();
        Dash d = sorted[k];
        if (widest + 1 < sorted.size() && widest + 1 + n >= sorted.size()) {
            d.from += round;
            d.to += round;
        }
        open.push_back(std::move(d));
    }
    std::vector<std::pair<std::vector<Dash>, PatternFound>> runs;
    RunsOf(open, par, runs);
    if (runs.size() != 1 || runs[0].first.front().from != open.front().from ||
        runs[0].first.back().to != open.back().to || !open.back().toFree || !open.front().fromFree)
        return false;
    // Where the pattern comes round to its start it seldom fits: the gap
    // there may be anything from a gap to what a left-out dash leaves.
    const PatternFound &f = runs[0].second;
    const double spread = std::max(par.gapSpreadPixels, par.gapSpreadShare * f.gap);
    return widestGap >= f.gap - spread && widestGap <= 2 * f.gap + f.dash + spread;
}

// The dashed lines on circle c among the pieces of group (the chords
// that lie on it added).
void CircleRuns(const std::vector<DrawnPiece> &pieces, const PieceGrid &grid, const DashParameters &par,
                std::vector<PieceFacts> &facts, const Circle &c, std::vector<std::size_t> group,
                std::vector<DashedLine> &lines) {
    AddChords(pieces, grid, par, facts, c, group);
    std::vector<Member> members;
    for (const std::size_t i : group)
        if (!facts[i].used)
            members.push_back(MemberOnCircle(c, pieces[i], facts[i], i));
    std::vector<Dash> sorted = DashesOf(members, par.joinGap);
    // A dash across the angle 0 may continue the first.
    if (sorted.size() > 1 && sorted.back().to - kTwoPi * c.r >= sorted.front().from - par.joinGap) {
        sorted.front().from = sorted.back().from - kTwoPi * c.r;
        sorted.front().fromFree = sorted.back().fromFree;
        sorted.front().pieces.insert(sorted.front().pieces.begin(), sorted.back().pieces.begin(),
                                     sorted.back().pieces.end());
        sorted.pop_back();
    }
    std::vector<Dash> open;
    const bool whole = DashesRound(sorted, c, par, open);
    std::vector<std::pair<std::vector<Dash>, PatternFound>> runs;
    RunsOf(open, par, runs);
    for (const auto &[dashes, found] : runs) {
        DashedLine line = LineOfRun(dashes, found, facts);
        line.circular = true;
        line.fullCircle = whole;
        line.cx = c.cx, line.cy = c.cy, line.radius = c.r;
        line.startAngle = whole ? 0 : Turned(dashes.front().from / c.r);
        line.sweep = whole ? kTwoPi : (dashes.back().to - dashes.front().from) / c.r;
        line.x0 = c.cx + c.r * std::cos(line.startAngle), line.y0 = c.cy + c.r * std::sin(line.startAngle);
        const double end = line.startAngle + line.sweep;
        line.x1 = c.cx + c.r * std::cos(end), line.y1 = c.cy + c.r * std::sin(end);
        lines.push_back(std::move(line));
    }
}

void FindCircularDashes(const std::vector<DrawnPiece> &pieces, const PieceGrid &grid,
                        const DashParameters &par, std::vector<PieceFacts> &facts,
                        std::vector<DashedLine> &lines) {
    for (std::vector<std::size_t> group : ArcsByCircle(pieces, facts, par)) {
        Circle c;
        double weight = 0;
        for (const std::size_t i : group) {
            c.cx += facts[i].length * pieces[i].cx, c.cy += facts[i].length * pieces[i].cy;
            c.r += facts[i].length * pieces[i].radius, weight += facts[i].length;
        }
        c.cx /= weight, c.cy /= weight, c.r /= weight;
        CircleRuns(pieces, grid, par, facts, c, std::move(group), lines);
    }
}

// The circle through points (least squares on x^2 + y^2 + Dx + Ey + F);
// false when they lie on a line.
bool FitCircle(const std::vector<std::pair<double, double>> &points, Circle &c) {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sz = 0, sxz = 0, syz = 0;
    const double n = static_cast<double>(points.size());
    const double ox = points[0].first, oy = points[0].second; // for the numbers' sake
    for (const auto &[px, py] : points) {
        const double x = px - ox, y = py - oy, z = x * x + y * y;
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y, sz += z, sxz += x * z, syz += y * z;
    }
    // [sxx sxy sx; sxy syy sy; sx sy n] (D E F) = -(sxz syz sz)
    const double a[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, n}};
    const double b[3] = {-sxz, -syz, -sz};
    const auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    if (std::fabs(d) < 1e-9)
        return false;
    double solved[3];
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = j == k ? b[i] : a[i][j];
        solved[k] = det(m) / d;
    }
    c.cx = -solved[0] / 2 + ox, c.cy = -solved[1] / 2 + oy;
    const double rr = solved[0] * solved[0] / 4 + solved[1] * solved[1] / 4 - solved[2];
    if (!(rr > 0))
        return false;
    c.r = std::sqrt(rr);
    return true;
}

// The straight piece that continues piece i's end (x, y), heading (ux, uy),
// round a bend: its near end free, within maxGap ahead, turned by 2 to 50
// degrees. Gives pieces.size() for none; far: the other end of the one found.
std::size_t NextRoundBend(const std::vector<DrawnPiece> &pieces, const PieceGrid &grid,
                          const DashParameters &par, const std::vector<PieceFacts> &facts,
                          const std::vector<std::size_t> &chain, double x, double y, double ux, double uy,
                          bool &far) {
    std::size_t best = pieces.size();
    double bestDistance = par.maxGap;
    grid.Near(x, y, par.maxGap, [&](std::size_t j) {
        const DrawnPiece &q = pieces[j];
        if (!StraightCandidate(facts[j], q, par) || facts[j].length < 4 ||
            std::find(chain.begin(), chain.end(), j) != chain.end())
            return;
        const double d0 = Hypot(q.x0 - x, q.y0 - y), d1 = Hypot(q.x1 - x, q.y1 - y);
        const bool fromStart = d0 <= d1;
        const double d = std::min(d0, d1);
        if (d < par.joinGap || d >= bestDistance || !(fromStart ? facts[j].freeStart : facts[j].freeEnd))
            return;
        const double nx = fromStart ? q.x0 : q.x1, ny = fromStart ? q.y0 : q.y1;
        if ((nx - x) * ux + (ny - y) * uy <= 0)
            return;
        const double vx = ((fromStart ? q.x1 : q.x0) - nx) / facts[j].length,
                     vy = ((fromStart ? q.y1 : q.y0) - ny) / facts[j].length;
        const double turn = std::acos(std::clamp(vx * ux + vy * uy, -1.0, 1.0));
        if (turn < 2 * kPi / 180 || turn > 50 * kPi / 180)
            return;
        best = j, bestDistance = d, far = fromStart;
    });
    return best;
}

// Dashed circles and arcs whose dashes came as straight pieces (chords):
// three dashes in a row round a bend give the circle, on which the others
// are then sought.
void FindChordCircles(const std::vector<DrawnPiece> &pieces, const PieceGrid &grid, const DashParameters &par,
                      std::vector<PieceFacts> &facts, std::vector<DashedLine> &lines) {
    for (std::size_t seed = 0; seed < pieces.size(); ++seed) {
        if (!StraightCandidate(facts[seed], pieces[seed], par) || facts[seed].length < 4 ||
            !facts[seed].freeEnd)
            continue;
        std::vector<std::size_t> chain{seed};
        double x = pieces[seed].x1, y = pieces[seed].y1;
        double ux = (pieces[seed].x1 - pieces[seed].x0) / facts[seed].length,
               uy = (pieces[seed].y1 - pieces[seed].y0) / facts[seed].length;
        for (int more = 0; more < 2; ++more) {
            bool far = true;
            const std::size_t next = NextRoundBend(pieces, grid, par, facts, chain, x, y, ux, uy, far);
            if (next == pieces.size())
                break;
            const DrawnPiece &q = pieces[next];
            const double ex = far ? q.x1 : q.x0, ey = far ? q.y1 : q.y0, sx = far ? q.x0 : q.x1,
                         sy = far ? q.y0 : q.y1;
            ux = (ex - sx) / facts[next].length, uy = (ey - sy) / facts[next].length, x = ex, y = ey;
            chain.push_back(next);
        }
        if (chain.size() < 3)
            continue;
        std::vector<std::pair<double, double>> points;
        for (const std::size_t i : chain)
            points.insert(points.end(), {{pieces[i].x0, pieces[i].y0}, {pieces[i].x1, pieces[i].y1}});
        Circle c;
        if (!FitCircle(points, c) || c.r < 8 || c.r > 20 * par.maxDash)
            continue;
        bool fits = true;
        for (const auto &[px, py] : points)
            fits = fits && std::fabs(Hypot(px - c.cx, py - c.cy) - c.r) <= 1.2;
        if (!fits)
            continue;
        // Once more on every chord of the circle, for a better circle.
        std::vector<std::size_t> group;
        AddChords(pieces, grid, par, facts, c, group);
        points.clear();
        for (const std::size_t i : group)
            points.insert(points.end(), {{pieces[i].x0, pieces[i].y0}, {pieces[i].x1, pieces[i].y1}});
        Circle better = c;
        if (points.size() >= 6 && FitCircle(points, better) && std::fabs(better.r - c.r) < 0.1 * c.r)
            c = better;
        CircleRuns(pieces, grid, par, facts, c, {}, lines);
    }
}

} // namespace

std::vector<DashedLine> FindDashedLines(const std::vector<DrawnPiece> &pieces, const DashParameters &par) {
    const PieceGrid grid(pieces, par.maxGap + 4);
    std::vector<PieceFacts> facts = FactsOf(pieces, grid, par);
    std::vector<DashedLine> lines;
    FindStraightDashes(pieces, grid, par, facts, lines);
    FindCircularDashes(pieces, grid, par, facts, lines);
    FindChordCircles(pieces, grid, par, facts, lines);
    std::sort(lines.begin(), lines.end(), [](const DashedLine &a, const DashedLine &b) {
        return *std::min_element(a.pieces.begin(), a.pieces.end()) <
               *std::min_element(b.pieces.begin(), b.pieces.end());
    });
    return lines;
}
