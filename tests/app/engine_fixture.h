#pragma once
// The real Application on the offscreen platform, in a scratch folder, beside an in-process
// simulator on a loopback port, with short controller timings and a seeded random source.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#include "../support/eventually.h"
#include "app/switcher.h"
#include "atem/atem_controller.h"
#include "gui/main_window.h"
#include "simulator.h"

namespace morvane::test {

using namespace std::chrono_literals;

// Standard output of the logger, safe to read while other threads log.
class LockedSink : public std::streambuf {
public:
    // Runs before each read: waits for the logger to write what it has queued.
    std::function<void()> before_read;

    std::string text() const {
        if (before_read) before_read();
        const std::lock_guard lock(_mutex);
        return _text;
    }
    int count(const std::string& needle) const {
        const std::string all = text();
        int n = 0;
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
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
    mutable std::mutex _mutex;
    std::string _text;
};

inline atem::ControllerTiming short_timing() {
    atem::ControllerTiming t;
    t.handshake_wait = 1000ms;
    t.max_tries = 3;
    t.reconnect_interval = 100ms;
    t.reconnect_max_retries = 3;
    return t;
}

inline atem::ClientOptions short_client() {
    atem::ClientOptions o;
    o.dead_after = 600ms;
    return o;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink.before_read = [this] {
            if (logger) logger->flush();
        };
        ASSERT_TRUE(dir.isValid());
        start_sim();
    }

    void TearDown() override {
        if (app) {
            app->window->close();
            app.reset();
        }
        // A connect attempt may still be finishing its log lines.
        if (logger) logger->set_stdout(&std::cout);
        sim.reset();
    }

    void start_sim(uint16_t port = 0) {
        sim::SimulatorConfig config;
        config.listen_address = "127.0.0.1";
        config.port = port;
        config.seed = 7;
        config.keepalive = 100ms;
        sim = std::make_unique<sim::Simulator>(config);
        sim->start();
    }

    // A loopback port where nothing answers.
    static uint16_t unused_port() {
        sim::SimulatorConfig config;
        config.port = 0;
        sim::Simulator probe(config);
        probe.start();
        return probe.port();
    }

    QString address() const { return QString::fromStdString(sim->address()); }

    ApplicationOptions options() {
        ApplicationOptions o;
        o.config_path = dir.filePath(QStringLiteral("switcher_config.json"));
        auto engine = std::make_shared<std::mt19937>(1234);
        o.random = [engine](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(*engine);
        };
        o.controller_factory = [](Logger& logger) {
            return std::make_shared<atem::ATEMController>(logger, short_timing(), short_client());
        };
        o.scanner = [](std::function<void(atem::ScanResult)> done, const atem::ScanOptions&) { done({}); };
        o.clock = [this] { return now; };
        return o;
    }

    void make_app(ApplicationOptions o) {
        app = std::make_unique<Application>(std::move(o));
        out = std::make_unique<std::ostream>(&sink);
        logger = app->logger;
        logger->set_stdout(out.get());
        app->logger->set_min_level("DEBUG");
    }

    // Builds the app, types the simulator's address and presses Connect.
    void connect_app() {
        if (!app) make_app(options());
        app->window->ip_entry->setEditText(address());
        app->window->connect_button->click();
        ASSERT_TRUE(eventually_pumping([&] { return app->_connected; })) << sink.text();
        // The listener's first report restarts the countdown once more and lights the tally.
        ASSERT_TRUE(eventually_pumping([&] { return sink.count("Program input changed to") >= 1; }));
        pump();
    }

    // The switcher shows `input` live and the program has heard so: only then does the next
    // draw start from it.
    bool live_everywhere(int input) const {
        return sim->program() == input && app->_get_current_input() == input;
    }
    // A cut away from `from` has reached the switcher and its answer has come back.
    bool moved_from(int from) const {
        const int live = sim->program();
        return live != from && app->_get_current_input() == live;
    }

    QString status() const { return app->window->status_label->text(); }
    QString status_style() const { return app->window->status_label->styleSheet(); }
    QString button() const { return app->window->connect_button->text(); }
    bool ticking() const { return app->findChild<QTimer*>("_tick_timer")->isActive(); }

    // Runs what is pending on the event loop for a moment.
    static void pump(std::chrono::milliseconds span = 50ms) {
        const auto end = std::chrono::steady_clock::now() + span;
        eventually_pumping([&] { return std::chrono::steady_clock::now() >= end; }, span + 1s);
    }

    QTemporaryDir dir;
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<Application> app;
    LockedSink sink;
    std::unique_ptr<std::ostream> out;
    std::shared_ptr<Logger> logger;
    double now = 1000.0;
};

}  // namespace morvane::test
