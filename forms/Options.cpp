// The interface language in options.dat and the application-data folder.
#include <QAction>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/AtomicFile.h"
#include "forms/MainUnit.h"

namespace {

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// $XDG_DATA_HOME, else ~/.local/share; empty when neither can be had. A
// relative XDG_DATA_HOME is invalid and ignored.
std::string UserDataFolder() {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return WithSlash(home) + ".local/share";
    return std::string();
}

} // namespace

std::string TMainForm::GetProgramDir(bool create) {
    std::string path = UserDataFolder();
    if (path.empty())
        return progpath;
    path = WithSlash(path) + "Brovik/Linograph/";
    if (create) {
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
    }
    return path;
}

void TMainForm::LoadOptions() {
    languagesetto = 3;
    language = 3;
    dontchlang = true;
    Deutsch1->setChecked(true);
    dontchlang = false;

    if (commandLine.noconfig)
        return;

    std::ifstream file(GetProgramDir(false) + "options.dat", std::ios::binary);
    if (!file)
        return;
    unsigned char bytes[4];
    if (!file.read(reinterpret_cast<char *>(bytes), 4))
        return;
    const std::uint32_t raw =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    languagesetto = static_cast<std::int32_t>(raw);

    dontchlang = true;
    if (languagesetto == 0 || languagesetto == 3)
        Deutsch1->setChecked(true);
    else if (languagesetto == 1)
        English1->setChecked(true);
    dontchlang = false;
}

void TMainForm::SaveOptions() {
    const std::uint32_t raw = static_cast<std::uint32_t>(language);
    const char bytes[4] = {static_cast<char>(raw & 0xFF), static_cast<char>(raw >> 8 & 0xFF),
                           static_cast<char>(raw >> 16 & 0xFF), static_cast<char>(raw >> 24 & 0xFF)};
    // Through a temporary file: a failed write keeps the old choice intact.
    AtomicFile out(GetProgramDir(true) + "options.dat");
    if (!out.Open())
        return;
    out.Write(std::string_view(bytes, 4));
    out.Commit();
}
