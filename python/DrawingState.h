// A drawing as bytes and back, for pickling: every field of the engine's
// Drawing, exactly (doubles bit for bit), so that a drawing sent to another
// process writes the same files there.
#pragma once

#include <optional>
#include <string>

#include "engine/Linograph.h"

// The bytes of the drawing: a tag and a layout number, then its fields in
// the order DrawingFields (DrawingState.cpp) lists them, little-endian.
std::string DrawingState(const linograph::Drawing &drawing);

// The drawing of DrawingState's bytes; none when they are not such bytes
// (cut short, another layout, a count larger than what follows).
std::optional<linograph::Drawing> DrawingFromState(const std::string &state);
