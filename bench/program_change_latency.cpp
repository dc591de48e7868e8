// How soon a programme change made at the switcher reaches the controller's
// on_program_changed, against a plain 0.1 s poll of a second client. Both
// watch the same simulated switcher on loopback; times run from the moment
// the simulator sent its update.
//
// Usage: bench_program_change [CUTS]   (default 200)

#include "atem/atem_client.h"
#include "atem/atem_controller.h"
#include "logging/logger.h"
#include "simulator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The latest time a watcher saw a change, with a count to wait on.
struct Sighting {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    Clock::time_point at;

    void note() {
        {
            std::lock_guard lock(mutex);
            ++count;
            at = Clock::now();
        }
        cv.notify_all();
    }
    std::optional<Clock::time_point> wait_for_count(int wanted, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, limit, [&] { return count >= wanted; })) return std::nullopt;
        return at;
    }
};

void print_figures(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))];
    };
    std::printf("%-34s n=%zu  median %7.3f ms  p90 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", name, ms.size(),
                at(0.5), at(0.9), at(0.99), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int cuts = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

    morvane::sim::SimulatorConfig config;
    config.port = 0;
    config.inputs = 4;
    morvane::sim::Simulator simulator(config);
    simulator.start();
    const std::string address = simulator.address();

    std::ostringstream discard;
    morvane::Logger logger("WARNING");
    logger.set_stdout(&discard);

    Sighting controller_saw;
    morvane::atem::ATEMController controller(logger);
    std::promise<bool> connected;
    morvane::atem::ControllerCallbacks callbacks;
    callbacks.on_connect_result = [&connected](bool ok) { connected.set_value(ok); };
    callbacks.on_program_changed = [&] { controller_saw.note(); };
    controller.connect(address, callbacks);
    if (!connected.get_future().get()) {
        std::fprintf(stderr, "could not connect to the simulator at %s\n", address.c_str());
        return 1;
    }
    controller_saw.wait_for_count(1, 2s);  // the first reading

    // The plain poll: a second client read every 0.1 s.
    Sighting poll_saw;
    morvane::atem::AtemClient polled;
    polled.connect(address);
    polled.wait_for_connection(5);
    std::atomic<bool> polling{true};
    // Read before the thread starts, so that a cut made before its first poll still counts.
    std::thread poller([&, last = polled.program_input(0)]() mutable {
        while (polling) {
            const auto now = polled.program_input(0);
            if (now != last) {
                last = now;
                poll_saw.note();
            }
            std::this_thread::sleep_for(100ms);
        }
    });

    std::mt19937 random(12345);
    std::vector<double> controller_ms;
    std::vector<double> poll_ms;
    uint16_t source = simulator.program();
    for (int i = 1; i <= cuts; ++i) {
        source = static_cast<uint16_t>(source % 4 + 1);
        simulator.operator_cut(source);
        const auto sent = simulator.last_update_sent_at();
        const auto by_controller = controller_saw.wait_for_count(i + 1, 2s);
        const auto by_poll = poll_saw.wait_for_count(i, 2s);
        if (!sent || !by_controller || !by_poll) {
            std::fprintf(stderr, "cut %d to %u was not seen (%s%s%s)\n", i, unsigned{source},
                         sent ? "" : "no update sent; ", by_controller ? "" : "controller missed it; ",
                         by_poll ? "" : "poll missed it");
            polling = false;
            poller.join();
            return 1;
        }
        controller_ms.push_back(std::chrono::duration<double, std::milli>(*by_controller - *sent).count());
        poll_ms.push_back(std::chrono::duration<double, std::milli>(*by_poll - *sent).count());
        // Cuts fall at any point of the poll's cycle.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
    }
    polling = false;
    poller.join();
    polled.disconnect();
    controller.disconnect();

    std::printf("programme change at the switcher -> seen, %d cuts on loopback\n", cuts);
    print_figures("controller on_program_changed", controller_ms);
    print_figures("plain 0.1 s poll of the client", poll_ms);
    return 0;
}
