/*
 * Names where a hold came from for its log line and keeps the hold's two flags: whether it is
 * held, and whether a countdown was wanted while it was held. `set_held` turns a change of state
 * into a Change for the engine to carry out, and `allow_start` and `stopped` update the wanted
 * flag meanwhile.
 */
#include "engine/hold_rules.h"

namespace morvane::rules {

const char* hold_source_name(HoldSource source) {
    switch (source) {
        case HoldSource::Window:
            return "window";
        case HoldSource::Key:
            return "key";
        case HoldSource::Midi:
            return "MIDI";
        case HoldSource::Http:
            return "HTTP";
    }
    // Reached only for a value outside the enumeration.
    return "window";
}

std::string hold_log_line(bool held, HoldSource source) {
    const std::string what = held ? "Hold: automatic cuts paused" : "Hold released: automatic cuts resume";
    return what + " (" + hold_source_name(source) + ")";
}

// Holding while ticking sets `_wanted`, a start asked for while held sets it too, and a stop
// clears it. Releasing reports `start_fresh` as `_wanted` stood and then clears it.
CountdownHold::Change CountdownHold::set_held(bool held, bool ticking) {
    if (held == _held) {
        return {};
    }
    _held = held;
    if (held) {
        _wanted = ticking;
        return {.changed = true, .stop_ticks = true, .abandon_burst = true, .start_fresh = false};
    }
    const bool fresh = _wanted;
    _wanted = false;
    return {.changed = true, .stop_ticks = false, .abandon_burst = false, .start_fresh = fresh};
}

bool CountdownHold::allow_start() {
    if (_held) {
        _wanted = true;
        return false;
    }
    return true;
}

void CountdownHold::stopped() { _wanted = false; }

}  // namespace morvane::rules
