/*
 * Reads ASCII DXF text in place and turns its POLYLINE and LWPOLYLINE entities into tpoly records.
 * DxfPairReader cuts lines into code and value pairs. DxfEntityWalk tracks whether each pair lies
 * in the ENTITIES section and gives back one held pair. ReadPolyline and ReadLwPolyline each
 * consume an entity up to the next entity's 0 pair, which the caller must hand back with Hold.
 * Each polyline's lines are stored beside its parsed coordinates when asked, and SetEntryAndExit
 * runs after each entity.
 */
#include "DxfReader.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "dxf/DxfNumber.h"

bool ReadWholeFile(const std::string& fname, std::string& content) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(fname.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    std::string data;
    struct stat st {};
    // The file size is only a capacity hint, taken for regular files alone; the loop below still
    // reads to the end of the file.
    if (::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode))
        data.reserve(static_cast<std::size_t>(st.st_size));
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) data.append(block, n);
    // A folder opens on Linux but cannot be read: that is a failure to open.
    if (std::ferror(f.get())) return false;
    // content receives the data only after a complete read, so it stays unchanged on failure.
    content.swap(data);
    return true;
}

void SetEntryAndExit(tpoly& poly) {
    // With no vertex in use, the entry and exit points keep their previous values.
    if (poly.anzp == 0) return;
    const Tmypoi& first = poly.ps.front();
    const Tmypoi& last = poly.ps[poly.anzp - 1];
    poly.reinx = first.x;
    poly.reiny = first.y;
    poly.reinz = first.z;
    // A closed polyline exits where it started: a closed square from (0,0) exits at (0,0), not at
    // its fourth corner.
    const Tmypoi& exit = poly.isclosed ? first : last;
    poly.rausx = exit.x;
    poly.rausy = exit.y;
    poly.rausz = exit.z;
}

namespace {

// A line ends at LF; a CR right before the LF belongs to the line ending.
std::string_view NextDxfLine(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
        pos = text.size();
        return text.substr(start);
    }
    pos = lf + 1;
    // Only one CR right before the LF is dropped: "a1" CR LF gives "a1", while a CR elsewhere
    // stays in the line.
    const std::size_t end = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
    return text.substr(start, end - start);
}

} // namespace

std::vector<std::string_view> SplitDxfLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) lines.push_back(NextDxfLine(text, pos));
    return lines;
}

std::string_view DxfPairReader::NextLine() { return NextDxfLine(text_, next_); }

DxfPair DxfPairReader::Read() {
    DxfPair p;
    p.codeLine = NextLine();
    // A lone last line keeps an empty value view.
    if (!AtEnd()) p.valueLine = NextLine();
    p.code = TrimDxf(p.codeLine);
    p.value = TrimDxf(p.valueLine);
    return p;
}

bool DxfEntityWalk::Next(DxfPair& p) {
    // A held pair is given even when the text has ended.
    if (!holding_ && in_.AtEnd()) return false;
    if (holding_) {
        p = held_;
        holding_ = false;
    } else {
        p = in_.Read();
    }
    // Any SECTION or ENDSEC pair leaves the ENTITIES section and only a 2/ENTITIES pair enters it;
    // held pairs pass this check too, when they are given.
    if (p.code == "0" && (p.value == "SECTION" || p.value == "ENDSEC")) entities_ = false;
    if (p.code == "2" && p.value == "ENTITIES") entities_ = true;
    return true;
}

namespace {

using Pair = DxfPair;
using PairReader = DxfPairReader;

// Keeps the pair's lines, when lines are kept (LoadDxf's lines).
void Store(std::vector<std::string>& list, const Pair& p, bool lines) {
    if (!lines) return;
    list.emplace_back(p.codeLine);
    list.emplace_back(p.valueLine);
}

tpoly& NewPolyline(PolygonList& out, const Pair& entity, bool lines) {
    tpoly& poly = out.polys.emplace_back();
    Store(poly.code, entity, lines);
    return poly;
}

Tmypoi& NewVertex(tpoly& poly, bool lines) {
    Tmypoi& v = poly.ps.emplace_back();
    if (lines) v.code.reserve(8); // "0" "VERTEX" "8" layer "10" x "20" y
    // anzp follows the vector size, so every vertex read is in use.
    poly.anzp = static_cast<std::int32_t>(poly.ps.size());
    return v;
}

bool IsEntityEnd(const Pair& p) { return p.code == "0" && p.value != "SEQEND" && p.value != "VERTEX"; }

// The current pair is the entity's "0"/"POLYLINE". Returns the pair that ends
// the entity (the next entity's "0" pair), if the file did not end first.
bool ReadPolyline(PairReader& in, const Pair& entity, PolygonList& out, Pair& inHand, bool lines) {
    tpoly& poly = NewPolyline(out, entity, lines);
    bool inVertex = false, afterSeqend = false, endedByPair = false;
    while (!in.AtEnd()) {
        const Pair p = in.Read();
        // A 0 pair opens a vertex only when it is VERTEX; SEQEND or any other 0 pair closes the
        // current one.
        if (p.code == "0") {
            if (p.value == "VERTEX") {
                NewVertex(poly, lines);
                inVertex = true;
            } else {
                inVertex = false;
            }
        }
        // While a vertex is open, every pair, its 0/VERTEX pair included, goes to that vertex's
        // lines.
        Tmypoi* vertex = inVertex ? &poly.ps.back() : nullptr;
        if (vertex != nullptr) {
            Store(vertex->code, p, lines);
        } else if (IsEntityEnd(p)) {
            // The next entity's pair belongs to nobody here.
        } else if (p.value == "SEQEND") {
            // SEQEND and every pair after it go to code2, while pairs before the first vertex stay
            // in code.
            afterSeqend = true;
            Store(poly.code2, p, lines);
        } else if (afterSeqend) {
            Store(poly.code2, p, lines);
        } else {
            Store(poly.code, p, lines);
        }
        // Only bit 0 of group 70 decides isclosed: 1 and 129 close the polyline, 128 does not.
        if (p.code == "70") {
            long long flags;
            if (ParseDxfInteger(p.value, flags)) poly.isclosed = (flags & 1) != 0;
        }
        if (vertex != nullptr) {
            if (p.code == "10")
                ParseDxfNumber(p.value, vertex->x);
            else if (p.code == "20")
                ParseDxfNumber(p.value, vertex->y);
            else if (p.code == "30")
                ParseDxfNumber(p.value, vertex->z);
        }
        // The next entity's 0 pair is returned through inHand instead of being stored, so the
        // caller can hand it back to the walk.
        if (IsEntityEnd(p)) {
            inHand = p;
            endedByPair = true;
            break;
        }
    }
    SetEntryAndExit(poly);
    // anzpoly counts each entity read, one cut short by the end of the text included.
    ++out.anzpoly;
    return endedByPair;
}

// The current pair is the entity's "0"/"LWPOLYLINE". Returns as ReadPolyline.
bool ReadLwPolyline(PairReader& in, const Pair& entity, PolygonList& out, Pair& inHand, bool lines) {
    tpoly& poly = NewPolyline(out, entity, lines);
    bool endedByPair = false;
    while (!in.AtEnd()) {
        const Pair p = in.Read();
        if (p.code == "0") {
            inHand = p;
            endedByPair = true;
            break;
        }
        // last is the vertex opened by the latest 10 or 11 pair.
        Tmypoi* last = poly.anzp > 0 ? &poly.ps.back() : nullptr;
        if (p.code == "10" || p.code == "11") {
            double x;
            // A 10 or 11 pair opens a vertex only when its value parses; otherwise the pair is not
            // stored.
            if (ParseDxfNumber(p.value, x)) {
                Tmypoi& v = NewVertex(poly, lines);
                v.x = x;
                Store(v.code, p, lines);
            }
        } else if (last != nullptr && (p.code == "20" || p.code == "21")) {
            if (ParseDxfNumber(p.value, last->y)) Store(last->code, p, lines);
        } else if (last != nullptr && (p.code == "30" || p.code == "31")) {
            if (ParseDxfNumber(p.value, last->z)) Store(last->code, p, lines);
        } else {
            // Includes a 20/21/30/31 before the first vertex: no vertex to
            // belong to, so it stays among the polyline's own pairs and is
            // written back where it was.
            Store(last != nullptr ? last->code : poly.code, p, lines);
        }
    }
    SetEntryAndExit(poly);
    ++out.anzpoly;
    return endedByPair;
}

} // namespace

bool ReadPolylineEntity(DxfPairReader& in, const DxfPair& entity, PolygonList& out, DxfPair& inHand) {
    // Lines are always kept here, since the bulge writer needs them to write the entity.
    if (entity.value == "LWPOLYLINE") return ReadLwPolyline(in, entity, out, inHand, true);
    return ReadPolyline(in, entity, out, inHand, true);
}

void ParseDxfPolylines(std::string_view text, PolygonList& out, bool lines) {
    // out is reset first, so it holds only this text's polylines.
    out.polys.clear();
    out.anzpoly = 0;
    out.linesKept = lines;
    DxfEntityWalk walk(text);
    Pair current;
    while (walk.Next(current)) {
        Pair next;
        bool ended = false;
        if (walk.AtEntity(current, "POLYLINE")) {
            ended = ReadPolyline(walk.Reader(), current, out, next, lines);
        } else if (walk.AtEntity(current, "LWPOLYLINE")) {
            ended = ReadLwPolyline(walk.Reader(), current, out, next, lines);
        }
        // The ending pair is held so that the next turn of the loop sees it, and a polyline right
        // after this one is still read.
        if (ended) walk.Hold(next);
    }
}

bool LoadDxf(const std::string& fname, PolygonList& out, bool lines) {
    std::string content;
    if (!ReadWholeFile(fname, content)) return false;
    // Parsing into a local list and moving it replaces out whole.
    PolygonList result;
    ParseDxfPolylines(content, result, lines);
    out = std::move(result);
    return true;
}
