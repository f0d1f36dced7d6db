// The program's start: the command line, then one conversion or the window.
#pragma once

#include "app/CommandLine.h"

// The whole program: parses the arguments, starts Qt (offscreen when
// converting), creates the windows, runs. Returns the exit status.
int RunLinograph(int argc, char **argv);

// The program after its arguments were read: one picture converted, or the window.
int RunWithOptions(const CommandLineOptions &options, int argc, char **argv);
