// The memory a conversion of a picture will take, told before it starts.
#pragma once

#include <cstdint>
#include <string>

#include "app/CommandLine.h"

// Bytes the conversion of picture with these options will need at the most
// that can be told from its header; 0 when the header cannot be read (the
// conversion then reports the picture itself).
std::uint64_t PictureNeed(const std::string& picture, const CommandLineOptions& options);

// Width x height of the picture as its header claims; 0 when it cannot be read.
std::uint64_t PicturePixels(const std::string& picture);
