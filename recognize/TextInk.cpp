/*
 * Finds the ink of text in a picture and paints it back. Ink is cut into runs row by row, and runs
 * that touch across rows join by union-find into eight-connected blobs, each with its box and
 * moment sums. Blobs of a character's size and look become cores. Cores side by side join into
 * lines read across or upward, and lines of two or more mark their characters as text. Small blobs
 * nearby join those lines, and lines that continue each other merge. The result lists the text
 * blobs with their runs and line numbers, which PaintTextInk and PictureOfTextInk draw.
 */
#include "recognize/TextInk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "recognize/InkPixels.h"

namespace {

// A run of ink with its union-find parent (an index into the runs).
struct LabelRun {
    std::int32_t y, x0, x1;
    // Union-find parent while labelling; in the runs that BlobsOf orders by blob, this field holds
    // the blob's index instead.
    std::uint32_t parent;
};

// Path halving: each step hooks a run to its grandparent, so later finds are shorter; it writes to
// runs, hence the non-const reference.
std::uint32_t Root(std::vector<LabelRun> &runs, std::uint32_t i) {
    while (runs[i].parent != i) {
        runs[i].parent = runs[runs[i].parent].parent;
        i = runs[i].parent;
    }
    return i;
}

// The runs of ink of one row, appended to runs.
void RowRuns(const InkPixels &ink, std::int32_t y, std::vector<LabelRun> &runs) {
    const std::int32_t w = ink.Width();
    // In a one-bit picture a set bit is paper and a clear bit is ink, read most significant bit
    // first, so whole bytes can be tested at once.
    if (ink.OneBit()) {
        const std::uint8_t *row = dibrow(&ink.Picture(), y);
        std::int32_t x = 0;
        const std::int32_t bytes = (w + 7) >> 3;
        while (x < w) {
            // Whole bytes of paper at once, eight of them where they lie so.
            if ((x & 7) == 0 && row[x >> 3] == 0xFF) {
                // From a byte boundary on an all-paper byte, eight bytes (64 pixels) are tested
                // per step while all are paper, then single bytes.
                std::int32_t b = x >> 3;
                for (std::uint64_t eight; b + 8 <= bytes; b += 8) {
                    std::memcpy(&eight, row + b, 8);
                    if (eight != ~std::uint64_t{0})
                        break;
                }
                while (b < bytes && row[b] == 0xFF)
                    ++b;
                // x may pass w here when the last byte's padding bits are set; the outer loop then
                // ends.
                x = b << 3;
                continue;
            }
            if (((row[x >> 3] >> (7 - (x & 7))) & 1) != 0) {
                ++x;
                continue;
            }
            const std::int32_t from = x;
            while (x < w && ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0) {
                // Whole bytes of ink too.
                if ((x & 7) == 0 && x + 8 <= w && row[x >> 3] == 0)
                    x += 8;
                else
                    ++x;
            }
            // A new run is its own parent, a set of one.
            runs.push_back(LabelRun{y, from, x - 1, static_cast<std::uint32_t>(runs.size())});
        }
        return;
    }
    // Other depths are read pixel by pixel through InkPixels.
    for (std::int32_t x = 0; x < w;) {
        if (!ink.At(x, y)) {
            ++x;
            continue;
        }
        const std::int32_t from = x;
        while (x < w && ink.At(x, y))
            ++x;
        runs.push_back(LabelRun{y, from, x - 1, static_cast<std::uint32_t>(runs.size())});
    }
}

// Every run of ink of the picture, joined into blobs of eight neighbours.
std::vector<LabelRun> LabelledRuns(const dib &picture) {
    const InkPixels ink(picture);
    std::vector<LabelRun> runs;
    std::size_t prevFrom = 0, prevTo = 0;
    for (std::int32_t y = 0; y < ink.Height(); ++y) {
        const std::size_t from = runs.size();
        RowRuns(ink, y, runs);
        // p walks the row above's runs, which lie in order of x; since this row's runs are in
        // order too, p never moves back.
        std::size_t p = prevFrom;
        for (std::size_t r = from; r < runs.size(); ++r) {
            // Runs above that end more than one column before r starts touch it neither by an edge
            // nor by a corner.
            while (p < prevTo && runs[p].x1 + 1 < runs[r].x0)
                ++p;
            // Every run above whose start is at most one column past r's end touches r. Example: r
            // = 5..8 joins runs above that end at 4 or later and start at 9 or earlier.
            for (std::size_t q = p; q < prevTo && runs[q].x0 <= runs[r].x1 + 1; ++q) {
                const std::uint32_t a = Root(runs, static_cast<std::uint32_t>(q)),
                                    b = Root(runs, static_cast<std::uint32_t>(r));
                // The larger root hangs under the smaller, so each set's root stays its smallest
                // run index; BlobsOf relies on this.
                if (a != b)
                    runs[std::max(a, b)].parent = std::min(a, b);
            }
        }
        // Only the row just above matters for eight-neighbour joins.
        prevFrom = from;
        prevTo = runs.size();
    }
    return runs;
}

// What is known of one blob.
struct Blob {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Pixel count and the sums of x, y, x², y² and xy over the pixels, the moments that BarSizes
    // and IsRing use.
    double pixels = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    // runCount is first a count and then serves as a fill cursor in BlobsOf.
    std::uint32_t firstRun = 0, runCount = 0; // into the runs ordered by blob
    bool core[2] = {false, false};            // a character read across (0) or upward (1)
    bool text = false;
    bool ring = false; // round, hollow, of one width all round: a small circle or an o
    std::int32_t Width() const { return right - left + 1; }
    std::int32_t Height() const { return bottom - top + 1; }
};

// 1² + … + k² in closed form; k = 0 or −1 gives 0.
double SumOfSquares(double k) { return k * (k + 1) * (2 * k + 1) / 6; }

void Add(Blob &b, const LabelRun &r) {
    // The run's sums in closed form: n pixels, x summing to n(x0 + x1)/2, x² as a difference of
    // SumOfSquares. Example: run 2..4 gives n = 3, sx = 9, sxx = 30 − 1 = 29.
    const double n = r.x1 - r.x0 + 1, sx = n * (r.x0 + r.x1) / 2;
    // The first run sets the box, so the min and max below start from real values and not from
    // zero.
    if (b.pixels == 0)
        b.left = r.x0, b.right = r.x1, b.top = b.bottom = r.y;
    b.left = std::min(b.left, r.x0), b.right = std::max(b.right, r.x1);
    b.top = std::min(b.top, r.y), b.bottom = std::max(b.bottom, r.y);
    b.pixels += n, b.sx += sx, b.sy += n * r.y;
    b.sxx += SumOfSquares(r.x1) - SumOfSquares(r.x0 - 1.0);
    b.syy += n * r.y * r.y, b.sxy += r.y * sx;
}

// Its thickness and length as a straight bar of its pixels would have them
// (from the spread along and across its main axis).
void BarSizes(const Blob &b, double &thickness, double &length) {
    const double mx = b.sx / b.pixels, my = b.sy / b.pixels;
    // Variances of the pixel centres, plus 1/12 for the spread of a unit pixel's own area.
    const double xx = b.sxx / b.pixels - mx * mx + 1.0 / 12, yy = b.syy / b.pixels - my * my + 1.0 / 12;
    const double xy = b.sxy / b.pixels - mx * my;
    // mean ± spread are the eigenvalues of the covariance; a uniform bar of length L has variance
    // L²/12 along it, hence sqrt(12 λ). Example: a 10 × 1 bar gives 100/12 and 1/12, so length 10
    // and thickness 1.
    const double mean = (xx + yy) / 2, spread = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
    // The max with zero keeps rounding from giving a negative under the root.
    thickness = std::sqrt(12 * std::max(mean - spread, 0.0));
    length = std::sqrt(12 * (mean + spread));
}

// The widest stroke of the blob: twice the largest chessboard distance from
// paper, less one.
int StrokeWidth(const Blob &b, const std::vector<LabelRun> &runs) {
    // The box is padded with one cell of paper on every side so the passes below need no bounds
    // checks.
    const int w = b.Width() + 2, h = b.Height() + 2;
    std::vector<std::uint16_t> d(static_cast<std::size_t>(w) * h, 0);
    // Ink cells start at 0xFFFF, the largest value, and paper at 0.
    for (std::uint32_t k = b.firstRun; k < b.firstRun + b.runCount; ++k)
        for (std::int32_t x = runs[k].x0; x <= runs[k].x1; ++x)
            d[static_cast<std::size_t>(runs[k].y - b.top + 1) * w + (x - b.left + 1)] = 0xFFFF;
    // Forward pass: each ink cell takes one more than the least of its neighbours above and to the
    // left, already visited.
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            std::uint16_t &v = d[static_cast<std::size_t>(y) * w + x];
            if (v == 0)
                continue;
            const std::size_t up = static_cast<std::size_t>(y - 1) * w + x;
            v = static_cast<std::uint16_t>(
                1 + std::min({d[up - 1], d[up], d[up + 1], d[static_cast<std::size_t>(y) * w + x - 1]}));
        }
    int most = 0;
    // The backward pass, with the neighbours below and to the right, completes the chessboard
    // distance to paper.
    for (int y = h - 2; y >= 1; --y)
        for (int x = w - 2; x >= 1; --x) {
            std::uint16_t &v = d[static_cast<std::size_t>(y) * w + x];
            if (v == 0)
                continue;
            const std::size_t down = static_cast<std::size_t>(y + 1) * w + x;
            v = std::min<std::uint16_t>(
                v, static_cast<std::uint16_t>(1 + std::min({d[down - 1], d[down], d[down + 1],
                                                            d[static_cast<std::size_t>(y) * w + x + 1]})));
            most = std::max<int>(most, v);
        }
    // Example: a bar three pixels thick has distance 2 along its middle row, giving 3; a one-pixel
    // line gives 1.
    return 2 * most - 1;
}

// Whether the blob is a round ring: nearly as wide as high, paper at its
// centre, its pixels all about as far from the centre.
bool IsRing(const Blob &b, const std::vector<LabelRun> &runs) {
    const double w = b.Width(), h = b.Height();
    // Example: 10 wide by 12 high passes, since 10 ≥ 9.6.
    if (w < 0.8 * h || w > 1.25 * h)
        return false;
    const double cx = b.sx / b.pixels, cy = b.sy / b.pixels;
    double sum = 0, squares = 0;
    for (std::uint32_t k = b.firstRun; k < b.firstRun + b.runCount; ++k) {
        const LabelRun &r = runs[k];
        // Ink at the pixel nearest the centroid means a filled or crossed shape, not a ring.
        if (r.y == static_cast<std::int32_t>(std::lround(cy)) && r.x0 <= std::lround(cx) &&
            std::lround(cx) <= r.x1)
            return false;
        for (std::int32_t x = r.x0; x <= r.x1; ++x) {
            const double d = std::hypot(x - cx, r.y - cy);
            sum += d, squares += d * d;
        }
    }
    const double mean = sum / b.pixels,
                 deviation = std::sqrt(std::max(squares / b.pixels - mean * mean, 0.0));
    // The standard deviation of the distances from the centroid must stay below a fifth of their
    // mean.
    return deviation < 0.2 * mean;
}

// Whether a blob may be a character by its own look: its size, neither a
// bar nor a filled spot. Sets b.core for the directions it reads in.
void MarkCore(Blob &b, const std::vector<LabelRun> &runs, const TextParameters &par) {
    // Pass 0 takes the height as the size across a line read left to right, pass 1 the width for
    // one read upward; either way the blob may be at most five times as long as it is across.
    for (int turned = 0; turned < 2; ++turned) {
        const int across = turned ? b.Width() : b.Height(), along = turned ? b.Height() : b.Width();
        b.core[turned] = across >= par.minHeight && across <= par.maxHeight && along <= 5 * across;
    }
    if (!b.core[0] && !b.core[1])
        return;
    double thickness = 0, length = 0;
    BarSizes(b, thickness, length);
    const double fill = b.pixels / (static_cast<double>(b.Width()) * b.Height());
    // Thick for its length rules out a bar; more than 72 % of its box filled rules out a spot.
    bool character = thickness > std::max(2.0, par.barThickness * length) && fill <= 0.72;
    if (character) {
        // The distance map of the box is built only when the cheaper tests pass; strokes may reach
        // 0.45 of the smaller side, or two pixels at any size.
        const int stroke = StrokeWidth(b, runs);
        character = stroke <= 0.45 * std::min(b.Width(), b.Height()) || stroke <= 2;
    }
    if (!character)
        b.core[0] = b.core[1] = false;
    else
        b.ring = IsRing(b, runs);
}

// Path halving on a plain parent array, as Root does on runs.
std::uint32_t FindRoot(std::vector<std::uint32_t> &parent, std::uint32_t i) {
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

// Joins the characters that stand side by side on one line (turned: one
// read upward) in parent.
void JoinNeighbours(const std::vector<Blob> &blobs, const std::vector<std::uint32_t> &cores, int turned,
                    const TextParameters &par, std::vector<std::uint32_t> &parent) {
    // lo and hi run along the reading direction, lo2 and hi2 across it.
    const auto lo = [&](const Blob &b) { return turned ? b.top : b.left; };
    const auto hi = [&](const Blob &b) { return turned ? b.bottom : b.right; };
    const auto lo2 = [&](const Blob &b) { return turned ? b.left : b.top; };
    const auto hi2 = [&](const Blob &b) { return turned ? b.right : b.bottom; };
    // order holds positions in cores, which is what parent is indexed by.
    std::vector<std::uint32_t> order;
    for (std::uint32_t k = 0; k < cores.size(); ++k)
        if (blobs[cores[k]].core[turned])
            order.push_back(k);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return lo(blobs[cores[a]]) < lo(blobs[cores[b]]); });
    // Core heights across are at most maxHeight, so no pair further apart along the line than this
    // can join; order being sorted by start, the inner loop stops at the first such b.
    const double reach = par.maxGapShare * par.maxHeight + 1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Blob &a = blobs[cores[order[i]]];
        const int ha = hi2(a) - lo2(a) + 1;
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Blob &b = blobs[cores[order[j]]];
            if (lo(b) > hi(a) + reach)
                break;
            const int hb = hi2(b) - lo2(b) + 1;
            // gap is negative when the two overlap along the line; such pairs may still join.
            const int gap = lo(b) - hi(a) - 1;
            const int overlap = std::min(hi2(a), hi2(b)) - std::max(lo2(a), lo2(b)) + 1;
            // Both direction passes write the same parent, so groups joined across and upward
            // merge where they share a blob.
            if (gap <= par.maxGapShare * std::max(ha, hb) && overlap >= 0.5 * std::min(ha, hb) &&
                std::max(ha, hb) <= 2.5 * std::min(ha, hb))
                parent[FindRoot(parent, order[j])] = FindRoot(parent, order[i]);
        }
    }
}

// The blobs of the labelled runs, and the runs ordered blob by blob
// (firstRun, runCount index them).
std::vector<Blob> BlobsOf(std::vector<LabelRun> &runs, std::vector<LabelRun> &ordered) {
    // id maps each run to its blob.
    std::vector<std::uint32_t> id(runs.size());
    std::vector<Blob> blobs;
    for (std::uint32_t i = 0; i < runs.size(); ++i) {
        // A root is its set's smallest run index, so it is reached before the set's other runs and
        // their blob already exists.
        const std::uint32_t root = Root(runs, i);
        if (root == i) {
            id[i] = static_cast<std::uint32_t>(blobs.size());
            // Blobs are numbered in the order of their first run, in raster order.
            blobs.emplace_back();
        } else {
            id[i] = id[root];
        }
        Add(blobs[id[i]], runs[i]);
        ++blobs[id[i]].runCount;
    }
    // Counting sort: running totals of the counts give each blob's first slot, and runCount is
    // reset to act as its fill cursor.
    std::uint32_t next = 0;
    for (Blob &b : blobs) {
        b.firstRun = next;
        next += b.runCount;
        b.runCount = 0;
    }
    ordered.resize(runs.size());
    for (std::uint32_t i = 0; i < runs.size(); ++i) {
        Blob &b = blobs[id[i]];
        // Here parent holds the blob's index, not a union-find link; FindTextInk reads it back.
        ordered[b.firstRun + b.runCount++] = LabelRun{runs[i].y, runs[i].x0, runs[i].x1, id[i]};
    }
    return blobs;
}

// A line of text: its box, which way it reads, its characters' height.
struct TextLine {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool turned = false;
    double height = 0;  // the median character's
    double tallest = 0; // the tallest character's
};

// The lines of two or more characters; their characters become text.
std::vector<TextLine> LinesOf(std::vector<Blob> &blobs, const std::vector<std::uint32_t> &cores,
                              std::vector<std::uint32_t> &parent, std::vector<std::uint32_t> &lineOfBlob) {
    // Keyed by root; each group's members are pushed in ascending order, so sorting the groups
    // below orders them by their first core.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> groups;
    for (std::uint32_t k = 0; k < cores.size(); ++k)
        groups[FindRoot(parent, k)].push_back(k);
    // A group needs at least two members, one of them not a ring, to become a line.
    std::vector<std::vector<std::uint32_t>> members;
    // A row of nothing but rings is a row of small circles.
    for (auto &[root, group] : groups)
        if (group.size() >= 2 &&
            std::any_of(group.begin(), group.end(), [&](std::uint32_t k) { return !blobs[cores[k]].ring; }))
            members.push_back(std::move(group));
    // In the order of their first characters, so that the numbering does
    // not depend on the hash table.
    std::sort(members.begin(), members.end());
    std::vector<TextLine> lines;
    for (const std::vector<std::uint32_t> &group : members) {
        TextLine line;
        const Blob &first = blobs[cores[group[0]]];
        line.left = first.left, line.top = first.top, line.right = first.right, line.bottom = first.bottom;
        for (const std::uint32_t k : group) {
            const Blob &b = blobs[cores[k]];
            line.left = std::min(line.left, b.left), line.right = std::max(line.right, b.right);
            line.top = std::min(line.top, b.top), line.bottom = std::max(line.bottom, b.bottom);
        }
        // A line counts as upward when its box is taller than wide, whichever pass joined it.
        line.turned = line.bottom - line.top > line.right - line.left;
        std::vector<int> heights;
        for (const std::uint32_t k : group) {
            Blob &b = blobs[cores[k]];
            heights.push_back(line.turned ? b.Width() : b.Height());
            b.text = true;
            lineOfBlob[cores[k]] = static_cast<std::uint32_t>(lines.size());
        }
        // For an even count the upper median is taken: heights 10, 12, 14, 30 give 14, and tallest
        // is 30.
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        line.height = heights[heights.size() / 2];
        line.tallest = *std::max_element(heights.begin(), heights.end());
        lines.push_back(line);
    }
    return lines;
}

// The small blobs beside the lines' characters (dots, bars, broken strokes)
// become text of their line: those no larger than its tallest character that lie
// within its box, widened by half their height along it and by two fifths
// across it.
void AttachNeighbours(std::vector<Blob> &blobs, const std::vector<TextLine> &lines,
                      std::vector<std::uint32_t> &lineOfBlob, const TextParameters &par) {
    // A grid of 64-pixel cells, keyed by the cell of each candidate's top-left corner, limits the
    // search to blobs near each line.
    constexpr std::int32_t kCell = 64;
    const auto key = [](std::int32_t gx, std::int32_t gy) {
        // The cell's column goes into the high 32 bits and its row into the low ones.
        return (static_cast<std::int64_t>(gx) << 32) ^ static_cast<std::uint32_t>(gy);
    };
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> grid;
    for (std::uint32_t i = 0; i < blobs.size(); ++i) {
        const Blob &b = blobs[i];
        // Only blobs not yet text and at most 1.3 maxHeight on their longer side enter the grid.
        if (!b.text && std::max(b.Width(), b.Height()) <= 1.3 * par.maxHeight)
            grid[key(b.left / kCell, b.top / kCell)].push_back(i);
    }
    for (std::uint32_t n = 0; n < lines.size(); ++n) {
        const TextLine &line = lines[n];
        // Example: a line of height 20 read across widens by 10 at each end and by 8 above and
        // below.
        const double along = 0.5 * line.height, across = 0.4 * line.height;
        const double left = line.left - (line.turned ? across : along),
                     right = line.right + (line.turned ? across : along);
        const double top = line.top - (line.turned ? along : across),
                     bottom = line.bottom + (line.turned ? along : across);
        // A blob's top left corner lies within the widened box.
        for (std::int32_t gy = static_cast<std::int32_t>(std::floor(top / kCell));
             gy <= static_cast<std::int32_t>(std::floor(bottom / kCell)); ++gy)
            for (std::int32_t gx = static_cast<std::int32_t>(std::floor(left / kCell));
                 gx <= static_cast<std::int32_t>(std::floor(right / kCell)); ++gx) {
                const auto it = grid.find(key(gx, gy));
                if (it == grid.end())
                    continue;
                for (const std::uint32_t i : it->second) {
                    Blob &b = blobs[i];
                    // The first line in order that fits a blob claims it; blobs already text are
                    // skipped.
                    if (b.text || std::max(b.Width(), b.Height()) > 1.2 * line.tallest || b.left < left ||
                        b.right > right || b.top < top || b.bottom > bottom)
                        continue;
                    b.text = true;
                    lineOfBlob[i] = n;
                }
            }
    }
}

// Lines of one reading direction that continue each other across a wider
// gap than characters do (a slash or a stroke between them) become one:
// their bands overlap by half and the gap is no wider than the taller line's
// tallest character. Gives the new number of every line.
std::vector<std::uint32_t> MergedLines(const std::vector<TextLine> &lines, std::uint32_t &count) {
    std::vector<std::uint32_t> parent(lines.size());
    std::iota(parent.begin(), parent.end(), 0u);
    std::vector<std::uint32_t> order(lines.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorted by left, the inner loop can stop once b starts past a's right plus the tallest
    // character of all lines: lines read across then have too wide a gap, and upward ones no
    // overlap across.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return lines[a].left < lines[b].left; });
    double tallest = 0;
    for (const TextLine &l : lines)
        tallest = std::max(tallest, l.tallest);
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const TextLine &a = lines[order[i]], &b = lines[order[j]];
            if (b.left > a.right + tallest + 1)
                break;
            if (a.turned != b.turned)
                continue;
            // gapX and gapY are negative when the boxes overlap on that axis.
            const int gapX = std::max(b.left - a.right, a.left - b.right) - 1;
            const int gapY = std::max(b.top - a.bottom, a.top - b.bottom) - 1;
            const int gap = a.turned ? gapY : gapX;
            // The overlap across is taken from the gap on the other axis.
            const int overlap = a.turned ? -gapX - 1 : -gapY - 1;
            const int bandA = a.turned ? a.right - a.left + 1 : a.bottom - a.top + 1;
            const int bandB = b.turned ? b.right - b.left + 1 : b.bottom - b.top + 1;
            if (gap <= std::max(a.tallest, b.tallest) && overlap >= 0.5 * std::min(bandA, bandB))
                parent[FindRoot(parent, std::max(order[i], order[j]))] =
                    FindRoot(parent, std::min(order[i], order[j]));
        }
    std::vector<std::uint32_t> number(lines.size());
    count = 0;
    // A root takes the next number and every other line takes its root's; count ends as the number
    // of roots.
    for (std::uint32_t k = 0; k < lines.size(); ++k) {
        const std::uint32_t root = FindRoot(parent, k);
        number[k] = root == k ? count++ : number[root];
    }
    return number;
}

} // namespace

TextInk FindTextInk(const dib &picture, const TextParameters &par) {
    TextInk out;
    if (picture.poi == nullptr || picture.pmi == nullptr)
        return out;
    std::vector<LabelRun> ordered;
    std::vector<Blob> blobs;
    {
        std::vector<LabelRun> runs = LabelledRuns(picture);
        blobs = BlobsOf(runs, ordered);
    }
    std::vector<std::uint32_t> cores;
    for (std::uint32_t i = 0; i < blobs.size(); ++i) {
        Blob &b = blobs[i];
        // Blobs far larger than a line of characters could hold are never tested as cores.
        if (std::max(b.Width(), b.Height()) <= 5 * par.maxHeight &&
            std::min(b.Width(), b.Height()) <= par.maxHeight)
            MarkCore(b, ordered, par);
        if (b.core[0] || b.core[1])
            cores.push_back(i);
    }
    // parent is indexed by position in cores, not by blob index.
    std::vector<std::uint32_t> parent(cores.size());
    std::iota(parent.begin(), parent.end(), 0u);
    JoinNeighbours(blobs, cores, 0, par, parent);
    JoinNeighbours(blobs, cores, 1, par, parent);
    // lineOfBlob is read only for blobs marked text.
    std::vector<std::uint32_t> lineOfBlob(blobs.size(), 0);
    const std::vector<TextLine> lines = LinesOf(blobs, cores, parent, lineOfBlob);
    AttachNeighbours(blobs, lines, lineOfBlob, par);
    const std::vector<std::uint32_t> merged = MergedLines(lines, out.lines);
    for (const Blob &b : blobs) {
        if (!b.text)
            continue;
        const std::uint32_t index = static_cast<std::uint32_t>(out.blobs.size());
        out.blobs.push_back(TextBlob{b.left, b.top, b.right, b.bottom, static_cast<std::uint32_t>(b.pixels),
                                     merged[lineOfBlob[ordered[b.firstRun].parent]]});
        for (std::uint32_t k = b.firstRun; k < b.firstRun + b.runCount; ++k)
            out.runs.push_back(TextRun{ordered[k].y, ordered[k].x0, ordered[k].x1, index});
    }
    return out;
}

void PaintTextInk(dib &picture, const TextInk &text, bool ink) {
    if (picture.poi == nullptr || picture.pmi == nullptr)
        return;
    const std::int32_t bits = dibbitcount(picture);
    // Paper is 0xFFFFFF at 24 bits and above, else the all-ones value, such as 255 at 8 bits.
    const std::int32_t paper = bits >= 24 ? 0xFFFFFF : (1 << bits) - 1;
    const std::int32_t w = dibwidth(picture), h = dibheight(picture);
    for (const TextRun &r : text.runs) {
        if (r.y < 0 || r.y >= h)
            continue;
        // Runs are clipped to the picture, so ink found on a larger picture paints only what fits.
        const std::int32_t x0 = std::max(r.x0, 0), x1 = std::min(r.x1, w - 1);
        if (bits != 1) {
            for (std::int32_t x = x0; x <= x1; ++x)
                setpixel(picture, x, r.y, ink ? 0 : paper);
            continue;
        }
        std::uint8_t *row = dibrow(&picture, r.y);
        for (std::int32_t x = x0; x <= x1; ++x) {
            // One-bit rows are written directly, most significant bit first: a clear bit makes
            // ink, a set bit paper.
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
            row[x >> 3] = ink ? static_cast<std::uint8_t>(row[x >> 3] & ~bit)
                              : static_cast<std::uint8_t>(row[x >> 3] | bit);
        }
    }
}

dib PictureOfTextInk(const TextInk &text, std::int32_t width, std::int32_t height) {
    dib d;
    // Zeroed first, so every field starts defined before newdib fills it.
    std::memset(&d, 0, sizeof d);
    newdib(&d, width, height, 1, nullptr, 0);
    if (d.poi == nullptr)
        return d;
    // Every bit set makes the whole sheet paper; each row is bytew bytes.
    std::memset(d.poi, 0xFF, static_cast<std::size_t>(d.bytew) * static_cast<std::size_t>(height));
    // The text runs are then drawn onto the white sheet as ink.
    PaintTextInk(d, text, true);
    return d;
}
