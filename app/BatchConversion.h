// One picture converted from the command line: no window, no toolkit, and
// nothing written but the DXF file.
#pragma once

#include "app/CommandLine.h"
#include "engine/Linograph.h"

// The conversion the options ask for, with the numbers as the window holds
// them (a tolerance to the places its edit shows).
linograph::ConversionOptions ConversionOptionsOf(const CommandLineOptions &options);

// Converts options.paths[0] ("-": standard input) into options.paths[1]
// ("-": standard output): one line on standard error for each failure, the
// success line, and the exit status (0 written, 1 failed, 2 the conversion
// cannot be what was asked or the output must not be written: a picture is
// there, or its name asks for another format).
int ConvertOnePicture(const CommandLineOptions &options);
