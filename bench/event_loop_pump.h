#pragma once
// What the benchmarks that drive the real program share: running its event loop until something
// happens, and printing a spread of measured times.

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace morvane::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the event loop until `condition` holds. Between events the thread sleeps, as the
// program's own loop does: a loop that spins takes a core from the network and simulator
// threads being measured, and on a busy two-core machine that alone put milliseconds on the
// cut's p99. A 1 ms timer bounds each sleep for conditions no event announces.
template <typename Condition>
bool pump_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    const auto deadline = Clock::now() + limit;
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void pump_for(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    pump_until([&] { return Clock::now() >= end; }, span + std::chrono::seconds{1});
}

// "what: n=... median ... ms, p99 ..., min ..., max ..." with `decimals` digits after the point.
inline void print_spread(const char* what, std::vector<double> values, int decimals = 3) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
    };
    std::printf("%s: n=%zu median %.*f ms, p99 %.*f ms, min %.*f ms, max %.*f ms\n", what, values.size(),
                decimals, at(0.5), decimals, at(0.99), decimals, values.front(), decimals, values.back());
}

}  // namespace morvane::bench
