#include "BulgeWriter.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "core/AtomicFile.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"

namespace {

constexpr std::size_t kFlushSize = 1 << 22;

// Collects the output and hands it to the file in large blocks.
class LineSink {
public:
    explicit LineSink(AtomicFile& file) : file_(file) { text_.reserve(kFlushSize + 4096); }
    ~LineSink() = default;

    void Line(std::string_view line) {
        text_.append(line);
        text_.append("\r\n");
        if (text_.size() >= kFlushSize) Flush();
    }
    void Pair(const DxfPair& p) {
        Line(p.codeLine);
        Line(p.valueLine);
    }
    void Flush() {
        file_.Write(text_);
        text_.clear();
    }

private:
    AtomicFile& file_;
    std::string text_;
};

bool IsLwPolyline(const tpoly& poly) {
    return poly.code.size() >= 2 && TrimDxf(poly.code[1]) == "LWPOLYLINE";
}

void WritePolyline(LineSink& out, const tpoly& poly) {
    const std::size_t vertexCount = std::min<std::size_t>(poly.anzp > 0 ? poly.anzp : 0, poly.ps.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < vertexCount; ++i)
        if (!poly.ps[i].delit) ++kept;
    const bool fixCount = kept != vertexCount && IsLwPolyline(poly);

    for (std::size_t i = 0; i < poly.code.size(); ++i) {
        // Group 90 of an LWPOLYLINE: the number of vertices that follow.
        if (fixCount && i % 2 == 1 && TrimDxf(poly.code[i - 1]) == "90") {
            out.Line(std::to_string(kept));
        } else {
            out.Line(poly.code[i]);
        }
    }
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const Tmypoi& v = poly.ps[i];
        if (v.delit) continue;
        for (std::size_t k = 0; k + 1 < v.code.size(); k += 2) {
            if (v.writebulge && TrimDxf(v.code[k]) == "42") continue;
            out.Line(v.code[k]);
            out.Line(v.code[k + 1]);
        }
        if (v.writebulge) {
            out.Line("42");
            out.Line(FormatGeneral(v.bulge));
        }
    }
    for (const std::string& line : poly.code2) out.Line(line);
}

} // namespace

SaveDxfResult savedxf(const std::string& fname, const std::string& fname2, const PolygonList& polys) {
    std::string content;
    errno = 0;
    if (!ReadWholeFile(fname, content)) return {SaveDxfResult::InputUnreadable, errno != 0 ? errno : EIO};

    AtomicFile file(fname2);
    if (!file.Open()) return {SaveDxfResult::OutputFailed, file.error()};
    LineSink out(file);

    DxfPairReader in(content);
    const std::size_t records =
        std::min<std::size_t>(polys.anzpoly > 0 ? polys.anzpoly : 0, polys.polys.size());
    std::size_t j = 0;
    bool entities = false;
    bool haveInHand = false;
    DxfPair current;
    std::vector<DxfPair> entity;
    // A pair in hand is handled even when the file ends right after it, so
    // that the pair after the last polyline is never lost.
    while (haveInHand || !in.AtEnd()) {
        if (!haveInHand) current = in.Read();
        haveInHand = false;
        if (current.code == "0" && (current.value == "SECTION" || current.value == "ENDSEC"))
            entities = false;
        if (current.code == "2" && current.value == "ENTITIES") entities = true;
        const bool polyline = entities && current.code == "0" && current.value == "POLYLINE";
        const bool lwpolyline = entities && current.code == "0" && current.value == "LWPOLYLINE";
        if (!polyline && !lwpolyline) {
            out.Pair(current);
            continue;
        }
        if (!polys.linesKept && j < records) {
            // A record read without its lines: the entity as the reader
            // read it, here again, with the record's marks.
            PolygonList lines;
            DxfPair next;
            haveInHand = ReadPolylineEntity(in, current, lines, next);
            if (haveInHand) current = next;
            tpoly& poly = lines.polys.front();
            const tpoly& marks = polys.polys[j];
            const std::size_t n = std::min({poly.ps.size(), marks.ps.size(),
                                            static_cast<std::size_t>(std::max(marks.anzp, 0))});
            for (std::size_t k = 0; k < n; ++k) {
                poly.ps[k].delit = marks.ps[k].delit;
                poly.ps[k].writebulge = marks.ps[k].writebulge;
                poly.ps[k].bulge = marks.ps[k].bulge;
            }
            WritePolyline(out, poly);
            ++j;
            continue;
        }
        entity.clear();
        entity.push_back(current);
        while (!in.AtEnd()) {
            DxfPair p = in.Read();
            const bool ends = p.code == "0" && (lwpolyline || (p.value != "SEQEND" && p.value != "VERTEX"));
            if (ends) {
                current = p;
                haveInHand = true;
                break;
            }
            entity.push_back(p);
        }
        if (j < records) {
            WritePolyline(out, polys.polys[j]);
        } else {
            for (const DxfPair& p : entity) out.Pair(p);
        }
        ++j;
    }
    out.Flush();
    if (!file.Commit()) return {SaveDxfResult::OutputFailed, file.error()};
    return {};
}
