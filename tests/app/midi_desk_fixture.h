#pragma once
// The running program with a MIDI desk: a JACK server of the test's own with its dummy driver,
// a virtual output port on it as the desk, and the program's MIDI opened on that port from the
// menu while it is connected to the simulator. Where JACK cannot start, the test is skipped
// with the reason.

#include <QAction>

#include <optional>
#include <vector>

#include "engine_fixture.h"
#include "jack_server.h"

#ifdef MORVANE_HAVE_RTMIDI
#include <RtMidi.h>

#include "app/midi_controller.h"

namespace morvane::test {

class MidiDeskTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        if (!jack.running()) GTEST_SKIP() << "no JACK server: " << jack.why();
        desk.emplace(RtMidi::UNIX_JACK, "morvane-test-desk");
        desk->openVirtualPort("Desk Out");
        ASSERT_TRUE(eventually(
            [&] {
                for (const QString& name : MidiController::list_ports()) {
                    if (name.endsWith("Desk Out")) port = name;
                }
                return !port.isEmpty();
            },
            20s))
            << jack.output();
    }

    void TearDown() override {
        // The program's MIDI port and the desk are JACK clients: both go before the server.
        EngineTest::TearDown();
        desk.reset();
    }

    // Connects the program to the simulator and enables its MIDI on the desk's port.
    void connect_with_midi() {
        connect_app();
        if (HasFatalFailure()) return;
        app->midi_port = port;
        app->window->midi_enable_action->setChecked(true);
        ASSERT_EQ(sink.count(("MIDI enabled on port: " + port).toStdString()), 1) << sink.text();
    }

    void send(std::vector<unsigned char> message) { desk->sendMessage(&message); }

    testing::JackServer jack;
    std::optional<RtMidiOut> desk;
    QString port;
};

}  // namespace morvane::test

#endif
