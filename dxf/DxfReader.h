// The DXF polyline reader: POLYLINE (with VERTEX and SEQEND) and LWPOLYLINE
// entities of the ENTITIES section of an ASCII DXF file, every line kept as
// read beside the parsed coordinates so that the bulge writer can copy the
// polylines back unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dxf/DxfPolys.h"

// Reads the polylines of fname, in file order, into out (replacing what it
// held). Returns false when the file cannot be opened or read; out is then
// untouched (the caller reports message 3 with the name).
//
// A group pair is a code line and the value line after it; a lone last line
// has an empty value. Lines end with LF or CR LF (the line ending is not part
// of the stored line; a last line without ending counts). Codes and values
// are compared without surrounding blanks and control characters, and stored
// exactly as read. A file that ends inside an entity ends the entity there.
//
// With lines false the entities' lines are not kept (code, code2 and the
// vertices' code stay empty, out.linesKept false): the coordinates alone, in a
// fraction of the memory, for a writer that takes the lines from the file
// again (savedxf).
bool LoadDxf(const std::string& fname, PolygonList& out, bool lines = true);

// The same on text already in memory.
void ParseDxfPolylines(std::string_view text, PolygonList& out, bool lines = true);

// Splits text into lines the way the reader and the bulge writer see them:
// at LF, with one CR before the LF removed; a last line without LF counts,
// a final LF opens no further line. The views point into text.
std::vector<std::string_view> SplitDxfLines(std::string_view text);

// One group pair.
struct DxfPair {
    std::string_view codeLine, valueLine; // as read
    std::string_view code, value;         // trimmed, for comparison
};

// The pairs of a text in order, read in place: code line, then value line;
// a lone last line gets an empty value. Lines as in SplitDxfLines.
class DxfPairReader {
public:
    explicit DxfPairReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return next_ >= text_.size(); }
    // Precondition: !AtEnd().
    DxfPair Read();

private:
    std::string_view NextLine();

    std::string_view text_;
    std::size_t next_ = 0;
};

// The pairs of a text in order, as the reader and the bulge writer walk it,
// each told to lie in the ENTITIES section or not: from its "2"/"ENTITIES"
// pair on, up to the next "0"/"SECTION" or "0"/"ENDSEC" pair. An entity read
// on from Reader() hands back the pair that ended it (Hold), which Next then
// gives, even when the text ended right after it.
class DxfEntityWalk {
public:
    explicit DxfEntityWalk(std::string_view text) : in_(text) {}

    // The next pair into p; false at the end of the text.
    bool Next(DxfPair& p);
    // Whether the pair Next gave last lies in the ENTITIES section.
    bool InEntities() const { return entities_; }
    // Whether that pair starts an entity of the ENTITIES section of this type.
    bool AtEntity(const DxfPair& p, std::string_view type) const {
        return entities_ && p.code == "0" && p.value == type;
    }

    DxfPairReader& Reader() { return in_; }
    void Hold(const DxfPair& p) {
        held_ = p;
        holding_ = true;
    }

private:
    DxfPairReader in_;
    DxfPair held_;
    bool holding_ = false;
    bool entities_ = false;
};

// Reads one polyline entity, as LoadDxf does with its lines kept: entity is
// its "0"/"POLYLINE" or "0"/"LWPOLYLINE" pair, just read from in; appends the
// polyline to out. True when a pair ended the entity (the next entity's "0"
// pair, then in inHand), false when the text ended first.
bool ReadPolylineEntity(DxfPairReader& in, const DxfPair& entity, PolygonList& out, DxfPair& inHand);

// Sets the polyline's entry point (its first vertex) and exit point (its
// last vertex in use, the first again when closed), as the reader does for
// every polyline it reads.
void SetEntryAndExit(tpoly& poly);

// The whole content of a file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& fname, std::string& content);
