// The fast outline run against the plain form on generated pictures (same
// polylines, same order, same vertices, same progress messages and pumps,
// same drawn edges), with and without a break, and the invariants of the
// result on larger pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "OutlineOracle.h"
#include "OutlinePictures.h"
#include "OutlineTestSupport.h"
#include "recognize/OutlineRecognition.h"

namespace outline_test {
namespace {

// What one run gives: the stage result, a snapshot of the store, and the host, which recorded
// pumps, progress events and drawn pieces.
struct Outcome {
    StageResult result;
    Snapshot store;
    RecordingHost host;
};

// Gives the fast and plain forms one call shape. Each call gets a fresh store and a host that
// breaks at pump breakAt.
template <class RunFn>
Outcome RunWith(RunFn run, const dib& pic, double tol, long breakAt) {
    Outcome o;
    o.host.breakAt = breakAt;
    LineStore store;
    // The host lives inside o, so what it records during the run stays readable in the returned
    // Outcome.
    o.result = run(pic, store, tol, o.host);
    o.store = Snap(store);
    return o;
}

Outcome Fast(const dib& pic, double tol, long breakAt = 0) {
    return RunWith([](const dib& d, LineStore& s, double t, RecognitionHost& h) { return RunOutlineStages(d, s, t, h); },
                   pic, tol, breakAt);
}

Outcome Plain(const dib& pic, double tol, long breakAt = 0) {
    return RunWith(
        [](const dib& d, LineStore& s, double t, RecognitionHost& h) { return outline_oracle::RunOutlineStages(d, s, t, h); },
        pic, tol, breakAt);
}

// Compares result, store contents, pump count and the event sequence. Drawn pieces are compared
// only when pieces is true.
void ExpectSame(const Outcome& plain, const Outcome& fast, bool pieces) {
    EXPECT_EQ(plain.result, fast.result);
    EXPECT_TRUE(SameStore(plain.store, fast.store));
    EXPECT_EQ(plain.host.pumps, fast.host.pumps);
    EXPECT_TRUE(plain.host.events == fast.host.events) << "progress messages or pumps differ";
    if (pieces) {
        EXPECT_TRUE(SamePieces(plain.host.pieces, fast.host.pieces)) << "drawn edges differ";
    }
}

constexpr int kPicturesPerKind = 24;

class AgainstPlain : public testing::TestWithParam<PictureKind> {};

TEST_P(AgainstPlain, SameResultOnGeneratedPictures) {
    for (unsigned seed = 0; seed < kPicturesPerKind; ++seed) {
        const Bits bits = GeneratedPicture(GetParam(), seed);
        SCOPED_TRACE(testing::Message() << KindName(GetParam()) << " seed " << seed << " (" << bits.w << " x " << bits.h
                                        << ")");
        DibOwner pic = ToDib(bits);
        for (double tol : {0.0, 1.0, 2.5}) {
            SCOPED_TRACE(testing::Message() << "tol " << tol);
            const Outcome fast = Fast(pic.get(), tol);
            ASSERT_EQ(fast.result, StageResult::Done);
            const Outcome plain = Plain(pic.get(), tol);
            // Drawn edges are compared only at tolerance 0.
            ExpectSame(plain, fast, tol == 0.0);
            // Stops at the first failing picture so the traces name a single seed and tolerance.
            if (testing::Test::HasFailure()) return;
        }
    }
}

// A break at the k-th pump: both forms stop at the same point and leave the
// same partial store (the pumps sit at defined points of the stages).
TEST_P(AgainstPlain, SamePartialResultAfterABreak) {
    for (unsigned seed = 100; seed < 104; ++seed) {
        const Bits bits = GeneratedPicture(GetParam(), seed);
        SCOPED_TRACE(testing::Message() << KindName(GetParam()) << " seed " << seed << " (" << bits.w << " x " << bits.h
                                        << ")");
        DibOwner pic = ToDib(bits);
        // An unbroken fast run gives the pump count that the break points are spread over.
        const long total = Fast(pic.get(), 1.0).host.pumps;
        std::set<long> breaks = {1, 2, total - 1, total};
        // Forty break points spread evenly over the run. For total 100, i = 1 gives 2 and i = 40
        // gives 97. The max keeps each point at least 1 when total is below 41, and the set
        // removes duplicates.
        for (long i = 1; i <= 40; ++i) breaks.insert(std::max(1L, total * i / 41));
        for (long k : breaks) {
            SCOPED_TRACE(testing::Message() << "break at pump " << k << " of " << total);
            const Outcome fast = Fast(pic.get(), 1.0, k);
            EXPECT_EQ(fast.result, StageResult::Broken);
            // A break at pump k must end the run at exactly k pumps, with nothing pumped
            // afterwards.
            EXPECT_EQ(fast.host.pumps, k);
            // Edges drawn before a break are not compared.
            ExpectSame(Plain(pic.get(), 1.0, k), fast, false);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// Each instance is named after its kind, so a failure shows which picture family broke.
INSTANTIATE_TEST_SUITE_P(Kinds, AgainstPlain,
                         testing::Values(PictureKind::Blobs, PictureKind::Strokes, PictureKind::Text, PictureKind::Rings,
                                         PictureKind::Corners, PictureKind::Tall, PictureKind::Mixed),
                         [](const testing::TestParamInfo<PictureKind>& info) { return std::string(KindName(info.param)); });

// ---- invariants on larger pictures, fast form only ----

std::vector<std::uint8_t> PixelBytes(const dib& d) {
    // Copies the raw bytes, row padding included, so that any write to the picture shows up as a
    // difference.
    return std::vector<std::uint8_t>(d.poi, d.poi + static_cast<std::size_t>(d.bytew) * dibheight(d));
}

// Fills the polylines with the even-odd rule: a pixel is inside when an odd
// number of vertical segments lie left of its centre on its row.
Bits FillEvenOdd(const std::vector<Polyline>& polylines, int w, int h) {
    // Each row has w + 1 toggle columns, because a vertical edge can lie on x = w, the picture's
    // right border.
    std::vector<std::uint8_t> toggles(static_cast<std::size_t>(w + 1) * h, 0);
    for (const Polyline& p : polylines)
        for (std::size_t i = 1; i < p.size(); ++i) {
            const auto [x0, y0] = p[i - 1];
            const auto [x1, y1] = p[i];
            // Outlines follow pixel edges, so every segment must be horizontal or vertical.
            EXPECT_TRUE(x0 == x1 || y0 == y1) << "segment off the pixel grid";
            // Horizontal segments change no row's crossings and are skipped.
            if (x0 != x1) continue;
            // A segment covers the rows from min to max, end excluded. For a single ink pixel at
            // (2,2), edges at x = 2 and x = 3 toggle row 2, so only pixel 2 of that row comes out
            // inside.
            for (int y = std::min(y0, y1); y < std::max(y0, y1); ++y) toggles[static_cast<std::size_t>(y) * (w + 1) + x0] ^= 1;
        }
    Bits b(w, h);
    for (int y = 0; y < h; ++y) {
        int inside = 0;
        for (int x = 0; x < w; ++x) {
            // Crossings are accumulated left to right. A pixel is ink when the crossings at or
            // left of its column are odd in number.
            inside ^= toggles[static_cast<std::size_t>(y) * (w + 1) + x];
            b.set(x, y, inside != 0);
        }
    }
    return b;
}

struct LargeCase {
    const char* name;
    Bits bits;
};

std::vector<LargeCase> LargePictures() {
    // A small generated picture is built here and listed last among the cases.
    Bits noise = GeneratedPicture(PictureKind::Corners, 3);
    Bits dense(700, 650);
    std::mt19937 rng(5);
    // A fixed seed gives the same dense field of random ink on every run, which makes for many
    // small, touching outlines.
    for (auto& px : dense.ink) px = rng() % 2;
    return {{"drawing sheet", DrawingSheet(1700, 1300, 4)},
            {"dense random pixels", dense},
            {"mixed", GeneratedPicture(PictureKind::Mixed, 9)},
            {"strokes", GeneratedPicture(PictureKind::Strokes, 12)},
            {"small noise", noise}};
}

// At tolerance 0 the outlines must be exact. The picture stays untouched, the set-aside list ends
// empty, every outline is closed, and an even-odd fill gives the input back.
TEST(OutlineInvariants, ToleranceZeroOutlinesFillBackThePicture) {
    for (const LargeCase& c : LargePictures()) {
        SCOPED_TRACE(c.name);
        DibOwner pic = ToDib(c.bits);
        const std::vector<std::uint8_t> before = PixelBytes(pic.get());
        const Outcome fast = Fast(pic.get(), 0.0);
        ASSERT_EQ(fast.result, StageResult::Done);
        EXPECT_TRUE(before == PixelBytes(pic.get())) << "the picture was modified";
        // Closed outlines set aside during the stages must all have been put back into plines by
        // the end.
        EXPECT_TRUE(fast.store.cplines.empty());
        for (const Polyline& p : fast.store.plines) {
            // A closed outline needs at least three entries, since its first vertex is repeated at
            // the end.
            ASSERT_GE(p.size(), 3u);
            EXPECT_EQ(p.front(), p.back()) << "open outline " << Describe(p);
        }
        const Bits filled = FillEvenOdd(fast.store.plines, c.bits.w, c.bits.h);
        EXPECT_TRUE(filled.ink == c.bits.ink) << "filling the outlines does not give the picture back";
    }
}

TEST(OutlineInvariants, SimplificationKeepsEndsAndDropsOnlyVerticesNearTheirChord) {
    for (const LargeCase& c : LargePictures()) {
        SCOPED_TRACE(c.name);
        DibOwner pic = ToDib(c.bits);
        const Outcome exact = Fast(pic.get(), 0.0);
        for (double tol : {1.0, 2.5}) {
            SCOPED_TRACE(testing::Message() << "tol " << tol);
            const Outcome simple = Fast(pic.get(), tol);
            // Simplifying removes vertices but never whole polylines, so the index i pairs each
            // simplified outline with its exact one.
            ASSERT_EQ(simple.store.plines.size(), exact.store.plines.size());
            std::size_t dropped = 0;
            for (std::size_t i = 0; i < exact.store.plines.size(); ++i) {
                const Polyline& full = exact.store.plines[i];
                const Polyline& kept = simple.store.plines[i];
                // Both ends must survive, so a simplified outline keeps at least two vertices
                // unless the exact one had fewer.
                ASSERT_GE(kept.size(), std::min<std::size_t>(full.size(), 2));
                EXPECT_EQ(kept.front(), full.front());
                EXPECT_EQ(kept.back(), full.back());
                // kept is full with some vertices left out; each left-out
                // vertex lies within tol of the chord between its kept
                // neighbours. Outlines through a vertex twice (touching
                // corners) make the subsequence ambiguous; they are left out.
                const std::set<std::pair<int, int>> distinct(full.begin(), full.end() - 1);
                if (distinct.size() != full.size() - 1) continue;
                // Walks full greedily. For each kept vertex it searches forward from the last
                // match j, and everything skipped in between counts as dropped.
                std::size_t j = 0;
                for (std::size_t k = 1; k < kept.size(); ++k) {
                    std::size_t next = j + 1;
                    while (next < full.size() && full[next] != kept[k]) ++next;
                    ASSERT_LT(next, full.size()) << "vertex not from the outline in polyline " << i;
                    // Each skipped vertex must lie closer than tol to the chord between the two
                    // kept vertices around it.
                    for (std::size_t d = j + 1; d < next; ++d) {
                        const double dev = LineDeviation(full[j].first, full[j].second, full[next].first,
                                                         full[next].second, full[d].first, full[d].second);
                        EXPECT_LT(std::fabs(dev), tol);
                        ++dropped;
                    }
                    j = next;
                }
                // The last kept vertex must match full's last index, so the walk went over the
                // whole outline.
                EXPECT_EQ(j, full.size() - 1);
            }
            // Over all pictures at least one vertex must go, or the deviation check above would
            // prove nothing.
            EXPECT_GT(dropped, 0u);
        }
    }
}

} // namespace
} // namespace outline_test
