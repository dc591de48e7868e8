#pragma once
// The automatic cuts as one unit, free of Qt and of widgets: the countdown, bursts, Hold, the
// weighted draw, and what a programme change or a (re)connection does to them. The controller
// reads its controls into a CutSettings, hands each event in with the time, and carries out the
// CutActions it gets back: the switcher command, the countdown's timers and the log lines.
// Randomness comes in through the constructor, time with each event, so every decision here
// can be replayed exactly.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/hold_rules.h"
#include "engine/switching_rules.h"

namespace morvane {

// One input row as values: a number field that is not a number is nothing. The dwell, the
// clamps and the never-cut-to targets are only ever read for the live input.
struct InputSettings {
    int id = 0;
    bool enabled = false;
    int weight = 1;  // the priority slider, 1 to 10
    std::optional<int> dwell;
    std::optional<int> min;
    std::optional<int> max;
    std::set<int> never_cut_to;  // targets checked in the row's never-cut-to line
};

// The controls the cuts depend on, read at the moment of an event.
struct CutSettings {
    std::optional<int> timer_field;  // the timer field; nothing when it is not a number
    int organic = 0;
    bool burst_mode = false;
    int burst_count = 3;
    std::optional<int> burst_interval_field;
    bool auto_mode = false;                // an auto transition; otherwise a straight cut
    std::string transition_style = "Mix";  // these two only read in auto mode
    int transition_rate = 25;
    std::vector<InputSettings> inputs;  // in row order
};

// The switcher as the link reports it when the event happens.
struct LinkView {
    bool connected = false;
    std::optional<int> live;
    bool in_transition = false;  // only asked for in auto mode
};

// Auto: set the transition style and rate, the preview to `input`, then run the transition.
// Otherwise: set the programme to `input`.
struct CutCommand {
    bool auto_take = false;
    int input = 0;
    std::string style;
    int rate = 0;
    bool operator==(const CutCommand&) const = default;
};

enum class LogLevel { Debug, Info, Warning, Error };

struct LogLine {
    LogLevel level = LogLevel::Info;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

// What becomes of the countdown's timers after an event.
enum class CountdownStep {
    Keep,      // as they are
    Run,       // (re)start the ticks, the figure and length are in the state
    Stop,      // stop the ticks
    Freeze,    // hold: stop the ticks and show the whole seconds left
    ShowHeld,  // held: a start was asked for; show the held figure if the ring was cleared
};

struct CutActions {
    std::vector<LogLine> lines;
    bool expired = false;  // a tick ran the countdown out: the ring goes to zero, an expiry follows
    std::optional<CutCommand> command;
    CountdownStep countdown = CountdownStep::Keep;
    std::optional<bool> held;  // the hold state changed to this
};

// How sending a cut went, for the lines that follow it.
enum class CutOutcome { Sent, LinkDown, Failed };

// The countdown's figures. The controller mirrors them in its public members.
struct CutEngineState {
    int timer_interval = 100;
    int current_interval = 100;
    int countdown = 100;
    int burst_remaining = 0;
    bool auto_cut_in_progress = false;
    bool running = false;                // whether the ticks run
    std::optional<double> second_start;  // when the current second began, for the ring's fall
};

class CutEngine {
public:
    explicit CutEngine(RandomInt random);

    CutEngineState& state() { return _state; }
    const CutEngineState& state() const { return _state; }
    bool held() const { return _hold.held(); }

    // A connection or reconnection (or a start asked for by hand): the timer field is read and
    // a fresh countdown for the live input begins.
    CutActions start(double now, const CutSettings& settings, std::optional<int> live);
    // A new countdown for the live input: the burst interval while a burst runs.
    CutActions restart(double now, const CutSettings& settings, std::optional<int> live);
    // A lost link, a disconnect or the close.
    CutActions stop();
    // One second of the countdown has passed.
    CutActions tick(double now);
    // The countdown ran out, or the operator forced a cut.
    CutActions expire(double now, const CutSettings& settings, const LinkView& link);
    // The lines that follow the cut's command, once it was handed to the link.
    static std::vector<LogLine> cut_outcome(const CutCommand& command, CutOutcome outcome,
                                            const std::string& failure = {});
    // The switcher's programme changed, by our cut or from outside.
    CutActions program_changed(double now, const CutSettings& settings, std::optional<int> live);
    // The timer field was edited.
    CutActions interval_changed(double now, const CutSettings& settings, std::optional<int> live);
    CutActions set_hold(double now, bool held, HoldSource source, const CutSettings& settings,
                        std::optional<int> live);

    // The figure the ring shows at `now`, falling smoothly within the second; nothing while
    // the countdown does not run.
    std::optional<double> shown(double now) const;

private:
    int _dwell(const CutSettings& settings, std::optional<int> live) const;
    void _restart(double now, const CutSettings& settings, std::optional<int> live, CutActions& actions);
    void _begin(double now, int base, const CutSettings& settings, std::optional<int> live,
                CutActions& actions);
    void _stop(CutActions& actions);

    RandomInt _random;
    CutEngineState _state;
    rules::CountdownHold _hold;
};

}  // namespace morvane
