/*
 * Copies a DXF text pair by pair into an output committed only at the end, replacing each POLYLINE
 * or LWPOLYLINE entity of the ENTITIES section with the polygon record of the same position.
 * savedxf walks the whole input with a DxfEntityWalk and counts polyline entities in j. It hands
 * each replaced entity to WritePolyline, which emits the record's own lines, then its kept
 * vertices with their bulges, then code2. When records carry no lines, the entity is read again
 * with ReadPolylineEntity and the record's marks are copied onto it first.
 */
#include "BulgeWriter.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "core/AtomicFile.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfTextOut.h"

namespace {

bool IsLwPolyline(const tpoly& poly) {
    return poly.code.size() >= 2 && TrimDxf(poly.code[1]) == "LWPOLYLINE";
}

void WritePolyline(DxfTextOut& out, const tpoly& poly) {
    // anzp is clamped to 0 when negative and to the size of ps, so a count larger than the vector
    // never indexes past it.
    const std::size_t vertexCount = std::min<std::size_t>(poly.anzp > 0 ? poly.anzp : 0, poly.ps.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < vertexCount; ++i)
        if (!poly.ps[i].delit) ++kept;
    // Only an LWPOLYLINE stores a vertex count; a POLYLINE's vertices are separate entities and
    // need none. Example: 5 vertices with 2 deleted write 3 as the group 90 value.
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
            // A bulge pair already in the vertex is skipped so that the new bulge written below is
            // the only one.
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
    // errno is cleared first so that a read failure which sets no errno is still reported, as EIO.
    if (!ReadWholeFile(fname, content)) return {SaveDxfResult::InputUnreadable, errno != 0 ? errno : EIO};

    AtomicFile file(fname2);
    if (!file.Open()) return {SaveDxfResult::OutputFailed, file.error()};
    DxfTextOut out(file);

    DxfEntityWalk walk(content);
    const std::size_t records =
        std::min<std::size_t>(polys.anzpoly > 0 ? polys.anzpoly : 0, polys.polys.size());
    std::size_t j = 0;
    DxfPair current;
    std::vector<DxfPair> entity;
    while (walk.Next(current)) {
        const bool polyline = walk.AtEntity(current, "POLYLINE");
        const bool lwpolyline = walk.AtEntity(current, "LWPOLYLINE");
        if (!polyline && !lwpolyline) {
            out.Pair(current);
            continue;
        }
        if (!polys.linesKept && j < records) {
            // A record read without its lines: the entity as the reader
            // read it, here again, with the record's marks.
            PolygonList lines;
            DxfPair next;
            // The reader stops at the next entity's 0 pair, and holding that pair lets walk.Next
            // give it back so the following entity is still seen; if the text ended first, nothing
            // is held.
            if (ReadPolylineEntity(walk.Reader(), current, lines, next)) walk.Hold(next);
            tpoly& poly = lines.polys.front();
            const tpoly& marks = polys.polys[j];
            // Marks are copied only for vertices present in both the reread entity and the record,
            // capped by the record's anzp.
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
        DxfPairReader& in = walk.Reader();
        while (!in.AtEnd()) {
            DxfPair p = in.Read();
            // An LWPOLYLINE ends at any 0 pair, while a POLYLINE runs on through its VERTEX and
            // SEQEND entities.
            const bool ends = p.code == "0" && (lwpolyline || (p.value != "SEQEND" && p.value != "VERTEX"));
            if (ends) {
                walk.Hold(p);
                break;
            }
            entity.push_back(p);
        }
        // Past the last record the collected entity is written back unchanged, pair by pair.
        if (j < records) {
            WritePolyline(out, polys.polys[j]);
        } else {
            for (const DxfPair& p : entity) out.Pair(p);
        }
        // j counts every polyline entity, replaced or copied, so the k-th entity always meets
        // record k.
        ++j;
    }
    out.Flush();
    // Only a successful Commit makes the output appear at fname2; its failure is returned as
    // OutputFailed.
    if (!file.Commit()) return {SaveDxfResult::OutputFailed, file.error()};
    return {};
}
