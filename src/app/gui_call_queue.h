#pragma once
// The one way into the GUI thread for every other thread: the link's reports (through GuiRelay),
// the scan's, the HTTP server's commands and questions, and the MIDI controller's events. Calls run
// there one at a time, in the order they were posted whatever thread posted them, between the GUI
// thread's other events. One queue for all, so a MIDI message, an HTTP request and another MIDI
// message are carried out in the order they came, not grouped by where they came from.
//
// The calls wait in a queue guarded by a standard mutex; Qt's event queue only carries the wake-up.
// That keeps the hand-over visible to ThreadSanitizer, which cannot see inside Debian's Qt.
//
// The queue is bounded. A call posted to a full queue is dropped and counted, and the GUI thread
// logs the count when it next drains (see set_overflow_report). The poster never waits for room:
// the GUI thread itself waits for these threads (it joins the server's thread, the MIDI input
// thread, the link's), so a poster waiting for the GUI thread could deadlock the program. The
// queue only fills when the GUI thread has stalled for a long time under a flood; what was
// accepted before still runs in order. A source that can flood (MIDI) posts with a smaller
// room, so the others (the link's reports, which must never be lost) still find some.
//
// ask() is how another thread reads GUI-owned state: it posts the question and waits for the
// answer, but never without a bound: it gives up after `timeout`, or as soon as `abort` is set, so
// a GUI thread that is itself waiting for the asking thread (stopping the server) cannot deadlock.

#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace morvane {

class GuiCallQueue : public QObject {
    Q_OBJECT

public:
    // How often a waiting ask() looks at its abort flag.
    static constexpr std::chrono::milliseconds ABORT_POLL{5};
    // Calls waiting at most.
    static constexpr std::size_t CAPACITY = 4096;

    // On the GUI thread: the thread the calls run on is the one that creates the queue.
    explicit GuiCallQueue(QObject* parent = nullptr);

    // Any thread. False when the call was dropped: the queue is closed, or `room` calls or more
    // are waiting already (at most CAPACITY).
    bool post(std::function<void()> call, std::size_t room = CAPACITY);

    // GUI thread: drops the calls still waiting and every later one.
    void close();

    // GUI thread: `report(dropped)` runs on the GUI thread, before the next calls, whenever calls
    // were dropped for want of room since the last report.
    void set_overflow_report(std::function<void(std::size_t dropped)> report);

    bool on_gui_thread() const { return std::this_thread::get_id() == _gui_thread; }

    // Any thread: `question`'s answer computed on the GUI thread, or nothing on time-out, abort or a
    // closed queue. On the GUI thread itself the question is answered at once.
    template <typename T>
    std::optional<T> ask(std::function<T()> question, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* abort);

private:
    // Under _mutex: asks Qt for one drain unless one is on its way already.
    void _wake();
    Q_INVOKABLE void _drain();

    const std::thread::id _gui_thread;
    std::function<void(std::size_t)> _overflow_report;  // GUI thread only

    std::mutex _mutex;
    std::deque<std::function<void()>> _calls;  // guarded by _mutex
    std::size_t _dropped = 0;                  // guarded by _mutex
    bool _wake_posted = false;                 // guarded by _mutex
    bool _closed = false;                      // guarded by _mutex
};

template <typename T>
std::optional<T> GuiCallQueue::ask(std::function<T()> question, std::chrono::milliseconds timeout,
                                   const std::atomic<bool>* abort) {
    if (on_gui_thread()) return question();
    // Shared with the posted call, which may run after this waiter has given up.
    struct Reply {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
    };
    auto reply = std::make_shared<Reply>();
    const bool posted = post([reply, question = std::move(question)] {
        T value = question();
        {
            const std::lock_guard lock(reply->mutex);
            reply->value = std::move(value);
        }
        reply->ready.notify_all();
    });
    if (!posted) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(reply->mutex);
    while (!reply->value) {
        if (abort != nullptr && abort->load()) return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        reply->ready.wait_for(lock,
                              std::min<std::chrono::steady_clock::duration>(deadline - now, ABORT_POLL));
    }
    return std::move(reply->value);
}

}  // namespace morvane
