#pragma once
// Waiting for a condition in tests: poll it with generous deadlines rather than sleep a fixed time.

#include <chrono>
#include <thread>

// The Qt-free tests (also built for Windows without Qt) use the plain variant only.
#if __has_include(<QCoreApplication>)
#include <QCoreApplication>
#include <QEventLoop>
#define MORVANE_TEST_HAS_QT 1
#endif

namespace morvane::test {

// Polls `condition` every 2 ms until it holds or `limit` passes; returns its last value.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    return true;
}

#ifdef MORVANE_TEST_HAS_QT
// The same on the GUI thread: runs the Qt event loop (timers, queued signals, posted calls)
// between the polls.
template <typename Condition>
bool eventually_pumping(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return true;
}

#endif

}  // namespace morvane::test
