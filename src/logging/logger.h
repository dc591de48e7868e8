#pragma once
// The one logger of the program: every accepted entry goes to standard output,
// to an in-memory queue that the console panel drains, and (when switched on)
// to a log file. Any thread may log; one entry is emitted under one lock so the
// three outputs see whole lines in the same order.
//
// Deliberately free of Qt so the switcher link and the platform code can use it
// and so it can run under ThreadSanitizer on its own.

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace morvane {

struct LogEntry {
    std::string level;  // "DEBUG", "INFO", "WARNING" or "ERROR"
    std::string line;   // "[HH:MM:SS] [LEVEL] message"
};

class Logger {
public:
    static constexpr std::array<std::string_view, 4> LEVELS{"DEBUG", "INFO", "WARNING", "ERROR"};

    explicit Logger(std::string min_level = "INFO", bool log_to_file = false,
                    std::string log_file = "switcher.log");

    void debug(std::string_view message);
    void info(std::string_view message);
    void warning(std::string_view message);
    void error(std::string_view message);

    // Settings, written on the GUI thread and read by every logging thread.
    // A level text outside LEVELS (say a hand-edited "info" in the configuration)
    // is kept as given, so it is saved back unchanged, but filters like "INFO".
    void set_min_level(std::string level);
    std::string min_level() const;
    void set_log_to_file(bool enabled);
    bool log_to_file() const;
    const std::string& log_file() const { return _log_file; }

    // The console panel's take: never waits for an entry; empty when nothing is pending.
    std::optional<LogEntry> take();

    // Test seams: where standard-output lines go, where file failures are
    // reported, and the clock that stamps lines (returns "HH:MM:SS").
    void set_stdout(std::ostream* out);
    void set_stderr(std::ostream* err);
    void set_clock(std::function<std::string()> clock);

    // Common path of the four entry points. A level name outside LEVELS ranks as "INFO".
    void _log(std::string_view level, std::string_view message);

    // Rank of a level name in LEVELS; names outside it rank as "INFO".
    static int level_rank(std::string_view level);
    // The local wall-clock time as "HH:MM:SS", 24-hour.
    static std::string local_time_text();

private:
    void _append_to_file(const std::string& line);

    // Held for one whole emission: filter, standard output, enqueue, file append.
    mutable std::mutex _mutex;
    std::string _min_level;
    int _min_rank;
    bool _log_to_file;
    const std::string _log_file;
    std::ostream* _stdout;
    std::ostream* _stderr;
    std::function<std::string()> _clock;
    // A file failure is reported once; a later successful write re-arms the report.
    bool _file_failure_reported = false;

    // The queue has its own short lock so the console's take never waits on a
    // slow file append happening under _mutex. Lock order: _mutex, then _queue_mutex.
    std::mutex _queue_mutex;
    std::deque<LogEntry> _queue;
};

}  // namespace morvane
