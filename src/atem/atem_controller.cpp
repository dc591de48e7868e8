#include "atem/atem_controller.h"
#include "atem/io_thread.h"
#include "atem/text.h"
#include "atem/transition_styles.h"

#include "logging/logger.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

namespace morvane::atem {

namespace {

// "5" for whole seconds, "0.25" otherwise.
std::string seconds_text(std::chrono::milliseconds interval) {
    const auto ms = interval.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
    while (text.back() == '0') text.pop_back();
    return text;
}

// The first connect reports a refusal at once; a reconnect keeps asking, since
// the switcher may still hold the lost session's slot for a while.
enum class Attempt { first, reconnect };

enum class State {
    idle,             // nothing begun, or the first attempt failed
    handshake,        // an attempt waits for the switcher's state
    connected,        // reports programme changes, watches for the loss
    reconnect_pause,  // between the loss (or a failed attempt) and the next attempt
    given_up,         // every reconnect attempt failed
    stopped,          // disconnected or destroyed; nothing follows
};

}  // namespace

// Touched on the network thread only, except `switcher` (under its mutex) and
// `begun`.
struct ATEMController::Core : std::enable_shared_from_this<ATEMController::Core> {
    Core(Logger& logger_, ControllerTiming timing_, ClientOptions client_options_)
        : logger(logger_),
          timing(timing_),
          client_options(std::move(client_options_)),
          timers(timers_or_default(client_options.timers)),
          wait_timer(timers->timer()),
          retry_timer(timers->timer()) {}

    Logger& logger;
    const ControllerTiming timing;
    const ClientOptions client_options;
    const std::shared_ptr<TimerSource> timers;
    // The handshake wait of an attempt, or the pause before a reconnect attempt.
    const std::unique_ptr<Timer> wait_timer;
    // A refused reconnect attempt's next question, within the handshake wait.
    const std::unique_ptr<Timer> retry_timer;

    std::atomic<bool> begun{false};  // `connect` was called
    mutable std::mutex client_mutex;
    std::shared_ptr<AtemClient> switcher;  // under `client_mutex`; written here only

    State state = State::idle;
    std::string ip_address;
    ControllerCallbacks callbacks;
    Attempt kind = Attempt::first;
    uint64_t link = 0;  // numbers the clients, so that a replaced one's news is ignored
    int handshake_try = 0;
    Timer::Clock::time_point deadline;  // of the current handshake wait
    bool refusal_logged = false;        // the reason is told once per attempt
    bool retry_pending = false;
    int reconnect_attempt = 0;
    std::optional<uint16_t> last_src;
    bool levels_wanted = false;  // told to every client this controller makes

    bool stopped() const { return state == State::stopped; }
    std::shared_ptr<AtemClient> client() const {
        std::lock_guard lock(client_mutex);
        return switcher;
    }

    void start(std::string address, ControllerCallbacks new_callbacks);
    void stop();

    void begin_attempt(Attempt attempt);
    void next_try();
    void on_wait_over();
    void ask_again();
    void on_client_news(uint64_t from_link);
    void on_levels(uint64_t from_link);
    void want_levels(bool wanted);
    void on_refused(const std::string& reason);
    void attempt_succeeded();
    void attempt_failed();
    void watch_link();
    void on_lost();
    void next_reconnect();

    void call_quietly(const std::function<void()>& callback, std::string_view what);
    void abandon();
};

namespace {
using Core = ATEMController::Core;
}

void Core::call_quietly(const std::function<void()>& callback, std::string_view what) {
    if (!callback) return;
    // A copy: the callback may stop the controller, which lets go of its own.
    const auto call = callback;
    try {
        call();
    } catch (const std::exception& e) {
        logger.error(std::string("Error in ") + std::string(what) + " callback: " + e.what());
    } catch (...) {
        logger.error(std::string("Error in ") + std::string(what) + " callback");
    }
}

void Core::start(std::string address, ControllerCallbacks new_callbacks) {
    if (stopped()) return;
    wait_timer->cancel();
    retry_timer->cancel();
    retry_pending = false;
    ip_address = std::move(address);
    callbacks = std::move(new_callbacks);
    begin_attempt(Attempt::first);
}

void Core::stop() {
    state = State::stopped;
    wait_timer->cancel();
    retry_timer->cancel();
    retry_pending = false;
    if (auto current = client()) current->disconnect();
    // The callbacks may hold what their owner is about to destroy.
    callbacks = {};
}

void Core::abandon() {
    if (auto current = client()) current->disconnect();
}

void Core::begin_attempt(Attempt attempt) {
    kind = attempt;
    state = State::handshake;
    logger.info("Connecting to " + ip_address + "...");
    try {
        if (auto previous = client()) previous->disconnect();
        auto fresh = std::make_shared<AtemClient>(client_options);
        const uint64_t this_link = ++link;
        // The client calls from inside its own handling; the news is taken up
        // once that is over.
        auto news = [weak = weak_from_this(), this_link] {
            asio::post(IoThread::instance().context(), [weak, this_link] {
                if (auto core = weak.lock()) core->on_client_news(this_link);
            });
        };
        fresh->set_change_listener(news);
        fresh->set_end_listener(news);
        fresh->set_levels_listener([weak = weak_from_this(), this_link] {
            asio::post(IoThread::instance().context(), [weak, this_link] {
                if (auto core = weak.lock()) core->on_levels(this_link);
            });
        });
        // Each session starts with levels off; the client asks once it is up.
        fresh->set_levels_wanted(levels_wanted);
        {
            std::lock_guard lock(client_mutex);
            switcher = fresh;
        }
        fresh->connect(ip_address);
    } catch (const std::exception& e) {
        logger.error(std::string("Connection error: ") + e.what());
        abandon();
        attempt_failed();
        return;
    }
    handshake_try = 0;
    refusal_logged = false;
    retry_pending = false;
    next_try();
}

void Core::next_try() {
    const auto current = client();
    if (current->connected()) {
        attempt_succeeded();
        return;
    }
    if (handshake_try >= timing.max_tries) {
        logger.error("Connection failed after all attempts.");
        abandon();
        attempt_failed();
        return;
    }
    ++handshake_try;
    logger.warning("Connection attempt " + std::to_string(handshake_try) + "/" +
                   std::to_string(timing.max_tries) + " failed. Retrying...");
    deadline = timers->now() + timing.handshake_wait;
    wait_timer->start_at(deadline, [weak = weak_from_this()] {
        if (auto core = weak.lock()) core->on_wait_over();
    });
}

void Core::on_wait_over() {
    if (state != State::handshake) return;
    // A refused reconnect is asked again even when the wait is over, so the
    // next wait can see the answer.
    if (retry_pending) {
        retry_timer->cancel();
        ask_again();
        if (state != State::handshake) return;
    }
    next_try();
}

void Core::ask_again() {
    retry_pending = false;
    try {
        client()->connect(ip_address);
    } catch (const std::exception& e) {
        wait_timer->cancel();
        logger.error(std::string("Connection error: ") + e.what());
        abandon();
        attempt_failed();
    }
}

void Core::on_client_news(uint64_t from_link) {
    if (from_link != link) return;
    const auto current = client();
    if (state == State::handshake) {
        if (current->connected()) {
            wait_timer->cancel();
            retry_timer->cancel();
            retry_pending = false;
            attempt_succeeded();
        } else if (const auto reason = current->refusal_reason()) {
            on_refused(*reason);
        }
        // Any other end of a link that never came up waits out the attempt's waits.
    } else if (state == State::connected) {
        watch_link();
    }
}

void Core::on_levels(uint64_t from_link) {
    if (from_link != link || state != State::connected || !callbacks.on_audio_levels) return;
    const auto levels = client()->audio_levels();
    const auto report = callbacks.on_audio_levels;
    call_quietly([&] { report(levels); }, "audio levels");
}

void Core::want_levels(bool wanted) {
    if (stopped()) return;
    levels_wanted = wanted;
    if (auto current = client()) current->set_levels_wanted(wanted);
}

void Core::on_refused(const std::string& reason) {
    if (kind == Attempt::first) {
        wait_timer->cancel();
        logger.error("Connection error: " + reason);
        abandon();
        attempt_failed();
        return;
    }
    if (!refusal_logged) {
        refusal_logged = true;
        logger.warning("Connection refused: " + reason + ". Retrying...");
    }
    if (retry_pending) return;
    retry_pending = true;
    retry_timer->start_at(
        std::min(deadline, timers->now() + timing.refused_retry), [weak = weak_from_this()] {
            if (auto core = weak.lock(); core && core->state == State::handshake && core->retry_pending) {
                core->ask_again();
            }
        });
}

void Core::attempt_succeeded() {
    state = State::connected;
    logger.info("Connected to " + ip_address);
    if (kind == Attempt::first) {
        auto report = callbacks.on_connect_result;
        call_quietly(report ? std::function<void()>([&report] { report(true); }) : nullptr, "connect");
    } else {
        logger.info("Reconnected successfully.");
        call_quietly(callbacks.on_reconnected, "reconnect");
    }
    if (state == State::connected) watch_link();
}

void Core::attempt_failed() {
    if (kind == Attempt::first) {
        state = State::idle;
        auto report = callbacks.on_connect_result;
        call_quietly(report ? std::function<void()>([&report] { report(false); }) : nullptr, "connect");
    } else {
        next_reconnect();
    }
}

// The programme source, reported when it changed, and the loss of the link.
void Core::watch_link() {
    const auto current = client();
    try {
        if (current->connected()) {
            const auto source = current->program_input(0);
            if (!source || source == last_src) return;
            last_src = source;
            logger.info("Program input changed to " + std::to_string(*source));
            if (const auto report = callbacks.on_program_changed) report();
            return;
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Error in program feed listener: ") + e.what());
    } catch (...) {
        logger.error("Error in program feed listener: unknown failure");
    }
    if (state == State::connected) on_lost();
}

void Core::on_lost() {
    state = State::reconnect_pause;
    logger.warning("Connection lost.");
    call_quietly(callbacks.on_disconnected, "disconnect");
    if (state != State::reconnect_pause) return;
    reconnect_attempt = 0;
    next_reconnect();
}

void Core::next_reconnect() {
    const int retries = timing.reconnect_max_retries;
    if (reconnect_attempt >= retries) {
        state = State::given_up;
        logger.error("Failed to reconnect after " + std::to_string(retries) + " attempts. Giving up.");
        call_quietly(callbacks.on_reconnect_failed, "reconnect-failed");
        return;
    }
    ++reconnect_attempt;
    state = State::reconnect_pause;
    logger.info("Reconnect attempt " + std::to_string(reconnect_attempt) + "/" + std::to_string(retries) +
                " in " + seconds_text(timing.reconnect_interval) + "s...");
    wait_timer->start_at(timers->now() + timing.reconnect_interval, [weak = weak_from_this()] {
        if (auto core = weak.lock(); core && core->state == State::reconnect_pause) {
            core->begin_attempt(Attempt::reconnect);
        }
    });
}

// ---- the public face ----

ATEMController::ATEMController(Logger& logger, ControllerTiming timing, ClientOptions client_options)
    : _core(std::make_shared<Core>(logger, timing, std::move(client_options))) {}

ATEMController::~ATEMController() {
    if (!_core->begun) return;
    IoThread::instance().run_sync([core = _core] { core->stop(); });
}

void ATEMController::connect(const std::string& ip_address, ControllerCallbacks callbacks) {
    _core->begun = true;
    asio::post(IoThread::instance().context(),
               [core = _core, ip_address, callbacks = std::move(callbacks)]() mutable {
                   core->start(ip_address, std::move(callbacks));
               });
}

void ATEMController::disconnect() {
    // Nothing begun, nothing to end: a later `connect` must still work.
    if (!_core->begun) return;
    bool had_client = false;
    IoThread::instance().run_sync([&, core = _core] {
        if (core->stopped()) return;
        had_client = core->client() != nullptr;
        core->stop();
    });
    if (had_client) _core->logger.info("Disconnected successfully");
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

MixerKind ATEMController::mixer() const {
    const auto client = switcher();
    return client ? client->mixer() : MixerKind::None;
}

std::vector<AudioInput> ATEMController::audio_inputs() const {
    const auto client = switcher();
    return client ? client->audio_inputs() : std::vector<AudioInput>{};
}

void ATEMController::set_levels_wanted(bool wanted) {
    asio::post(IoThread::instance().context(), [core = _core, wanted] { core->want_levels(wanted); });
}

std::shared_ptr<AtemClient> ATEMController::switcher() const { return _core->client(); }

}  // namespace morvane::atem
