// MIDI end to end through a real MIDI system: a JACK server with its dummy driver, a virtual
// output port on it playing the part of a desk, and MidiController listening to that port
// through RtMidi. On machines without an ALSA sequencer this also shows the fall-back from
// ALSA to JACK.
#include "app/gui_call_queue.h"
#include "app/midi_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>

#include "control/midi_mapping.h"
#include "control/midi_message.h"
#include "jack_server.h"
#include "midi_signal_log.h"

#ifdef MORVANE_HAVE_RTMIDI
#include <RtMidi.h>
#endif

namespace morvane {
namespace {

using testing::JackServer;
using testing::MidiSignalLog;

#ifdef MORVANE_HAVE_RTMIDI

// The listed port whose name ends with `suffix`, once it shows up.
QString wait_for_port(const QString& suffix) {
    QString found;
    test::eventually(
        [&] {
            for (const QString& port : MidiController::list_ports()) {
                if (port.endsWith(suffix)) found = port;
            }
            return !found.isEmpty();
        },
        std::chrono::seconds(20));
    return found;
}

TEST(MidiJack, DeskMessagesReachTheGuiThreadAsCommands) {
    JackServer jack;
    if (!jack.running()) GTEST_SKIP() << "no JACK server: " << jack.why();

    RtMidiOut desk(RtMidi::UNIX_JACK, "morvane-test-desk");
    desk.openVirtualPort("Desk Out");
    EXPECT_TRUE(MidiController::available());
    EXPECT_EQ(MidiController::support(), MidiSupport::Ready);
    const QString port = wait_for_port("Desk Out");
    ASSERT_FALSE(port.isEmpty()) << "the desk's port never showed up; jackd said: " << jack.output();

    GuiCallQueue calls;
    MidiController midi(calls);
    MidiSignalLog log(midi);
    ASSERT_TRUE(midi.start(port));
    EXPECT_EQ(midi.port_name(), port);

    const std::vector<std::vector<unsigned char>> messages = {
        {0xC2, 2},        // Program Change 2, channel 3
        {0xB0, 1, 127},   // organic controller
        {0x90, 60, 0},    // velocity 0: ignored
        {0xBF, 7, 64},    // timer controller, channel 16
        {0x80, 61, 64},   // Note Off: ignored
        {0x99, 60, 100},  // cut note, channel 10
        {0x90, 63, 90},   // third input row
    };
    for (auto message : messages) desk.sendMessage(&message);
    ASSERT_TRUE(log.wait_for(5)) << log.lines.size() << " of 5 signals arrived";
    EXPECT_EQ(log.lines, (std::vector<std::string>{"preset 2", "cc 1 127", "cc 7 64", "note 60", "note 63"}));
    EXPECT_EQ(log.off_thread, 0);

    // The same signals through the mapping, as the controller's handlers take them.
    std::vector<MidiCommand> commands;
    const MidiSettings settings;
    for (const auto& message : messages) {
        if (const auto event = decode_midi_message(message)) {
            if (const auto command = map_midi_event(settings, *event)) commands.push_back(*command);
        }
    }
    EXPECT_EQ(commands, (std::vector<MidiCommand>{{MidiAction::SwitchPreset, 2},
                                                  {MidiAction::SetOrganic, 10},
                                                  {MidiAction::SetTimerValue, 60},
                                                  {MidiAction::ForceCut, 0},
                                                  {MidiAction::ToggleInputRow, 2}}));

    // Closing while the desk goes on sending, and opening again, both hold. Messages still on
    // their way when the port closed may reach the new port first.
    for (int i = 0; i < 50; ++i) {
        std::vector<unsigned char> message{0xB0, 1, static_cast<unsigned char>(i)};
        desk.sendMessage(&message);
    }
    midi.stop();
    EXPECT_FALSE(midi.is_open());
    ASSERT_TRUE(midi.start(port));
    std::vector<unsigned char> cut{0x90, 60, 1};
    log.lines.clear();
    desk.sendMessage(&cut);
    EXPECT_TRUE(log.wait_for_line("note 60"));
    EXPECT_EQ(log.off_thread, 0);
}

#endif

// Where neither an ALSA sequencer nor a JACK server can be reached, MIDI is simply off.
TEST(MidiJack, NoMidiSystemMeansNoPortsAndNoFailure) {
    if (QFileInfo::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has an ALSA sequencer";
    qputenv("JACK_DEFAULT_SERVER", "morvane-test-no-such-server");
    EXPECT_FALSE(MidiController::available());
    EXPECT_EQ(MidiController::support(), RTMIDI_AVAILABLE ? MidiSupport::Unreachable : MidiSupport::Missing);
    EXPECT_TRUE(MidiController::list_ports().isEmpty());
    GuiCallQueue calls;
    MidiController midi(calls);
    EXPECT_FALSE(midi.start(""));
    EXPECT_FALSE(midi.is_open());
    qunsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace
}  // namespace morvane
