// The window's start: Qt, the four windows, the event loop. Lives in the
// window library (app/WindowEntry.cpp), which the program loads only to show
// a window; the window tests link it directly.
#pragma once

#include "app/CommandLine.h"

// Starts the toolkit (on the platform of -platform, if given), shows the
// main window with the picture of the options and runs until it closes.
// The caller has told that a display can be had (WhyNoWindow). Returns the
// exit status; a display that is named but cannot be opened ends the program
// with the one line of the no-display message and status 2.
int RunWindow(const CommandLineOptions &options, int argc, char **argv);
