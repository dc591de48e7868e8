#pragma once
// The built morvane-sim program as a child process: started on a loopback
// address, its "ready" line awaited, its output read line by line and its
// standard input written.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace morvane::sim::testing {

inline QString built_program(const char* name) {
    const char* dir = std::getenv("MORVANE_BINARY_DIR");
    return QString::fromUtf8(dir ? dir : ".") + "/bin/" + name;
}

class SimProcess {
public:
    // Starts morvane-sim with `args` and waits for its ready line.
    explicit SimProcess(const QStringList& args) {
        _process.setProgram(built_program("morvane-sim"));
        _process.setArguments(args);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start();
        if (!_process.waitForStarted(10000)) return;
        _ready_line =
            wait_for_line([](const std::string& l) { return l.rfind("morvane-sim ready on ", 0) == 0; },
                          std::chrono::seconds(20))
                .value_or("");
        std::smatch m;
        static const std::regex READY(R"(ready on ([0-9.]+):([0-9]+) )");
        if (std::regex_search(_ready_line, m, READY)) {
            _host = m[1];
            _port = static_cast<uint16_t>(std::stoi(m[2]));
        }
    }
    ~SimProcess() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    bool ready() const { return _port != 0; }
    const std::string& ready_line() const { return _ready_line; }
    uint16_t port() const { return _port; }
    std::string address() const { return _host + ":" + std::to_string(_port); }
    std::string errors() { return _process.readAllStandardError().toStdString(); }

    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!_process.canReadLine()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !_process.waitForReadyRead(static_cast<int>(left.count()))) {
                if (!_process.canReadLine()) return std::nullopt;
            }
        }
        std::string line = _process.readLine().toStdString();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        _seen.push_back(line);
        return line;
    }

    // The next line for which `pred` holds; other lines are kept in seen().
    template <typename Pred>
    std::optional<std::string> wait_for_line(Pred pred, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto line = read_line(left);
            if (!line) return std::nullopt;
            if (pred(*line)) return line;
        }
    }

    const std::vector<std::string>& seen() const { return _seen; }

    void send_line(const std::string& line) {
        _process.write(QByteArray::fromStdString(line + "\n"));
        _process.waitForBytesWritten(5000);
    }
    void close_stdin() { _process.closeWriteChannel(); }
    // Writes `last_line` with no newline after it, then closes standard input: a reader takes
    // such a line only once it meets the end of its input.
    void close_stdin_after(const std::string& last_line) {
        _process.write(QByteArray::fromStdString(last_line));
        _process.waitForBytesWritten(5000);
        close_stdin();
    }

    // SIGTERM (on Windows: a close request); the exit code, or nullopt when it hung.
    std::optional<int> terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        _process.terminate();
        if (!wait_for_exit(timeout)) return std::nullopt;
        // Collect what it printed on the way out.
        while (read_line(std::chrono::milliseconds(0))) {
        }
        return _process.exitStatus() == QProcess::NormalExit ? std::optional<int>(_process.exitCode())
                                                             : std::nullopt;
    }
    bool running() const { return _process.state() == QProcess::Running; }
    bool wait_for_exit(std::chrono::milliseconds timeout) {
        if (_process.state() == QProcess::NotRunning) return true;  // already over
        return _process.waitForFinished(static_cast<int>(timeout.count()));
    }
    int exit_code() const { return _process.exitCode(); }

private:
    QProcess _process;
    std::string _ready_line;
    std::string _host;
    uint16_t _port = 0;
    std::vector<std::string> _seen;
};

}  // namespace morvane::sim::testing
