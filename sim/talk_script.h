#pragma once
// Talk scripts: who speaks when, for the simulator's meters. One step a line,
// "SECONDS INPUT DB" (time from the script's start, audio input id, level);
// blank lines and "#" comments are skipped.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane::sim {

struct TalkStep {
    std::chrono::milliseconds at{0};
    uint16_t input = 0;
    double db = 0;
};

// A level as typed: a number of dB, or "-inf" / "silence". Nullopt otherwise.
std::optional<double> parse_level_db(const std::string& text);

// Steps in time order. Throws std::invalid_argument naming the first bad line.
std::vector<TalkStep> parse_talk_script(const std::vector<std::string>& lines);

// The lines of a script file; throws std::invalid_argument when it cannot be read.
std::vector<std::string> read_talk_file(const std::string& path);

}  // namespace morvane::sim
