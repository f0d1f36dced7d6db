#include "app/ProgramStart.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/BatchLanguage.h"
#include "app/LanguageChoice.h"
#include "app/Version.h"
#include "core/TempFileRegistry.h"

ProgramStart StartProgram(int argc, char **argv) {
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, which is
    // reported like a full disk, instead of ending the program unannounced
    // with a partial temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Which stop signals the caller had ignored (nohup, a script's
    // background job) is told once, before a handler of ours replaces them.
    IgnoredAtStart(SIGHUP);
    std::vector<std::string> args(argv + 1, argv + argc);
    // Read before the options, so that their errors and --help speak it too.
    const int language = StartBatchLanguage(args);
    CommandLineParse parsed = ParseCommandLine(args);
    // The variable asks as --language does, for the window too; a mistyped
    // one is an error like a bad option, not quietly passed over.
    if (parsed.error.empty() && !parsed.options.runLanguage) {
        bool bad = false;
        parsed.options.runLanguage = LanguageOfVariable(bad);
        if (bad)
            parsed.error = Translated("%1: nötig ist de oder en, nicht \"%2\"",
                                      {kLanguageVariable, std::getenv(kLanguageVariable)});
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "linograph: %s\n", Translated("%1 (siehe --help)", {parsed.error}).c_str());
        return {2, {}};
    }
    // A conversion and a folder run's conversions speak the language read
    // here; the window reads it itself.
    if (parsed.options.Converts() || parsed.options.ConvertsMany())
        parsed.options.language = language;
    if (parsed.options.help) {
        std::fputs(CommandLineUsage().c_str(), stdout);
        return {0, {}};
    }
    if (parsed.options.version) {
        std::printf("%s\n", kApplicationTitle);
        return {0, {}};
    }
    return {std::nullopt, std::move(parsed.options)};
}
