// The start every run shares, the program's and the window library's.
#pragma once

#include <optional>

#include "app/CommandLine.h"

// What the command line asks, read as the program and the window library
// both read it: the run's language started, the options parsed and checked.
// An error, --help or --version are answered here (on standard error or
// output) and give the exit status; otherwise the options to run with.
struct ProgramStart {
    std::optional<int> exitStatus;
    CommandLineOptions options;
};
ProgramStart StartProgram(int argc, char **argv);
