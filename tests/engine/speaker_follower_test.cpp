// Following the speaker on its own: timelines of microphone levels, fed every tenth of a second
// on a fake clock, with what each update gave back written as one line per update that gave
// anything: "<seconds> cut <input> | <level> <text>". The switcher takes every cut at once
// unless a case says otherwise, so a timeline reads as the show would run.
#include "engine/speaker_follower.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "timeline.h"

namespace morvane {
namespace {

using test::level_mark;
using test::run_steps;

// Only Talk asks the follower for anything. The other events change the Rig's view of the
// switcher, or reset the follower, between updates.
enum class E {
    Talk,        // these levels for `seconds`
    Live,        // someone else's cut puts `arg` on the programme (0: nothing live)
    Hold,        // `arg`: 1 on, 0 off
    Link,        // connected (1) or not (0)
    Transition,  // a cut of ours running (1) or not (0)
    Reset,
};

struct Step {
    E event;
    // Used by Talk only; rounded to whole tenths, one update per tenth.
    double seconds = 0;
    std::vector<MicLevel> mics;
    // The step's expected output in the line format above. Empty where every update should stay
    // silent.
    std::string expected;
    int arg = 0;
};

Step talk(double seconds, std::vector<MicLevel> mics, std::string expected = {}) {
    return {E::Talk, seconds, std::move(mics), std::move(expected)};
}
// Builds any non-Talk step from its event and arg, leaving seconds, levels and expected text
// empty.
Step change(E event, int arg = 0) { return {event, 0, {}, {}, arg}; }

struct Case {
    const char* what;
    std::vector<Step> steps;
    SpeakerSettings speaker;
    CutSettings cuts;
    // The input on the programme when the case starts.
    int live = 1;
    bool switcher_follows = true;  // the programme goes where a cut asks at once
};

class Rig {
public:
    // Rig keeps a reference to the Case, so the Case must outlive it.
    explicit Rig(const Case& c) : _case(c) {
        _view.connected = true;
        _view.live = c.live;
        _view.live_since = -100.0;  // long enough ago for any minimum shot
    }

    std::string run(const Step& step) {
        switch (step.event) {
            case E::Talk:
                return _talk(step);
            case E::Live:
                // arg 0 clears the programme. The live input's clock restarts at the current time,
                // so a minimum shot runs from the change. For example, Live 1 at 0.0 allows a cut
                // no earlier than 3.0.
                _view.live = step.arg == 0 ? std::nullopt : std::optional<int>(step.arg);
                _view.live_since = _now();
                break;
            case E::Hold:
                _view.held = step.arg != 0;
                break;
            case E::Link:
                _view.connected = step.arg != 0;
                break;
            case E::Transition:
                _view.in_transition = step.arg != 0;
                break;
            case E::Reset:
                // Clears only the follower's memory; the view and the clock carry on.
                _follower.reset();
                break;
        }
        return {};
    }

    const SpeakerFollower& follower() const { return _follower; }

private:
    // Tenths counted as whole numbers, so the clock does not drift over a long timeline.
    double _now() const { return _tenths / 10.0; }

    std::string _talk(const Step& step) {
        std::string text;
        // Adding 0.5 and truncating rounds to the nearest count, so 0.7 gives 7 updates even if
        // 0.7 * 10 comes out just under 7.
        for (int i = 0; i < static_cast<int>(step.seconds * 10 + 0.5); ++i) {
            // The clock moves before each update, so a case's first update is at 0.1, and a 0.6 s
            // attack from there gives a cut at 0.7.
            ++_tenths;
            const SpeakerActions actions =
                _follower.levels(_now(), step.mics, _case.speaker, _case.cuts, _view);
            // Updates with neither a cut nor a line add nothing to the text.
            if (!actions.cut_to && actions.lines.empty()) {
                continue;
            }
            char at[16];
            std::snprintf(at, sizeof at, "%.1f", _now());
            std::string update = at;
            if (actions.cut_to) {
                update += " cut " + std::to_string(*actions.cut_to);
                // When the switcher follows, the cut is live at once and the new input's minimum
                // shot starts now. Otherwise the view keeps the old input, as the repeat case
                // needs.
                if (_case.switcher_follows) {
                    _view.live = actions.cut_to;
                    _view.live_since = _now();
                }
            }
            // With no cut, the first line follows a single space; every other line follows " | ",
            // e.g. "0.7 cut 2 | ..." but "2.0 D ...".
            for (std::size_t l = 0; l < actions.lines.size(); ++l) {
                update += (l == 0 && !actions.cut_to ? " " : " | ") +
                          std::string(level_mark(actions.lines[l].level)) + actions.lines[l].text;
            }
            // Updates within one step are joined with "; ".
            text += (text.empty() ? "" : "; ") + update;
        }
        return text;
    }

    const Case& _case;
    SpeakerView _view;
    // Tenths since the case began, shared by every step run on this Rig.
    long _tenths = 0;
    SpeakerFollower _follower;
};

// Following on, with a -30 dB threshold and a 0.6 s attack. wide names the input used when several
// people speak.
SpeakerSettings following(std::optional<int> wide = std::nullopt) {
    SpeakerSettings s;
    s.enabled = true;
    s.threshold_db = -30.0;
    s.attack_seconds = 0.6;
    s.wide_input = wide;
    return s;
}

// Inputs 1 to 5, all enabled, nothing else set.
CutSettings five(void (*change)(CutSettings&) = nullptr) {
    CutSettings s;
    for (int id = 1; id <= 5; ++id) {
        InputSettings row;
        row.id = id;
        row.enabled = true;
        s.inputs.push_back(row);
    }
    // change is a function pointer, so the cases pass captureless lambdas. inputs[i] is input i +
    // 1, e.g. inputs[4] is input 5.
    if (change != nullptr) change(s);
    return s;
}

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Rig for each case, so the clock and the follower start from zero every time.
        Rig rig(c);
        run_steps(rig, c.steps);
    }
}

const char* const TWO_SWITCHING = "I Speaker on input 2 (-18 dB): switching";
// Input 2 is the only level above the -30 dB threshold, and 42 dB above the others.
const std::vector<MicLevel> TWO_TALKS{{1, -60}, {2, -18}, {3, -60}};
const std::vector<MicLevel> QUIET{{1, -60}, {2, -60}, {3, -60}};

std::string at(const char* seconds, const std::string& rest) { return std::string(seconds) + " " + rest; }
std::string two_cut(const char* seconds) { return at(seconds, std::string("cut 2 | ") + TWO_SWITCHING); }

TEST(SpeakerFollower, WhoSpeaks) {
    // Turn-taking: input 2 goes live at 0.7, so input 3's cut waits for the default 3 s minimum
    // and comes at 3.7. In the crosstalk case -18 against -23.5 is 5.5 dB, just short of the 6 dB
    // of the case before. The last case passes default SpeakerSettings.
    run_cases({
        {"one speaker: a cut after the attack, then nothing while they talk on",
         {talk(1.0, {{1, -50}, {2, -18.4}}, two_cut("0.7")), talk(2.0, {{1, -50}, {2, -17.5}})},
         following(),
         five()},
        {"silence, and a lone speaker already live: nothing",
         {talk(1.0, QUIET), talk(1.0, TWO_TALKS), talk(1.0, QUIET)},
         following(),
         five(),
         2},
        {"turn-taking: each waits for the attack and for the shot before it",
         {talk(1.0, TWO_TALKS, two_cut("0.7")),
          talk(3.0, {{2, -60}, {3, -20}},
               "2.0 D Speaker on input 3 (-20 dB): input 2 keeps its 3 s minimum shot, waiting; "
               "3.7 cut 3 | I Speaker on input 3 (-20 dB): switching")},
         following(),
         five()},
        {"6 dB louder than the other is a speaker",
         {talk(1.0, {{1, -24}, {2, -18}}, two_cut("0.7"))},
         following(),
         five()},
        {"less than 6 dB louder is crosstalk",
         {talk(1.0, {{1, -23.5}, {2, -18}},
               "0.7 I Several speakers (inputs 1, 2): no wide shot is set, staying on input 1")},
         following(),
         five()},
        {"following switched off: nothing", {talk(1.0, TWO_TALKS)}, {}, five()},
    });
}

TEST(SpeakerFollower, ShortSounds) {
    const std::vector<MicLevel> two{{2, -18}, {3, -60}};
    // Each 0.5 s sound on input 3 is shorter than the 0.6 s attack. In the hang case the attack
    // starts at 0.1 and runs through the 0.2 s gap, so the cut lands at 0.7. In the pause case
    // talk resumes at 0.9, so the cut lands at 1.5.
    run_cases({
        {"interruptions shorter than the attack change nothing: louder, as loud, or alone",
         {talk(1.0, two), talk(0.5, {{2, -18}, {3, -8}}), talk(1.0, two), talk(0.5, {{2, -18}, {3, -18}}),
          talk(1.0, two), talk(0.5, {{2, -60}, {3, -18}}), talk(1.0, two)},
         following(5),
         five(),
         2},
        {"gaps between words shorter than the hang keep the attack running",
         {talk(0.3, TWO_TALKS), talk(0.2, QUIET), talk(0.5, TWO_TALKS, two_cut("0.7"))},
         following(),
         five()},
        {"a pause longer than the hang starts the attack again",
         {talk(0.3, TWO_TALKS), talk(0.5, QUIET), talk(1.0, TWO_TALKS, two_cut("1.5"))},
         following(),
         five()},
    });
}

TEST(SpeakerFollower, Crosstalk) {
    // Inputs 1 and 2 are only 2 dB apart and both above the threshold: crosstalk, not a speaker.
    const std::vector<MicLevel> both{{1, -20}, {2, -18}};
    const char* const wide_cut =
        "cut 5 | I Several speakers (inputs 1, 2): switching to the wide shot on input 5";
    // When the crosstalk settles, the wide shot has been live since 0.7, so input 2's cut waits
    // until 0.7 + 3 = 3.7. inputs[4] is input 5, and inputs[0] is input 1, the live one.
    run_cases({
        {"two at once for the attack: the wide shot, once",
         {talk(1.0, both, at("0.7", wide_cut)), talk(1.0, both)},
         following(5),
         five()},
        {"a third voice joining does not start the attack again",
         {talk(0.4, both),
          talk(0.6, {{1, -20}, {2, -18}, {3, -22}},
               "0.7 cut 5 | I Several speakers (inputs 1, 2, 3): switching to the wide shot on input 5")},
         following(5),
         five()},
        {"the crosstalk settles on one speaker, after the wide shot's minimum",
         {talk(1.0, both, at("0.7", wide_cut)),
          talk(3.0, {{1, -60}, {2, -18}},
               "2.0 D Speaker on input 2 (-18 dB): input 5 keeps its 3 s minimum shot, waiting; " +
                   two_cut("3.7"))},
         following(5),
         five()},
        {"no wide shot: said once",
         {talk(2.0, both, "0.7 I Several speakers (inputs 1, 2): no wide shot is set, staying on input 1")},
         following(),
         five()},
        {"the wide shot not enabled",
         {talk(1.0, both,
               "0.7 I Several speakers (inputs 1, 2): input 5 is not enabled, staying on input 1")},
         following(5),
         five([](CutSettings& s) { s.inputs[4].enabled = false; })},
        {"the live input never cuts to the wide shot",
         {talk(1.0, both, "0.7 I Several speakers (inputs 1, 2): input 1 never cuts to input 5, staying")},
         following(5),
         five([](CutSettings& s) { s.inputs[0].never_cut_to = {5}; })},
    });
}

TEST(SpeakerFollower, Refusals) {
    // For the disabled input, silence runs from 2.1 to 3.0 and talk from 3.1 is a new onset. Its
    // attack ends at 3.7, so the refusal is said again. Input 9 has no row in five(), and with
    // nothing live the line names no input to stay on.
    run_cases({
        {"a disabled input: said once per onset, never cut to",
         {talk(2.0, TWO_TALKS,
               "0.7 I Speaker on input 2 (-18 dB): input 2 is not enabled, staying on input 1"),
          talk(1.0, QUIET),
          talk(1.0, TWO_TALKS,
               "3.7 I Speaker on input 2 (-18 dB): input 2 is not enabled, staying on input 1")},
         following(),
         five([](CutSettings& s) { s.inputs[1].enabled = false; })},
        {"an input without a row, and nothing live",
         {change(E::Live, 0),
          talk(1.0, {{9, -18}}, "0.7 I Speaker on input 9 (-18 dB): input 9 is not enabled, staying")},
         following(),
         five()},
        {"the live input never cuts to the speaker",
         {talk(2.0, TWO_TALKS, "0.7 I Speaker on input 2 (-18 dB): input 1 never cuts to input 2, staying")},
         following(),
         five([](CutSettings& s) { s.inputs[0].never_cut_to = {2}; })},
    });
}

// Hold, the link and a running cut of ours only delay the cut: said once, and when the reason
// goes while the person still talks, the cut goes out.
TEST(SpeakerFollower, WaitsWhileBlockedThenCuts) {
    // blocked is the arg that blocks the cut and clear the one that lifts it; for Link, 0 means
    // disconnected.
    const struct {
        E event;
        int blocked;
        int clear;
        const char* line;
    } rows[] = {
        {E::Hold, 1, 0, "I Speaker on input 2 (-18 dB): Hold is on, staying on input 1"},
        {E::Link, 0, 1, "I Speaker on input 2 (-18 dB): the switcher is not connected, staying"},
        {E::Transition, 1, 0, "D Speaker on input 2 (-18 dB): a cut is still running, waiting"},
    };
    for (const auto& row : rows) {
        // The attack ends at 0.7 while blocked, so the line is said then and not repeated over the
        // 2 s. Once cleared, the first update at 2.1 cuts, as the attack is already complete. The
        // row's line doubles as the case name.
        run_cases({{row.line,
                    {change(row.event, row.blocked), talk(2.0, TWO_TALKS, at("0.7", row.line)),
                     change(row.event, row.clear), talk(0.5, TWO_TALKS, two_cut("2.1"))},
                    following(),
                    five()}});
    }
}

TEST(SpeakerFollower, MinimumShotAndTakingTheProgrammeBack) {
    // Live at 0.0 starts the shot clock, so input 1's minimum ends at 3.0 (or 5.0). Inputs 3 and 4
    // go live at 1.0 and 4.0, so cuts come at 4.0 and 7.0. In the last case input 3 goes live at
    // 1.5, so the cut comes at 4.5.
    run_cases({
        {"the default minimum of a shot that just went up",
         {change(E::Live, 1),
          talk(3.0, TWO_TALKS,
               "0.7 D Speaker on input 2 (-18 dB): input 1 keeps its 3 s minimum shot, waiting; " +
                   two_cut("3.0"))},
         following(),
         five()},
        {"the live input's own minimum; the speaker's is not read",
         {change(E::Live, 1),
          talk(5.0, TWO_TALKS,
               "0.7 D Speaker on input 2 (-18 dB): input 1 keeps its 5 s minimum shot, waiting; " +
                   two_cut("5.0"))},
         following(),
         five([](CutSettings& s) {
             // The live input's 5 s minimum governs; input 2's 1 s is the speaker's own and is not
             // read.
             s.inputs[0].min = 5;
             s.inputs[1].min = 1;
         })},
        {"a cut away to a listener: the speaker takes the programme back after its minimum",
         {talk(1.0, TWO_TALKS), change(E::Live, 3),
          talk(3.0, TWO_TALKS,
               "1.1 D Speaker on input 2 (-18 dB): input 3 keeps its 3 s minimum shot, waiting; " +
                   two_cut("4.0")),
          change(E::Live, 4),
          talk(3.0, TWO_TALKS,
               "4.1 D Speaker on input 2 (-18 dB): input 4 keeps its 3 s minimum shot, waiting; " +
                   two_cut("7.0"))},
         following(),
         five(),
         2},
        {"the speaker put on by hand and taken away again: the wait is said again",
         {change(E::Live, 1),
          talk(1.0, TWO_TALKS,
               "0.7 D Speaker on input 2 (-18 dB): input 1 keeps its 3 s minimum shot, waiting"),
          change(E::Live, 2), talk(0.5, TWO_TALKS), change(E::Live, 3),
          talk(3.0, TWO_TALKS,
               "1.6 D Speaker on input 2 (-18 dB): input 3 keeps its 3 s minimum shot, waiting; " +
                   two_cut("4.5"))},
         following(),
         five()},
    });
}

TEST(SpeakerFollower, RepeatsAndForgetting) {
    // With switcher_follows false input 1 stays live, so the cut asked for at 0.7 is asked again
    // at 1.7. Reset at 0.5 drops the attack; talk resumes at 0.6 and the cut comes at 0.6 + 0.6 =
    // 1.2.
    run_cases({
        {"a cut the switcher has not shown yet is asked for again only after a second",
         {talk(1.0, TWO_TALKS, two_cut("0.7")), talk(0.7, TWO_TALKS, two_cut("1.7"))},
         following(),
         five(),
         1,
         false},
        {"reset forgets the attack under way",
         {talk(0.5, TWO_TALKS), change(E::Reset), talk(0.5, TWO_TALKS), talk(0.5, TWO_TALKS, two_cut("1.2"))},
         following(),
         five()},
    });
}

TEST(SpeakerFollower, SaysWhoSpeaksAndWhenSeveralDo) {
    // c is declared before rig because Rig holds a reference to it. The text returned by run is
    // not checked here; only speaker() and crosstalk() are.
    const Case c{"", {}, following(5), five(), 5};
    Rig rig(c);
    EXPECT_EQ(rig.follower().speaker(), std::nullopt);
    rig.run(talk(1.0, TWO_TALKS));
    EXPECT_EQ(rig.follower().speaker(), 2);
    EXPECT_FALSE(rig.follower().crosstalk());
    // Equal levels are crosstalk, and speaker() then gives no input.
    rig.run(talk(1.0, {{1, -18}, {2, -18}}));
    EXPECT_EQ(rig.follower().speaker(), std::nullopt);
    EXPECT_TRUE(rig.follower().crosstalk());
    // A quiet second clears the crosstalk flag.
    rig.run(talk(1.0, QUIET));
    EXPECT_FALSE(rig.follower().crosstalk());
}

// The caller asks again at the time it is given, with the levels it last had: a cut then comes
// when the attack or the minimum shot runs out, not at the meters' next report.
TEST(SpeakerFollower, TellsWhenToLookAgain) {
    // Calls levels directly with its own clock, so time can jump to the values next_check_at
    // gives.
    SpeakerFollower follower;
    const SpeakerSettings speaker = following();
    const CutSettings cuts = five();
    SpeakerView view;
    view.connected = true;
    view.live = 1;
    view.live_since = -100.0;
    // The lambda captures view by reference, so the changes to live and live_since below reach
    // later calls.
    const auto at = [&](double now, std::vector<MicLevel> mics) {
        return follower.levels(now, mics, speaker, cuts, view).cut_to;
    };

    EXPECT_EQ(at(0.0, {{2, -18}}), std::nullopt);
    EXPECT_EQ(follower.next_check_at(), 0.6) << "the attack's end";
    // Asked again exactly at 0.6 with the same levels, the attack is over and the cut comes.
    EXPECT_EQ(at(0.6, {{2, -18}}), 2);
    EXPECT_EQ(follower.next_check_at(), std::nullopt);

    // Input 2 has been live since 0.6. Input 3 starts at 1.0, so its attack ends at 1.6, but input
    // 2's minimum shot runs to 0.6 + 3 = 3.6.
    view.live = 2;
    view.live_since = 0.6;
    EXPECT_EQ(at(1.0, {{3, -18}}), std::nullopt);
    EXPECT_EQ(follower.next_check_at(), 1.6);
    EXPECT_EQ(at(1.6, {{3, -18}}), std::nullopt);
    EXPECT_EQ(follower.next_check_at(), 3.6) << "the end of input 2's minimum shot";
    EXPECT_EQ(at(3.6, {{3, -18}}), 3);
    // With empty levels nobody talks, so there is no cut and nothing left to wait for.
    EXPECT_EQ(at(3.7, {}), std::nullopt);
    EXPECT_EQ(follower.next_check_at(), std::nullopt) << "silence needs no second look";
}

}  // namespace
}  // namespace morvane
