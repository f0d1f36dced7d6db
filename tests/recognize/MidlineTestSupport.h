// Pictures and runs for the midline tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"

using Polyline = std::vector<std::pair<int, int>>;

// A 1-bit picture (0 ink, 1 paper) of the given size, all paper.
dib BlankPicture(int width, int height);
// From rows of '#' (ink) and '.' (paper).
dib AsciiPicture(const std::vector<std::string>& rows);
void SetInk(dib& d, int x, int y);
bool IsInk(const dib& d, int x, int y);

// The polylines of store.plines.
std::vector<Polyline> PolylinesOf(LineStore& store);

using MidlineStages = StageResult (*)(dib&, dib&, LineStore&, double, RecognitionHost&);

struct MidlineRun {
    StageResult result;
    std::vector<Polyline> plines;
    std::vector<TLinePiece> lines;
};

// Runs stages on copies of picture the way the driver does (two copies, the
// run's end releasing them) and returns what the store holds afterwards.
// The picture itself is not touched.
MidlineRun RunOnCopy(MidlineStages stages, const dib& picture, double tol, RecognitionHost& host);
MidlineRun RunOnCopy(MidlineStages stages, const dib& picture, double tol);

// A host that asks to stop at its breakAt-th pump (1-based; 0: never) and
// counts pumps and stored pieces; onPump, when set, runs at every pump.
class CountingHost : public RecognitionHost {
public:
    explicit CountingHost(long breakAt = 0, bool shows = false) : breakAt_(breakAt), shows_(shows) {}
    bool PumpAndTestBreak() override {
        ++pumps;
        if (onPump) onPump();
        return breakAt_ != 0 && pumps >= breakAt_;
    }
    void ShowProgress(int) override {}
    void PieceStored(const TLinePiece& piece) override { stored.push_back(piece); }
    void Repaint() override { ++repaints; }
    bool ShowsPicture() const override { return shows_; }

    long pumps = 0;
    int repaints = 0;
    std::vector<TLinePiece> stored;
    std::function<void()> onPump;

private:
    long breakAt_;
    bool shows_;
};
