// The drawing as an SVG picture: the same polylines as the DXF file, for a
// browser, an illustration program or a cutting plotter's software. The text
// is, for an outline drawing (line ends LF):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="W" height="H" viewBox="X Y VW VH">
//   <g fill="black" fill-rule="evenodd" stroke="none">
//   <path d="M x y L x y A r r 0 large sweep x y Z M ... Z"/>
//   </g>
//   </svg>
//
// and for a midline drawing the same with
//   <g fill="none" stroke="black" stroke-width="S" stroke-linecap="round" stroke-linejoin="round">
// where S is one picture pixel in drawing units.
//
// Coordinates are the drawing's own, y negated: the drawing's y grows upward,
// SVG's downward. The viewBox is the picture's frame (Drawing::frameMinX ...,
// X = least x, Y = -greatest y): the SVG shown at the picture's size lies on
// the picture, whatever ink it holds. A drawing without a picture frame
// (made by hand) gets the extent of its lines instead, arcs' extents
// included and half a stroke more round a midline drawing. Negating keeps
// every number exactly as the drawing has it. A vertex's bulge b becomes an arc to the next vertex of radius
// chord * (1 + b^2) / (4 |b|), large when |b| > 1; a positive bulge turns
// counter-clockwise in the drawing, which after the flip is SVG's negative
// sweep (sweep flag 0). A closed polyline ends with Z (after the arc back to
// its first vertex when its last vertex has a bulge).
//
// Midline drawings: one path per polyline, a single vertex drawn as a dot.
// A CAD drawing's entities follow inside the same group, one group per
// layer that holds any, named as the DXF file's layers, each entity as
//   <g id="LINES"> <path d="M x1 y1 L x2 y2"/> ... </g>
//   <g id="ARCS"> <circle cx="X" cy="Y" r="R"/> <path d="M x y A r r 0 large 0 x y"/> ... </g>
// and a dashed one with stroke-dasharray="dash gap" (dash-dot: "dash gap 0 gap").
// Outline drawings are filled even-odd so that what is painted is the ink:
// an outline and the outlines of the holes directly inside it form one path
// (a hole written as a path of its own would be painted over, not cut out);
// an island in a hole starts a path of its own again.
//
// Width and height: in the drawing's unit ("mm", "cm", "in") when it has one;
// otherwise in pixels, one per picture pixel, so that the SVG shows at the
// picture's size; to ten significant digits.
//
// Numbers are locale-free, in the shortest form that reads back as the same
// double (std::to_chars): 12.5, 0.0833333333333333, 1e-05.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "engine/Linograph.h"

namespace linograph {

// Writes the drawing as SVG through a temporary file beside path that is
// renamed to it only when complete (core/AtomicFile.h); "-" writes to
// standard output. A failure is WriteFailed with the path and errno.
WriteResult WriteSvg(const Drawing &drawing, const std::string &path);
// The same text into a stream.
WriteResult WriteSvg(const Drawing &drawing, std::ostream &out);
std::string SvgText(const Drawing &drawing);

} // namespace linograph
