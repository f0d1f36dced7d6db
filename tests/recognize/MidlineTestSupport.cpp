/*
 * Makes 1-bit test pictures, either blank or from ASCII rows, and reads and sets their ink.
 * RunOnCopy hands a stage function two copies of a picture, checks afterwards how the stage left
 * them, then turns the store's polylines and pieces into plain vectors.
 */
#include "MidlineTestSupport.h"

#include <cstring>
#include <stdexcept>

dib BlankPicture(int width, int height) {
    dib d;
    // The struct is zeroed first, so the null check on poi after newdib starts from a defined
    // value.
    std::memset(&d, 0, sizeof d);
    newdib(&d, width, height, 1, nullptr, 0);
    if (d.poi == nullptr)
        throw std::runtime_error("newdib failed");
    // 0xFF sets every bit to paper. bytew times height covers the whole buffer, row padding
    // included.
    std::memset(d.poi, 0xFF, static_cast<std::size_t>(d.bytew) * height);
    return d;
}

void SetInk(dib &d, int x, int y) { setpixel(d, x, y, 0); }

bool IsInk(const dib &d, int x, int y) { return getpixel(d, x, y) == 0; }

dib AsciiPicture(const std::vector<std::string> &rows) {
    // The width comes from the first row, and rows.at(0) throws on an empty list.
    dib d = BlankPicture(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
    for (int y = 0; y < static_cast<int>(rows.size()); ++y)
        for (int x = 0; x < static_cast<int>(rows[y].size()); ++x)
            if (rows[y][x] == '#')
                SetInk(d, x, y);
    return d;
}

std::vector<Polyline> PolylinesOf(LineStore &store) {
    std::vector<Polyline> result;
    for (const PolySlot &slot : store.plines) {
        Polyline p;
        for (const TPixVertex &v : *slot.vertices)
            p.emplace_back(v.x, v.y);
        result.push_back(std::move(p));
    }
    return result;
}

MidlineRun RunOnCopy(MidlineStages stages, const dib &picture, double tol, RecognitionHost &host) {
    dib di = copydib(picture);
    dib work = copydib(picture);
    if (di.poi == nullptr || work.poi == nullptr)
        throw std::runtime_error("copydib failed");
    LineStore store;
    MidlineRun run;
    run.result = stages(di, work, store, tol, host);
    // The ownership contract, then the run's end as the driver does it.
    if (work.poi != nullptr && work.poi != di.poi)
        throw std::logic_error("work neither released nor shared");
    if (di.poi == nullptr)
        throw std::logic_error("di left without a picture");
    freedib(&di);
    run.plines = PolylinesOf(store);
    run.lines.assign(store.lines.begin(), store.lines.end());
    return run;
}

MidlineRun RunOnCopy(MidlineStages stages, const dib &picture, double tol) {
    QuietRecognitionHost host;
    return RunOnCopy(stages, picture, tol, host);
}
