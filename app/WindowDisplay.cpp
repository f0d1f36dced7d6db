#include "app/WindowDisplay.h"

#include <cstdlib>
#include <string_view>

#include "app/BatchLanguage.h"

namespace {

std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The plugin names of a platform list, as Qt reads it: entries apart at
// ";", each a name with its options after ":".
std::vector<std::string> PlatformNames(const std::string &list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(start, end - start);
        const std::string name = entry.substr(0, entry.find(':'));
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

bool ShowsNothing(const std::string &platform) { return platform == "offscreen" || platform == "minimal"; }

// A name as the shell takes it back: quoted when it holds more than letters,
// digits and the usual signs of a path.
std::string ShellWord(const std::string &word) {
    bool plain = !word.empty();
    for (const char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-_./+,:=@%").find(c) != std::string_view::npos) &&
            (static_cast<unsigned char>(c) & 0x80) == 0)
            plain = false;
    if (plain)
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The picture's name with .dxf in place of its extension.
std::string DxfNameFor(const std::string &picture) {
    const std::size_t slash = picture.rfind('/');
    const std::size_t dot = picture.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (extension ? picture.substr(0, dot) : picture) + ".dxf";
}

} // namespace

DisplayEnvironment CurrentDisplayEnvironment(const std::optional<std::string> &commandLinePlatform) {
    return {Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"), Environment("QT_QPA_PLATFORM"),
            commandLinePlatform};
}

std::string WhyNoWindow(const DisplayEnvironment &e) {
    if (e.commandLinePlatform)
        return std::string();
    if (e.qpaPlatform.empty()) {
        // Qt's own choice, X11 or Wayland: either needs its display named.
        if (!e.display.empty() || !e.waylandDisplay.empty())
            return std::string();
        return Translated("DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt");
    }
    // Qt tries the platforms in order and takes the first that starts;
    // offscreen and minimal always start.
    for (const std::string &name : PlatformNames(e.qpaPlatform)) {
        if (ShowsNothing(name))
            return Translated("QT_QPA_PLATFORM=%1 zeigt nichts an", {e.qpaPlatform});
        if (name != "xcb" || !e.display.empty())
            return std::string();
    }
    return Translated("QT_QPA_PLATFORM=%1 braucht DISPLAY, und das ist nicht gesetzt", {e.qpaPlatform});
}

std::string DisplayNotOpenedReason() { return Translated("Qt konnte keine Anzeige öffnen"); }

std::string NoWindowMessage(const std::string &why, const std::vector<std::string> &paths) {
    std::string command;
    if (paths.empty())
        command = Translated("linograph Bild.png Bild.dxf");
    else if (paths[0] == "-")
        command = "linograph - out.dxf";
    else
        // A name that begins with "-" would be read as an option.
        command = std::string(paths[0][0] == '-' ? "linograph -- " : "linograph ") + ShellWord(paths[0]) +
                  " " + ShellWord(DxfNameFor(paths[0]));
    return Translated("keine Anzeige, auf der das Fenster erscheinen kann (%1); ohne Fenster umwandeln: %2",
                      {why, command});
}
