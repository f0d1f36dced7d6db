// SANE's "test" backend, a real virtual scanner, set up in a folder of the
// test's own: SANE_CONFIG_DIR points at it while the object lives.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "libs/pixbank3/PixBank3.h"

namespace sanetest {

// test.conf lines ("key value") beyond the defaults below.
using Conf = std::vector<std::pair<std::string, std::string>>;

// SANE reads SANE_CONFIG_DIR once per process (its list of folders is kept
// until the process ends), so every test of a process shares one folder and
// each TestScanner rewrites the files in it.
inline const std::string& ConfigFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/linograph-sane-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        std::string dir = pattern;
        setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
        static std::string removeAtExit;
        removeAtExit = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return dir;
    }();
    return folder;
}

class TestScanner {
public:
    // withBackend false: an empty dll.conf, so SANE knows no device at all.
    explicit TestScanner(const Conf& extra = {}, bool withBackend = true) {
        const std::string& dir = ConfigFolder();
        std::ofstream(dir + "/dll.conf") << (withBackend ? "test\n" : "");
        // Small sheets keep the tests quick: 40 x 40 mm at no more than 100 dpi
        // (the program asks for 300, the nearest offered is 100).
        Conf conf = {{"number_of_devices", "1"},   {"mode", "Gray"},         {"depth", "8"},
                     {"resolution_min", "1.0"},    {"resolution_max", "100.0"}, {"resolution_quant", "1.0"},
                     {"resolution", "50.0"},       {"test-picture", "\"Grid\""}, {"geometry_min", "0.0"},
                     {"geometry_max", "40.0"},     {"geometry_quant", "1.0"},  {"tl_x", "0.0"},
                     {"tl_y", "0.0"},              {"br_x", "20.0"},           {"br_y", "20.0"},
                     // Every other option at the backend's default: a backend
                     // kept in memory keeps values the file does not name.
                     {"hand-scanner", "false"},    {"three-pass", "false"},    {"three-pass-order", "RGB"},
                     {"invert-endianess", "false"}, {"read-limit", "false"},   {"read-limit-size", "1"},
                     {"read-delay", "false"},      {"read-delay-duration", "1000"},
                     {"read-status-code", "\"Default\""}, {"fuzzy-parameters", "false"}, {"ppl-loss", "0"},
                     {"non-blocking", "false"},    {"select-fd", "false"},     {"enable-test-options", "false"}};
        for (const auto& [key, value] : extra) {
            bool replaced = false;
            for (auto& entry : conf)
                if (entry.first == key) {
                    entry.second = value;
                    replaced = true;
                }
            if (!replaced) conf.emplace_back(key, value);
        }
        std::ofstream out(dir + "/test.conf");
        for (const auto& [key, value] : conf) out << key << " " << value << "\n";
    }
    TestScanner(const TestScanner&) = delete;
    TestScanner& operator=(const TestScanner&) = delete;

    const std::string& dir() const { return ConfigFolder(); }
};

// What scanimage delivers for the same device and options, as a PNM file.
struct Pnm {
    char kind = 0; // '4' bitmap, '5' grey, '6' colour
    int width = 0, height = 0, maxval = 1;
    std::vector<unsigned char> data;
    bool ok = false;
};

inline Pnm ReadPnm(const std::string& path) {
    Pnm p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic.size() != 2 || magic[0] != 'P') return p;
    p.kind = magic[1];
    auto number = [&in]() {
        int v = 0;
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> v;
        return v;
    };
    p.width = number();
    p.height = number();
    if (p.kind != '4') p.maxval = number();
    in.get();
    p.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    p.ok = p.width > 0 && p.height > 0;
    return p;
}

// Runs scanimage on the test device with the given arguments into a PNM file.
// scanimage meets the test backend's own fault too (its reader thread,
// cancelled asynchronously at the end of a scan, can hang on its way out):
// a scanimage that does not end within its time is ended and run again.
inline Pnm ScanImage(const std::string& folder, const std::string& args) {
    const std::string out = folder + "/scanimage.pnm";
    const std::string command =
        "timeout -k 5 30 scanimage -d test:0 --format=pnm " + args + " > " + out + " 2>/dev/null";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int status = std::system(command.c_str());
        if (status == 0) return ReadPnm(out);
        // 124: timeout ended it; anything else is scanimage's own failure.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 124) break;
    }
    return Pnm();
}

} // namespace sanetest
