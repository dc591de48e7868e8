// Hold against the real Application (offscreen) and the simulator on loopback.
//  1. Latency from a hold command to the hold being in force on the GUI thread: POST /hold over
//     HTTP (until its answer, which is sent only once the GUI thread has applied it) and a MIDI
//     sustain-pedal message handed to the GUI thread as the MIDI controller hands it (until a
//     read queued behind it sees the hold). Both are upper bounds of the GUI thread's reaction.
//  2. A race run: with a 1 s timer, POST /hold lands around the moment the countdown expires;
//     after each acknowledged hold the run counts cuts the program still makes (must be 0).
//
// Usage: bench_hold [ROUNDS]   (default 200 latency samples, 40 race rounds)
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "app/switcher.h"
#include "control/rest_server.h"
#include "gui/main_window.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The logger's standard output, counted safely from any thread.
class CountingSink : public std::streambuf {
public:
    int count(const std::string& needle) {
        const std::lock_guard lock(_mutex);
        int n = 0;
        for (auto at = _text.find(needle); at != std::string::npos; at = _text.find(needle, at + 1)) ++n;
        return n;
    }

protected:
    int overflow(int c) override {
        const std::lock_guard lock(_mutex);
        _text.push_back(static_cast<char>(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::lock_guard lock(_mutex);
        _text.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex _mutex;
    std::string _text;
};

std::string post(uint16_t port, const std::string& path) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket, asio::buffer("POST " + path + " HTTP/1.0\r\n\r\n"));
    std::string answer;
    std::error_code ec;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

// Runs the Qt loop until `done`.
template <typename F>
void pump_until(F done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void pump_for(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    pump_until([&] { return Clock::now() >= end; });
}

void print_figures(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    std::printf("%-34s n=%zu  median %.3f ms  p99 %.3f ms  max %.3f ms\n", what, ms.size(), at(0.5), at(0.99),
                ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    const int samples = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const int rounds = std::max(10, samples / 5);

    morvane::sim::SimulatorConfig config;
    config.listen_address = "127.0.0.1";
    config.port = 0;
    morvane::sim::Simulator sim(config);
    sim.start();

    QTemporaryDir dir;
    morvane::ApplicationOptions options;
    options.config_path = dir.filePath(QStringLiteral("switcher_config.json"));
    // Before the program: its last lines are written as it goes.
    CountingSink sink;
    std::ostream out(&sink);
    morvane::Application app(options);
    app.logger->set_stdout(&out);
    app.window->ip_entry->setEditText(QString::fromStdString(sim.address()));
    app.connect_to_atem();
    pump_until([&] { return app._connected; });
    app.window->timer_entry->setText(QStringLiteral("1"));
    app.on_timer_interval_changed();
    app.rest_server->start_on_any_port(app);
    const uint16_t port = app.rest_server->port();

    // 1. Latency.
    std::vector<double> http_ms;
    std::vector<double> midi_ms;
    for (int i = 0; i < samples; ++i) {
        auto answer = std::async(std::launch::async, [port] {
            const auto start = Clock::now();
            post(port, "/hold");
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        });
        pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; });
        http_ms.push_back(answer.get());
        app.set_hold(false, morvane::HoldSource::Window);

        auto pedal = std::async(std::launch::async, [&app] {
            const auto start = Clock::now();
            QMetaObject::invokeMethod(
                &app, [&app] { app._on_midi_cc_change(64, 127); }, Qt::QueuedConnection);
            const auto held = app.get_hold(5s, nullptr);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            return held.value_or(false) ? ms : -1.0;
        });
        pump_until([&] { return pedal.wait_for(0s) == std::future_status::ready; });
        const double ms = pedal.get();
        if (ms >= 0) midi_ms.push_back(ms);
        app._on_midi_cc_change(64, 0);
    }
    print_figures("HTTP POST /hold -> answered", http_ms);
    print_figures("MIDI CC 64 -> hold in force", midi_ms);

    // 2. Race: the hold lands between 0.9 s and 1.1 s after a fresh 1 s countdown started.
    std::mt19937 random(42);
    int late_cuts = 0;
    for (int r = 0; r < rounds; ++r) {
        app.set_hold(false, morvane::HoldSource::Window);  // a fresh 1 s countdown
        const auto delay =
            std::chrono::microseconds(std::uniform_int_distribution<int>(900'000, 1'100'000)(random));
        auto answer = std::async(std::launch::async, [&, delay] {
            std::this_thread::sleep_for(delay);
            post(port, "/hold");
            // Every cut logged before the answer, written.
            app.logger->flush();
            return sink.count("Switching to input");
        });
        pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; });
        const int cuts_at_ack = answer.get();
        pump_for(1300ms);  // more than a whole countdown
        app.logger->flush();
        late_cuts += sink.count("Switching to input") - cuts_at_ack;
    }
    std::printf("race: %d rounds, %d expiries raced ahead of the hold, cuts after an acknowledged hold: %d\n",
                rounds, sink.count("Timer expired, switching input"), late_cuts);
    app.window->close();
    return late_cuts == 0 ? 0 : 1;
}
