// The Windows console handler's decisions. Wine gives a test process no console, so
// GenerateConsoleCtrlEvent cannot raise the events; the handler is called as Windows would
// call it, on a thread of its own.
#include "platform/console_events.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace morvane {
namespace {

using namespace std::chrono_literals;

class ConsoleEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_console_handler([this](std::function<void()> done) {
            ++requests;
            pending.set_value(std::move(done));
        });
    }
    void TearDown() override { remove_console_handler(); }

    std::atomic<int> requests{0};
    std::promise<std::function<void()>> pending;
};

TEST_F(ConsoleEventsTest, CtrlCIsPassedOnWithoutWaitingAndASecondOneIsLeftToTheDefault) {
    // Returns at once, although the request has not been handled yet.
    EXPECT_TRUE(_on_console_event(CTRL_C_EVENT));
    EXPECT_EQ(requests, 1);
    // Still being handled: a second event ends the process the default way.
    EXPECT_FALSE(_on_console_event(CTRL_BREAK_EVENT));
    EXPECT_FALSE(_on_console_event(CTRL_CLOSE_EVENT));
    EXPECT_EQ(requests, 1);
    pending.get_future().get()();
}

TEST_F(ConsoleEventsTest, CloseWaitsUntilTheRequestHasBeenHandled) {
    for (const DWORD type : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        SetUp();  // a fresh handler for each event
        std::atomic<bool> handled{false};
        std::atomic<bool> returned_after_handling{false};
        std::thread windows([&] {
            const bool taken = _on_console_event(type, 60s);
            returned_after_handling = taken && handled;
        });
        const auto done = pending.get_future().get();
        handled = true;
        done();
        windows.join();
        EXPECT_TRUE(returned_after_handling) << type;
        pending = {};
        requests = 0;
    }
}

TEST_F(ConsoleEventsTest, CloseNeverHandledStopsWaitingAfterTheBound) {
    EXPECT_TRUE(_on_console_event(CTRL_CLOSE_EVENT, 50ms));
    pending.get_future().get()();  // late: harmless
}

TEST(ConsoleEvents, OtherEventsAndAMissingHandlerAreLeftToTheDefault) {
    EXPECT_FALSE(_on_console_event(CTRL_C_EVENT));  // nothing installed
    install_console_handler([](std::function<void()> done) { done(); });
    EXPECT_FALSE(_on_console_event(7));  // not a console control event
    remove_console_handler();
    EXPECT_FALSE(_on_console_event(CTRL_CLOSE_EVENT));
}

}  // namespace
}  // namespace morvane
