#include "app/WindowStart.h"

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ConversionMessages.h"
#include "app/Version.h"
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

int RunWindow(const CommandLineOptions &options, int argc, char **argv) {
    // Qt reads "-platform NAME" from the arguments itself, not "-platform=NAME".
    if (options.platform)
        ::setenv("QT_QPA_PLATFORM", options.platform->c_str(), 1);
    // A signal removes the temporary files the program made before it ends.
    InstallTempFileCleanup();
    ToolkitStart start(options);
    QApplication application(argc, argv);
    start.Started();
    QApplication::setApplicationName(kApplicationTitle);

    ApplicationForms forms(options);
    TMainForm *mainForm = forms.mainForm();
    mainForm->show();
    return application.exec();
}
