#include "app/Application.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/BatchConversion.h"
#include "app/ManyPictures.h"
#include "core/TempFileRegistry.h"
#include "forms/ApplicationForms.h"
#include "forms/MainUnit.h"

int RunLinograph(int argc, char **argv) {
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, which is
    // reported like a full disk, instead of ending the program unannounced
    // with a partial temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    const CommandLineParse parsed = ParseCommandLine(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "linograph: %s (see --help)\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(CommandLineUsage().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("%s\n", kApplicationTitle);
        return 0;
    }
    if (parsed.options.ConvertsMany())
        return ConvertManyPictures(parsed.options);
    return RunWithOptions(parsed.options, argc, argv);
}

int RunWithOptions(const CommandLineOptions &options, int argc, char **argv) {
    // A conversion shows nothing and starts no toolkit: no display is needed.
    if (options.Converts())
        return ConvertOnePicture(options);
    // A signal removes the temporary files the program made before it ends.
    InstallTempFileCleanup();
    QApplication application(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);

    TApplicationForms forms(options);
    TMainForm *mainForm = forms.mainForm();
    mainForm->show();
    return application.exec();
}
