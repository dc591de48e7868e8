#pragma once
// Calls handed to the GUI thread from other threads (the HTTP server's), run there one batch at a
// time in posting order, between the GUI thread's other events.
//
// The calls wait in a queue guarded by a standard mutex; Qt's event queue only carries the wake-up.
// That keeps the hand-over visible to ThreadSanitizer, which cannot see inside Debian's Qt.
//
// ask() is how another thread reads GUI-owned state: it posts the question and waits for the
// answer, but never without a bound: it gives up after `timeout`, or as soon as `abort` is set, so
// a GUI thread that is itself waiting for the asking thread (stopping the server) cannot deadlock.

#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace morvane {

class GuiCallQueue : public QObject {
    Q_OBJECT

public:
    // How often a waiting ask() looks at its abort flag.
    static constexpr std::chrono::milliseconds ABORT_POLL{5};

    explicit GuiCallQueue(QObject* parent = nullptr);

    // Any thread. False when the queue is closed and the call was dropped.
    bool post(std::function<void()> call);

    // GUI thread: drops the calls still waiting and every later one.
    void close();

    // Any thread: `question`'s answer computed on the GUI thread, or nothing on time-out, abort or a
    // closed queue. On the GUI thread itself the question is answered at once.
    template <typename T>
    std::optional<T> ask(std::function<T()> question, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* abort);

private:
    bool on_gui_thread() const;
    Q_INVOKABLE void _drain();

    std::mutex _mutex;
    std::deque<std::function<void()>> _calls;  // guarded by _mutex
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
