// Hold, without Qt: a small engine built from the same rules as the controller's countdown
// (restart base, burst count, organic draw) runs Simple and Burst mode through a hold.
#include "engine/hold_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/switching_rules.h"

namespace morvane::rules {
namespace {

// DWELL is the main interval and BURST_INTERVAL the gap between a burst's cuts. With organic 0
// each countdown is exactly one of them, so the tests can count ticks.
constexpr int DWELL = 10;
constexpr int BURST_INTERVAL = 3;
constexpr int BURST_COUNT = 3;

// What the controller does around its countdown, with the hold's decisions in their places.
struct MiniEngine {
    bool burst_mode = false;
    CountdownHold hold;
    int countdown = 0;
    // Cuts still to come in a running burst. While it is above 0, restart measures the next
    // countdown in BURST_INTERVAL rather than DWELL.
    int burst_remaining = 0;
    bool ticking = false;
    int cuts = 0;

    void restart() {
        // The hold refuses a start while it is on, so the countdown figure is left as it was.
        if (!hold.allow_start()) return;
        // restart_base gives BURST_INTERVAL while burst_remaining is above zero and DWELL
        // otherwise. Organic 0 with no bounds returns that base unchanged, so a fresh start gives
        // 10 and a burst step gives 3.
        countdown = organic_interval(restart_base(burst_remaining, BURST_INTERVAL, DWELL), 0, {}, {},
                                     [](int low, int) { return low; });
        ticking = true;
    }
    void stop() {
        ticking = false;
        hold.stopped();
    }
    void tick() {
        // Both a stopped countdown and one the hold freezes skip the decrement, so the figure
        // stays put.
        if (!ticking || !hold.may_tick()) return;
        if (--countdown <= 0) cut();
    }
    // An expiry or a forced cut (Cut mode: the countdown restarts at once).
    void cut() {
        ++cuts;
        // burst_step(0, 3) starts a burst with 2 remaining. Later steps count down to 0, after
        // which restart falls back to DWELL.
        if (burst_mode) burst_remaining = burst_step(burst_remaining, BURST_COUNT).remaining;
        restart();
    }
    CountdownHold::Change set_held(bool held) {
        const auto change = hold.set_held(held, ticking);
        if (change.stop_ticks) ticking = false;
        if (change.abandon_burst) burst_remaining = 0;
        // burst_remaining is cleared before restart so that restart_base yields DWELL. The test
        // checks this as a fresh main interval, never a burst gap.
        if (change.start_fresh) {
            burst_remaining = 0;
            restart();
        }
        return change;
    }
};

// Events that can happen while the hold is on. AutoTransitionIssued counts a cut by hand and stops
// the countdown without going through cut().
enum class WhileHeld { Nothing, ForcedCut, ProgrammeChange, Disconnect, Reconnect, AutoTransitionIssued };

TEST(HoldRules, FrozenCountdownNeverExpiresAndResumeDrawsAfresh) {
    struct Case {
        const char* name;
        bool burst_mode;
        int ticks_before;  // from a fresh start: 13 ticks in Burst mode is one cut into a burst
        WhileHeld event;
        bool ticks_after_resume;
    };
    const std::vector<Case> cases = {
        {"simple, idle hold", false, 3, WhileHeld::Nothing, true},
        {"burst, hold inside a burst", true, 13, WhileHeld::Nothing, true},
        {"burst, hold on the main interval", true, 4, WhileHeld::Nothing, true},
        {"simple, forced cut", false, 3, WhileHeld::ForcedCut, true},
        {"burst, forced cut starts no burst after resume", true, 3, WhileHeld::ForcedCut, true},
        {"simple, operator's cut", false, 3, WhileHeld::ProgrammeChange, true},
        {"burst, disconnect", true, 13, WhileHeld::Disconnect, false},
        {"simple, reconnect", false, 3, WhileHeld::Reconnect, true},
        {"simple, auto transition never ends", false, 3, WhileHeld::AutoTransitionIssued, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiniEngine e;
        e.burst_mode = c.burst_mode;
        e.restart();
        // In Burst mode, 13 ticks expire the 10-tick dwell, starting a burst (2 left, countdown
        // 3), then the first 3-tick gap. That leaves burst_remaining 1 and countdown 3, so the
        // hold has a burst to abandon. Four ticks leave countdown 6 and no burst.
        for (int i = 0; i < c.ticks_before; ++i) e.tick();
        const int frozen = e.countdown;
        const int cuts_before = e.cuts;
        ASSERT_TRUE(e.ticking);

        const auto held = e.set_held(true);
        EXPECT_TRUE(held.changed);
        EXPECT_EQ(e.burst_remaining, 0) << "a burst in progress is abandoned";
        EXPECT_FALSE(e.set_held(true).changed) << "holding again changes nothing";

        switch (c.event) {
            case WhileHeld::Nothing:
                break;
            case WhileHeld::ForcedCut:
                // While held, cut() still counts and in Burst mode sets burst_remaining. Its
                // restart is refused, so the frozen figure survives until resume clears the burst.
                e.cut();
                break;
            case WhileHeld::ProgrammeChange:
                e.restart();
                break;
            case WhileHeld::Disconnect:
                e.stop();
                break;
            case WhileHeld::Reconnect:
                e.stop();
                // This restart is refused while held, yet the case expects resume to start fresh,
                // so the hold still wants a countdown after a reconnect.
                e.restart();
                break;
            case WhileHeld::AutoTransitionIssued:
                ++e.cuts;
                e.stop();
                break;
        }
        // 200 ticks would expire the dwell many times over if the hold did not freeze it.
        for (int i = 0; i < 20 * DWELL; ++i) e.tick();
        const int forced =
            c.event == WhileHeld::ForcedCut || c.event == WhileHeld::AutoTransitionIssued ? 1 : 0;
        EXPECT_EQ(e.cuts, cuts_before + forced) << "no expiry while held";
        EXPECT_EQ(e.countdown, frozen) << "the figure stays where it was held";

        const auto resumed = e.set_held(false);
        EXPECT_TRUE(resumed.changed);
        EXPECT_FALSE(e.set_held(false).changed);
        // Resume starts a countdown only where one was wanted. After a disconnect, or an auto
        // transition that stopped the countdown, nothing ticks.
        EXPECT_EQ(resumed.start_fresh, c.ticks_after_resume);
        EXPECT_EQ(e.ticking, c.ticks_after_resume);
        if (!c.ticks_after_resume) continue;
        EXPECT_EQ(e.countdown, DWELL) << "a fresh main interval, never the frozen one or a burst's";
        // Nine ticks take 10 down to 1; the tenth expires it.
        for (int i = 0; i < DWELL - 1; ++i) e.tick();
        EXPECT_EQ(e.cuts, cuts_before + forced) << "no cut straight after resuming";
        e.tick();
        EXPECT_EQ(e.cuts, cuts_before + forced + 1) << "cuts come again at the configured pace";
    }
}

TEST(HoldRules, StoppedCountdownStaysStoppedOnResume) {
    // Held before any connection: nothing runs on resume, as nothing ran before.
    CountdownHold hold;
    // ticking false: the hold goes on while no countdown runs.
    EXPECT_TRUE(hold.set_held(true, false).changed);
    EXPECT_FALSE(hold.countdown_wanted());
    // The designated initializer sets only changed, so stop_ticks, abandon_burst and start_fresh
    // are all expected false.
    EXPECT_EQ(hold.set_held(false, false), (CountdownHold::Change{.changed = true}));
}

TEST(HoldRules, LogLines) {
    EXPECT_EQ(hold_log_line(true, HoldSource::Window), "Hold: automatic cuts paused (window)");
    EXPECT_EQ(hold_log_line(true, HoldSource::Key), "Hold: automatic cuts paused (key)");
    EXPECT_EQ(hold_log_line(false, HoldSource::Midi), "Hold released: automatic cuts resume (MIDI)");
    EXPECT_EQ(hold_log_line(false, HoldSource::Http), "Hold released: automatic cuts resume (HTTP)");
}

}  // namespace
}  // namespace morvane::rules
