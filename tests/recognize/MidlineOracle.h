// The midline stages in their plain form: 24-bit pictures, a full copy of the
// working picture per sweep, single-pixel library calls for every write and
// for the tracing, every pending point measured at every step. Slow, and the
// definition of the result the fast stages must give.
#pragma once

#include <array>

#include "libs/pixbank3/PixBank3.h"
#include "recognize/LineStore.h"
#include "recognize/RecognitionHost.h"

// The ring table built by flooding each pattern's 3x3 grid, pumping before
// each grid row; false when the host asked to stop.
bool OracleRingTable(std::array<bool, 256>& table, RecognitionHost& host);

// Same contract as RunMidlineStages.
StageResult RunMidlineOracle(dib& di, dib& work, LineStore& store, double tol, RecognitionHost& host);
