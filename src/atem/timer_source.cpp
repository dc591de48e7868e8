/*
 * Implements the timer interface for the network thread: each timer wraps an asio steady_timer on
 * the IoThread context. A shared generation counter lets cancel and re-arming silence any wait
 * that still completes afterwards.
 */
#include "atem/timer_source.h"
#include "atem/io_thread.h"

#include <cstdint>

namespace morvane::atem {

namespace {

class NetworkTimer : public Timer {
public:
    explicit NetworkTimer(asio::io_context& context) : _timer(context) {}
    ~NetworkTimer() override { cancel(); }

    void start_at(Clock::time_point when, std::function<void()> fire) override {
        // The handler holds the shared counter, so the counter stays readable even after the timer
        // is destroyed.
        const uint64_t armed = ++*_generation;
        _timer.expires_at(when);
        // A wait that had already expired when it was cancelled still completes
        // without an error; the generation tells it apart.
        _timer.async_wait([generation = _generation, armed, fire = std::move(fire)](asio::error_code ec) {
            if (ec || *generation != armed) return;
            fire();
        });
    }

    void cancel() override {
        // Bumping the generation first makes a completion that is already queued see a stale
        // value.
        ++*_generation;
        _timer.cancel();
    }

private:
    asio::steady_timer _timer;
    std::shared_ptr<uint64_t> _generation = std::make_shared<uint64_t>(0);
};

class NetworkTimers : public TimerSource {
public:
    Clock::time_point now() const override { return Clock::now(); }
    std::unique_ptr<Timer> timer() override {
        return std::make_unique<NetworkTimer>(IoThread::instance().context());
    }
};

}  // namespace

std::shared_ptr<TimerSource> network_timers() {
    // One source serves the whole program and is made on first use.
    static const auto source = std::make_shared<NetworkTimers>();
    return source;
}

}  // namespace morvane::atem
