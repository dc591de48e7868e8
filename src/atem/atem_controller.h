#pragma once
// One connection to one switcher: a bounded handshake, a report of every
// change of mix-effect block 1's programme source, reconnection after a lost
// link, and reads of the inputs and transition settings.
//
// The controller is a state machine on the network thread: the client's
// notifications (programme changed, connected, link ended) and the timers of
// `ClientOptions::timers` move it on; it has no thread of its own. Once
// `disconnect` has returned, or the controller is gone, it neither logs nor
// calls back again.

#include "atem/atem_client.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morvane {
class Logger;
}

namespace morvane::atem {

// The controller's waits. The defaults are the ones the program runs with;
// tests shorten them.
struct ControllerTiming {
    std::chrono::milliseconds handshake_wait{5000};  // one wait for the handshake
    int max_tries = 5;                               // handshake waits of one connect attempt
    std::chrono::milliseconds reconnect_interval{5000};
    int reconnect_max_retries = 5;
    // During a reconnect, a switcher that refuses (full, or closing the
    // session) is asked again this often within the attempt's waits.
    std::chrono::milliseconds refused_retry{1000};
};

// What the controller reports, each on the network thread. A callback must
// return at once; it may call `disconnect`.
struct ControllerCallbacks {
    // Once per `connect`: true when connected, false when the attempt failed.
    std::function<void(bool connected)> on_connect_result;
    std::function<void()> on_disconnected;  // the link was lost; reconnecting begins
    std::function<void()> on_reconnected;
    std::function<void()> on_reconnect_failed;  // every reconnect attempt failed
    std::function<void()> on_program_changed;
    // New audio levels (while levels are wanted), in the switcher's order.
    std::function<void(std::vector<AudioLevel>)> on_audio_levels;
};

class ATEMController {
public:
    static constexpr int RECONNECT_INTERVAL = 5;     // seconds
    static constexpr int RECONNECT_MAX_RETRIES = 5;  // attempts

    explicit ATEMController(Logger& logger, ControllerTiming timing = {}, ClientOptions client_options = {});
    // Stops like `disconnect`, without its log line.
    ~ATEMController();
    ATEMController(const ATEMController&) = delete;
    ATEMController& operator=(const ATEMController&) = delete;

    // Starts a connect attempt and returns at once; the attempt takes up to
    // `max_tries` handshake waits, and its end is told by `on_connect_result`.
    void connect(const std::string& ip_address, ControllerCallbacks callbacks = {});

    // (style text, rate in frames); ("Mix", 25) when it cannot be read.
    std::pair<std::string, int> get_transition_settings() const;
    // (input id, display name) of the external ME1 fill sources, ascending by id.
    std::vector<std::pair<int, std::string>> get_program_inputs() const;
    // The switcher's mixer and audio inputs; None and empty before the first connection.
    MixerKind mixer() const;
    std::vector<AudioInput> audio_inputs() const;

    // Whether levels are wanted; kept across reconnects (each new session is
    // asked again). Callable from any thread.
    void set_levels_wanted(bool wanted);

    // Ends the attempt, the reconnecting or the connection, and disconnects the
    // client. The controller is not used afterwards. Does nothing on a
    // controller that has not begun to connect.
    void disconnect();

    // The client of the current or last attempt, or null. The engine sends its
    // commands through it; the pointer stays valid for as long as it is held.
    std::shared_ptr<AtemClient> switcher() const;

    struct Core;

private:
    std::shared_ptr<Core> _core;
};

}  // namespace morvane::atem
