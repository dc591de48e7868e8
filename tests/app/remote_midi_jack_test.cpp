// The running program driven from a MIDI desk through JACK: presets, the dial, the timer, the
// input rows, the cut note, and the sustain pedal holding the automatic cuts.
#include <QCheckBox>
#include <QDial>
#include <QLineEdit>

#include "midi_desk_fixture.h"

namespace morvane::test {
namespace {

#ifdef MORVANE_HAVE_RTMIDI

TEST_F(MidiDeskTest, DeskDrivesTheRunningProgramThroughJack) {
    connect_with_midi();
    ASSERT_GE(app->checkboxes.size(), 2u);
    const bool first_row = app->checkboxes[0].cb->isChecked();
    const int live = sim->program();

    send({0xC2, 2});        // Program Change 2 on channel 3: the third preset
    send({0xB0, 1, 127});   // organic controller: 10
    send({0xBF, 7, 64});    // timer controller on channel 16: 60 s
    send({0x90, 60, 0});    // velocity 0: no cut
    send({0x90, 61, 100});  // the first input row
    ASSERT_TRUE(eventually_pumping([&] { return app->checkboxes[0].cb->isChecked() != first_row; }))
        << sink.text();
    EXPECT_EQ(app->active_preset, 2);
    EXPECT_EQ(app->window->organic_dial->value(), 10);
    EXPECT_EQ(app->timer_interval, 60);
    EXPECT_EQ(sim->program(), live);

    send({0x99, 60, 100});  // the cut note on channel 10
    EXPECT_TRUE(eventually_pumping([&] { return sim->program() != live; })) << sink.text();
    EXPECT_EQ(sink.count("Timer expired, switching input"), 1);
}

TEST_F(MidiDeskTest, SustainPedalHoldsTheCutsWhilePressed) {
    connect_with_midi();
    app->window->timer_entry->setText(QStringLiteral("1"));
    app->on_timer_interval_changed();
    ASSERT_TRUE(ticking());

    send({0xB3, 64, 127});  // pedal down, channel 4
    ASSERT_TRUE(eventually_pumping([&] { return app->is_held(); })) << sink.text();
    EXPECT_EQ(sink.count("[INFO] Hold: automatic cuts paused (MIDI)"), 1) << sink.text();
    EXPECT_FALSE(ticking());
    const int frozen = app->countdown;
    const int expiries = sink.count("Timer expired");
    // Let a cut already on its way land before counting what the switcher receives.
    pump(200ms);
    const int live = sim->program();
    sim->clear_received_commands();

    // Several 1 s intervals: no cut reaches the switcher, the countdown stays where it was.
    pump(3500ms);
    EXPECT_EQ(sim->received_count(), 0u);
    EXPECT_EQ(sim->program(), live);
    EXPECT_EQ(sink.count("Timer expired"), expiries);
    EXPECT_EQ(app->countdown, frozen);
    EXPECT_TRUE(app->is_held());

    // Released just below the threshold: a fresh countdown, then cuts come again.
    send({0xB3, 64, 63});
    ASSERT_TRUE(eventually_pumping([&] { return !app->is_held(); })) << sink.text();
    EXPECT_EQ(sink.count("[INFO] Hold released: automatic cuts resume (MIDI)"), 1);
    EXPECT_TRUE(ticking());
    ASSERT_TRUE(eventually_pumping([&] { return sim->program() != live; }, 30s)) << sink.text();
    EXPECT_GT(sink.count("Timer expired"), expiries);
    EXPECT_EQ(sink.count("Hold"), 2) << "one line per change";
}

TEST_F(MidiDeskTest, ControllerSixtyFourOnTheDialMovesTheDialAndNeverHolds) {
    make_app(options());
    app->midi_organic_cc = 64;
    connect_with_midi();
    app->window->organic_dial->setValue(3);

    send({0xB0, 64, 127});
    ASSERT_TRUE(eventually_pumping([&] { return app->window->organic_dial->value() == 10; })) << sink.text();
    send({0xB0, 64, 0});
    ASSERT_TRUE(eventually_pumping([&] { return app->window->organic_dial->value() == 0; })) << sink.text();
    EXPECT_FALSE(app->is_held());
    EXPECT_TRUE(ticking());
    EXPECT_EQ(sink.count("Hold"), 0) << sink.text();
}

#endif

}  // namespace
}  // namespace morvane::test
