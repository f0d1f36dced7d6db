// The polylines of a DXF file this program wrote (DxfWriter.h, and the arc
// writers after it) as a linograph::Drawing, for the writers of other
// formats: they then draw exactly what the DXF file holds, bulges included.
#pragma once

#include <string_view>

#include "dxf/DxfWriter.h"
#include "engine/Linograph.h"

// Every POLYLINE entity of the ENTITIES section, in file order: its VERTEX
// entities' x (group 10), y (20) and bulge (42, 0 when absent), closed when
// bit 0 of its group 70 is set. A number that does not parse counts as 0,
// as the writers never write one. The rest comes from the arguments: the
// kind of lines, the unit, and the frame the file was written in
// (PixelFrameOfDxfFile); minX..maxY hold every vertex.
linograph::Drawing DrawingFromDxfText(std::string_view dxf, bool midlines, linograph::Unit units,
                                      const DxfPixelFrame &frame);
