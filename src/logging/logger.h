#pragma once
// The one logger of the program: every accepted entry goes to standard output,
// to an in-memory queue that the console panel drains, and (when switched on)
// to a log file. Any thread may log. A call stamps its line and queues it at
// once, under one lock, so lines come out in the order of the calls whatever
// thread made them; one writer thread then writes standard output and the file
// in that order. Logging thus never waits for a terminal or a disk, and a cut
// can log on its way without being slowed.
//
// Nothing queued is lost: flush() waits until everything logged before it is
// written, and the destructor writes what is left before it returns.
//
// Deliberately free of Qt so the switcher link and the platform code can use it
// and so it can run under ThreadSanitizer on its own.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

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
    // Writes every line still queued, then ends the writer thread.
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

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

    // Any thread but the writer: returns once every line logged before the call
    // is on standard output and in the file.
    void flush();

    // Test seams: where standard-output lines go, where file failures are
    // reported, and the clock that stamps lines (returns "HH:MM:SS"). The two
    // streams return once no queued line will use the stream they replace.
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
    // A line on its way to standard output and the file, with the settings in
    // force when it was logged.
    struct Pending {
        std::string line;
        std::ostream* out;
        std::ostream* err;
        bool to_file;
    };

    // The writer thread's loop and its file append.
    void _write_lines();
    void _append_to_file(const std::string& line, std::ostream* err);

    // Held for one whole call: filter, stamp, and both queues, so the order of
    // the calls is the order everywhere.
    mutable std::mutex _mutex;
    std::string _min_level;
    int _min_rank;
    bool _log_to_file;
    const std::string _log_file;
    std::ostream* _stdout;
    std::ostream* _stderr;
    std::function<std::string()> _clock;
    // Writer thread only. A file failure is reported once; a later successful
    // write re-arms the report.
    bool _file_failure_reported = false;

    // The console's queue has its own short lock so its take never waits on a
    // call. Lock order: _mutex, then _queue_mutex or _write_mutex.
    std::mutex _queue_mutex;
    std::deque<LogEntry> _queue;

    std::mutex _write_mutex;
    std::condition_variable _to_write_ready;  // lines queued, or stopping
    std::condition_variable _written_more;    // _written went up
    std::deque<Pending> _to_write;            // guarded by _write_mutex
    std::uint64_t _queued = 0;                // guarded by _write_mutex: lines ever queued
    std::uint64_t _written = 0;               // guarded by _write_mutex: lines ever written
    bool _stopping = false;                   // guarded by _write_mutex
    std::thread _writer;                      // last: starts once everything above exists
};

}  // namespace morvane
