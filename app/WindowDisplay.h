// Whether the window can be shown in this run, told before the toolkit
// starts: without a display Qt ends the program with an abort and a page
// about platform plugins, and on the offscreen or minimal platform it shows
// the window on no screen and waits for a user who can never come.
#pragma once

#include <optional>
#include <string>
#include <vector>

// What decides where Qt shows a window: the variables of the environment,
// and a platform chosen on the command line (-platform NAME).
struct DisplayEnvironment {
    std::string display;        // DISPLAY
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string qpaPlatform;    // QT_QPA_PLATFORM: "name[:options][;name...]", tried in order
    std::optional<std::string> commandLinePlatform;
};

// The environment of this process, with the platform of the command line.
DisplayEnvironment CurrentDisplayEnvironment(const std::optional<std::string> &commandLinePlatform);

// Why the window cannot be shown, in the run's language ("DISPLAY and
// WAYLAND_DISPLAY are not set", "QT_QPA_PLATFORM=offscreen shows nothing"),
// or empty when it may be: a display is named, or a platform that needs none
// (a framebuffer, VNC, ...) is chosen. A platform given with -platform is
// taken as asked, offscreen and minimal too: a test harness that starts the
// window on purpose says so there, while QT_QPA_PLATFORM=offscreen is often
// left in the environment of a whole headless session.
std::string WhyNoWindow(const DisplayEnvironment &environment);

// The reason for a display that Qt could not open although one is named.
std::string DisplayNotOpenedReason();

// The one line said instead of the window, in the run's language: there is
// no display, why, and the command that converts the picture of paths
// ("-": standard input; none: a placeholder) without one.
std::string NoWindowMessage(const std::string &why, const std::vector<std::string> &paths);
