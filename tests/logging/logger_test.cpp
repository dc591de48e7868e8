/*
 * Tests Logger. Each log call stamps a line "[clock] [LEVEL] message" and queues it for take(). A
 * writer puts the line on standard output and, when that is switched on, appends it to the log
 * file; file failures are reported on standard error. The LoggerTest fixture creates a fresh
 * temporary folder and wires the logger to string streams and a fixed clock. Its helpers call
 * flush before reading any output, so all that has been logged is written first. Tests cover level
 * filtering, when the file is created and how it grows, bytes and paths, failure reports, ordering
 * across threads and output that is held up, and destruction with lines still to write.
 */
#include "logging/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The file ends each line with the platform's line end, while standard output and the queue use
// "\n".
const std::string LINE_END = "\r\n";
#else
const std::string LINE_END = "\n";
#endif

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A trailing separator yields no empty last part. split("a\nb\n", "\n") gives {"a", "b"}: it finds
// "\n" at 1 and at 3, and then start is 4, equal to the size, so the loop stops. Empty text gives
// an empty vector.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(sep, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + sep.size();
    }
    return parts;
}

// Takes entries until take returns an empty optional, keeping only the line texts.
std::vector<std::string> drain(Logger& logger) {
    std::vector<std::string> lines;
    while (auto entry = logger.take()) {
        lines.push_back(entry->line);
    }
    return lines;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // A random folder per test keeps tests and runs from sharing a log file.
        dir = fs::temp_directory_path() / ("morvane_logger_" + std::to_string(rd()));
        fs::create_directories(dir);
        log_path = dir / "switcher.log";
    }
    void TearDown() override { fs::remove_all(dir); }

    // A logger wired to string streams and a fixed clock.
    Logger& make(const std::string& min_level = "INFO", bool to_file = false) {
        return make_at(log_path.string(), min_level, to_file);
    }
    Logger& make_at(const std::string& file, const std::string& min_level = "INFO", bool to_file = false) {
        // Assigning a new logger destroys the previous one, so each case of a looped test starts a
        // fresh logger writing to the same out and err streams.
        logger = std::make_unique<Logger>(min_level, to_file, file);
        logger->set_stdout(&out);
        logger->set_stderr(&err);
        logger->set_clock([] { return std::string("21:05:03"); });
        return *logger;
    }

    // What the writer has put out, once everything logged so far is written.
    std::string printed() {
        logger->flush();
        return out.str();
    }
    std::string filed() {
        logger->flush();
        return read_file(log_path);
    }
    bool file_exists() {
        logger->flush();
        return fs::exists(log_path);
    }
    std::string reported() {
        logger->flush();
        return err.str();
    }

    fs::path dir;
    fs::path log_path;
    std::ostringstream out;
    std::ostringstream err;
    std::unique_ptr<Logger> logger;
};

TEST_F(LoggerTest, FormatsLineAndStoresLevelInQueue) {
    Logger& log = make();
    log.info("Timer expired, switching input");
    EXPECT_EQ(printed(), "[21:05:03] [INFO] Timer expired, switching input\n");
    auto entry = log.take();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->level, "INFO");
    EXPECT_EQ(entry->line, "[21:05:03] [INFO] Timer expired, switching input");
    EXPECT_FALSE(log.take().has_value());
}

TEST(LoggerClock, DefaultClockIsTwentyFourHourTimeWithoutDate) {
    const std::string text = Logger::local_time_text();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)"))) << text;

    Logger log;
    std::ostringstream out;
    log.set_stdout(&out);
    log.warning("x");
    log.flush();
    EXPECT_TRUE(std::regex_match(out.str(), std::regex(R"(\[\d\d:\d\d:\d\d\] \[WARNING\] x\n)")))
        << out.str();
    drain(log);
}

TEST_F(LoggerTest, LevelFilterAppliesAlikeToAllThreeOutputs) {
    struct Case {
        std::string min_level;
        std::set<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"DEBUG", {"DEBUG", "INFO", "WARNING", "ERROR"}},
        {"INFO", {"INFO", "WARNING", "ERROR"}},
        {"WARNING", {"WARNING", "ERROR"}},
        {"ERROR", {"ERROR"}},
        // Texts outside the four names filter like "INFO" and never make a call fail.
        {"info", {"INFO", "WARNING", "ERROR"}},
        {"", {"INFO", "WARNING", "ERROR"}},
        {"VERBOSE", {"INFO", "WARNING", "ERROR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("min_level " + c.min_level);
        // The file and out are reset for each case. err is not, so reported() must stay empty
        // across every case.
        fs::remove(log_path);
        out.str("");
        Logger& log = make("INFO", true);
        log.set_min_level(c.min_level);
        // min_level returns the text exactly as it was set, including names it does not know.
        EXPECT_EQ(log.min_level(), c.min_level);
        log.debug("d");
        log.info("i");
        log.warning("w");
        log.error("e");

        std::string expected;
        for (const auto& [level, msg] : std::vector<std::pair<std::string, std::string>>{
                 {"DEBUG", "d"}, {"INFO", "i"}, {"WARNING", "w"}, {"ERROR", "e"}}) {
            if (c.shown.count(level) != 0) {
                expected += "[21:05:03] [" + level + "] " + msg + "\n";
            }
        }
        EXPECT_EQ(printed(), expected);
        std::string queued;
        for (const std::string& line : drain(log)) {
            queued += line + "\n";
        }
        EXPECT_EQ(queued, expected);
        std::string file = filed();
        std::string file_lf;
        // File lines are rejoined with "\n" so they compare against the same expected text.
        for (const std::string& line : split(file, LINE_END)) {
            file_lf += line + "\n";
        }
        EXPECT_EQ(file_lf, expected);
        EXPECT_EQ(reported(), "");
    }
}

TEST_F(LoggerTest, InvalidLevelFromConstructorIsKeptAndRanksAsInfo) {
    Logger& log = make("info");
    EXPECT_EQ(log.min_level(), "info");
    log.debug("hidden");
    log.info("shown");
    EXPECT_EQ(printed(), "[21:05:03] [INFO] shown\n");
}

TEST_F(LoggerTest, FileIsCreatedOnlyByFirstAcceptedLineAfterSwitchOn) {
    Logger& log = make("WARNING");
    log.error("before the switch");
    // Logging to the file is off, so even an accepted line makes no file.
    EXPECT_FALSE(file_exists());

    log.set_log_to_file(true);
    log.info("dropped by the filter");
    EXPECT_FALSE(file_exists());

    log.error("first");
    log.warning("second");
    EXPECT_EQ(filed(), "[21:05:03] [ERROR] first" + LINE_END + "[21:05:03] [WARNING] second" + LINE_END);

    log.set_log_to_file(false);
    log.error("after the switch");
    // After switching off, the file still holds just the two earlier lines.
    EXPECT_EQ(split(filed(), LINE_END).size(), 2u);
}

TEST_F(LoggerTest, ExistingFileKeepsItsContentAndGrows) {
    {
        std::ofstream old(log_path, std::ios::binary);
        old << "from an earlier run" << LINE_END;
    }
    Logger& log = make("INFO", true);
    log.info("one");
    log.info("two");
    EXPECT_EQ(filed(), "from an earlier run" + LINE_END + "[21:05:03] [INFO] one" + LINE_END +
                           "[21:05:03] [INFO] two" + LINE_END);
}

TEST_F(LoggerTest, NonAsciiAndLineBreaksAreWrittenUnchanged) {
    Logger& log = make("INFO", true);
    log.error("Reconnect failed \xE2\x80\x94 giving up.");
    log.info("first\nsecond");

    const std::string dash_line = "[21:05:03] [ERROR] Reconnect failed \xE2\x80\x94 giving up.";
    const std::string break_line = "[21:05:03] [INFO] first\nsecond";
    // UTF-8 without a byte-order mark, the message bytes as given.
    EXPECT_EQ(filed(), dash_line + LINE_END + break_line + LINE_END);
    EXPECT_EQ(printed(), dash_line + "\n" + break_line + "\n");
    EXPECT_EQ(drain(log), (std::vector<std::string>{dash_line, break_line}));
}

TEST_F(LoggerTest, LogFilePathIsUtf8Text) {
    // On Windows a narrow path would go through the ANSI code page and miss these names.
    const fs::path folder = dir / fs::path(u8"Ren\u00e9e \u2014 \u4e16\u754c");
    fs::create_directories(folder);
    // The u8string's bytes are copied into a std::string so the Logger receives the path as UTF-8
    // bytes.
    const std::u8string file = (folder / fs::path(u8"switcher \u00e9t\u00e9.log")).u8string();
    Logger& log = make_at(std::string(file.begin(), file.end()), "INFO", true);
    log.info("here");
    log.flush();
    EXPECT_EQ(read_file(fs::path(file)), "[21:05:03] [INFO] here" + LINE_END);
    EXPECT_EQ(reported(), "");
}

TEST_F(LoggerTest, UnwritableFileNeverReachesCallerAndIsReportedOnce) {
    // A directory cannot be opened as the log file.
    Logger& log = make_at(dir.string(), "INFO", true);
    EXPECT_NO_THROW({
        log.info("a");
        log.warning("b");
        log.error("c");
    });
    EXPECT_EQ(printed(), "[21:05:03] [INFO] a\n[21:05:03] [WARNING] b\n[21:05:03] [ERROR] c\n");
    // The queue still gets all three lines although the file failed.
    EXPECT_EQ(drain(log).size(), 3u);
    const std::vector<std::string> reports = split(reported(), "\n");
    ASSERT_EQ(reports.size(), 1u) << reported();
    // The single report names the path that could not be opened.
    EXPECT_NE(reports[0].find(dir.string()), std::string::npos) << reports[0];
}

// Two misses make one report, a success adds none, and the next misses add one more, giving two in
// all. The queue keeps all five lines throughout.
TEST_F(LoggerTest, FileFailureIsReportedAgainOnlyAfterASuccess) {
    const fs::path sub = dir / "sub";
    Logger& log = make_at((sub / "switcher.log").string(), "INFO", true);
    log.info("missing folder 1");
    log.info("missing folder 2");
    EXPECT_EQ(split(reported(), "\n").size(), 1u);

    fs::create_directories(sub);
    log.info("written");
    log.flush();
    EXPECT_EQ(read_file(sub / "switcher.log"), "[21:05:03] [INFO] written" + LINE_END);
    EXPECT_EQ(split(reported(), "\n").size(), 1u);

    fs::remove_all(sub);
    log.info("missing again 1");
    log.info("missing again 2");
    EXPECT_EQ(split(reported(), "\n").size(), 2u) << reported();
    EXPECT_EQ(drain(log).size(), 5u);
}

// Two producers log at once while the console drains the queue and the GUI
// thread changes settings. Every output must hold the same whole lines in the
// same order.
TEST_F(LoggerTest, ConcurrentEntriesAreWholeAndInTheSameOrderEverywhere) {
    constexpr int PER_THREAD = 1500;
    Logger& log = make("INFO", true);

    std::atomic<bool> producing{true};
    std::vector<std::string> queued;
    // Drains the queue while producers run; whatever is left after it stops is drained on this
    // thread below.
    std::thread consumer([&] {
        while (producing.load()) {
            while (auto entry = log.take()) {
                queued.push_back(entry->line);
            }
            std::this_thread::yield();
        }
    });
    std::thread settings([&] {
        // Changes between two levels that both accept INFO and above.
        for (int i = 0; producing.load(); ++i) {
            log.set_min_level(i % 2 == 0 ? "DEBUG" : "INFO");
            (void)log.log_to_file();
            std::this_thread::yield();
        }
    });
    auto produce = [&](const std::string& name, bool warn) {
        for (int i = 0; i < PER_THREAD; ++i) {
            const std::string message = name + " " + std::to_string(i) + " payload payload payload";
            // A logs INFO and B logs WARNING, and the regex below checks that each line's level
            // matches its producer.
            warn ? log.warning(message) : log.info(message);
        }
    };
    std::thread a(produce, "A", false);
    std::thread b(produce, "B", true);
    a.join();
    b.join();
    producing = false;
    consumer.join();
    settings.join();
    for (const std::string& line : drain(log)) {
        queued.push_back(line);
    }

    const std::vector<std::string> lines = split(printed(), "\n");
    // 2 × 1500 = 3000 lines, none lost or split.
    ASSERT_EQ(lines.size(), 2u * PER_THREAD);
    // The queue holds the lines in exactly the order they reached standard output.
    EXPECT_EQ(queued, lines);
    EXPECT_EQ(split(filed(), LINE_END), lines);

    const std::regex whole(R"(\[21:05:03\] \[(INFO|WARNING)\] ([AB]) (\d+) payload payload payload)");
    // Per-producer counters require each thread's lines to appear as 0, 1, 2 … with none missing
    // or swapped.
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        const int who = m[2] == "A" ? 0 : 1;
        EXPECT_EQ(m[1], who == 0 ? "INFO" : "WARNING");
        EXPECT_EQ(std::stoi(m[3]), next[who]++);
    }
    EXPECT_EQ(reported(), "");
}

// Standard output that takes nothing until opened, like a terminal nobody reads.
class HeldOutput : public std::streambuf {
public:
    void open() {
        {
            const std::lock_guard lock(_mutex);
            _open = true;
        }
        _opened.notify_all();
    }
    std::string text() {
        const std::lock_guard lock(_mutex);
        return _text;
    }

protected:
    // Single characters go through xsputn, so they are held up too.
    int overflow(int c) override {
        const char ch = static_cast<char>(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::unique_lock lock(_mutex);
        // Every write blocks until open(), so a thread writing here stalls.
        _opened.wait(lock, [this] { return _open; });
        _text.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
    std::string _text;
};

// A line is stamped and placed when it is logged, not when it is written: one logged on thread A
// before one on thread B comes first everywhere, and neither call waits for an output that is
// held up.
TEST_F(LoggerTest, LinesComeOutInTheOrderTheyWereLoggedWhileTheOutputIsHeldUp) {
    HeldOutput held;
    std::ostream held_out(&held);
    Logger& log = make("INFO", true);
    int tick = 0;
    // Each call bumps tick, so a line's stamp shows the order in which it was logged.
    log.set_clock([&tick] { return "00:00:0" + std::to_string(++tick); });
    log.set_stdout(&held_out);

    const auto on_thread = [&held](auto call) {
        // Runs the call on a new thread; only a call that blocks on the held output makes the wait
        // time out.
        auto done = std::async(std::launch::async, call);
        // Far longer than a call takes: only a call waiting for the held output gets here.
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
        held.open();  // lets the call end, so the test fails rather than hangs
        return false;
    };
    ASSERT_TRUE(on_thread([&] { log.info("from A, first"); }));
    ASSERT_TRUE(on_thread([&] { log.warning("from B, second"); }));
    log.info("from the test, third");
    const std::vector<std::string> expected = {"[00:00:01] [INFO] from A, first",
                                               "[00:00:02] [WARNING] from B, second",
                                               "[00:00:03] [INFO] from the test, third"};
    // The queue already holds all three lines in logging order, though nothing has been written
    // yet.
    EXPECT_EQ(drain(log), expected);

    held.open();
    log.flush();
    EXPECT_EQ(split(held.text(), "\n"), expected);
    EXPECT_EQ(split(read_file(log_path), LINE_END), expected);
    // held is destroyed at the end of this test body, before the fixture's logger, so the logger
    // is pointed back at out first.
    log.set_stdout(&out);
}

// Lines still waiting for the writer when the logger goes are written, not lost.
TEST_F(LoggerTest, DestructionWritesEveryQueuedLine) {
    HeldOutput held;
    std::ostream held_out(&held);
    constexpr int LINES = 300;
    {
        // A local logger, so its destructor runs at the closing brace below while most lines are
        // still unwritten.
        Logger log("INFO", true, log_path.string());
        log.set_clock([] { return std::string("21:05:03"); });
        log.set_stdout(&held_out);
        for (int i = 0; i < LINES; ++i) log.info("line " + std::to_string(i));
        // Nothing is written yet: the writer waits on the first line.
        EXPECT_FALSE(fs::exists(log_path));
        // Opened just as the logger goes, with nearly every line still to write.
        held.open();
    }
    // After destruction, all 300 lines are printed and filed, in the same order.
    const std::vector<std::string> printed_lines = split(held.text(), "\n");
    const std::vector<std::string> filed_lines = split(read_file(log_path), LINE_END);
    ASSERT_EQ(printed_lines.size(), std::size_t(LINES));
    EXPECT_EQ(printed_lines.back(), "[21:05:03] [INFO] line " + std::to_string(LINES - 1));
    EXPECT_EQ(filed_lines, printed_lines);
}

}  // namespace
}  // namespace morvane
