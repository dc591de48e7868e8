/*
 * A call on any thread is filtered by rank, stamped and, under _mutex, put on both the console
 * queue and the write queue, raising _queued. The writer thread takes the whole write queue at
 * once and writes each line to the stream it was logged with, adding it to the file if asked. It
 * then flushes the streams and raises _written. flush() waits for _written to reach the count it
 * saw, and the destructor sets _stopping so the writer drains what is left before it ends.
 */
#include "logging/logger.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

namespace morvane {

namespace {

// Written explicitly because the file is opened in binary mode, so the bytes on
// disk are exactly what we choose on every platform.
#ifdef _WIN32
constexpr std::string_view FILE_LINE_END = "\r\n";
#else
constexpr std::string_view FILE_LINE_END = "\n";
#endif

// The log path is UTF-8 text; going through u8string keeps non-ASCII paths
// intact on Windows, where the narrow path constructor uses the ANSI code page.
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string errno_text(int err) {
    // A stream can fail without setting errno, so 0 gets a fixed text.
    if (err == 0) {
        return "unknown error";
    }
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace

Logger::Logger(std::string min_level, bool log_to_file, std::string log_file)
    : _min_level(std::move(min_level)),
      _min_rank(level_rank(_min_level)),
      _log_to_file(log_to_file),
      _log_file(std::move(log_file)),
      _stdout(&std::cout),
      _stderr(&std::cerr),
      _clock(&Logger::local_time_text),
      _writer([this] { _write_lines(); }) {}

// _stopping is set under _write_mutex so the writer cannot miss it between its check and its wait;
// join returns only once the writer has emptied _to_write.
Logger::~Logger() {
    {
        const std::lock_guard lock(_write_mutex);
        _stopping = true;
    }
    _to_write_ready.notify_all();
    _writer.join();
}

void Logger::debug(std::string_view message) { _log("DEBUG", message); }
void Logger::info(std::string_view message) { _log("INFO", message); }
void Logger::warning(std::string_view message) { _log("WARNING", message); }
void Logger::error(std::string_view message) { _log("ERROR", message); }

void Logger::set_min_level(std::string level) {
    const int rank = level_rank(level);
    std::lock_guard lock(_mutex);
    _min_level = std::move(level);
    _min_rank = rank;
}

std::string Logger::min_level() const {
    std::lock_guard lock(_mutex);
    return _min_level;
}

void Logger::set_log_to_file(bool enabled) {
    std::lock_guard lock(_mutex);
    _log_to_file = enabled;
}

bool Logger::log_to_file() const {
    std::lock_guard lock(_mutex);
    return _log_to_file;
}

std::optional<LogEntry> Logger::take() {
    std::lock_guard lock(_queue_mutex);
    if (_queue.empty()) {
        return std::nullopt;
    }
    LogEntry entry = std::move(_queue.front());
    _queue.pop_front();
    return entry;
}

void Logger::flush() {
    std::unique_lock lock(_write_mutex);
    const std::uint64_t target = _queued;
    _written_more.wait(lock, [&] { return _written >= target; });
}

void Logger::set_stdout(std::ostream* out) {
    {
        std::lock_guard lock(_mutex);
        _stdout = out;
    }
    // The lines queued with the old stream are written before it may go away.
    flush();
}

void Logger::set_stderr(std::ostream* err) {
    {
        std::lock_guard lock(_mutex);
        _stderr = err;
    }
    flush();
}

void Logger::set_clock(std::function<std::string()> clock) {
    std::lock_guard lock(_mutex);
    _clock = std::move(clock);
}

// Matching is exact and case-sensitive, so "info" gets the fallback rank 1.
int Logger::level_rank(std::string_view level) {
    for (std::size_t i = 0; i < LEVELS.size(); ++i) {
        if (LEVELS[i] == level) {
            return static_cast<int>(i);
        }
    }
    return 1;  // "INFO"
}

std::string Logger::local_time_text() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    // n excludes the terminator, so it is 8 for "HH:MM:SS", and 16 bytes leave room.
    const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return std::string(text, n);
}

void Logger::_log(std::string_view level, std::string_view message) {
    std::lock_guard lock(_mutex);
    if (level_rank(level) < _min_rank) {
        return;
    }

    std::string line;
    const std::string timestamp = _clock();
    // The 6 covers "[", "] [" and "] ". For example, "12:00:01", "INFO" and "hi" make a line of 20
    // characters.
    line.reserve(timestamp.size() + level.size() + message.size() + 6);
    line.append("[").append(timestamp).append("] [").append(level).append("] ").append(message);

    {
        std::lock_guard queue_lock(_queue_mutex);
        _queue.push_back(LogEntry{std::string(level), line});
    }
    {
        std::lock_guard write_lock(_write_mutex);
        // The streams and the file flag are captured now, so a later setting change never reaches
        // lines already queued; set_stdout's flush relies on this.
        _to_write.push_back(Pending{std::move(line), _stdout, _stderr, _log_to_file});
        ++_queued;
    }
    _to_write_ready.notify_one();
}

void Logger::_write_lines() {
    std::unique_lock lock(_write_mutex);
    for (;;) {
        // On stopping, the writer still writes whatever is queued and returns only when _to_write
        // is empty.
        _to_write_ready.wait(lock, [this] { return _stopping || !_to_write.empty(); });
        if (_to_write.empty()) {
            return;  // stopping, and everything is written
        }
        std::deque<Pending> batch;
        batch.swap(_to_write);
        // The lock is released while writing, so callers keep queueing during slow output; their
        // lines go into the next batch.
        lock.unlock();
        for (const Pending& pending : batch) {
            if (pending.out != nullptr) {
                *pending.out << pending.line << '\n';
            }
            if (pending.to_file) {
                _append_to_file(pending.line, pending.err);
            }
        }
        // Once per batch: a terminal gets whole batches as fast as it takes them.
        for (std::ostream* out = nullptr; const Pending& pending : batch) {
            if (pending.out != nullptr && pending.out != out) {
                out = pending.out;
                out->flush();
            }
        }
        lock.lock();
        // The batch is counted only after it is written and flushed, which is what flush() waits
        // on.
        _written += batch.size();
        _written_more.notify_all();
    }
}

// On the writer thread. A failure here must never reach the caller: the line
// has already gone to standard output and the console, so it is only reported.
void Logger::_append_to_file(const std::string& line, std::ostream* err) {
    std::string reason;
    try {
        // errno is cleared first so that a failed open with no system error reads as "unknown
        // error" rather than a stale code.
        errno = 0;
        std::ofstream file(utf8_path(_log_file), std::ios::out | std::ios::app | std::ios::binary);
        if (!file.is_open()) {
            reason = errno_text(errno);
        } else {
            file.write(line.data(), static_cast<std::streamsize>(line.size()));
            file.write(FILE_LINE_END.data(), static_cast<std::streamsize>(FILE_LINE_END.size()));
            errno = 0;
            file.close();
            if (file.fail()) {
                reason = errno_text(errno);
            }
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }

    // A success re-arms the report, so three failures in a row print one message.
    if (reason.empty()) {
        _file_failure_reported = false;
        return;
    }
    if (!_file_failure_reported && err != nullptr) {
        *err << "Cannot write the log file \"" << _log_file << "\" (" << reason
             << "); log lines still go to standard output and the console." << std::endl;
    }
    _file_failure_reported = true;
}

}  // namespace morvane
