#include "recognize/CadDashesAndText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "recognize/InkPixels.h"
#include "recognize/MidlineConnecting.h"
#include "recognize/Recognition.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A free curve as one straight piece when it runs within a pixel of its
// chord (a dash the fitting left as a curve, or a dot); else false.
bool NearlyStraight(const CadPiece &piece, DrawnPiece &out) {
    if (piece.points.empty() || piece.closed)
        return false;
    const CadPoint a = piece.points.front(), b = piece.points.back();
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    for (const CadPoint &p : piece.points) {
        const double off = length > 0
                               ? std::fabs((p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x)) / length
                               : std::hypot(p.x - a.x, p.y - a.y);
        if (off > 1.0)
            return false;
    }
    out.x0 = a.x, out.y0 = a.y, out.x1 = b.x, out.y1 = b.y;
    return true;
}

// The drawing's pieces as the dash grouping takes them; owner[k] is the
// index of the drawing's piece that piece k stands for. A curve that is not
// straight comes as its stretches, which may touch dashes but be none.
std::vector<DrawnPiece> DrawnPiecesOf(const CadDrawing &drawing, std::vector<std::size_t> &owner) {
    std::vector<DrawnPiece> pieces;
    for (std::size_t i = 0; i < drawing.pieces.size(); ++i) {
        const CadPiece &c = drawing.pieces[i];
        if (c.layer == CadLayer::Text)
            continue;
        DrawnPiece p;
        switch (c.kind) {
        case CadKind::Line:
            p.x0 = c.a.x, p.y0 = c.a.y, p.x1 = c.b.x, p.y1 = c.b.y;
            break;
        case CadKind::Arc:
        case CadKind::Circle:
            p.circular = true;
            p.cx = c.centre.x, p.cy = c.centre.y, p.radius = c.radius;
            p.startAngle = c.kind == CadKind::Circle ? 0 : c.startAngle;
            p.sweep = c.kind == CadKind::Circle ? 2 * kPi : c.sweep;
            p.x0 = c.a.x, p.y0 = c.a.y, p.x1 = c.b.x, p.y1 = c.b.y;
            if (c.kind == CadKind::Circle) {
                p.x0 = p.x1 = c.centre.x + c.radius;
                p.y0 = p.y1 = c.centre.y;
            }
            break;
        case CadKind::Curve:
            if (NearlyStraight(c, p))
                break;
            for (std::size_t k = 1; k < c.points.size(); ++k) {
                DrawnPiece s;
                s.mayBeDash = false;
                s.x0 = c.points[k - 1].x, s.y0 = c.points[k - 1].y, s.x1 = c.points[k].x,
                s.y1 = c.points[k].y;
                pieces.push_back(s);
                owner.push_back(i);
            }
            continue;
        }
        pieces.push_back(p);
        owner.push_back(i);
    }
    return pieces;
}

// How much further the ink goes than a midline's end at (x, y), outward
// along (ux, uy), up to limit pixels: the thinning leaves a wide stroke's
// midline short of its ends, by up to half its width.
double InkBeyond(const InkPixels &ink, double x, double y, double ux, double uy, double limit = 8) {
    double t = 0;
    while (t < limit && ink.At(static_cast<std::int32_t>(std::lround(x + (t + 0.5) * ux)),
                               static_cast<std::int32_t>(std::lround(y + (t + 0.5) * uy))))
        t += 0.5;
    return t;
}

// The ink's width across (nx, ny) at (x, y), in quarter pixels' steps.
double WidthAt(const InkPixels &ink, double x, double y, double nx, double ny) {
    double width = 0.25;
    for (int side = -1; side <= 1; side += 2)
        for (double t = 0.25; t <= 12 && ink.At(static_cast<std::int32_t>(std::lround(x + side * t * nx)),
                                                static_cast<std::int32_t>(std::lround(y + side * t * ny)));
             t += 0.25)
            width += 0.25;
    return width;
}

// How far the ink of a straight dashed line goes beyond its last dash's
// midline end (x, y), outward along (ux, uy): the rest of that dash, and
// up to two more dashes after a gap like the line's (a dot or a dash cut
// short, which the fitting may leave out as too small), as long as the ink
// there is no wider across than the line's stroke (not a line it ends on).
double InkOfEndDashes(const InkPixels &ink, double x, double y, double ux, double uy, double width,
                      double gap, double dash) {
    double t = InkBeyond(ink, x, y, ux, uy);
    const auto inkAt = [&](double s) {
        return ink.At(static_cast<std::int32_t>(std::lround(x + s * ux)),
                      static_cast<std::int32_t>(std::lround(y + s * uy)));
    };
    for (int more = 0; more < 2; ++more) {
        const double limit = t + 1.5 * gap + 2;
        double s = t + 0.5;
        while (s <= limit && !inkAt(s))
            s += 0.5;
        if (s > limit || WidthAt(ink, x + s * ux, y + s * uy, -uy, ux) > std::max(width, 1.0) + 2)
            break;
        // Only a dot or a dash cut short: a whole dash is a piece of its own.
        const double small = std::max(0.6 * dash, width + 2);
        const double length = InkBeyond(ink, x + s * ux, y + s * uy, ux, uy, small + 1);
        if (length > small)
            break;
        t = s + length;
    }
    return t;
}

// Whether the ink along a line found dashed holds a dot (or a short dash)
// in most of its gaps: a dash-dot line whose dots were too small for the
// midlines. at(t) is the point at t pixels along it (0 to length), (nx, ny)
// at(t)'s normal; ink within a pixel of the line counts.
template <class At> bool DotsInGaps(const InkPixels &ink, double length, At &&at) {
    std::vector<double> inks; // the lengths of the runs of ink along it
    double current = 0;
    bool before = false;
    for (double t = 0; t <= length; t += 0.5) {
        const auto [x, y, nx, ny] = at(t);
        bool here = false;
        for (int side = -1; side <= 1 && !here; ++side)
            here = ink.At(static_cast<std::int32_t>(std::lround(x + side * nx)),
                          static_cast<std::int32_t>(std::lround(y + side * ny)));
        if (here)
            current += 0.5;
        else if (before)
            inks.push_back(current), current = 0;
        before = here;
    }
    if (before)
        inks.push_back(current);
    if (inks.size() < 3)
        return false;
    const double longest = *std::max_element(inks.begin(), inks.end());
    // The short ones between two long ones.
    int gaps = 0, dots = 0;
    for (std::size_t k = 1; k + 1 < inks.size(); ++k) {
        if (inks[k] >= 0.5 * longest)
            ++gaps;
        else if (inks[k] > 0 && inks[k - 1] >= 0.5 * longest && inks[k + 1] >= 0.5 * longest)
            ++dots;
    }
    return dots >= 1 && dots >= gaps;
}

// The entity of a dashed line found, on its layer with its linetype,
// reaching as far as the ink of its end dashes does.
CadPiece PieceOfDashedLine(const DashedLine &line, double width, const InkPixels &ink) {
    CadPiece piece;
    piece.layer = CadLayer::Dashed;
    piece.linetype = line.pattern == DashPattern::DashDot ? CadLinetype::DashDot : CadLinetype::Dashed;
    piece.width = width;
    if (!line.circular) {
        const double length = std::hypot(line.x1 - line.x0, line.y1 - line.y0);
        const double ux = length > 0 ? (line.x1 - line.x0) / length : 0,
                     uy = length > 0 ? (line.y1 - line.y0) / length : 0;
        const double before = InkOfEndDashes(ink, line.x0, line.y0, -ux, -uy, width, line.gap, line.dash);
        const double after = InkOfEndDashes(ink, line.x1, line.y1, ux, uy, width, line.gap, line.dash);
        piece.kind = CadKind::Line;
        piece.a = CadPoint{line.x0 - before * ux, line.y0 - before * uy};
        piece.b = CadPoint{line.x1 + after * ux, line.y1 + after * uy};
        return piece;
    }
    piece.centre = CadPoint{line.cx, line.cy};
    piece.radius = line.radius;
    if (line.fullCircle) {
        piece.kind = CadKind::Circle;
        piece.startAngle = 0;
        piece.sweep = 2 * kPi;
        piece.a = piece.b = CadPoint{line.cx + line.radius, line.cy};
        return piece;
    }
    // Along the tangents at the ends (the sweep turns clockwise on screen).
    const double s = line.startAngle, e = line.startAngle + line.sweep;
    const double before = InkBeyond(ink, line.x0, line.y0, std::sin(s), -std::cos(s));
    const double after = InkBeyond(ink, line.x1, line.y1, -std::sin(e), std::cos(e));
    const double room = (2 * kPi - line.sweep) / 2;
    const double less = line.radius > 0 ? std::min(before / line.radius, room) : 0;
    const double more = line.radius > 0 ? std::min(after / line.radius, room) : 0;
    piece.kind = CadKind::Arc;
    piece.startAngle = line.startAngle - less;
    piece.sweep = line.sweep + less + more;
    const double end = piece.startAngle + piece.sweep;
    piece.a = CadPoint{line.cx + line.radius * std::cos(piece.startAngle),
                       line.cy + line.radius * std::sin(piece.startAngle)};
    piece.b = CadPoint{line.cx + line.radius * std::cos(end), line.cy + line.radius * std::sin(end)};
    return piece;
}

// The ink's width across a dash at its middle, measured on the picture in
// steps of a quarter pixel each way from the midline (0: no ink there).
double WidthAcross(const CadPiece &piece, const InkPixels &ink) {
    double mx = (piece.a.x + piece.b.x) / 2, my = (piece.a.y + piece.b.y) / 2, nx = 0, ny = 0;
    if (piece.kind == CadKind::Curve && !piece.points.empty()) {
        CadPiece chord;
        chord.a = piece.points.front(), chord.b = piece.points.back();
        return WidthAcross(chord, ink);
    }
    if (piece.kind == CadKind::Line) {
        const double length = std::hypot(piece.b.x - piece.a.x, piece.b.y - piece.a.y);
        if (length <= 0)
            return 0;
        nx = -(piece.b.y - piece.a.y) / length, ny = (piece.b.x - piece.a.x) / length;
    } else if (piece.kind == CadKind::Arc) {
        const double middle = piece.startAngle + piece.sweep / 2;
        nx = std::cos(middle), ny = std::sin(middle);
        mx = piece.centre.x + piece.radius * nx, my = piece.centre.y + piece.radius * ny;
    } else {
        return 0;
    }
    if (!ink.At(static_cast<std::int32_t>(std::lround(mx)), static_cast<std::int32_t>(std::lround(my))))
        return 0;
    return WidthAt(ink, mx, my, nx, ny);
}

// Whether a piece made dashed holds dots in its gaps (DotsInGaps).
bool HasDots(const CadPiece &piece, const InkPixels &ink) {
    struct Place {
        double x, y, nx, ny;
    };
    if (piece.kind == CadKind::Line) {
        const double length = std::hypot(piece.b.x - piece.a.x, piece.b.y - piece.a.y);
        if (length <= 0)
            return false;
        const double ux = (piece.b.x - piece.a.x) / length, uy = (piece.b.y - piece.a.y) / length;
        return DotsInGaps(ink, length, [&](double t) {
            return Place{piece.a.x + t * ux, piece.a.y + t * uy, -uy, ux};
        });
    }
    if (piece.radius <= 0)
        return false;
    return DotsInGaps(ink, std::fabs(piece.sweep) * piece.radius, [&](double t) {
        const double angle = piece.startAngle + (piece.sweep < 0 ? -t : t) / piece.radius;
        const double c = std::cos(angle), s = std::sin(angle);
        return Place{piece.centre.x + piece.radius * c, piece.centre.y + piece.radius * s, c, s};
    });
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Asks the run's host whether to stop, and nothing more.
class StopOnlyHost : public RecognitionHost {
  public:
    explicit StopOnlyHost(RecognitionHost &host) : host_(host) {}
    bool PumpAndTestBreak() override { return host_.PumpAndTestBreak(); }
    void ShowProgress(int) override {}
    void PieceStored(const TLinePiece &) override {}
    void Repaint() override {}
    bool ShowsPicture() const override { return false; }

  private:
    RecognitionHost &host_;
};

// The stubs that a dash's frayed end left (pieces shorter than
// stubLength with an end within touchReach of a dash's end) go with the
// dashes: they are the dash's ink, which the dashed entity now stands for.
void DropStubsOfDashes(const std::vector<DrawnPiece> &pieces, const std::vector<std::size_t> &owner,
                       const std::vector<bool> &isDash, const DashParameters &parameters,
                       std::vector<bool> &gone) {
    const double cell = 2 * parameters.touchReach;
    const auto key = [&](double x, double y) {
        return (static_cast<std::int64_t>(std::floor(x / cell)) << 32) ^
               static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(y / cell)));
    };
    std::unordered_map<std::int64_t, std::vector<std::pair<double, double>>> ends;
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (isDash[k])
            for (const auto &[x, y] :
                 {std::pair{pieces[k].x0, pieces[k].y0}, std::pair{pieces[k].x1, pieces[k].y1}})
                ends[key(x, y)].emplace_back(x, y);
    const auto nearAnEnd = [&](double x, double y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const auto it = ends.find(key(x + dx * cell, y + dy * cell));
                if (it != ends.end())
                    for (const auto &[ex, ey] : it->second)
                        if (std::hypot(ex - x, ey - y) <= parameters.touchReach)
                            return true;
            }
        return false;
    };
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const DrawnPiece &p = pieces[k];
        const double length =
            p.circular ? std::fabs(p.sweep) * p.radius : std::hypot(p.x1 - p.x0, p.y1 - p.y0);
        if (!isDash[k] && !gone[owner[k]] && p.mayBeDash && length < parameters.stubLength &&
            (nearAnEnd(p.x0, p.y0) || nearAnEnd(p.x1, p.y1)))
            gone[owner[k]] = true;
    }
}

} // namespace

void JoinDashedLines(CadDrawing &drawing, const dib &picture, const DashParameters &parameters) {
    const InkPixels ink(picture);
    std::vector<std::size_t> owner;
    const std::vector<DrawnPiece> pieces = DrawnPiecesOf(drawing, owner);
    const std::vector<DashedLine> lines = FindDashedLines(pieces, parameters);
    if (lines.empty())
        return;
    std::vector<bool> gone(drawing.pieces.size(), false), isDash(pieces.size(), false);
    std::vector<double> dashes, gaps;
    for (const DashedLine &line : lines) {
        std::vector<double> widths;
        std::size_t first = drawing.pieces.size();
        for (const std::size_t k : line.pieces) {
            first = std::min(first, owner[k]);
            const CadPiece &piece = drawing.pieces[owner[k]];
            const double width = piece.width > 0 ? piece.width : WidthAcross(piece, ink);
            if (width > 0)
                widths.push_back(width);
        }
        const double width = Median(widths);
        CadPiece joined = PieceOfDashedLine(line, width, ink);
        if (joined.linetype == CadLinetype::Dashed && HasDots(joined, ink))
            joined.linetype = CadLinetype::DashDot;
        for (const std::size_t k : line.pieces) {
            gone[owner[k]] = true;
            isDash[k] = true;
        }
        drawing.pieces[first] = joined;
        gone[first] = false;
        dashes.push_back(line.dash + width);
        gaps.push_back(std::max(line.gap - width, 1.0));
    }
    DropStubsOfDashes(pieces, owner, isDash, parameters, gone);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < drawing.pieces.size(); ++i)
        if (!gone[i])
            drawing.pieces[kept++] = std::move(drawing.pieces[i]);
    drawing.pieces.resize(kept);
    drawing.dashLength = Median(dashes);
    drawing.gapLength = Median(gaps);
}

TextApart::TextApart(dib &picture, const TextParameters &parameters)
    : picture_(picture), text_(FindTextInk(picture, parameters)) {
    PaintTextInk(picture_, text_, false);
}

TextApart::~TextApart() { PaintTextInk(picture_, text_, true); }

StageResult TextApart::AddText(CadDrawing &drawing, double tolerance, RecognitionHost &host) const {
    // Line by line, each on a picture no larger than its box and a margin:
    // the stages cost by the picture's size, and the text is a small part
    // of a sheet.
    constexpr std::int32_t kMargin = 2;
    struct Part {
        std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        TextInk ink;
    };
    std::vector<Part> parts(text_.lines);
    for (const TextBlob &b : text_.blobs) {
        Part &part = parts[b.line];
        part.left = std::min(part.left, b.left), part.top = std::min(part.top, b.top);
        part.right = std::max(part.right, b.right), part.bottom = std::max(part.bottom, b.bottom);
    }
    for (const TextRun &r : text_.runs) {
        Part &part = parts[text_.blobs[r.blob].line];
        const std::int32_t dx = part.left - kMargin, dy = part.top - kMargin;
        part.ink.runs.push_back(TextRun{r.y - dy, r.x0 - dx, r.x1 - dx, r.blob});
    }
    StopOnlyHost quiet(host);
    for (const Part &part : parts) {
        if (part.ink.runs.empty())
            continue;
        dib ink = PictureOfTextInk(part.ink, part.right - part.left + 1 + 2 * kMargin,
                                   part.bottom - part.top + 1 + 2 * kMargin);
        if (ink.poi == nullptr)
            return StageResult::OutOfMemory;
        LineStore store;
        const StageResult result = RunRecognition(ink, store, true, tolerance, quiet, true);
        if (result == StageResult::Done)
            ConnectMidlines(store, ink);
        freedib(&ink);
        if (result != StageResult::Done)
            return result;
        for (const PolySlot &slot : store.plines) {
            if (slot.vertices == nullptr || slot.vertices->count == 0)
                continue;
            CadPiece piece;
            piece.kind = CadKind::Curve;
            piece.layer = CadLayer::Text;
            for (const TPixVertex &v : *slot.vertices)
                piece.points.push_back(
                    CadPoint{double(v.x + part.left - kMargin), double(v.y + part.top - kMargin)});
            drawing.pieces.push_back(std::move(piece));
        }
        if (quiet.PumpAndTestBreak())
            return StageResult::Broken;
    }
    return StageResult::Done;
}
