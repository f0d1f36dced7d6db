// The program's start: the command line, then one conversion or the window.
#pragma once

// The whole program: parses the arguments, converts (without the toolkit:
// no Qt library is loaded for a run that shows no window) or loads the window
// library and hands the window over to it. Returns the exit status.
int RunLinograph(int argc, char **argv);
