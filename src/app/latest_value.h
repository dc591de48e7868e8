#pragma once
// A value that one thread keeps replacing and another takes now and then, such as the switcher's
// audio levels ten times a second on their way to the GUI thread: the taker only ever wants the
// newest, so a slow taker gets one wake-up and the latest value, never a backlog.

#include <mutex>
#include <utility>

namespace morvane {

template <typename T>
class LatestValue {
public:
    // Any thread: keeps `value` in place of any untaken one. True when the taker has to be told,
    // false when it has been told already and not yet taken.
    bool put(T value) {
        const std::lock_guard lock(_mutex);
        _value = std::move(value);
        const bool tell = !_told;
        _told = true;
        return tell;
    }

    // The taker's thread: the newest value; the next put tells again.
    T take() {
        const std::lock_guard lock(_mutex);
        _told = false;
        return std::move(_value);
    }

private:
    std::mutex _mutex;
    T _value{};
    bool _told = false;
};

}  // namespace morvane
