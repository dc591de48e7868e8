#pragma once
// A JACK server of the test's own: jackd with its dummy driver (no sound card, no realtime,
// no D-Bus), under a name no other test or user shares, started by the constructor and
// stopped by the destructor. While it runs, JACK clients of this process (RtMidi's among
// them) reach it through JACK_DEFAULT_SERVER.
//
// When jackd is missing or does not come up, running() is false and why() says why, so the
// test can skip with that reason.

#include <jack/jack.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <string>

#include "platform/broken_pipe.h"

namespace morvane::testing {

class JackServer {
public:
    explicit JackServer(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        morvane::ignore_broken_pipe();  // JACK clients of this process, see broken_pipe.h
        static std::atomic<int> counter{0};
        _name = "morvane-test-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                std::to_string(counter++);
        const QString jackd = QStandardPaths::findExecutable("jackd");
        if (jackd.isEmpty()) {
            _why = "jackd is not installed (Debian package jackd1)";
            return;
        }
        // Clients and server alike find the server by this name. jackd1 also keeps its
        // metadata database under the directory of JACK_DEFAULT_SERVER and dies at the first
        // client that leaves when that directory is not its own, so the server needs it too.
        _had_previous = qEnvironmentVariableIsSet("JACK_DEFAULT_SERVER");
        _previous_server = qgetenv("JACK_DEFAULT_SERVER");
        qputenv("JACK_DEFAULT_SERVER", QByteArray::fromStdString(_name));
        _env_set = true;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("JACK_NO_AUDIO_RESERVATION", "1");  // no D-Bus device reservation
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        // -r: no realtime scheduling (none for root in a container); -Z and a long client
        // time-out keep clients slowed by sanitizers or a loaded machine from being dropped.
        _process.start(jackd, {"-n", QString::fromStdString(_name), "-r", "-Z", "-t", "10000", "-d", "dummy",
                               "-r", "48000", "-p", "256"});
        if (!_process.waitForStarted(10000)) {
            _why = "jackd did not start: " + _process.errorString().toStdString();
            return;
        }
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (_process.state() == QProcess::NotRunning) {
                _why = "jackd exited at start: " + _process.readAll().toStdString();
                return;
            }
            if (reachable()) {
                _running = true;
                return;
            }
            _process.waitForFinished(100);
        }
        _why = "jackd did not answer within the deadline: " + _process.readAll().toStdString();
    }

    ~JackServer() {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();  // jackd removes its directory on the way out
            if (!_process.waitForFinished(10000)) {
                _process.kill();
                _process.waitForFinished(5000);
            }
        }
        if (_env_set) {
            if (_had_previous) {
                qputenv("JACK_DEFAULT_SERVER", _previous_server);
            } else {
                qunsetenv("JACK_DEFAULT_SERVER");
            }
        }
    }

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return _running; }
    const std::string& why() const { return _why; }
    const std::string& name() const { return _name; }
    // What jackd printed so far, for failure messages.
    std::string output() { return _process.readAll().toStdString(); }

private:
    // Whether a client can connect to the server now (never starts one itself).
    bool reachable() const {
        jack_status_t status{};
        jack_client_t* client = jack_client_open("morvane-probe", JackNoStartServer, &status);
        if (client == nullptr) return false;
        jack_client_close(client);
        return true;
    }

    std::string _name;
    std::string _why;
    bool _running = false;
    QByteArray _previous_server;
    bool _had_previous = false;
    bool _env_set = false;
    QProcess _process;
};

}  // namespace morvane::testing
