/*
 * Turns each event (start, tick, expiry, programme change, timer edit, hold change) into a
 * CutActions value: log lines, perhaps a switcher command, and what the countdown's timers do
 * next. The figures live in `_state` and the hold decisions in `_hold`. Every countdown start
 * other than `start` goes through `_restart`, which asks `_hold.allow_start` and then `_begin`,
 * where the organic interval is drawn. A tick that reaches zero only reports `expired`, and the
 * caller then calls `expire`, which picks the next input and either stops to wait for
 * `program_changed` (auto mode) or restarts. The random source is only passed to
 * `organic_interval` and `draw_next`.
 */
#include "engine/cut_engine.h"

#include <algorithm>
#include <utility>

namespace morvane {

namespace {

// The row whose id matches, or null when `id` is empty or unknown; with duplicate ids the first
// row wins. The pointer is into `settings.inputs` and is only good while that vector is unchanged.
const InputSettings* row_of(const CutSettings& settings, std::optional<int> id) {
    if (!id) return nullptr;
    const auto row = std::find_if(settings.inputs.begin(), settings.inputs.end(),
                                  [&](const InputSettings& r) { return r.id == *id; });
    return row == settings.inputs.end() ? nullptr : &*row;
}

// Used in the "Picked input" debug line; no live input reads "None".
std::string live_text(std::optional<int> live) { return live ? std::to_string(*live) : "None"; }

void add(CutActions& actions, LogLevel level, std::string text) {
    actions.lines.push_back({level, std::move(text)});
}

}  // namespace

CutEngine::CutEngine(RandomInt random) : _random(std::move(random)) {}

// The live row's own dwell when it has one, otherwise the main timer interval: a live input 3
// whose row has dwell 20 gives 20, and no live input, no row or no dwell gives `timer_interval`
// (100 until a timer field is read).
int CutEngine::_dwell(const CutSettings& settings, std::optional<int> live) const {
    const InputSettings* row = row_of(settings, live);
    return row != nullptr && row->dwell ? *row->dwell : _state.timer_interval;
}

// Draws the interval from `base`, clamped by the live row's min and max when it has them, and
// resets the countdown to it. `now` marks the start of the first second so that `shown` falls from
// it. The hold is not checked here; every caller checks it first.
void CutEngine::_begin(double now, int base, const CutSettings& settings, std::optional<int> live,
                       CutActions& actions) {
    const InputSettings* row = row_of(settings, live);
    _state.current_interval =
        rules::organic_interval(base, settings.organic, row != nullptr ? row->min : std::nullopt,
                                row != nullptr ? row->max : std::nullopt, _random);
    _state.countdown = _state.current_interval;
    _state.running = true;
    _state.second_start = now;
    actions.countdown = CountdownStep::Run;
}

void CutEngine::_restart(double now, const CutSettings& settings, std::optional<int> live,
                         CutActions& actions) {
    // While held nothing starts; `allow_start` has remembered the request so that the resume
    // starts a fresh countdown.
    if (!_hold.allow_start()) {
        actions.countdown = CountdownStep::ShowHeld;
        return;
    }
    // The burst interval is only read while a burst runs, as the organic draw that follows
    // must see the same random sequence either way.
    const int base = _state.burst_remaining > 0 ? rules::burst_interval(settings.burst_interval_field)
                                                : _dwell(settings, live);
    _begin(now, base, settings, live, actions);
}

// Clearing `second_start` makes `shown` return nothing, and `_hold.stopped()` forgets any wanted
// countdown so that a later resume starts none.
void CutEngine::_stop(CutActions& actions) {
    _state.running = false;
    _state.second_start.reset();
    _hold.stopped();
    actions.countdown = CountdownStep::Stop;
}

// A timer field that is not a number keeps the previous interval and logs a warning. Unlike
// `_restart`, a start always uses the dwell and never the burst interval, as the burst is cleared
// first.
CutActions CutEngine::start(double now, const CutSettings& settings, std::optional<int> live) {
    CutActions actions;
    if (settings.timer_field) {
        _state.timer_interval = *settings.timer_field;
    } else {
        add(actions, LogLevel::Warning,
            "Invalid timer value, using " + std::to_string(_state.timer_interval) + "s");
    }
    _state.burst_remaining = 0;
    _state.auto_cut_in_progress = false;
    if (!_hold.allow_start()) {
        actions.countdown = CountdownStep::ShowHeld;
        return actions;
    }
    _begin(now, _dwell(settings, live), settings, live, actions);
    return actions;
}

CutActions CutEngine::restart(double now, const CutSettings& settings, std::optional<int> live) {
    CutActions actions;
    _restart(now, settings, live, actions);
    return actions;
}

CutActions CutEngine::stop() {
    CutActions actions;
    _stop(actions);
    return actions;
}

// Takes one whole second off the countdown per call and restarts the in-second fall of `shown`. At
// zero or below, the ticks stop and `expired` asks the caller for `expire`. The hold is not told
// of this stop, because the expiry either restarts or stops the countdown itself.
CutActions CutEngine::tick(double now) {
    CutActions actions;
    if (!_hold.may_tick()) {
        return actions;  // a tick already on its way when the hold came: the hold wins
    }
    _state.countdown -= 1;
    _state.second_start = now;
    if (_state.countdown <= 0) {
        _state.running = false;
        actions.expired = true;
        actions.countdown = CountdownStep::Stop;
    }
    return actions;
}

CutActions CutEngine::expire(double now, const CutSettings& settings, const LinkView& link) {
    CutActions actions;
    add(actions, LogLevel::Info, "Timer expired, switching input");
    // Logs the optional warning, then restarts the countdown so that a skipped cut is tried again
    // after a new interval. It returns a copy of `actions` as it stands at that point.
    const auto skip = [&](const char* why) {
        if (why != nullptr) add(actions, LogLevel::Warning, why);
        _restart(now, settings, link.live, actions);
        return actions;
    };
    if (!link.connected) return skip(nullptr);
    // A new preview while an auto transition runs can leave a real switcher's mix frozen half
    // way on air. The programme change that ends the transition restarts the countdown; the
    // restart here covers a transition that never ends (a fader bar left half way).
    if (settings.auto_mode && link.in_transition) {
        return skip("A transition is still running on the switcher — no cut this time");
    }
    std::vector<rules::InputChoice> rows;
    rows.reserve(settings.inputs.size());
    for (const InputSettings& row : settings.inputs) rows.push_back({row.id, row.enabled, row.weight});
    // An empty pool means no enabled input, so there is nothing to pick.
    const std::vector<int> pool = rules::weighted_pool(rows);
    if (pool.empty()) return skip("No inputs selected — nothing to switch to");
    const InputSettings* live_row = row_of(settings, link.live);
    // The never-cut-to targets of the input now live are taken out of the candidates; with no live
    // input, or one without a row, nothing is excluded.
    const std::set<int> excluded = live_row != nullptr ? live_row->never_cut_to : std::set<int>{};
    const std::optional<int> next =
        rules::draw_next(rules::cut_candidates(pool, excluded), link.live, _random);
    // `draw_next` gives nothing when the filtered candidates offer no input to go to.
    if (!next) return skip("Only one input available after filters — skipping switch");
    add(actions, LogLevel::Debug,
        "Picked input " + std::to_string(*next) + " (current=" + live_text(link.live) +
            ", excluded=" + rules::excluded_text(excluded) + ")");
    if (settings.burst_mode) {
        // `burst_step` advances the count of shots left from the current value and the configured
        // count; the engine only stores `remaining` and logs when a burst starts or completes.
        const rules::BurstStep step = rules::burst_step(_state.burst_remaining, settings.burst_count);
        _state.burst_remaining = step.remaining;
        if (step.started) {
            add(actions, LogLevel::Debug,
                "Burst started: " + std::to_string(settings.burst_count) + " shots at " +
                    std::to_string(rules::burst_interval(settings.burst_interval_field)) + "s each");
        }
        if (step.completed) add(actions, LogLevel::Debug, "Burst complete, returning to main timer");
    }
    // Marks the programme change that this cut will cause as ours, so that `program_changed` keeps
    // a running burst.
    _state.auto_cut_in_progress = true;
    add(actions, LogLevel::Info, "Switching to input " + std::to_string(*next));
    // In straight-cut mode the style is empty and the rate zero, so the command does not carry
    // transition settings that are not used.
    actions.command =
        CutCommand{settings.auto_mode, *next, settings.auto_mode ? settings.transition_style : std::string{},
                   settings.auto_mode ? settings.transition_rate : 0};
    // An auto transition's countdown waits for the programme change that ends it.
    if (settings.auto_mode) {
        _stop(actions);
    } else {
        // `link.live` is still the input from before the cut here; the programme change that
        // follows restarts the countdown again, with the new live input.
        _restart(now, settings, link.live, actions);
    }
    return actions;
}

// A failure yields only its error line, without the auto-take line. A sent straight cut yields no
// lines, and a sent auto cut only the auto-take line.
std::vector<LogLine> CutEngine::cut_outcome(const CutCommand& command, CutOutcome outcome,
                                            const std::string& failure) {
    const std::string input = std::to_string(command.input);
    if (outcome == CutOutcome::Failed) {
        return {{LogLevel::Error, "Cut to input " + input + " failed: " + failure}};
    }
    std::vector<LogLine> lines;
    if (command.auto_take) {
        lines.push_back({LogLevel::Debug,
                         "Auto-take: " + command.style + " @ " + std::to_string(command.rate) + " frames"});
    }
    // The client drops commands while its link is down; say so rather than let the cut vanish.
    if (outcome == CutOutcome::LinkDown) {
        lines.push_back({LogLevel::Error, "Cut to input " + input + " not sent: the switcher link is down"});
    }
    return lines;
}

// Always ends in a restart, so a change from outside also starts a fresh countdown, or is only
// remembered while held.
CutActions CutEngine::program_changed(double now, const CutSettings& settings, std::optional<int> live) {
    // A change we did not cause ends a burst, as the operator has taken over.
    if (!_state.auto_cut_in_progress) {
        _state.burst_remaining = 0;
    }
    _state.auto_cut_in_progress = false;
    return restart(now, settings, live);
}

CutActions CutEngine::interval_changed(double now, const CutSettings& settings, std::optional<int> live) {
    CutActions actions;
    // A non-number or an unchanged value changes nothing and logs nothing.
    if (!settings.timer_field || *settings.timer_field == _state.timer_interval) {
        return actions;
    }
    _state.timer_interval = *settings.timer_field;
    add(actions, LogLevel::Info, "Timer interval updated to " + std::to_string(_state.timer_interval) + "s");
    // A new value is kept in any case, but the countdown only restarts when its ticks run.
    if (_state.running) {
        _restart(now, settings, live, actions);
    }
    return actions;
}

// A request for the hold state already in force returns empty actions, with `held` unset. A hold
// stops the ticks, freezes the figure and clears any burst. A resume restarts only when a
// countdown was wanted, and then `_restart` passes the hold check, since the hold is already
// released.
CutActions CutEngine::set_hold(double now, bool held, HoldSource source, const CutSettings& settings,
                               std::optional<int> live) {
    CutActions actions;
    const rules::CountdownHold::Change change = _hold.set_held(held, _state.running);
    if (!change.changed) {
        return actions;
    }
    if (change.stop_ticks) {
        _state.running = false;
        _state.second_start.reset();
        actions.countdown = CountdownStep::Freeze;
    }
    if (change.abandon_burst) {
        _state.burst_remaining = 0;
    }
    actions.held = held;
    add(actions, LogLevel::Info, rules::hold_log_line(held, source));
    if (change.start_fresh) {
        // As after an operator's cut: a new main interval for the live input. A burst started by
        // a cut forced while held does not carry on.
        _state.burst_remaining = 0;
        _restart(now, settings, live, actions);
    }
    return actions;
}

// The whole seconds left minus the part of the current second that has passed, capped at one
// second and never below zero. For example, a countdown of 5 read 0.25 s after the second began
// shows 4.75, and from 1 s on it stays at 4 until the next tick.
std::optional<double> CutEngine::shown(double now) const {
    if (!_state.second_start) {
        return std::nullopt;
    }
    const double elapsed = now - *_state.second_start;
    return std::max(0.0, _state.countdown - std::min(elapsed, 1.0));
}

}  // namespace morvane
