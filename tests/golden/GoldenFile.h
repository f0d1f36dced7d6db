// Comparing what the program writes with the committed files of tests/golden/.
// A mismatch leaves the new output beside the expected file, so that
//     diff tests/golden/drawing-outline.dxf tests/golden/drawing-outline.out.dxf
// shows the change; when the output is intended, tests/golden/regenerate
// rebuilds the expected files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace golden {

inline std::filesystem::path GoldenFolder() {
    return std::filesystem::path(LINOGRAPH_SOURCE_DIR) / "tests" / "golden";
}

// The lines of text split at LF; a CR stays part of its line.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

// A line as it can be read in a test log: CR and LF spelled out.
inline std::string Shown(const std::string& line) {
    std::string s = "\"";
    for (char c : line) {
        if (c == '\r')
            s += "\\r";
        else if (c == '\n')
            s += "\\n";
        else
            s += c;
    }
    return s + "\"";
}

inline bool WriteWhole(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// actual equals tests/golden/<goldenName> byte for byte. Otherwise the failure
// names the first differing line (1-based) with both lines, and actual is left
// in <outName> beside the golden file, or beside the test program when the
// source tree cannot be written; the message says where. A passing comparison
// removes an <outName> left by an earlier failure.
inline testing::AssertionResult MatchesGolden(const std::string& actual, const std::string& goldenName,
                                              const std::string& outName) {
    const std::filesystem::path expectedPath = GoldenFolder() / goldenName;
    std::ifstream in(expectedPath, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::path outPath = GoldenFolder() / outName;
    if (in && expected == actual) {
        std::error_code ec;
        std::filesystem::remove(outPath, ec);
        return testing::AssertionSuccess();
    }

    if (!WriteWhole(outPath, actual)) {
        outPath = std::filesystem::read_symlink("/proc/self/exe").parent_path() / outName;
        if (!WriteWhole(outPath, actual)) outPath = "(could not be written anywhere)";
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    if (!in) {
        failure << expectedPath.string() << " cannot be read: run tests/golden/regenerate";
    } else {
        const std::vector<std::string> e = SplitLines(expected), a = SplitLines(actual);
        std::size_t i = 0;
        while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
        failure << expectedPath.string() << " differs from the output at line " << i + 1 << ":\n  expected "
                << (i < e.size() ? Shown(e[i]) : "end of file") << "\n  actual   "
                << (i < a.size() ? Shown(a[i]) : "end of file") << "\n(" << e.size() << " lines expected, "
                << a.size() << " written)";
    }
    return failure << "\nthe output is in " << outPath.string();
}

} // namespace golden
