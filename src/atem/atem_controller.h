#pragma once
// One connection to one switcher: a bounded handshake, a listener that reports
// every change of mix-effect block 1's programme source, reconnection after a
// lost link, and reads of the inputs and transition settings.
//
// The state that the controller's threads use lives in a shared core that the
// threads keep alive, so a controller can be destroyed while a connect attempt
// or a reconnect loop still runs. Once `disconnect` has returned, or the
// controller is gone, none of its threads logs or calls back again.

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
    std::chrono::milliseconds poll_interval{100};  // listener's fall-back poll
    // During a reconnect, a switcher that refuses (full, or closing the
    // session) is asked again this often within the attempt's waits.
    std::chrono::milliseconds refused_retry{1000};
};

class ATEMController {
public:
    static constexpr int RECONNECT_INTERVAL = 5;     // seconds
    static constexpr int RECONNECT_MAX_RETRIES = 5;  // attempts

    using Callback = std::function<void()>;

    explicit ATEMController(Logger& logger, ControllerTiming timing = {}, ClientOptions client_options = {});
    // Stops every thread of the controller without waiting long for them; none
    // of them reports anything afterwards.
    ~ATEMController();
    ATEMController(const ATEMController&) = delete;
    ATEMController& operator=(const ATEMController&) = delete;

    // Blocks for the whole attempt (up to about 25 s). The callbacks are called
    // on the controller's own threads and must return at once; they must not
    // call `disconnect` or destroy the controller.
    bool connect(const std::string& ip_address, Callback on_disconnected = {}, Callback on_reconnected = {},
                 Callback on_reconnect_failed = {}, Callback on_program_changed = {});

    // (style text, rate in frames); ("Mix", 25) when it cannot be read.
    std::pair<std::string, int> get_transition_settings() const;
    // (input id, display name) of the external ME1 fill sources, ascending by id.
    std::vector<std::pair<int, std::string>> get_program_inputs() const;

    // Ends the listener (waiting for it), stops any connect attempt or reconnect
    // loop, then disconnects the client. The controller is not used afterwards.
    // Does nothing on a controller that has not begun to connect.
    void disconnect();

    // The client of the current or last attempt, or null. The engine sends its
    // commands through it; the pointer stays valid for as long as it is held.
    std::shared_ptr<AtemClient> switcher() const;

    struct Core;

private:
    std::shared_ptr<Core> _core;
};

}  // namespace morvane::atem
