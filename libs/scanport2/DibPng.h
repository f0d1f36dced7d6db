// A dib as a PNG file in memory, and the bytes written to a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/pixbank3/PixBank3.h"

namespace scanport2 {

// Encodes a 1-, 4- or 8-bit picture as a palette PNG with its colour table,
// a 24-bit one as RGB. False for no picture, another depth or a libpng failure.
bool EncodePng(const dib& picture, std::vector<std::uint8_t>& png);

// Writes bytes to an existing file (made by MakeTempFileName), replacing what
// it holds; every write and the close are checked. Does not follow a link.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace scanport2
