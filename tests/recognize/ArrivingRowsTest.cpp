// The outline run over a picture whose rows arrive while it goes
// (RunOutlineStages with ArrivingRows) reads only rows it waited for: here
// the rows that have not arrived yet are all ink, so a row read too early
// changes the outlines. Its polylines are those of the run over the whole
// picture, vertex for vertex, on generated pictures of every kind and at
// several tolerances; a reading that stops ends the run Broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "OutlinePictures.h"
#include "OutlineTestSupport.h"
#include "recognize/OutlineRecognition.h"

namespace outline_test {
namespace {

// Rows of `whole` copied into `arriving` only when the run waits for them.
class RowsOnRequest final : public ArrivingRows {
public:
    RowsOnRequest(const dib& whole, dib& arriving, int stopAtCall = -1)
        : whole_(whole), arriving_(arriving), stopAtCall_(stopAtCall) {}

    bool WaitForRows(std::int32_t last) override {
        ++calls;
        if (calls == stopAtCall_) return false;
        EXPECT_GE(last, lastAsked) << "rows are asked for from the top down";
        lastAsked = std::max(lastAsked, last);
        const std::int32_t height = dibheight(whole_);
        for (; arrived_ <= std::min(last, height - 1); ++arrived_)
            std::memcpy(dibrow(&arriving_, arrived_), dibrow(&whole_, arrived_), static_cast<std::size_t>(whole_.bytew));
        return true;
    }

    int calls = 0;
    std::int32_t lastAsked = -1;

private:
    const dib& whole_;
    dib& arriving_;
    int stopAtCall_;
    std::int32_t arrived_ = 0;
};

// A picture of the same size as d, all ink.
DibOwner AllInk(const dib& d) {
    dib ink;
    newdib(&ink, dibwidth(d), dibheight(d), 1, nullptr, 0);
    DibOwner owner(ink);
    EXPECT_NE(owner->poi, nullptr);
    // newdib fills with zeros: index 0, ink.
    return owner;
}

TEST(ArrivingRows, EveryKindOfPictureGivesTheWholeRunsPolylines) {
    int tall = 0;
    for (int k = 0; k < static_cast<int>(PictureKind::kCount); ++k)
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const PictureKind kind = static_cast<PictureKind>(k);
            const DibOwner whole = ToDib(GeneratedPicture(kind, seed));
            const std::int32_t height = dibheight(whole.get());
            if (height > 200) ++tall;
            for (double tol : {0.0, 1.0, 2.5}) {
                SCOPED_TRACE(std::string(KindName(kind)) + " seed " + std::to_string(seed) + " tolerance " +
                             std::to_string(tol));
                QuietRecognitionHost host;
                LineStore expected;
                ASSERT_EQ(StageResult::Done, RunOutlineStages(whole.get(), expected, tol, host));

                DibOwner arriving = AllInk(whole.get());
                RowsOnRequest rows(whole.get(), arriving.get());
                LineStore store;
                ASSERT_EQ(StageResult::Done, RunOutlineStages(arriving.get(), store, tol, host, rows));
                EXPECT_TRUE(SameStore(Snap(expected), Snap(store)));
                // Every row was asked for, one stripe of 100 rows at a time.
                EXPECT_EQ(height - 1, rows.lastAsked);
                EXPECT_EQ((height + 99) / 100, rows.calls);
            }
        }
    EXPECT_GE(tall, 10);
}

TEST(ArrivingRows, AReadingThatStopsEndsTheRunBroken) {
    const DibOwner whole = ToDib(DrawingSheet(700, 560, 5));
    for (int stopAt : {1, 2, 6}) {
        SCOPED_TRACE(stopAt);
        DibOwner arriving = AllInk(whole.get());
        RowsOnRequest rows(whole.get(), arriving.get(), stopAt);
        QuietRecognitionHost host;
        LineStore store;
        EXPECT_EQ(StageResult::Broken, RunOutlineStages(arriving.get(), store, 1.0, host, rows));
        // Nothing was asked for after the stop.
        EXPECT_EQ(stopAt, rows.calls);
    }
}

} // namespace
} // namespace outline_test
