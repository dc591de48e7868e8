// MidiController over a fake back-end: port choice, signals delivered on the GUI thread,
// and stopping or destroying it while its input thread is delivering.
#include "app/midi_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/gui_call_queue.h"

#include "fake_midi_backend.h"
#include "midi_signal_log.h"

namespace morvane {
namespace {

using testing::FakeMidiBackend;
using testing::FakeMidiSystem;
using testing::MidiSignalLog;

std::shared_ptr<FakeMidiSystem> fake_system(std::vector<std::string> ports) {
    auto system = std::make_shared<FakeMidiSystem>();
    system->ports = std::move(ports);
    return system;
}

TEST(MidiController, OpensTheNamedPortElseTheFirst) {
    GuiCallQueue calls;
    auto system = fake_system({"Desk", "Pads", "Pads"});
    MidiController midi(std::make_shared<FakeMidiBackend>(system), calls);
    EXPECT_TRUE(midi.backend_available());
    EXPECT_EQ(midi.ports(), (QStringList{"Desk", "Pads", "Pads"}));
    const std::vector<std::pair<QString, int>> cases = {{"Pads", 1}, {"Desk", 0}, {"", 0}, {"Gone", 0}};
    for (const auto& [name, index] : cases) {
        SCOPED_TRACE(name.toStdString());
        system->opened = -1;
        ASSERT_TRUE(midi.start(name));
        EXPECT_EQ(system->opened, index);
        EXPECT_EQ(midi.port_name(), QString::fromStdString(system->ports[index]));
        EXPECT_EQ(system->open_inputs, 1);  // the previous port was closed first
    }
    midi.stop();
    EXPECT_FALSE(midi.is_open());
    EXPECT_EQ(system->open_inputs, 0);
    midi.stop();  // stopping with nothing open is harmless
}

TEST(MidiController, FailuresLeaveNoPortOpen) {
    GuiCallQueue calls;
    auto none = fake_system({});
    auto broken = fake_system({"Desk"});
    broken->fail_open = true;
    auto unusable = fake_system({"Desk"});
    unusable->usable = false;
    for (const auto& system : {none, broken, unusable}) {
        MidiController midi(std::make_shared<FakeMidiBackend>(system), calls);
        EXPECT_FALSE(midi.start("Desk"));
        EXPECT_FALSE(midi.is_open());
        EXPECT_TRUE(midi.port_name().isEmpty());
        EXPECT_EQ(system->open_inputs, 0);
    }
    MidiController unusable_midi(std::make_shared<FakeMidiBackend>(unusable), calls);
    EXPECT_FALSE(unusable_midi.backend_available());
    EXPECT_TRUE(unusable_midi.ports().isEmpty());
}

TEST(MidiController, SignalsArriveInOrderOnTheGuiThread) {
    GuiCallQueue calls;
    auto system = fake_system({"Desk"});
    system->script = {{0xC2, 3}, {0xB0, 1, 127}, {0x90, 60, 0},  {0x9F, 60, 1},
                      {0xF8},    {0xB5, 7, 64},  {0x80, 61, 10}, {0x91, 61, 90},
                      {},        {0xC0}};
    MidiController midi(std::make_shared<FakeMidiBackend>(system), calls);
    MidiSignalLog log(midi);
    ASSERT_TRUE(midi.start("Desk"));
    ASSERT_TRUE(log.wait_for(5));
    midi.stop();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"preset 3", "cc 1 127", "note 60", "cc 7 64", "note 61"}));
    EXPECT_EQ(log.off_thread, 0);
}

// The input thread delivers without pause while the GUI thread opens, closes and destroys
// controllers. Under ThreadSanitizer this shows the hand-over is race-free; anywhere it
// shows that stop and destruction wait for the input thread.
TEST(MidiController, StopAndDestroyWhileMessagesArrive) {
    GuiCallQueue calls;
    auto system = fake_system({"Desk"});
    system->script = {{0xB0, 1, 64}, {0x90, 60, 100}, {0xC0, 1}};
    system->repeat = true;
    for (int round = 0; round < 20; ++round) {
        auto midi = std::make_unique<MidiController>(std::make_shared<FakeMidiBackend>(system), calls);
        MidiSignalLog log(*midi);
        ASSERT_TRUE(midi->start("Desk"));
        ASSERT_TRUE(log.wait_for(3));
        ASSERT_TRUE(midi->start("Desk"));  // reopening closes the streaming port first
        QCoreApplication::processEvents();
        if (round % 2 == 0) midi->stop();
        midi.reset();  // destroyed with its port open on odd rounds
        EXPECT_EQ(system->open_inputs, 0);
        const long after = system->delivered;
        QCoreApplication::processEvents();  // signals queued before the close are still delivered
        EXPECT_EQ(system->delivered, after);
        EXPECT_EQ(log.off_thread, 0);
    }
}

}  // namespace
}  // namespace morvane
