// How soon a level set at the simulated switcher reaches our client's levels
// listener, on each mixer. A speaker can be followed no faster than this: the
// meters come about ten times a second, so the figure is that period plus the
// link's own delay. Times run from the moment the simulator's level rose.
//
// Usage: bench_levels_latency [RISES]   (default 50)

#include "atem/atem_client.h"
#include "simulator.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace atem = morvane::atem;

constexpr uint16_t SPEAKER = 1;
constexpr double LOUD = -10;
constexpr double QUIET = -60;
constexpr double THRESHOLD = -30;

struct Heard {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Clock::time_point> loud_at;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int measure(const char* model, int rises) {
    morvane::sim::SimulatorConfig config;
    config.port = 0;
    config.model = model;
    morvane::sim::Simulator sim(config);
    sim.start();
    atem::AtemClient client;
    client.connect("127.0.0.1:" + std::to_string(sim.port()));
    if (!client.wait_for_connection(10)) {
        std::fprintf(stderr, "%s: no connection\n", model);
        return 1;
    }
    Heard heard;
    client.set_levels_listener([&] {
        for (const auto& l : client.audio_levels()) {
            if (l.id != SPEAKER || l.db < THRESHOLD) continue;
            std::lock_guard lock(heard.mutex);
            if (!heard.loud_at) heard.loud_at = Clock::now();
            heard.cv.notify_all();
        }
    });
    client.set_levels_wanted(true);
    std::vector<double> delays;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> phase(0, 99);
    for (int i = 0; i < rises; ++i) {
        sim.set_audio_level(SPEAKER, QUIET);
        // Quiet long enough for the meters to say so; the rise lands anywhere in the meters' period.
        std::this_thread::sleep_for(250ms + std::chrono::milliseconds(phase(rng)));
        {
            std::lock_guard lock(heard.mutex);
            heard.loud_at.reset();
        }
        sim.set_audio_level(SPEAKER, LOUD);
        std::unique_lock lock(heard.mutex);
        if (!heard.cv.wait_for(lock, 2s, [&] { return heard.loud_at.has_value(); })) continue;
        if (const auto rose = sim.level_set_at(SPEAKER, THRESHOLD))
            delays.push_back(ms(*heard.loud_at - *rose));
    }
    client.disconnect();
    sim.stop();
    if (delays.empty()) {
        std::fprintf(stderr, "%s: no level arrived\n", model);
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) { return delays[static_cast<std::size_t>(q * (delays.size() - 1))]; };
    std::printf("%-28s %s  %3zu rises  median %6.1f ms  p95 %6.1f ms  max %6.1f ms\n", model,
                atem::mixer_name(sim.mixer()), delays.size(), at(0.5), at(0.95), delays.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rises = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    int status = 0;
    status |= measure("ATEM Mini", rises);
    status |= measure("ATEM Television Studio HD", rises);
    return status;
}
