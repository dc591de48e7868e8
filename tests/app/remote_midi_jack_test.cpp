// The running program driven from a MIDI desk: a JACK server of the test's own with its dummy
// driver, a virtual output port on it as the desk, and the program's MIDI opened on that port
// from the menu, while it is connected to the simulator.
#include <QAction>
#include <QCheckBox>
#include <QDial>

#include "engine_fixture.h"
#include "jack_server.h"

#ifdef MORVANE_HAVE_RTMIDI
#include <RtMidi.h>

#include "control/midi_controller.h"
#endif

namespace morvane::test {
namespace {

#ifdef MORVANE_HAVE_RTMIDI

TEST_F(EngineTest, DeskDrivesTheRunningProgramThroughJack) {
    testing::JackServer jack;
    if (!jack.running()) GTEST_SKIP() << "no JACK server: " << jack.why();
    RtMidiOut desk(RtMidi::UNIX_JACK, "morvane-test-desk");
    desk.openVirtualPort("Desk Out");
    QString port;
    ASSERT_TRUE(eventually(
        [&] {
            for (const QString& name : MidiController::list_ports()) {
                if (name.endsWith("Desk Out")) port = name;
            }
            return !port.isEmpty();
        },
        20s))
        << jack.output();

    connect_app();
    ASSERT_GE(app->checkboxes.size(), 2u);
    app->midi_port = port;
    app->window->midi_enable_action->setChecked(true);
    ASSERT_EQ(sink.count(("MIDI enabled on port: " + port).toStdString()), 1) << sink.text();
    const bool first_row = app->checkboxes[0].cb->isChecked();
    const int live = sim->program();

    auto send = [&](std::vector<unsigned char> message) { desk.sendMessage(&message); };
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

#endif

}  // namespace
}  // namespace morvane::test
