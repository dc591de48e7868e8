// The link's relay, the HTTP server and the MIDI controller hand their calls to the GUI thread
// through one queue: whatever the mix of sources, the calls run in the order they were posted.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <condition_variable>
#include <deque>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../control/fake_midi_backend.h"
#include "../control/http_client.h"
#include "../support/eventually.h"
#include "app/gui_call_queue.h"
#include "app/gui_relay.h"
#include "app/midi_controller.h"
#include "control/rest_server.h"

namespace morvane {
namespace {

using Seen = std::vector<std::string>;  // GUI thread only

// A thread of its own for one source, running what it is given one task at a time.
class SourceThread {
public:
    SourceThread() : _thread([this] { run(); }) {}
    ~SourceThread() {
        {
            const std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }

    // Returns once `task` has run there.
    void run_now(std::function<void()> task) {
        std::packaged_task<void()> packaged(std::move(task));
        auto done = packaged.get_future();
        {
            const std::lock_guard lock(_mutex);
            _tasks.push_back(std::move(packaged));
        }
        _wake.notify_all();
        done.get();
    }

private:
    void run() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _stop || !_tasks.empty(); });
                if (_tasks.empty()) return;
                task = std::move(_tasks.front());
                _tasks.pop_front();
            }
            task();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::packaged_task<void()>> _tasks;  // guarded by _mutex
    bool _stop = false;                             // guarded by _mutex
    std::thread _thread;
};

// The program as the HTTP server sees it: only the timer command, recorded on the GUI thread.
class HttpSide : public RemoteCommands {
public:
    HttpSide(GuiCallQueue& calls, Seen& seen) : _calls(calls), _seen(seen) {}
    void set_timer_value(int seconds) override { _seen.push_back("http " + std::to_string(seconds)); }
    void post_to_gui(std::function<void()> call) override { _calls.post(std::move(call)); }
    void switch_preset(int) override {}
    void force_cut() override {}
    void set_organic(int) override {}
    void set_input_enabled(int, bool) override {}
    void set_mode(const std::string&) override {}
    void set_hold(bool, HoldSource) override {}
    std::optional<StatusSnapshot> get_status(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return std::nullopt;
    }
    std::optional<bool> get_hold(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return std::nullopt;
    }

private:
    GuiCallQueue& _calls;
    Seen& _seen;
};

// Each step waits until its source has posted before the next source posts, so the posting order
// is known; the GUI thread drains all the while.
TEST(GuiHandOff, LinkHttpAndMidiCallsRunInTheOrderTheyWerePosted) {
    GuiCallQueue calls;
    Seen seen;

    CallRelay<Seen> relay(seen, calls);
    SourceThread link;

    HttpSide http_side(calls, seen);
    control::RestServer server;
    server.start_on_any_port(http_side);
    const uint16_t port = server.port();
    SourceThread http_client;

    auto midi_system = std::make_shared<testing::FakeMidiSystem>();
    midi_system->ports = {"Desk"};
    MidiController midi(std::make_shared<testing::FakeMidiBackend>(midi_system), calls);
    QObject::connect(&midi, &MidiController::cc_change, [&seen](int controller, int value) {
        seen.push_back("midi " + std::to_string(controller * 128 + value));
    });
    ASSERT_TRUE(midi.start("Desk"));
    SourceThread desk;

    constexpr int STEPS = 240;
    Seen posted;
    std::vector<std::string> failures;
    std::thread coordinator([&] {
        std::mt19937 random(7);
        for (int i = 0; i < STEPS; ++i) {
            switch (std::uniform_int_distribution<int>(0, 2)(random)) {
                case 0:
                    posted.push_back("link " + std::to_string(i));
                    link.run_now([&relay, i] {
                        relay.post([i](Seen& s) { s.push_back("link " + std::to_string(i)); });
                    });
                    break;
                case 1: {
                    posted.push_back("http " + std::to_string(i + 1));
                    const std::string body = "{\"value\": " + std::to_string(i + 1) + "}";
                    http_client.run_now([&, body] {
                        // The answer comes once the server thread has posted the command.
                        const std::string answer = test_support::http_exchange(
                            port, "PUT /timer HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\n\r\n" + body);
                        if (answer.rfind("HTTP/1.0 200 OK\r\n", 0) != 0) failures.push_back(answer);
                    });
                    break;
                }
                default:
                    posted.push_back("midi " + std::to_string(i));
                    desk.run_now([&, i] {
                        const auto controller = static_cast<unsigned char>(i / 128);
                        const auto value = static_cast<unsigned char>(i % 128);
                        if (!midi_system->play({0xB0, controller, value})) failures.push_back("port closed");
                    });
                    break;
            }
        }
    });
    const bool all_ran =
        test::eventually_pumping([&] { return seen.size() >= STEPS; }, std::chrono::seconds(60));
    coordinator.join();
    ASSERT_TRUE(all_ran) << seen.size();
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(seen, posted);
    midi.stop();
    server.stop();
}

}  // namespace
}  // namespace morvane
