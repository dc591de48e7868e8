#include "atem/atem_controller.h"
#include "atem/text.h"
#include "atem/transition_styles.h"

#include "logging/logger.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace morvane::atem {

namespace {

using Clock = std::chrono::steady_clock;

// How long the destructor lets running threads finish before it leaves them
// to end on their own.
constexpr std::chrono::milliseconds DESTROY_GRACE{250};

// Wakes sleeping threads early: the client reported a programme or link
// change, a stop was requested, or a held-back listener was released. Kept
// apart from the core so that the client's change listener (called on the
// client's network thread) holds no reference to the controller's state.
struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t events = 0;

    void notify() {
        {
            std::lock_guard lock(mutex);
            ++events;
        }
        cv.notify_all();
    }
    uint64_t current() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// "5" for whole seconds, "0.25" otherwise.
std::string seconds_text(std::chrono::milliseconds interval) {
    const auto ms = interval.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
    while (text.back() == '0') text.pop_back();
    return text;
}

void join_unless_self(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace

struct ATEMController::Core {
    Core(Logger& logger_, ControllerTiming timing_, ClientOptions client_options_)
        : logger(logger_), timing(timing_), client_options(client_options_) {}

    ~Core() {
        // Only finished threads, or the thread dropping the last reference,
        // can still have a handle here.
        if (listener_thread.joinable()) listener_thread.detach();
        if (reconnect_thread.joinable()) reconnect_thread.detach();
    }

    Logger& logger;
    const ControllerTiming timing;
    const ClientOptions client_options;
    const std::shared_ptr<Waker> waker = std::make_shared<Waker>();

    // Held while a thread logs or calls back, so that a stop request cannot
    // slip in between the test of the flag and the report.
    std::mutex gate;
    std::atomic<bool> stop_event{false};  // set under `gate`, never cleared
    std::string _ip_address;              // under `gate` while written
    Callback _on_disconnected, _on_reconnected, _on_reconnect_failed, _on_program_changed;
    std::thread listener_thread;   // under `gate`
    std::thread reconnect_thread;  // under `gate`
    int live_threads = 0;          // under `gate`
    int connects_running = 0;      // calls of `connect` under way; under `gate`
    std::condition_variable threads_done;
    // A new listener waits for this before its first poll, so that its reports
    // come after those of the attempt that started it.
    std::atomic<bool> listener_released{false};

    mutable std::mutex client_mutex;
    std::shared_ptr<AtemClient> switcher;  // under `client_mutex`

    std::optional<uint16_t> last_src;  // the listeners' alone (one at a time)

    bool stopped() const { return stop_event.load(); }

    struct StoppedThreads {
        std::thread listener;
        std::thread reconnect;
    };
    // Sets the stop flag, takes the thread handles for the caller to join or
    // leave, and wakes every sleeping thread so that it sees the flag at once.
    StoppedThreads request_stop() {
        StoppedThreads threads;
        {
            std::lock_guard lock(gate);
            stop_event = true;
            threads.listener = std::move(listener_thread);
            threads.reconnect = std::move(reconnect_thread);
        }
        waker->notify();
        return threads;
    }

    std::shared_ptr<AtemClient> client() const {
        std::lock_guard lock(client_mutex);
        return switcher;
    }

    // Runs `report` (log lines, a callback) unless a stop was requested;
    // false when it was.
    template <typename F>
    bool report(F&& report_fn) {
        std::lock_guard lock(gate);
        if (stopped()) return false;
        report_fn();
        return true;
    }

    // Waits until `deadline` or a stop request.
    void pause_until(Clock::time_point deadline) {
        std::unique_lock lock(waker->mutex);
        waker->cv.wait_until(lock, deadline, [this] { return stopped(); });
    }
};

namespace {

using Core = ATEMController::Core;

// Counts a running thread of the controller; the destructor waits on it.
class LiveThread {
public:
    explicit LiveThread(Core& core) : _core(core) {}
    ~LiveThread() {
        {
            std::lock_guard lock(_core.gate);
            --_core.live_threads;
        }
        _core.threads_done.notify_all();
    }
    LiveThread(const LiveThread&) = delete;
    LiveThread& operator=(const LiveThread&) = delete;

private:
    Core& _core;
};

void call_quietly(Core& core, const ATEMController::Callback& callback, std::string_view what) {
    if (!callback) return;
    try {
        callback();
    } catch (const std::exception& e) {
        core.logger.error(std::string("Error in ") + std::string(what) + " callback: " + e.what());
    } catch (...) {
        core.logger.error(std::string("Error in ") + std::string(what) + " callback");
    }
}

// Starts `body` on a new thread stored in `slot` (under the gate, which the
// caller holds); gives back the handle it replaces, for the caller to join
// once the gate is released.
template <typename Body>
std::thread spawn_locked(Core& core, std::thread& slot, Body&& body) {
    ++core.live_threads;
    std::thread started;
    try {
        started = std::thread(std::forward<Body>(body));
    } catch (...) {
        --core.live_threads;
        throw;
    }
    std::thread previous = std::move(slot);
    slot = std::move(started);
    return previous;
}

// The first connect reports a refusal at once; a reconnect keeps asking, since
// the switcher may still hold the lost session's slot for a while.
enum class Attempt { first, reconnect };

bool do_connect(const std::shared_ptr<Core>& core, const std::string& ip_address, Attempt kind);
void reconnect_loop(std::shared_ptr<Core> core);

// After the listener's loop: a loss unless a stop was requested.
void report_loss(const std::shared_ptr<Core>& core) {
    std::thread previous;
    {
        std::lock_guard lock(core->gate);
        if (core->stopped()) return;
        core->logger.warning("Connection lost.");
        call_quietly(*core, core->_on_disconnected, "disconnect");
        try {
            previous = spawn_locked(*core, core->reconnect_thread, [core] { reconnect_loop(core); });
        } catch (const std::exception& e) {
            // Nothing will reconnect: say so the way a give-up is said.
            core->logger.error(std::string("Could not start reconnecting: ") + e.what());
            call_quietly(*core, core->_on_reconnect_failed, "reconnect-failed");
        }
    }
    // The reconnect thread that started this listener has finished its work.
    join_unless_self(previous);
}

void program_feed_listener(std::shared_ptr<Core> core, std::shared_ptr<AtemClient> client) {
    LiveThread live(*core);
    Waker& waker = *core->waker;
    {
        std::unique_lock lock(waker.mutex);
        waker.cv.wait(lock, [&] { return core->listener_released.load() || core->stopped(); });
    }
    try {
        while (!core->stopped() && client->connected()) {
            const uint64_t seen = waker.current();
            const auto source = client->program_input(0);
            if (source && source != core->last_src) {
                core->last_src = source;
                core->report([&] {
                    core->logger.info("Program input changed to " + std::to_string(*source));
                    if (core->_on_program_changed) core->_on_program_changed();
                });
            }
            // The client's change notification cuts the poll short, so a new
            // programme source is seen at once; the poll stays as a fall-back.
            std::unique_lock lock(waker.mutex);
            waker.cv.wait_for(lock, core->timing.poll_interval,
                              [&] { return waker.events != seen || core->stopped(); });
        }
    } catch (const std::exception& e) {
        core->report([&] { core->logger.error(std::string("Error in program feed listener: ") + e.what()); });
    } catch (...) {
        core->report([&] { core->logger.error("Error in program feed listener: unknown failure"); });
    }
    report_loss(core);
}

// Starts a held-back listener for `client`; false when a stop was requested.
bool start_program_feed_listener(const std::shared_ptr<Core>& core,
                                 const std::shared_ptr<AtemClient>& client) {
    std::thread previous;
    {
        std::lock_guard lock(core->gate);
        if (core->stopped()) return false;
        core->listener_released = false;
        previous = spawn_locked(*core, core->listener_thread,
                                [core, client] { program_feed_listener(core, client); });
    }
    // The listener of the lost link, which has already ended.
    join_unless_self(previous);
    return true;
}

void release_listener(Core& core) {
    core.listener_released = true;
    core.waker->notify();
}

// What one connect attempt does when the switcher refuses it.
struct RefusalHandling {
    Attempt kind = Attempt::first;
    const std::string& address;
    bool logged = false;  // the reason is told once per attempt
};

// One wait for the handshake, cut into short slices so that a stop request
// ends it early. On a first connect a refused or closed session ends the
// attempt (the client's error goes to the caller); on a reconnect it counts as
// no answer: the handshake is tried again every `refused_retry` until the
// wait is over.
void wait_for_handshake(Core& core, AtemClient& client, std::chrono::milliseconds total,
                        RefusalHandling& refusal) {
    const auto deadline = Clock::now() + total;
    const auto slice =
        std::min<std::chrono::milliseconds>(core.timing.poll_interval, std::chrono::milliseconds{100});
    while (!core.stopped()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        const auto wait = std::min(left, std::max(slice, std::chrono::milliseconds{1}));
        const auto slice_end = Clock::now() + wait;
        try {
            if (client.wait_for_connection(std::chrono::duration<double>(wait).count())) return;
        } catch (const AtemError& e) {
            if (refusal.kind == Attempt::first || !client.refusal_reason()) throw;
            if (!refusal.logged) {
                refusal.logged = true;
                core.report([&] {
                    core.logger.warning(std::string("Connection refused: ") + e.what() + ". Retrying...");
                });
            }
            core.pause_until(std::min(deadline, Clock::now() + core.timing.refused_retry));
            // Asked again even when this wait is over, so the next one can see the answer.
            if (!core.stopped()) client.connect(refusal.address);
            continue;
        }
        // A client whose link already failed answers at once; the wait still
        // takes its time rather than spinning.
        core.pause_until(slice_end);
    }
}

bool abandon(AtemClient& client) {
    client.disconnect();
    return false;
}

bool do_connect(const std::shared_ptr<Core>& core, const std::string& ip_address, Attempt kind) {
    if (!core->report([&] { core->logger.info("Connecting to " + ip_address + "..."); })) return false;
    std::shared_ptr<AtemClient> client;
    try {
        if (auto previous = core->client()) previous->disconnect();
        client = std::make_shared<AtemClient>(core->client_options);
        client->set_change_listener([waker = core->waker] { waker->notify(); });
        {
            std::lock_guard lock(core->gate);
            if (core->stopped()) return false;
            std::lock_guard client_lock(core->client_mutex);
            core->switcher = client;
        }
        client->connect(ip_address);

        const int max_tries = core->timing.max_tries;
        RefusalHandling refusal{kind, ip_address};
        for (int i = 1; i <= max_tries; ++i) {
            if (core->stopped()) return abandon(*client);
            if (client->connected()) break;
            const bool go_on = core->report([&] {
                core->logger.warning("Connection attempt " + std::to_string(i) + "/" +
                                     std::to_string(max_tries) + " failed. Retrying...");
            });
            if (!go_on) return abandon(*client);
            wait_for_handshake(*core, *client, core->timing.handshake_wait, refusal);
        }
        if (core->stopped()) return abandon(*client);
        if (!client->connected()) {
            core->report([&] { core->logger.error("Connection failed after all attempts."); });
            return abandon(*client);
        }

        if (!start_program_feed_listener(core, client)) return abandon(*client);
        // A stop from here on ends the held-back listener by the flag alone.
        if (!core->report([&] { core->logger.info("Connected to " + ip_address); })) return false;
        // A reconnect releases its listener after "Reconnected successfully.".
        if (kind == Attempt::first) release_listener(*core);
        return true;
    } catch (const std::exception& e) {
        core->report([&] { core->logger.error(std::string("Connection error: ") + e.what()); });
    } catch (...) {
        core->report([&] { core->logger.error("Connection error: unknown failure"); });
    }
    if (!client) client = core->client();
    if (client) client->disconnect();
    return false;
}

void reconnect_loop(std::shared_ptr<Core> core) {
    LiveThread live(*core);
    const int retries = core->timing.reconnect_max_retries;
    const std::string interval = seconds_text(core->timing.reconnect_interval);
    std::string ip_address;
    {
        std::lock_guard lock(core->gate);
        ip_address = core->_ip_address;
    }
    for (int attempt = 1; attempt <= retries; ++attempt) {
        const bool go_on = core->report([&] {
            core->logger.info("Reconnect attempt " + std::to_string(attempt) + "/" + std::to_string(retries) +
                              " in " + interval + "s...");
        });
        if (!go_on) return;
        core->pause_until(Clock::now() + core->timing.reconnect_interval);
        if (core->stopped()) return;
        if (do_connect(core, ip_address, Attempt::reconnect)) {
            core->report([&] {
                core->logger.info("Reconnected successfully.");
                call_quietly(*core, core->_on_reconnected, "reconnect");
            });
            // Released even after a stop: the listener then ends by the flag.
            release_listener(*core);
            return;
        }
        if (core->stopped()) return;
    }
    core->report([&] {
        core->logger.error("Failed to reconnect after " + std::to_string(retries) + " attempts. Giving up.");
        call_quietly(*core, core->_on_reconnect_failed, "reconnect-failed");
    });
}

}  // namespace

ATEMController::ATEMController(Logger& logger, ControllerTiming timing, ClientOptions client_options)
    : _core(std::make_shared<Core>(logger, timing, client_options)) {}

ATEMController::~ATEMController() {
    std::shared_ptr<Core> core = std::move(_core);
    auto [listener, reconnect] = core->request_stop();
    if (auto client = core->client()) client->disconnect();
    {
        std::unique_lock lock(core->gate);
        // Normally the threads end within a moment of the stop; one stuck in
        // the client is left to finish on its own and can no longer report.
        const bool ended =
            core->threads_done.wait_for(lock, DESTROY_GRACE, [&] { return core->live_threads == 0; });
        if (!ended) {
            if (listener.joinable()) listener.detach();
            if (reconnect.joinable()) reconnect.detach();
        }
    }
    join_unless_self(listener);
    join_unless_self(reconnect);
}

bool ATEMController::connect(const std::string& ip_address, Callback on_disconnected, Callback on_reconnected,
                             Callback on_reconnect_failed, Callback on_program_changed) {
    // Only the core is used from here on: the attempt may outlive the controller.
    std::shared_ptr<Core> core = _core;
    {
        std::lock_guard lock(core->gate);
        ++core->connects_running;
        core->_ip_address = ip_address;
        core->_on_disconnected = std::move(on_disconnected);
        core->_on_reconnected = std::move(on_reconnected);
        core->_on_reconnect_failed = std::move(on_reconnect_failed);
        core->_on_program_changed = std::move(on_program_changed);
    }
    const bool connected = do_connect(core, ip_address, Attempt::first);
    {
        std::lock_guard lock(core->gate);
        --core->connects_running;
    }
    return connected;
}

std::pair<std::string, int> ATEMController::get_transition_settings() const {
    const std::pair<std::string, int> fallback{"Mix", 25};
    const auto client = switcher();
    if (!client) return fallback;
    try {
        const auto code = client->transition_style(0);
        if (!code) return fallback;
        // A style the program does not name (DVE, stinger) reads as Mix with the mix rate.
        const std::string name{style_text(*code).value_or("Mix")};
        const auto rate = client->transition_rate(0, *style_code(name));
        if (!rate) return fallback;
        return {name, static_cast<int>(*rate)};
    } catch (...) {
        return fallback;
    }
}

std::vector<std::pair<int, std::string>> ATEMController::get_program_inputs() const {
    std::vector<std::pair<int, std::string>> inputs;
    const auto client = switcher();
    if (!client) return inputs;
    for (const InputProperties& source : client->input_properties()) {
        if (!source.me1_fill() || !source.is_external()) continue;
        std::string name{trimmed(source.long_name)};
        if (name.empty()) name = trimmed(source.short_name);
        if (name.empty()) name = "Input " + std::to_string(source.id);
        inputs.emplace_back(source.id, std::move(name));
    }
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return inputs;
}

void ATEMController::disconnect() {
    const std::shared_ptr<Core> core = _core;
    {
        // Nothing begun, nothing to end: a later `connect` must still work.
        std::lock_guard lock(core->gate);
        if (core->connects_running == 0 && !core->client()) return;
    }
    auto [listener, reconnect] = core->request_stop();
    // The listener ends by the flag within one poll, so the end of the client
    // that follows is never taken for a lost link.
    join_unless_self(listener);
    // No attempt stores another client once the flag is set; ending this one
    // also cuts short a reconnect attempt's wait for the handshake.
    const auto client = core->client();
    if (client) client->disconnect();
    join_unless_self(reconnect);
    if (client) core->logger.info("Disconnected successfully");
}

std::shared_ptr<AtemClient> ATEMController::switcher() const { return _core->client(); }

}  // namespace morvane::atem
