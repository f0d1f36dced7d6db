// What a conversion's output name may be. A DXF or SVG file is written under
// it; the name must not promise another kind of file, and the file must not
// be a picture that the drawing would replace (the accident of
// `linograph *.png`, where the shell hands over a second picture as the
// output).
#pragma once

#include <string>
#include <string_view>

// The kind of picture the file at path holds, told by its first bytes as
// the picture readers tell it ("PNG", "JPEG", "TIFF", "GIF", "BMP", "PNM",
// and the other common picture formats: "WebP", "JPEG 2000", "JPEG XL",
// "HEIF", "PSD", "QOI", "OpenEXR"). Empty when the file is none, or is no
// regular file (a pipe or a device is never read here), or cannot be read.
std::string PictureKindOfFile(const std::string &path);

// The extension of name when it names a kind of file this program does not
// write: a picture, a print or vector format, another CAD format or a
// compressed file (".pdf", ".png", ".eps", ".dwg", ".gz", ...), in the case
// given. Empty for the endings of the formats written (engine/OutputFormats.h:
// .dxf, .svg), for a name without an extension, and for an
// extension that names no such format (".tmp", ".v2", ".drawing1", the
// random ending of mktemp's names): only a name that asks for another format
// is refused, not every name that is not .dxf.
std::string ForeignFormatEnding(std::string_view name);
