#pragma once
// A clock and timers for the switcher link whose time only moves when a test
// moves it: a handshake wait, a reconnect pause or a dead link is reached by
// `advance`, never by sleeping. The timers fire on the network thread, in the
// order they fall due, each with the clock set to its own time.

#include "atem/io_thread.h"
#include "atem/timer_source.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace morvane::test {

class ManualTimers : public atem::TimerSource, public std::enable_shared_from_this<ManualTimers> {
public:
    Clock::time_point now() const override { return _now; }

    std::unique_ptr<atem::Timer> timer() override { return std::make_unique<ManualTimer>(weak_from_this()); }

    // Moves the time on by `span`, firing every timer that falls due within it
    // (also those armed by the timers that fire). What a timer's call posts
    // to the network thread runs before the next timer fires, as it would
    // while real time passes.
    void advance(Clock::duration span) {
        atem::IoThread& io = atem::IoThread::instance();
        Clock::time_point target;
        io.run_sync([&] { target = _now + span; });
        for (bool fired = true; fired;) {
            io.run_sync([&] { fired = fire_next(target); });
            io.run_sync([] {});
        }
        io.run_sync([&] { _now = std::max(_now, target); });
    }

    // Timers armed now (read on the network thread).
    std::size_t armed() {
        std::size_t count = 0;
        atem::IoThread::instance().run_sync([&] { count = _armed.size(); });
        return count;
    }

private:
    bool fire_next(Clock::time_point target) {
        if (_armed.empty() || _armed.begin()->first.first > target) return false;
        auto due = _armed.begin();
        _now = std::max(_now, due->first.first);
        auto fire = std::move(due->second);
        _armed.erase(due);
        fire();
        return true;
    }

    using Key = std::pair<Clock::time_point, uint64_t>;  // due time, then the order of arming

    class ManualTimer : public atem::Timer {
    public:
        explicit ManualTimer(std::weak_ptr<ManualTimers> source) : _source(std::move(source)) {}
        ~ManualTimer() override {
            if (_key) cancel();
        }
        void start_at(Clock::time_point when, std::function<void()> fire) override {
            auto source = _source.lock();
            if (!source) return;
            cancel();
            _key = Key{when, ++source->_sequence};
            source->_armed.emplace(*_key, [this, fire = std::move(fire)] {
                _key.reset();
                fire();
            });
        }
        void cancel() override {
            if (!_key) return;
            if (auto source = _source.lock()) source->_armed.erase(*_key);
            _key.reset();
        }

    private:
        std::weak_ptr<ManualTimers> _source;
        std::optional<Key> _key;
    };

    // Starts where the steady clock is, so that times taken before are in the past.
    Clock::time_point _now = Clock::now();
    uint64_t _sequence = 0;
    std::map<Key, std::function<void()>> _armed;
};

}  // namespace morvane::test
