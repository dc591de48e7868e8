// A process that ends while a controller still has work on the network thread
// (a connect attempt, reconnecting) exits cleanly and is not held up.

#include "atem/atem_controller.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvane::atem {
namespace {

using namespace std::chrono_literals;

ControllerTiming slow_enough() {
    ControllerTiming t;
    t.handshake_wait = 2s;  // far longer than the test: the attempt is mid-wait at exit
    t.reconnect_interval = 2s;
    return t;
}

// The way the program ends: the owner and its logger are destroyed while a
// connect attempt still waits for its handshake.
void destroy_then_exit_during_connect_attempt() {
    auto* log = new test::CapturedLog;
    auto* controller = new ATEMController(log->logger, slow_enough());
    const std::string nowhere = "127.0.0.1:" + std::to_string(test::unused_udp_port());
    controller->connect(nowhere);
    if (!test::eventually([&] { return log->count_starting("Connection attempt 1/5") == 1; })) std::_Exit(3);
    delete controller;
    delete log;
    std::exit(0);
}

// A process that ends without tearing anything down, while the controller
// reconnects.
void exit_during_reconnect_loop() {
    auto* log = new test::CapturedLog;
    auto simulator = test::start_simulator().release();
    ClientOptions options;
    options.dead_after = 300ms;
    auto* controller = new ATEMController(log->logger, slow_enough(), options);
    if (!test::connect_and_wait(*controller, simulator->address())) std::_Exit(3);
    simulator->stop();
    if (!test::eventually([&] { return log->count_starting("Reconnect attempt 1/5") == 1; })) std::_Exit(4);
    std::exit(0);
}

TEST(ControllerAtExit, PendingWorkNeitherHoldsNorCrashesTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(destroy_then_exit_during_connect_attempt(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exit_during_reconnect_loop(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvane::atem
