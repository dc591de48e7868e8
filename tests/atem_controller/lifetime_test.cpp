// An owner that holds its controller and is what the controller's callbacks
// reach, as the Application is, goes away with it at any point of the link's
// life. Nothing may reach the freed owner afterwards: the network and the
// driven clock go on, and a late report would write into freed memory, which
// AddressSanitizer reports and the plain build counts.

#include "../support/manual_timers.h"
#include "atem/atem_controller.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace morvane::atem {
namespace {

using namespace std::chrono_literals;
using test::eventually;

std::atomic<bool> owner_alive{false};
std::atomic<int> reports_after_free{0};

class Owner {
public:
    Owner(Logger& logger, ClientOptions client) : _controller(logger, ControllerTiming{}, std::move(client)) {
        owner_alive = true;
    }
    ~Owner() { owner_alive = false; }

    void connect(const std::string& address) {
        ControllerCallbacks c;
        c.on_connect_result = [this](bool ok) { note(ok ? "connected" : "failed"); };
        c.on_disconnected = [this] { note("lost"); };
        c.on_reconnected = [this] { note("reconnected"); };
        c.on_reconnect_failed = [this] { note("gave up"); };
        c.on_program_changed = [this] { note("programme"); };
        _controller.connect(address, std::move(c));
    }

    int count(const std::string& what) {
        std::lock_guard lock(_mutex);
        return static_cast<int>(std::count(_reports.begin(), _reports.end(), what));
    }

private:
    void note(const std::string& what) {
        if (!owner_alive) ++reports_after_free;
        std::lock_guard lock(_mutex);
        _reports.push_back(what);
    }

    std::mutex _mutex;
    std::vector<std::string> _reports;
    ATEMController _controller;  // the last member: it goes first, stopping every report
};

enum class Phase { FirstAttempt, Connected, ReconnectPause, ReconnectAttempt };

class OwnerLifetime : public ::testing::TestWithParam<Phase> {};

TEST_P(OwnerLifetime, NoReportReachesAFreedOwner) {
    reports_after_free = 0;
    test::CapturedLog log;
    auto timers = std::make_shared<test::ManualTimers>();
    ClientOptions client;
    client.ack_delay = 0ms;
    client.timers = timers;
    sim::SimulatorConfig config;
    config.keepalive = 50ms;
    auto simulator = test::start_simulator(config);
    const uint16_t port = simulator->port();

    auto owner = std::make_unique<Owner>(log.logger, client);
    if (GetParam() == Phase::FirstAttempt) simulator->stop();
    owner->connect(simulator->address());
    if (GetParam() == Phase::FirstAttempt) {
        ASSERT_TRUE(eventually([&] { return log.count_starting("Connection attempt 1/5") == 1; }));
    } else {
        ASSERT_TRUE(eventually([&] { return owner->count("programme") == 1; }));
        if (GetParam() != Phase::Connected) {
            simulator->stop();
            timers->advance(5s);
            ASSERT_EQ(owner->count("lost"), 1);
            if (GetParam() == Phase::ReconnectAttempt) timers->advance(5s);
        }
    }

    owner.reset();
    if (!simulator->running()) simulator = test::start_simulator(config, port);
    simulator->operator_cut(3);
    timers->advance(60s);
    EXPECT_EQ(reports_after_free, 0);
}

INSTANTIATE_TEST_SUITE_P(Phases, OwnerLifetime,
                         ::testing::Values(Phase::FirstAttempt, Phase::Connected, Phase::ReconnectPause,
                                           Phase::ReconnectAttempt));

}  // namespace
}  // namespace morvane::atem
