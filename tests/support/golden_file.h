#pragma once
// A test's text dump compared with a checked-in golden file: one reviewed file of texts and sizes
// in place of a line of test code for each. On a mismatch the failure shows the lines that
// differ ("-" the golden file, "+" this run) with a line of context around each change.
//
// After a deliberate change, regenerate the file and review it with `git diff`:
//   MORVANE_UPDATE_GOLDEN=1 ctest --test-dir build -R <test>
// With that variable set the test writes the file instead of comparing, and passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace morvane::test {

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The two texts line by line, after the longest run of lines they share in order.
inline std::string line_diff(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = split_lines(expected);
    const std::vector<std::string> b = split_lines(actual);
    // common[i][j]: length of the longest common subsequence of a[i..] and b[j..].
    std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            common[i][j] =
                a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    struct Line {
        char mark;
        std::size_t number;  // in the golden file for ' ' and '-', in this run for '+'
        const std::string* text;
    };
    std::vector<Line> lines;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            lines.push_back({' ', i, &a[i]});
            ++i;
            ++j;
        } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
            lines.push_back({'-', i, &a[i]});
            ++i;
        } else {
            lines.push_back({'+', j, &b[j]});
            ++j;
        }
    }
    std::string out;
    bool skipped = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto changed = [&](std::size_t at) { return at < lines.size() && lines[at].mark != ' '; };
        if (!changed(k) && !changed(k + 1) && !(k > 0 && changed(k - 1))) {
            skipped = true;
            continue;
        }
        if (skipped) {
            out += "  ...\n";
            skipped = false;
        }
        out += std::string(1, lines[k].mark) + std::to_string(lines[k].number + 1) + ": " + *lines[k].text +
               "\n";
    }
    return out;
}

inline ::testing::AssertionResult matches_golden(const std::filesystem::path& file,
                                                 const std::string& actual) {
    if (const char* update = std::getenv("MORVANE_UPDATE_GOLDEN"); update != nullptr && *update != '\0') {
        std::ofstream(file, std::ios::binary) << actual;
        return ::testing::AssertionSuccess() << "wrote " << file.string();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return ::testing::AssertionFailure()
               << "no golden file " << file.string() << " (MORVANE_UPDATE_GOLDEN=1 writes it)";
    }
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << file.string() << " differs (- golden file, + this run; "
           << "MORVANE_UPDATE_GOLDEN=1 rewrites it):\n"
           << line_diff(expected, actual) << "(any other difference is in line ends or the last newline)";
}

}  // namespace morvane::test
