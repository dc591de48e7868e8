/*
 * Turns talk-script text into TalkStep values sorted by time. Each line loses its # comment, is
 * split on whitespace and must give exactly three words, which are checked as time, input id and
 * level. Any bad line throws std::invalid_argument with its 1-based line number.
 */
#include "talk_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "atem/protocol/state.h"

namespace morvane::sim {

namespace {

// A day: longer scripts are typing mistakes, and the time must fit the clock.
constexpr double MAX_SCRIPT_SECONDS = 86400;

// Succeeds only when the whole text is a number in range for T, so "12abc" fails, and so does
// "70000" for a uint16_t.
template <typename T>
bool parse_number(const std::string& text, T& value) {
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::optional<double> parse_level_db(const std::string& text) {
    if (text == "-inf" || text == "silence") return atem::SILENCE_DB;
    double db = 0;
    // "inf" and "nan" parse as numbers but are rejected here, which leaves "-inf" and "silence" as
    // the only ways to ask for silence.
    if (!parse_number(text, db) || !std::isfinite(db)) return std::nullopt;
    return db;
}

std::vector<TalkStep> parse_talk_script(const std::vector<std::string>& lines) {
    std::vector<TalkStep> steps;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string line = lines[n].substr(0, lines[n].find('#'));
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        if (w.empty()) continue;
        const auto bad = [&](const std::string& why) {
            return std::invalid_argument("talk script line " + std::to_string(n + 1) + ": " + why);
        };
        if (w.size() != 3) throw bad("expected SECONDS INPUT DB");
        double seconds = 0;
        // The negated range test also rejects NaN, which fails both comparisons.
        if (!parse_number(w[0], seconds) || !(seconds >= 0 && seconds <= MAX_SCRIPT_SECONDS)) {
            throw bad("not a time in seconds: " + w[0]);
        }
        TalkStep step;
        // Rounded to whole milliseconds, e.g. 2.5 gives 2500.
        step.at = std::chrono::milliseconds(std::llround(seconds * 1000));
        if (!parse_number(w[1], step.input)) throw bad("not an audio input id: " + w[1]);
        const auto db = parse_level_db(w[2]);
        if (!db) throw bad("not a level in dB: " + w[2]);
        step.db = *db;
        steps.push_back(step);
    }
    // The sort is stable, so steps with the same time keep their file order.
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return steps;
}

std::vector<std::string> read_talk_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument("cannot read talk script " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace morvane::sim
