#pragma once
// What remote control (the HTTP interface and MIDI) may ask of the controller. The
// `Application` implements it; the HTTP server and tests hold it by reference.
//
// Threads: the commands run on the GUI thread only; callers on other threads hand them over
// with post_to_gui(). get_status() is the one call made from another thread: it returns a
// consistent snapshot taken on the GUI thread between two of its operations, or nothing when
// the GUI thread did not answer within `timeout` or `abort` became true while waiting (so a
// GUI thread that is itself waiting for the caller, as when it stops the server, never
// deadlocks with it).

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/hold_rules.h"

namespace morvane {

// The nine values of the state answer, in the order of its keys.
struct StatusSnapshot {
    bool connected = false;
    int active_preset = 0;
    std::string preset_name;  // UTF-8
    std::optional<int> current_input;
    int timer_interval = 0;
    int countdown = 0;
    std::string switch_mode;  // "Cut" or "Auto"
    int organic = 0;
    std::vector<int> enabled_inputs;

    bool operator==(const StatusSnapshot&) const = default;
};

// One input of the switcher as the input rows show it, for GET /inputs.
struct InputState {
    int id = 0;
    std::string name;  // UTF-8
    bool enabled = false;
    bool live = false;

    bool operator==(const InputState&) const = default;
};

// The countdown as the ring shows it, for GET /countdown.
struct CountdownState {
    int countdown = 0;  // whole seconds left
    int length = 0;     // the interval it counts down from
    bool running = false;
    bool held = false;

    bool operator==(const CountdownState&) const = default;
};

// Following the speaker, for GET /audio: the level of each input's microphone (nothing when the
// switcher sends none for it), in row order.
struct AudioState {
    bool follow = false;
    double threshold = -30.0;
    std::vector<std::pair<int, std::optional<double>>> levels;
    std::optional<int> speaker;

    bool operator==(const AudioState&) const = default;
};

class RemoteCommands {
public:
    virtual ~RemoteCommands() = default;

    // GUI thread only.
    virtual void switch_preset(int n) = 0;
    virtual void force_cut() = 0;
    virtual void set_timer_value(int seconds) = 0;
    virtual void set_organic(int value) = 0;
    virtual void set_input_enabled(int input_id, bool enabled) = 0;
    virtual void set_mode(const std::string& mode) = 0;
    // Pauses (true) or resumes the automatic cuts. A request for the state already in force
    // does nothing.
    virtual void set_hold(bool held, HoldSource source) = 0;

    // Any thread: runs `call` on the GUI thread as a zero-delay posted call, in posting order.
    virtual void post_to_gui(std::function<void()> call) = 0;

    // Any thread but the GUI thread (see above).
    virtual std::optional<StatusSnapshot> get_status(std::chrono::milliseconds timeout,
                                                     const std::atomic<bool>* abort) = 0;
    // The hold state, read on the GUI thread after every call posted before this one (so after
    // a set_hold just posted), bounded like get_status.
    virtual std::optional<bool> get_hold(std::chrono::milliseconds timeout,
                                         const std::atomic<bool>* abort) = 0;
    // What the browser remote shows besides the status, bounded like get_status. Callers that
    // serve no page (MIDI) need not answer them.
    virtual std::optional<std::vector<InputState>> get_inputs(std::chrono::milliseconds /*timeout*/,
                                                              const std::atomic<bool>* /*abort*/) {
        return std::nullopt;
    }
    virtual std::optional<CountdownState> get_countdown(std::chrono::milliseconds /*timeout*/,
                                                        const std::atomic<bool>* /*abort*/) {
        return std::nullopt;
    }

    virtual std::optional<AudioState> get_audio(std::chrono::milliseconds /*timeout*/,
                                                const std::atomic<bool>* /*abort*/) {
        return std::nullopt;
    }
    // GUI thread only: following the speaker on or off.
    virtual void set_follow_speaker(bool /*enabled*/) {}

    // Any thread: one WARNING line in the program's log.
    virtual void log_warning(const std::string& /*message*/) {}
};

}  // namespace morvane
