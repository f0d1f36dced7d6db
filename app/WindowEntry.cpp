// The window library's one exported function (the others are kept inside by
// WindowLibrary.map): the program's main for a run that shows the window.
#include <type_traits>

#include "app/ProgramStart.h"
#include "app/WindowLibrary.h"
#include "app/WindowStart.h"

extern "C" int LinographWindowMain(int argc, char **argv) {
    // The library has its own copy of the command line's state (the run's
    // language among it), so it reads the arguments again; the program has
    // answered their errors, --help and --version already.
    ProgramStart start = StartProgram(argc, argv);
    if (start.exitStatus)
        return *start.exitStatus;
    return RunWindow(start.options, argc, argv);
}

// The type the program calls it through.
static_assert(std::is_same_v<decltype(&LinographWindowMain), WindowMain>);
