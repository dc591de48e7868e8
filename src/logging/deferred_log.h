#pragma once
// Log lines held back and written later, in the order they were given. For work that must not
// wait on the writing: a line goes to standard output and, when enabled, to the log file, and
// on a busy machine that took milliseconds.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/logger.h"

namespace morvane {

class DeferredLog {
public:
    explicit DeferredLog(Logger& logger) : _logger(logger) {}
    // Whatever is still held is written when the work is over, early returns and exceptions
    // included.
    ~DeferredLog() {
        try {
            write();
        } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor must not throw; the lines are lost
        }
    }

    DeferredLog(const DeferredLog&) = delete;
    DeferredLog& operator=(const DeferredLog&) = delete;

    void debug(std::string message) { _hold("DEBUG", std::move(message)); }
    void info(std::string message) { _hold("INFO", std::move(message)); }
    void warning(std::string message) { _hold("WARNING", std::move(message)); }
    void error(std::string message) { _hold("ERROR", std::move(message)); }

    // Writes the lines held so far; later ones are held again.
    void write() {
        std::vector<std::pair<std::string_view, std::string>> lines;
        lines.swap(_lines);
        for (const auto& [level, message] : lines) _logger._log(level, message);
    }

private:
    void _hold(std::string_view level, std::string message) {
        _lines.emplace_back(level, std::move(message));
    }

    Logger& _logger;
    std::vector<std::pair<std::string_view, std::string>> _lines;
};

}  // namespace morvane
