#include "app/Application.h"

#include <string>

#include "app/BatchConversion.h"
#include "app/ConversionMessages.h"
#include "app/ManyPictures.h"
#include "app/ProgramStart.h"
#include "app/WindowDisplay.h"
#include "app/WindowLibrary.h"

int RunLinograph(int argc, char **argv) {
    ProgramStart start = StartProgram(argc, argv);
    if (start.exitStatus)
        return *start.exitStatus;
    const CommandLineOptions &options = start.options;
    if (options.ConvertsMany())
        return ConvertManyPictures(options);
    // A conversion shows nothing and starts no toolkit: no display is needed.
    if (options.Converts())
        return ConvertOnePicture(options);
    // Told before the window library and Qt are loaded: without a display
    // Qt would end the program with an abort.
    if (const std::string why = WhyNoWindow(CurrentDisplayEnvironment(options.platform)); !why.empty()) {
        PrintMessage(NoWindowMessage(why, options.paths));
        return 2;
    }
    return RunWindowLibrary(argc, argv);
}
