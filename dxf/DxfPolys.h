// Polylines read back from a DXF file, with every line of each entity kept
// as read so that a writer can copy them unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One vertex.
struct Tmypoi {
    double x = 0;  // group 10 (11 in an LWPOLYLINE)
    double y = 0;  // group 20 (21)
    double z = 0;  // group 30 (31); 0 when absent
    std::vector<std::string> code; // the vertex's group pairs as read, code line then value line
    bool writebulge = false; // a group 42 with `bulge` follows this vertex when written
    bool delit = false;      // the vertex is left out when written
    double bulge = 0;
};

// One polyline.
struct tpoly {
    std::vector<Tmypoi> ps; // only the first anzp are in use
    std::int32_t anzp = 0;
    bool delpoly = false;
    bool isclosed = false;  // POLYLINE: bit 0 of group 70; LWPOLYLINE: false
    double rausx = 0, rausy = 0, rausz = 0; // exit point
    double reinx = 0, reiny = 0, reinz = 0; // entry point
    std::int32_t nr = -1;
    std::vector<std::string> code;  // the entity's own pairs before its first vertex
    std::vector<std::string> code2; // POLYLINE: "0"/"SEQEND" and what follows it
};

// The polygon list of the arc recognition: the first anzpoly records are in use.
struct PolygonList {
    std::vector<tpoly> polys;
    std::int32_t anzpoly = 0;
    // False when read without the entities' lines (LoadDxf with keepLines
    // false): code and code2 stay empty, and a writer takes the lines from
    // the file again.
    bool linesKept = true;
};
