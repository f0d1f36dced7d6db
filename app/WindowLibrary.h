// The window as a library of its own, loaded only when a window is shown: a
// conversion, --help and --version load neither it nor Qt, which would cost
// a trivial conversion several times its own time.
#pragma once

#include <string>

// The window library of this program, by absolute path: beside the program
// in the install's private library folder (see data/CMakeLists.txt), found
// from the program's own file (/proc/self/exe), never from the current
// folder or a variable of the environment. Empty when the program's own
// path cannot be read.
std::string WindowLibraryPath();

// Loads the window library and runs the window with the program's arguments
// (it reads them again as the program did). Returns the window's exit status,
// or 2 after one line on standard error when the library cannot be loaded.
int RunWindowLibrary(int argc, char **argv);

// The function the window library exports, run as the program's main.
using WindowMain = int (*)(int argc, char **argv);
inline constexpr const char *kWindowMainName = "LinographWindowMain";
