// The DXF writer with arc bulges: copies a DXF file and rewrites its
// polylines from the records of the arc recognition.
#pragma once

#include <string>

#include "dxf/DxfPolys.h"

struct SaveDxfResult {
    enum Status {
        Ok,
        InputUnreadable, // fname could not be opened or read (message 3 + " " + fname)
        OutputFailed,    // fname2 could not be created or written (message 7 + " " + fname2)
    };
    Status status = Ok;
    int error = 0; // errno of the failure
    bool ok() const { return status == Ok; }
};

// Copies fname to fname2 pair by pair, every line as read and ended by CR LF
// whatever ending it had (LF-only input becomes CR LF). Inside the ENTITIES
// section the k-th POLYLINE entity (with its VERTEX and SEQEND entities) or
// LWPOLYLINE entity is replaced by polys record k, written as:
//   its code lines;
//   per vertex not marked delit: its code lines, pair by pair, less a pair
//     with code 42 when the vertex is marked writebulge; then, when marked
//     writebulge, "42" and the bulge in the general format (FormatGeneral);
//   its code2 lines.
// So for the file of DxfWriter.h an arc's first vertex reads
//   "0" "VERTEX" "8" "0" "10" x "20" y "42" bulge
// and the vertices strictly inside the arc are gone.
//
// An LWPOLYLINE that loses vertices gets its vertex count (group 90) set to
// the vertices written, so that the entity stays valid.
// Counts need not agree: a polyline entity beyond the last record is copied
// unchanged; records beyond the last entity are not written.
// Records read without their lines (polys.linesKept false) take them from
// fname: each entity is read again as LoadDxf reads it and written with the
// record's marks (delit, writebulge, bulge), so the file is the one the
// records with their lines would give.
// A lone last line is followed by an empty value line.
//
// fname is read completely first: when it cannot be read, fname2 is not
// created or changed. fname2 is written through a temporary file and a
// rename, so a failed write leaves no partial file and an existing fname2
// untouched.
SaveDxfResult savedxf(const std::string& fname, const std::string& fname2, const PolygonList& polys);
