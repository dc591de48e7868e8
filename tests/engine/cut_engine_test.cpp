// The cut engine on its own: timelines of events, each with the actions it must give back,
// written as one line per step. The random source is scripted and every draw it is asked for
// appears in the line with its range, so a wrong range or an extra draw shows.
#include "engine/cut_engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "timeline.h"

namespace morvane {
namespace {

using test::level_mark;
using test::run_steps;

// Events the rig feeds the engine. Field, Link and Transition only change the rig's own settings
// or link view and give back empty text; the engine first sees those changes at the next event
// that calls it.
enum class E {
    Start,       // a connection, or a start by hand
    Restart,     // a restart asked for (a preset, a new timer value while running)
    Stop,        // the link lost, a disconnect
    Tick,        // `arg` ticks; the last one's actions
    Expire,      // the expiry that follows a tick, or a forced cut
    Program,     // a programme change reported by the switcher; `arg` is the new live input, 0 none
    Field,       // the timer field now reads `arg`; NOT_A_NUMBER for letters
    Interval,    // the timer field was edited
    Hold,        // `arg`: 1 holds, 0 releases
    Link,        // the link is up (`arg` 1) or down (0); no event of its own
    Transition,  // the switcher reports a transition running (`arg` 1) or not; no event of its own
};

// Sentinel for a Field step: it clears the timer field to nullopt, as letters typed into it would,
// so INT_MIN itself can never be set as a field value.
constexpr int NOT_A_NUMBER = INT_MIN;

// One step of a timeline: the event, its argument, whose meaning depends on the event, and the
// text the rig's run() should give back for it.
struct Step {
    E event;
    int arg;
    std::string expected;
};

// A named timeline. `live` is the programme input the link starts on, 1 unless a case says
// otherwise; `draws` must all be used by the end.
struct Case {
    const char* what;
    CutSettings settings;
    std::vector<int> draws;  // what the random source answers, in order
    std::vector<Step> steps;
    int live = 1;
};

// Drives one CutEngine through a case with a fake clock, a LinkView it edits itself, and a
// scripted random source. Each step becomes one line of text that can be compared with the case.
class Rig {
public:
    // The draws go into a deque so that _draw can take them from the front in order.
    explicit Rig(const Case& c) : _settings(c.settings), _draws(c.draws.begin(), c.draws.end()) {
        _link.connected = true;
        _link.live = c.live;
        // As a preset leaves it: all three figures at the timer's value.
        CutEngineState& state = _engine.state();
        // Chained assignment gives timer_interval, current_interval and countdown the same value.
        // With plain() that value is 10, which is why a timeline can expire or tick without any
        // Start first.
        state.timer_interval = state.current_interval = state.countdown =
            c.settings.timer_field.value_or(100);
    }

    // Clears the draws logged by the previous step, so the text shows only the draws this step
    // asked for.
    std::string run(const Step& step) {
        _asked.clear();
        CutActions actions;
        switch (step.event) {
            case E::Start:
                actions = _engine.start(_now, _settings, _link.live);
                break;
            case E::Restart:
                actions = _engine.restart(_now, _settings, _link.live);
                break;
            case E::Stop:
                actions = _engine.stop();
                break;
            // An arg of n moves the clock n whole seconds, one tick each, and keeps only the last
            // tick's actions. From a fresh 10, Tick 9 gives "@1" and one more gives "@0 | expired
            // | stop".
            case E::Tick:
                for (int i = 0; i < step.arg; ++i) {
                    _now += 1.0;
                    actions = _engine.tick(_now);
                }
                break;
            case E::Expire:
                // The expiry sees the whole link view, connected and in_transition included, which
                // is how the Link and Transition steps reach the engine.
                actions = _engine.expire(_now, _settings, _link);
                break;
            case E::Program:
                // An arg of 0 means no live input, so the engine is told nullopt.
                _link.live = step.arg == 0 ? std::nullopt : std::optional<int>(step.arg);
                actions = _engine.program_changed(_now, _settings, _link.live);
                break;
            case E::Field:
                _settings.timer_field =
                    step.arg == NOT_A_NUMBER ? std::nullopt : std::optional<int>(step.arg);
                return {};
            case E::Interval:
                actions = _engine.interval_changed(_now, _settings, _link.live);
                break;
            case E::Hold:
                actions = _engine.set_hold(_now, step.arg != 0, HoldSource::Http, _settings, _link.live);
                break;
            case E::Link:
                _link.connected = step.arg != 0;
                return {};
            case E::Transition:
                _link.in_transition = step.arg != 0;
                return {};
        }
        // Only ticks report the countdown figure ("@7"); for other events it would be noise.
        return describe(actions, step.event == E::Tick);
    }

    bool draws_left() const { return !_draws.empty(); }

private:
    // Builds the step's text in a fixed order: draws asked, figure (ticks only), expiry, command,
    // countdown step, hold change, then log lines, all joined by " | ". For example: "draw 0..0=0
    // | cut 2 | run 10 | I Timer expired, switching input | …".
    std::string describe(const CutActions& actions, bool show_figure) const {
        std::vector<std::string> parts = _asked;
        if (show_figure) parts.push_back("@" + std::to_string(_engine.state().countdown));
        if (actions.expired) parts.emplace_back("expired");
        if (actions.command) {
            const CutCommand& c = *actions.command;
            // An auto take reads as "auto 2 Wipe@50" (input, style, rate); a straight cut reads as
            // "cut 2".
            parts.push_back(c.auto_take ? "auto " + std::to_string(c.input) + " " + c.style + "@" +
                                              std::to_string(c.rate)
                                        : "cut " + std::to_string(c.input));
        }
        const int figure = _engine.state().countdown;
        switch (actions.countdown) {
            case CountdownStep::Keep:
                break;
            case CountdownStep::Run:
                // A fresh countdown starts at its full length.
                EXPECT_EQ(figure, _engine.state().current_interval);
                parts.push_back("run " + std::to_string(figure));
                break;
            case CountdownStep::Stop:
                parts.emplace_back("stop");
                break;
            case CountdownStep::Freeze:
                parts.push_back("freeze " + std::to_string(figure));
                break;
            case CountdownStep::ShowHeld:
                parts.push_back("held figure " + std::to_string(figure));
                break;
        }
        // `held` is set only when the hold state changes. A repeated hold leaves it empty, which
        // is why a second Hold 1 gives "".
        if (actions.held) parts.emplace_back(*actions.held ? "held" : "released");
        // Each log line is prefixed by its level mark. The expected strings use I, D and W.
        for (const LogLine& line : actions.lines) parts.push_back(level_mark(line.level) + line.text);
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : " | ") + part;
        return text;
    }

    // The scripted random source. When no draws remain it records a failure and returns `low`, so
    // the timeline can still run on. Each answer is checked against the inclusive range asked for
    // and logged as "draw low..high=value".
    int _draw(int low, int high) {
        if (_draws.empty()) {
            ADD_FAILURE() << "an unscripted draw from " << low << " to " << high;
            return low;
        }
        const int value = _draws.front();
        _draws.pop_front();
        EXPECT_TRUE(value >= low && value <= high) << value << " outside " << low << ".." << high;
        _asked.push_back("draw " + std::to_string(low) + ".." + std::to_string(high) + "=" +
                         std::to_string(value));
        return value;
    }

    // A copy of the case's settings, because Field steps edit the timer field during the run.
    CutSettings _settings;
    LinkView _link;
    std::deque<int> _draws;
    std::vector<std::string> _asked;
    // The fake clock starts at 1000 s and only Tick steps move it.
    double _now = 1000.0;
    // Declared after _draws and _asked, which the draw callback uses, so those members are built
    // before the engine.
    CutEngine _engine{[this](int low, int high) { return _draw(low, high); }};
};

// Gives every case a fresh Rig. The trace puts the case's description on any failure, and a case
// fails if scripted draws were left unused.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c);
        run_steps(rig, c.steps);
        EXPECT_FALSE(rig.draws_left()) << "draws scripted but never asked for";
    }
}

// An enabled input row with the given weight; every other field keeps its default.
InputSettings input(int id, int weight = 1) {
    InputSettings row;
    row.id = id;
    row.enabled = true;
    row.weight = weight;
    return row;
}

// A 10 s timer without variance over inputs 1 to `count`, each of weight 1, as cuts.
CutSettings plain(int count = 3) {
    // With live input 1, plain(2) leaves only input 2 to cut to, so the pick draws from 0..0.
    CutSettings s;
    s.timer_field = 10;
    for (int id = 1; id <= count; ++id) s.inputs.push_back(input(id));
    return s;
}

// Takes the settings by value, applies the change and returns the copy, so each case can vary a
// shared base. Captureless lambdas convert to the function pointer.
CutSettings with(CutSettings s, void (*change)(CutSettings&)) {
    change(s);
    return s;
}

const char* const EXPIRED = "I Timer expired, switching input";
const char* const BURST_OF_3_AT_4 = "D Burst started: 3 shots at 4s each";
const char* const BURST_COMPLETE = "D Burst complete, returning to main timer";

// An expiry that cuts from `from` (0: no live input) to `to` with nothing excluded: `head` (the
// draw, the command, the countdown), then its lines with `burst` between the pick and the switch.
std::string cut_lines(const std::string& head, int from, int to, const std::string& burst = {}) {
    // A missing live input is printed as "None".
    const std::string live = from == 0 ? "None" : std::to_string(from);
    // For example, cut_lines("draw 0..0=0 | cut 2 | run 10", 1, 2) gives "… | I Timer expired,
    // switching input | D Picked input 2 (current=1, excluded=set()) | I Switching to input 2".
    return head + " | " + EXPIRED + " | D Picked input " + std::to_string(to) + " (current=" + live +
           ", excluded=set())" + (burst.empty() ? "" : " | " + burst) + " | I Switching to input " +
           std::to_string(to);
}

TEST(CutEngine, CountdownAndItsLength) {
    run_cases({
        {"ticks down, expires, cuts and starts again",
         plain(2),
         {0},
         {{E::Start, 0, "run 10"},
          {E::Tick, 9, "@1"},
          {E::Tick, 1, "@0 | expired | stop"},
          {E::Expire, 0,
           "draw 0..0=0 | cut 2 | run 10 | I Timer expired, switching input | "
           "D Picked input 2 (current=1, excluded=set()) | I Switching to input 2"}}},
        {"the live input's dwell, then the timer for an input without one",
         with(plain(), [](CutSettings& s) { s.inputs[0].dwell = 7; }),
         {},
         {{E::Start, 0, "run 7"}, {E::Program, 2, "run 10"}, {E::Program, 1, "run 7"}}},
        {"organic variance draws around the dwell; the clamps of the live input follow",
         with(plain(),
              [](CutSettings& s) {
                  // With organic 10 over a 10 s base, the draw range is 5..15, as the expected
                  // lines show.
                  s.organic = 10;
                  // 5 is raised to input 1's min of 6.
                  s.inputs[0].min = 6;
                  // 15 is lowered to input 2's max of 12.
                  s.inputs[1].max = 12;
                  s.inputs[2].min = 20;
                  // Here the min of 20 is above the max of 8; the drawn 10 comes out as 8.
                  s.inputs[2].max = 8;
              }),
         {5, 15, 10},
         {{E::Start, 0, "draw 5..15=5 | run 6"},
          {E::Program, 2, "draw 5..15=15 | run 12"},
          {E::Program, 3, "draw 5..15=10 | run 8"}}},
        {"a dwell beyond any show stays without overflow",
         with(plain(),
              [](CutSettings& s) {
                  s.organic = 10;
                  // The range asked for is 1073741824..2147483647: the upper end stays at INT_MAX
                  // instead of wrapping.
                  s.inputs[0].dwell = INT_MAX;
              }),
         {INT_MAX},
         {{E::Start, 0, "draw 1073741824..2147483647=2147483647 | run 2147483647"}}},
        {"a timer field that is not a number keeps the previous value",
         plain(),
         {},
         {{E::Field, 25, ""},
          {E::Start, 0, "run 25"},
          {E::Field, NOT_A_NUMBER, ""},
          {E::Start, 0, "run 25 | W Invalid timer value, using 25s"}}},
        {"a new timer value restarts a running countdown, is only stored when stopped",
         plain(),
         {},
         {{E::Start, 0, "run 10"},
          {E::Interval, 0, ""},
          {E::Field, 8, ""},
          {E::Interval, 0, "run 8 | I Timer interval updated to 8s"},
          {E::Field, NOT_A_NUMBER, ""},
          {E::Interval, 0, ""},
          {E::Stop, 0, "stop"},
          {E::Field, 12, ""},
          {E::Interval, 0, "I Timer interval updated to 12s"},
          {E::Restart, 0, "run 12"}}},
    });
}

// Each expiry during the burst runs 4 s. The third shot logs "Burst complete" and goes back to the
// 10 s timer. The first expiry needs no Start because the rig preloads the countdown.
TEST(CutEngine, Bursts) {
    // burst_count 3 and burst_interval_field 4 produce BURST_OF_3_AT_4.
    const CutSettings burst = with(plain(2), [](CutSettings& s) {
        s.burst_mode = true;
        s.burst_count = 3;
        s.burst_interval_field = 4;
    });
    run_cases({
        {"three shots at the burst interval, then the main timer",
         burst,
         {0, 0, 0},
         {{E::Expire, 0, cut_lines("draw 0..0=0 | cut 2 | run 4", 1, 2, BURST_OF_3_AT_4)},
          {E::Program, 2, "run 4"},
          {E::Expire, 0, cut_lines("draw 0..0=0 | cut 1 | run 4", 2, 1)},
          {E::Program, 1, "run 4"},
          {E::Expire, 0, cut_lines("draw 0..0=0 | cut 2 | run 10", 1, 2, BURST_COMPLETE)},
          {E::Program, 2, "run 10"}}},
        {"a programme change from outside ends the burst",
         burst,
         {0},
         {{E::Expire, 0, cut_lines("draw 0..0=0 | cut 2 | run 4", 1, 2, BURST_OF_3_AT_4)},
          {E::Program, 2, "run 4"},
          {E::Program, 1, "run 10"}}},
        {"a burst interval that is not a number is 3 s",
         with(burst, [](CutSettings& s) { s.burst_interval_field.reset(); }),
         {0},
         {{E::Expire, 0,
           cut_lines("draw 0..0=0 | cut 2 | run 3", 1, 2, "D Burst started: 3 shots at 3s each")}}},
        {"a reconnect starts without the burst",
         burst,
         {0},
         {{E::Expire, 0, cut_lines("draw 0..0=0 | cut 2 | run 4", 1, 2, BURST_OF_3_AT_4)},
          {E::Stop, 0, "stop"},
          {E::Start, 0, "run 10"}}},
    });
}

// While held, ticks leave the figure at 7, and programme changes and starts only show it ("held
// figure 7"). A forced expiry still cuts. Releasing starts a full 10 s countdown, so one tick
// later it reads @9.
TEST(CutEngine, Hold) {
    run_cases({
        {"held: ticks and restarts wait, a forced cut still goes out, resume starts afresh",
         plain(2),
         {0},
         {{E::Start, 0, "run 10"},
          {E::Tick, 3, "@7"},
          {E::Hold, 1, "freeze 7 | held | I Hold: automatic cuts paused (HTTP)"},
          {E::Hold, 1, ""},
          {E::Tick, 5, "@7"},
          {E::Program, 2, "held figure 7"},
          {E::Start, 0, "held figure 7"},
          {E::Expire, 0, cut_lines("draw 0..0=0 | cut 1 | held figure 7", 2, 1)},
          {E::Hold, 0, "run 10 | released | I Hold released: automatic cuts resume (HTTP)"},
          {E::Tick, 1, "@9"}}},
        {"an auto cut in flight when the hold comes: its programme change waits for the resume",
         with(plain(2), [](CutSettings& s) { s.auto_mode = true; }),
         {0},
         {{E::Start, 0, "run 10"},
          {E::Expire, 0, cut_lines("draw 0..0=0 | auto 2 Mix@25 | stop", 1, 2)},
          {E::Hold, 1, "freeze 10 | held | I Hold: automatic cuts paused (HTTP)"},
          {E::Program, 2, "held figure 10"},
          {E::Hold, 0, "run 10 | released | I Hold released: automatic cuts resume (HTTP)"}}},
        {"nothing ran when held, or the link went meanwhile: the resume starts nothing",
         plain(2),
         {},
         {{E::Hold, 1, "freeze 10 | held | I Hold: automatic cuts paused (HTTP)"},
          {E::Hold, 0, "released | I Hold released: automatic cuts resume (HTTP)"},
          {E::Start, 0, "run 10"},
          {E::Hold, 1, "freeze 10 | held | I Hold: automatic cuts paused (HTTP)"},
          {E::Start, 0, "held figure 10"},
          {E::Stop, 0, "stop"},
          {E::Hold, 0, "released | I Hold released: automatic cuts resume (HTTP)"}}},
        {"a hold ends a burst",
         with(plain(2),
              [](CutSettings& s) {
                  // burst_count keeps its default; the expected BURST_OF_3_AT_4 line shows three
                  // shots.
                  s.burst_mode = true;
                  s.burst_interval_field = 4;
              }),
         {0},
         {{E::Expire, 0, cut_lines("draw 0..0=0 | cut 2 | run 4", 1, 2, BURST_OF_3_AT_4)},
          {E::Hold, 1, "freeze 4 | held | I Hold: automatic cuts paused (HTTP)"},
          {E::Hold, 0, "run 10 | released | I Hold released: automatic cuts resume (HTTP)"}}},
    });
}

// Which input a cut picks. The draw spans the summed weights of the eligible inputs, and the live
// input, disabled inputs and never-cut-to inputs are left out.
TEST(CutEngine, WhereTheCutGoes) {
    run_cases({
        {"weights count, disabled inputs and the live one never",
         with(plain(4),
              [](CutSettings& s) {
                  // Live input 1 and disabled input 3 drop out, leaving input 2 (weight 3) and
                  // input 4 (weight 1). That is a draw over 0..3: 0 to 2 pick input 2, and 3 picks
                  // input 4.
                  s.inputs[1].weight = 3;
                  s.inputs[2].enabled = false;
              }),
         {3},
         {{E::Expire, 0, cut_lines("draw 0..3=3 | cut 4 | run 10", 1, 4)}}},
        {"never-cut-to leaves the others",
         with(plain(3), [](CutSettings& s) { s.inputs[0].never_cut_to = {2}; }),
         {0},
         {{E::Expire, 0,
           "draw 0..0=0 | cut 3 | run 10 | " + std::string(EXPIRED) +
               " | D Picked input 3 (current=1, excluded={2}) | I Switching to input 3"}}},
        {"the live input excludes every other: no cut",
         with(plain(3),
              [](CutSettings& s) {
                  // Nothing is left after the exclusions, so no draw is made and only a warning is
                  // logged; the countdown still starts again.
                  s.inputs[0].never_cut_to = {2, 3};
              }),
         {},
         {{E::Expire, 0,
           "run 10 | " + std::string(EXPIRED) +
               " | W Only one input available after filters — skipping switch"}}},
        {"the live input disabled and excluding every other: the constraint is dropped",
         with(plain(3),
              [](CutSettings& s) {
                  // Because the live input is disabled, its never-cut-to list is ignored. The log
                  // still shows excluded={2, 3}, but the draw covers 0..1 over inputs 2 and 3, and
                  // 1 picks input 3.
                  s.inputs[0].enabled = false;
                  s.inputs[0].never_cut_to = {2, 3};
              }),
         {1},
         {{E::Expire, 0,
           "draw 0..1=1 | cut 3 | run 10 | " + std::string(EXPIRED) +
               " | D Picked input 3 (current=1, excluded={2, 3}) | I Switching to input 3"}}},
        {"only the live input enabled: no cut",
         with(plain(2), [](CutSettings& s) { s.inputs[1].enabled = false; }),
         {},
         {{E::Expire, 0,
           "run 10 | " + std::string(EXPIRED) +
               " | W Only one input available after filters — skipping switch"}}},
        {"nothing enabled: no cut",
         with(plain(2),
              [](CutSettings& s) {
                  // With no enabled row, the warning differs from the one-input case.
                  for (InputSettings& row : s.inputs) row.enabled = false;
              }),
         {},
         {{E::Expire, 0,
           "run 10 | " + std::string(EXPIRED) + " | W No inputs selected — nothing to switch to"}}},
        {"no live input: every enabled input counts",
         plain(2),
         {1},
         {{E::Program, 0, "run 10"}, {E::Expire, 0, cut_lines("draw 0..1=1 | cut 2 | run 10", 0, 2)}}},
    });
}

// An auto take sends preview and take, then sets the countdown to Stop until the programme change
// arrives. A running transition blocks only auto takes. With the link down, an expiry just logs
// and starts the countdown again.
TEST(CutEngine, AutoCutAndTheLink) {
    const CutSettings wipe = with(plain(2), [](CutSettings& s) {
        s.auto_mode = true;
        s.transition_style = "Wipe";
        s.transition_rate = 50;
    });
    run_cases({
        {"auto: preview and take, the countdown waits for the programme change",
         wipe,
         {0},
         {{E::Start, 0, "run 10"},
          {E::Expire, 0, cut_lines("draw 0..0=0 | auto 2 Wipe@50 | stop", 1, 2)},
          {E::Program, 2, "run 10"}}},
        {"a transition still running: nothing is sent, the countdown starts again",
         wipe,
         {},
         {{E::Transition, 1, ""},
          {E::Expire, 0,
           "run 10 | " + std::string(EXPIRED) +
               " | W A transition is still running on the switcher — no cut this time"}}},
        {"a running transition does not stop a straight cut",
         plain(2),
         {0},
         {{E::Transition, 1, ""}, {E::Expire, 0, cut_lines("draw 0..0=0 | cut 2 | run 10", 1, 2)}}},
        {"link down: the expiry only starts the countdown again; lost and back",
         plain(2),
         {},
         {{E::Start, 0, "run 10"},
          {E::Link, 0, ""},
          {E::Stop, 0, "stop"},
          {E::Expire, 0, "run 10 | " + std::string(EXPIRED)},
          {E::Link, 1, ""},
          {E::Start, 0, "run 10"}}},
    });
}

// cut_outcome turns a sent command and its result into log lines. An auto take adds its Debug line
// unless it failed; a link that was down adds an Error; a failure reports the reason passed in.
TEST(CutEngine, LinesAfterTheCommand) {
    struct Row {
        CutCommand command;
        CutOutcome outcome;
        std::vector<LogLine> lines;
    };
    // Fields in order: auto_take, input, style, rate, matching what describe prints.
    const CutCommand cut{false, 3, "", 0};
    const CutCommand take{true, 3, "Wipe", 50};
    const LogLine take_line{LogLevel::Debug, "Auto-take: Wipe @ 50 frames"};
    const LogLine down{LogLevel::Error, "Cut to input 3 not sent: the switcher link is down"};
    const LogLine failed{LogLevel::Error, "Cut to input 3 failed: socket closed"};
    for (const Row& row : {Row{cut, CutOutcome::Sent, {}},
                           {cut, CutOutcome::LinkDown, {down}},
                           {cut, CutOutcome::Failed, {failed}},
                           {take, CutOutcome::Sent, {take_line}},
                           {take, CutOutcome::LinkDown, {take_line, down}},
                           {take, CutOutcome::Failed, {failed}}}) {
        EXPECT_EQ(CutEngine::cut_outcome(row.command, row.outcome, "socket closed"), row.lines)
            << row.command.auto_take << " " << static_cast<int>(row.outcome);
    }
}

// shown() gives the fractional figure between ticks, and nullopt before a start, while held and
// after a stop. At 1003.0 with no tick since 1000, it stops at 9.0: one second below the last
// ticked figure. After the tick at 1003 it runs on from 9, so 1003.5 reads 8.5.
TEST(CutEngine, RingFallsWithinTheSecond) {
    // The random source always answers `low`, so no draws need scripting here.
    CutEngine engine([](int low, int) { return low; });
    const CutSettings settings = plain(2);
    EXPECT_EQ(engine.shown(1000.0), std::nullopt);
    engine.start(1000.0, settings, 1);
    EXPECT_DOUBLE_EQ(*engine.shown(1000.25), 9.75);
    EXPECT_DOUBLE_EQ(*engine.shown(1003.0), 9.0) << "a late tick: the ring waits at the next second";
    engine.tick(1003.0);
    EXPECT_DOUBLE_EQ(*engine.shown(1003.5), 8.5);
    engine.set_hold(1003.6, true, HoldSource::Key, settings, 1);
    EXPECT_EQ(engine.shown(1003.7), std::nullopt);
    engine.set_hold(1004.0, false, HoldSource::Key, settings, 1);
    // Releasing the hold restarts at the full 10 s, not at the figure it was frozen at.
    EXPECT_DOUBLE_EQ(*engine.shown(1004.0), 10.0);
    engine.stop();
    EXPECT_EQ(engine.shown(1004.5), std::nullopt);
}

}  // namespace
}  // namespace morvane
