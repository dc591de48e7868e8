#pragma once
// Hold: the operator takes over for a while and the automatic cuts pause. These are the
// decisions of it, free of Qt: what a change of the hold state does to the countdown, what a
// start, restart or expiry does while held, and the log line of each change.
//
// While held the countdown is frozen at the figure it had: its ticks do not run, no expiry
// acts, and a start or restart asked for meanwhile (a programme change, a cut forced by the
// operator, a preset or a new timer value, a connect or a reconnect) leaves the figure as it
// is and is only remembered. A stop asked for meanwhile (an auto transition, a disconnect, a
// lost link) is remembered too. Resume then starts a fresh countdown for the live input, as
// after a programme change, when a countdown would be running; otherwise it starts nothing.

#include <string>

namespace morvane {

// Where a change of the hold state came from; named in its log line.
enum class HoldSource { Window, Key, Midi, Http };

namespace rules {

// "window", "key", "MIDI" or "HTTP".
const char* hold_source_name(HoldSource source);

// "Hold: automatic cuts paused (HTTP)" or "Hold released: automatic cuts resume (key)".
std::string hold_log_line(bool held, HoldSource source);

// Whether a MIDI Control Change is the sustain pedal's, and what it asks for: 64 or more holds.
inline constexpr int SUSTAIN_PEDAL_CC = 64;
inline constexpr bool pedal_holds(int value) { return value >= 64; }

class CountdownHold {
public:
    // What the controller does after a request to change the hold state.
    struct Change {
        bool changed = false;  // false: that state was already in force; nothing happens, nothing is logged
        bool stop_ticks = false;     // hold: the ticks stop, the figure stays where it was
        bool abandon_burst = false;  // hold: a burst in progress ends, as after an operator's cut
        bool start_fresh = false;    // resume: a fresh countdown for the live input
        bool operator==(const Change&) const = default;
    };

    bool held() const { return _held; }

    // `ticking`: whether the countdown runs at the moment of the request.
    Change set_held(bool held, bool ticking);

    // A start or restart of the countdown: whether it may run now. While held it may not; it is
    // remembered for the resume.
    bool allow_start();
    // The countdown was stopped.
    void stopped();
    // Whether a tick may count down and expire. A forced cut does not ask: it always cuts.
    bool may_tick() const { return !_held; }
    // While held: whether a countdown would be running if the hold were released now.
    bool countdown_wanted() const { return _wanted; }

private:
    bool _held = false;
    bool _wanted = false;
};

}  // namespace rules
}  // namespace morvane
