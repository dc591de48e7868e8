#pragma once
// A stand-in for the application behind the HTTP server: a Qt event loop on a thread of its own
// plays the GUI thread. Commands are recorded there, in the order they run; get_status asks that
// thread for the snapshot and waits as the real one does, with a time-out and the abort flag.
//
// Calls reach the loop through a std::mutex queue that a 1 ms timer on the loop drains, not through
// Qt's cross-thread posting: Qt is not built with ThreadSanitizer, which would see the hand-over
// inside Qt as a race. Nothing but that queue is shared with other threads.

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/remote_commands.h"

namespace morvane::test_support {

class FakeGui : public RemoteCommands {
public:
    FakeGui() : _thread([this] { run(); }) {}
    ~FakeGui() override {
        thaw();
        _stopping = true;
        _thread.join();
    }

    void switch_preset(int n) override { record("preset " + std::to_string(n)); }
    void force_cut() override { record("cut"); }
    void set_timer_value(int s) override { record("timer " + std::to_string(s)); }
    void set_organic(int v) override { record("organic " + std::to_string(v)); }
    void set_input_enabled(int id, bool on) override {
        record("input " + std::to_string(id) + (on ? " on" : " off"));
    }
    void set_mode(const std::string& mode) override { record("mode " + mode); }
    void set_hold(bool held, HoldSource source) override {
        _held = held;
        record(std::string(held ? "hold " : "resume ") + rules::hold_source_name(source));
    }

    void post_to_gui(std::function<void()> call) override {
        std::lock_guard lock(_queue_mutex);
        _queue.push_back(std::move(call));
        _max_queued = std::max(_max_queued, static_cast<int>(_queue.size()));
    }

    std::optional<StatusSnapshot> get_status(std::chrono::milliseconds timeout,
                                             const std::atomic<bool>* abort) override {
        ++_status_requests;
        return ask<StatusSnapshot>([this] { return _status; }, timeout, abort);
    }
    std::optional<bool> get_hold(std::chrono::milliseconds timeout, const std::atomic<bool>* abort) override {
        return ask<bool>([this] { return _held; }, timeout, abort);
    }
    std::optional<std::vector<InputState>> get_inputs(std::chrono::milliseconds timeout,
                                                      const std::atomic<bool>* abort) override {
        return ask<std::vector<InputState>>([this] { return _inputs; }, timeout, abort);
    }
    std::optional<CountdownState> get_countdown(std::chrono::milliseconds timeout,
                                                const std::atomic<bool>* abort) override {
        return ask<CountdownState>(
            [this] {
                return CountdownState{_status.countdown, 20, true, _held};
            },
            timeout, abort);
    }
    // Any thread, as the program's logger.
    void log_warning(const std::string& message) override {
        std::lock_guard lock(_queue_mutex);
        _warnings.push_back(message);
    }
    std::vector<std::string> take_warnings() {
        std::lock_guard lock(_queue_mutex);
        return std::exchange(_warnings, {});
    }

    // Test thread: runs `f` on the GUI thread after everything posted before, and returns its result.
    template <typename F>
    auto on_gui(F f) {
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto result = task->get_future();
        post_to_gui([task] { (*task)(); });
        return result.get();
    }

    // The commands run since the last call, in order, once everything posted before has run.
    std::vector<std::string> take_commands() {
        return on_gui([this] { return std::exchange(_log, {}); });
    }
    void set_status(const StatusSnapshot& s) {
        on_gui([this, s] { return _status = s; });
    }
    void set_inputs(const std::vector<InputState>& inputs) {
        on_gui([this, inputs] { return _inputs = inputs; });
    }
    // Each command then takes this long on the GUI thread.
    void set_command_time(std::chrono::milliseconds t) {
        on_gui([this, t] { return _command_time = t; });
    }

    // Blocks the GUI thread until thaw().
    void freeze() {
        {
            std::lock_guard lock(_freeze_mutex);
            _frozen = true;
        }
        post_to_gui([this] {
            std::unique_lock lock(_freeze_mutex);
            _thawed.wait(lock, [this] { return !_frozen; });
        });
    }
    void thaw() {
        {
            std::lock_guard lock(_freeze_mutex);
            _frozen = false;
        }
        _thawed.notify_all();
    }

    int status_requests() const { return _status_requests; }
    // The most calls ever waiting in the GUI thread's queue.
    int max_queued() {
        std::lock_guard lock(_queue_mutex);
        return _max_queued;
    }

private:
    // Asks the GUI thread and waits as the real one does, with a time-out and the abort flag.
    template <typename T>
    std::optional<T> ask(std::function<T()> question, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* abort) {
        auto reply = std::make_shared<std::promise<T>>();
        auto future = reply->get_future();
        post_to_gui([reply, question = std::move(question)] { reply->set_value(question()); });
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (abort != nullptr && abort->load()) return std::nullopt;
            if (future.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready)
                return future.get();
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        }
    }

    void run() {
        QEventLoop loop;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            run_queued();
            if (_stopping) loop.quit();
        });
        timer.start(1);
        loop.exec();
    }

    // One call at a time, in posting order; calls posted meanwhile wait for the next tick.
    void run_queued() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(_queue_mutex);
            batch.swap(_queue);
        }
        while (!batch.empty()) {
            auto call = std::move(batch.front());
            batch.pop_front();
            call();
            std::lock_guard lock(_queue_mutex);
            _max_queued = std::max(_max_queued, static_cast<int>(batch.size() + _queue.size()));
        }
    }

    void record(std::string line) {
        if (_command_time.count() > 0) std::this_thread::sleep_for(_command_time);
        _log.push_back(std::move(line));
    }

    // GUI thread only:
    std::vector<std::string> _log;
    StatusSnapshot _status;
    std::vector<InputState> _inputs;
    bool _held = false;
    std::chrono::milliseconds _command_time{0};

    std::mutex _queue_mutex;
    std::deque<std::function<void()>> _queue;
    int _max_queued = 0;
    std::vector<std::string> _warnings;  // guarded by _queue_mutex
    std::atomic<int> _status_requests{0};
    std::atomic<bool> _stopping{false};
    std::mutex _freeze_mutex;
    std::condition_variable _thawed;
    bool _frozen = false;
    std::thread _thread;  // last: starts once everything above exists
};

}  // namespace morvane::test_support
