// Small helpers for the DXF tests: a fresh folder per test, whole-file read
// and write, a line store built by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "recognize/LineStore.h"

namespace dxftest {

// A folder that lives as long as the object.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // Uses TMPDIR when it is set and not empty, otherwise /tmp; the six X's are the part
        // mkdtemp replaces.
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/dxftest.XXXXXX";
        // mkdtemp rewrites the X's inside the pattern's buffer, so afterwards the pattern holds
        // the created folder's name; a failure only marks the test failed, and construction goes
        // on.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
        path_ = pattern;
    }
    ~ScratchFolder() {
        // Errors while removing go into ec, so the destructor never throws.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Gives a path string under the folder, such as folder / "out.dxf", ready for functions that
    // take std::string paths.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // Names of the entries, sorted.
    std::vector<std::string> Entries() const {
        // Lists only the folder's own entries, not their contents; directory_iterator gives no
        // fixed order, hence the sort, so tests can compare against an exact vector.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
    // Binary mode keeps every "\r\n" as written; a file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& content) {
    // Truncates an existing file; binary mode writes the bytes unchanged.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The lines joined, each followed by ending.
inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& ending = "\r\n") {
    // The ending follows the last line too: {"0", "EOF"} gives "0\r\nEOF\r\n".
    std::string s;
    for (const std::string& l : lines) s += l + ending;
    return s;
}

using Polyline = std::vector<std::pair<int, int>>;

inline void FillStore(LineStore& store, const std::vector<Polyline>& polylines) {
    for (const Polyline& p : polylines) {
        // Every polyline, even an empty one, gets its own vertex array, and its points go in in
        // the order given.
        VertexArray* vertices = store.AddPolyline(store.plines, 10);
        for (const auto& [x, y] : p) {
            TPixVertex* v = vertices->Add();
            v->x = x;
            v->y = y;
        }
    }
}

// The 50 header lines of every DXF file the program composes.
inline const std::vector<std::string>& HeaderLines() {
    // clang-format off
    static const std::vector<std::string> lines = {
        " 0", "SECTION", "  2", "TABLES",                                      // 1-4
        " 0", "TABLE", " 2", "LTYPE", "70", "1",                               // 5-10
        "0", "LTYPE", "2", "AUSGEZOGEN", "70", "0", "3", "Ausgezogenen Linie", // 11-18
        "72", "65", "73", "0", "40", "0.0", "0", "ENDTAB",                     // 19-26
        " 0", "TABLE", " 2", "LAYER", "70", "1",                               // 27-32
        "0", "LAYER", "2", "0", "70", "0", "62", "7", "6", "AUSGEZOGEN",       // 33-42
        " 0", "ENDTAB", " 0", "ENDSEC",                                        // 43-46
        " 0", "SECTION", "  2", "ENTITIES",                                    // 47-50
    };
    // clang-format on
    return lines;
}

inline const std::vector<std::string>& TrailerLines() {
    // These four lines close the ENTITIES section and the file; with the 50 header lines, an empty
    // drawing is 54 lines.
    static const std::vector<std::string> lines = {"  0", "ENDSEC", "  0", "EOF"};
    return lines;
}

} // namespace dxftest
