#pragma once
// Where the switcher link takes its time from: the clock it reads and the
// one-shot timers it arms. Everything that uses them runs on the network
// thread, and so do the timers' calls. The program runs on the network
// thread's own steady clock; tests give a source whose time they move on
// themselves, so that a handshake wait or a reconnect pause passes at once.

#include <chrono>
#include <functional>
#include <memory>

namespace morvane::atem {

class Timer {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Timer() = default;
    // Calls `fire` at `when` (at once when that has passed), unless the timer
    // is cancelled, armed again or destroyed first. Replaces an armed call.
    virtual void start_at(Clock::time_point when, std::function<void()> fire) = 0;
    // After this no armed call follows, even one already due.
    virtual void cancel() = 0;
};

class TimerSource {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~TimerSource() = default;
    virtual Clock::time_point now() const = 0;
    virtual std::unique_ptr<Timer> timer() = 0;
};

// The steady clock and timers of the network thread.
std::shared_ptr<TimerSource> network_timers();

// `source`, or the network thread's when it is null.
inline std::shared_ptr<TimerSource> timers_or_default(std::shared_ptr<TimerSource> source) {
    return source ? std::move(source) : network_timers();
}

}  // namespace morvane::atem
