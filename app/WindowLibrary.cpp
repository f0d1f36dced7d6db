#include "app/WindowLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "app/BatchLanguage.h"
#include "app/ConversionMessages.h"

std::string WindowLibraryPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.is_absolute())
        return std::string();
    // The program lies in <prefix>/bin (build/app in the build tree), the
    // library in <prefix>/<private library folder> (the same below build/).
    return (self.parent_path().parent_path() / LINOGRAPH_WINDOW_LIBRARY).lexically_normal().string();
}

int RunWindowLibrary(int argc, char **argv) {
    const std::string path = WindowLibraryPath();
    if (path.empty()) {
        PrintMessage(Translated("das Fenster kann nicht geladen werden: der Ort des Programms ist nicht lesbar "
                                "(/proc/self/exe)"));
        return 2;
    }
    // Bound at once, so that a library that does not fit the program fails
    // here with its reason rather than at a later call; kept to itself, so
    // that its copy of the engine does not meet the program's.
    void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = ::dlerror();
        PrintMessage(Translated("das Fenster kann nicht geladen werden: %1", {why != nullptr ? why : path}));
        return 2;
    }
    const auto windowMain = reinterpret_cast<WindowMain>(::dlsym(library, kWindowMainName));
    if (windowMain == nullptr) {
        PrintMessage(Translated("das Fenster kann nicht geladen werden: %1 enthält %2 nicht", {path, kWindowMainName}));
        return 2;
    }
    // Never unloaded: Qt's exit handlers run from it when the program ends.
    return windowMain(argc, argv);
}
