#include "app/Application.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/BatchConversion.h"
#include "app/BatchLanguage.h"
#include "app/ConversionMessages.h"
#include "app/LanguageChoice.h"
#include "app/ManyPictures.h"
#include "app/WindowDisplay.h"
#include "core/TempFileRegistry.h"
#include "forms/ApplicationForms.h"
#include "forms/MainUnit.h"

namespace {

// While the toolkit starts: a display that is named but cannot be opened
// ends Qt's start with a fatal message and an abort, after warnings about
// platform plugins. The program says its one line instead and ends with 2;
// when the start succeeds, the messages held back are passed on as they came.
class ToolkitStart {
  public:
    explicit ToolkitStart(const CommandLineOptions &options) {
        paths_ = &options.paths;
        previous_ = qInstallMessageHandler(&Hold);
    }
    ~ToolkitStart() { Started(); }
    ToolkitStart(const ToolkitStart &) = delete;
    ToolkitStart &operator=(const ToolkitStart &) = delete;

    void Started() {
        if (previous_ == nullptr)
            return;
        qInstallMessageHandler(previous_);
        for (const Held &m : held_)
            previous_(m.type,
                      QMessageLogContext(m.file.c_str(), m.line, m.function.c_str(), m.category.c_str()),
                      m.text);
        held_.clear();
        previous_ = nullptr;
    }

  private:
    struct Held {
        QtMsgType type;
        std::string file, function, category;
        int line;
        QString text;
    };

    static void Hold(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type == QtFatalMsg) {
            PrintMessage(NoWindowMessage(DisplayNotOpenedReason(), *paths_));
            std::_Exit(2);
        }
        auto copy = [](const char *s) { return s != nullptr ? std::string(s) : std::string(); };
        held_.push_back(
            {type, copy(context.file), copy(context.function), copy(context.category), context.line, text});
    }

    static inline const std::vector<std::string> *paths_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

} // namespace

int RunLinograph(int argc, char **argv) {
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
        return 2;
    }
    // A conversion and a folder run's conversions speak the language read
    // here; the window reads it itself.
    if (parsed.options.Converts() || parsed.options.ConvertsMany())
        parsed.options.language = language;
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
    if (const std::string why = WhyNoWindow(CurrentDisplayEnvironment(options.platform)); !why.empty()) {
        PrintMessage(NoWindowMessage(why, options.paths));
        return 2;
    }
    // Qt reads "-platform NAME" from the arguments itself, not "-platform=NAME".
    if (options.platform)
        ::setenv("QT_QPA_PLATFORM", options.platform->c_str(), 1);
    // A signal removes the temporary files the program made before it ends.
    InstallTempFileCleanup();
    ToolkitStart start(options);
    QApplication application(argc, argv);
    start.Started();
    QApplication::setApplicationName(kApplicationTitle);

    TApplicationForms forms(options);
    TMainForm *mainForm = forms.mainForm();
    mainForm->show();
    return application.exec();
}
