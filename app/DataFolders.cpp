/*
 * Finds where the program keeps its files: the running program's folder from /proc/self/exe, the
 * user's data folder from XDG_DATA_HOME or HOME, and the language stored in options.dat. Any
 * lookup that fails falls back: "./", the program folder, or the caller's fallback language.
 */
#include "app/DataFolders.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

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
    // The variable is returned without a trailing slash; ApplicationDataFolder adds it.
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return WithSlash(home) + ".local/share";
    return std::string();
}

} // namespace

std::string ProgramFolder() {
    std::error_code error;
    // /proc/self/exe exists on Linux; any error gives "./".
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty())
        return "./";
    return WithSlash(self.parent_path().string());
}

std::string ApplicationDataFolder(const std::string &programFolder, bool create) {
    std::string path = UserDataFolder();
    if (path.empty())
        return programFolder;
    path = WithSlash(path) + "Brovik/Linograph/";
    if (create) {
        std::error_code ignored;
        // A failed creation is ignored and the path is still returned.
        std::filesystem::create_directories(path, ignored);
    }
    return path;
}

std::vector<std::string> PreparedStoreFolders(const std::string &progpath) {
    return {progpath, progpath + "../share/linograph/"};
}

int StoredLanguage(const std::string &dataFolder, int fallback) {
    std::ifstream file(dataFolder + "options.dat", std::ios::binary);
    if (!file)
        return fallback;
    unsigned char bytes[4];
    if (!file.read(reinterpret_cast<char *>(bytes), 4))
        return fallback;
    // Assembled byte by byte, so the file reads alike on any host byte order: bytes 03 00 00 00
    // give 3.
    const std::uint32_t raw = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                              static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // Values from 2^31 up come out negative.
    return static_cast<std::int32_t>(raw);
}
