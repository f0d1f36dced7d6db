// Feeds arbitrary text to the DXF reader and then to the bulge writer on the
// same input, as the arc path of the save command does. Besides the
// sanitizers' findings it stops when
//   - LoadDxf on the file and the reader on the same bytes in memory differ,
//   - the arc marking differs from its plain form (tests/dxf/PlainArcMarking.h),
//   - savedxf fails on a readable input, or its copy of the unmarked
//     polylines does not read back as the same polylines (but for an entity
//     with a vertex after its SEQEND, which is copied in the reader's order).
#include "dxf/ArcRecognition.h"
#include "dxf/BulgeWriter.h"
#include "dxf/DxfReader.h"
#include "PlainArcMarking.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string folder;

// Stops the run, naming the check that failed.
void Require(bool condition, const char* what, int line) {
    if (!condition) {
        std::fprintf(stderr, "DxfFuzzer.cpp:%d: %s failed\n", line, what);
        std::abort();
    }
}
#define require(condition) Require((condition), #condition, __LINE__)

bool SameNumber(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SamePolylines(const PolygonList& a, const PolygonList& b, bool marks) {
    if (a.anzpoly != b.anzpoly)
        return false;
    for (int k = 0; k < a.anzpoly; ++k) {
        const tpoly& p = a.polys[k];
        const tpoly& q = b.polys[k];
        if (p.anzp != q.anzp || p.isclosed != q.isclosed)
            return false;
        for (int i = 0; i < p.anzp; ++i) {
            const Tmypoi& u = p.ps[i];
            const Tmypoi& v = q.ps[i];
            if (!SameNumber(u.x, v.x) || !SameNumber(u.y, v.y) || !SameNumber(u.z, v.z))
                return false;
            if (marks && (u.delit != v.delit || u.writebulge != v.writebulge || !SameNumber(u.bulge, v.bulge)))
                return false;
        }
    }
    return true;
}

// Whether a POLYLINE entity has a VERTEX after its SEQEND. The reader keeps
// the SEQEND and what follows it (any pair whose value is SEQEND, whatever
// its code) after all of the entity's vertices, so the copy of such a
// malformed entity puts that vertex before those pairs: it is written in the
// reader's order, not line for line, and may read back differently.
bool VertexAfterSeqend(std::string_view text) {
    DxfPairReader in(text);
    bool entities = false, haveInHand = false;
    DxfPair current;
    while (haveInHand || !in.AtEnd()) {
        if (!haveInHand)
            current = in.Read();
        haveInHand = false;
        if (current.code == "0" && (current.value == "SECTION" || current.value == "ENDSEC"))
            entities = false;
        if (current.code == "2" && current.value == "ENTITIES")
            entities = true;
        if (!entities || current.code != "0" || current.value != "POLYLINE")
            continue;
        bool inVertex = false, seqend = false;
        while (!in.AtEnd()) {
            const DxfPair p = in.Read();
            if (p.code == "0" && p.value != "SEQEND" && p.value != "VERTEX") {
                current = p;
                haveInHand = true;
                break;
            }
            if (p.code == "0") {
                if (p.value == "VERTEX" && seqend)
                    return true;
                inVertex = p.value == "VERTEX";
            }
            if (!inVertex && p.value == "SEQEND")
                seqend = true;
        }
    }
    return false;
}

bool WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/dxffuzz.XXXXXX";
    require(mkdtemp(name) != nullptr);
    folder = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = folder + "/in.dxf";
    const std::string out = folder + "/out.dxf";
    require(WriteFile(in, data, size));

    PolygonList read;
    require(LoadDxf(in, read));
    PolygonList parsed;
    ParseDxfPolylines(std::string_view(reinterpret_cast<const char*>(data), size), parsed);
    require(SamePolylines(read, parsed, false));

    // Unmarked, the bulge writer copies the polylines as they were.
    const SaveDxfResult copied = savedxf(in, out, read);
    require(copied.ok());
    PolygonList again;
    require(LoadDxf(out, again));
    require(SamePolylines(read, again, false) ||
            VertexAfterSeqend(std::string_view(reinterpret_cast<const char*>(data), size)));

    // The fast arc marking against the plain one; small sample counts keep
    // the plain form quick enough for the search.
    ArcParameters params;
    params.tolerance = data[0] % 4 == 0 ? 0.1 : data[0] % 4 == 1 ? 1.0 : data[0] % 4 == 2 ? 10.0 : 0.0;
    params.arcSamples = 1 + size % 7;
    params.lineSamples = 1 + (size / 7) % 5;
    PolygonList fast = read, slow = read;
    ArcFit fastFit, slowFit;
    MarkArcs(fast, params, fastFit);
    plain::MarkArcs(slow, params, slowFit);
    require(SamePolylines(fast, slow, true));
    require(SameNumber(fastFit.bulge, slowFit.bulge) && SameNumber(fastFit.arcradius, slowFit.arcradius));

    // And the marked polylines written over the same input.
    require(savedxf(in, out, fast).ok());
    unlink(out.c_str());
    return 0;
}
