// Raw MIDI bytes through the decoder and the mapping to the command they ask for, and the
// decisions of opening a port.
#include "control/midi_mapping.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/midi_message.h"
#include "control/midi_port_plan.h"
#include "control/midi_texts.h"
#include "control/remote_commands.h"

namespace morvane {
namespace {

using Bytes = std::vector<unsigned char>;
using Kind = MidiEventKind;
using Action = MidiAction;

// Value-initialised settings; the table below shows what they mean: Program Change on, organic on
// controller 1, timer on controller 7, cut note 60, and notes 61..68 for the eight rows.
const MidiSettings DEFAULTS{};
// With Program Change off, the decoder still produces the event, but the mapping returns no
// command ("PC off").
const MidiSettings NO_PC{.preset_pc = false};
// Both assignments on controller 7. The "shared controller" case shows organic takes precedence,
// so the timer never moves.
const MidiSettings SHARED_CC{.organic_cc = 7, .timer_cc = 7};
// Moves the cut note onto 64, which is a row note under the defaults. The cases show the cut wins
// there, and 60 falls outside the row range and maps to nothing.
const MidiSettings CUT_ON_64{.cut_note = 64};

// One row of the table. An empty `event` means the decoder rejects the bytes. An empty `command`
// means the mapping ignores the event, or was never reached.
struct Case {
    const char* what;
    Bytes bytes;
    MidiSettings settings;
    std::optional<MidiEvent> event;
    std::optional<MidiCommand> command;
};

// Each case runs decoding and mapping together, so a change to either function shows up here with
// the bytes that caused it.
TEST(MidiMapping, BytesToEventToCommand) {
    // Worked values for the curves below: organic 126 gives 1260/127 = 9.92, so 9; 13 gives 1.02,
    // so 1; 12 gives 0.94, so 0. Timer 2 gives 240/127 = 1.88, so 1; 3 gives 2.83, so 2; 64 gives
    // 7680/127 = 60.47, so 60; 0 gives 0, raised to the floor of 1.
    const std::vector<Case> cases = {
        // Program Change selects presets 0..3 on any channel.
        {"PC 0 ch1",
         {0xC0, 0},
         DEFAULTS,
         MidiEvent{Kind::ProgramChange, 0, 0},
         MidiCommand{Action::SwitchPreset, 0}},
        {"PC 2 ch16",
         {0xCF, 2},
         DEFAULTS,
         MidiEvent{Kind::ProgramChange, 2, 0},
         MidiCommand{Action::SwitchPreset, 2}},
        {"PC 3",
         {0xC5, 3},
         DEFAULTS,
         MidiEvent{Kind::ProgramChange, 3, 0},
         MidiCommand{Action::SwitchPreset, 3}},
        {"PC 4", {0xC0, 4}, DEFAULTS, MidiEvent{Kind::ProgramChange, 4, 0}, std::nullopt},
        {"PC 127", {0xC0, 127}, DEFAULTS, MidiEvent{Kind::ProgramChange, 127, 0}, std::nullopt},
        {"PC off", {0xC0, 1}, NO_PC, MidiEvent{Kind::ProgramChange, 1, 0}, std::nullopt},
        {"PC with extra byte",
         {0xC0, 1, 99},
         DEFAULTS,
         MidiEvent{Kind::ProgramChange, 1, 0},
         MidiCommand{Action::SwitchPreset, 1}},
        // Organic controller (1): whole part of value * 10 / 127.
        {"organic 127",
         {0xB0, 1, 127},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 1, 127},
         MidiCommand{Action::SetOrganic, 10}},
        {"organic 126",
         {0xB3, 1, 126},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 1, 126},
         MidiCommand{Action::SetOrganic, 9}},
        {"organic 13",
         {0xB0, 1, 13},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 1, 13},
         MidiCommand{Action::SetOrganic, 1}},
        {"organic 12",
         {0xB0, 1, 12},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 1, 12},
         MidiCommand{Action::SetOrganic, 0}},
        // Timer controller (7): whole part of value * 120 / 127, at least 1.
        {"timer 0",
         {0xB0, 7, 0},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 7, 0},
         MidiCommand{Action::SetTimerValue, 1}},
        {"timer 1",
         {0xB0, 7, 1},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 7, 1},
         MidiCommand{Action::SetTimerValue, 1}},
        {"timer 2",
         {0xB0, 7, 2},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 7, 2},
         MidiCommand{Action::SetTimerValue, 1}},
        {"timer 3",
         {0xB0, 7, 3},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 7, 3},
         MidiCommand{Action::SetTimerValue, 2}},
        {"timer 64",
         {0xBF, 7, 64},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 7, 64},
         MidiCommand{Action::SetTimerValue, 60}},
        {"timer 127",
         {0xB0, 7, 127},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 7, 127},
         MidiCommand{Action::SetTimerValue, 120}},
        {"other controller",
         {0xB0, 65, 127},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 65, 127},
         std::nullopt},
        // Sustain pedal (64) on any channel: 64 or more holds, below releases; an assignment wins.
        {"pedal down",
         {0xB0, 64, 127},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 64, 127},
         MidiCommand{Action::SetHold, 1}},
        {"pedal at 64 ch16",
         {0xBF, 64, 64},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 64, 64},
         MidiCommand{Action::SetHold, 1}},
        {"pedal at 63",
         {0xB2, 64, 63},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 64, 63},
         MidiCommand{Action::SetHold, 0}},
        {"pedal up",
         {0xB0, 64, 0},
         DEFAULTS,
         MidiEvent{Kind::ControlChange, 64, 0},
         MidiCommand{Action::SetHold, 0}},
        {"64 assigned to organic",
         {0xB0, 64, 127},
         MidiSettings{.organic_cc = 64},
         MidiEvent{Kind::ControlChange, 64, 127},
         MidiCommand{Action::SetOrganic, 10}},
        {"64 assigned to timer",
         {0xB0, 64, 0},
         MidiSettings{.timer_cc = 64},
         MidiEvent{Kind::ControlChange, 64, 0},
         MidiCommand{Action::SetTimerValue, 1}},
        {"shared controller moves organic only",
         {0xB0, 7, 127},
         SHARED_CC,
         MidiEvent{Kind::ControlChange, 7, 127},
         MidiCommand{Action::SetOrganic, 10}},
        // Notes: cut note, then the eight row notes.
        {"cut note",
         {0x90, 60, 1},
         DEFAULTS,
         MidiEvent{Kind::NoteOn, 60, 1},
         MidiCommand{Action::ForceCut, 0}},
        {"cut note ch10",
         {0x99, 60, 100},
         DEFAULTS,
         MidiEvent{Kind::NoteOn, 60, 100},
         MidiCommand{Action::ForceCut, 0}},
        {"note 61 → row 1",
         {0x90, 61, 64},
         DEFAULTS,
         MidiEvent{Kind::NoteOn, 61, 64},
         MidiCommand{Action::ToggleInputRow, 0}},
        {"note 68 → row 8",
         {0x90, 68, 64},
         DEFAULTS,
         MidiEvent{Kind::NoteOn, 68, 64},
         MidiCommand{Action::ToggleInputRow, 7}},
        {"note 69", {0x90, 69, 64}, DEFAULTS, MidiEvent{Kind::NoteOn, 69, 64}, std::nullopt},
        {"note 59", {0x90, 59, 64}, DEFAULTS, MidiEvent{Kind::NoteOn, 59, 64}, std::nullopt},
        {"cut note on a row note",
         {0x90, 64, 5},
         CUT_ON_64,
         MidiEvent{Kind::NoteOn, 64, 5},
         MidiCommand{Action::ForceCut, 0}},
        {"old cut note is a plain note",
         {0x90, 60, 5},
         CUT_ON_64,
         MidiEvent{Kind::NoteOn, 60, 5},
         std::nullopt},
        // Ignored by the decoder.
        {"empty", {}, DEFAULTS, std::nullopt, std::nullopt},
        {"velocity 0", {0x90, 60, 0}, DEFAULTS, std::nullopt, std::nullopt},
        {"note off", {0x80, 60, 64}, DEFAULTS, std::nullopt, std::nullopt},
        {"short note on", {0x90, 60}, DEFAULTS, std::nullopt, std::nullopt},
        {"short control change", {0xB0, 7}, DEFAULTS, std::nullopt, std::nullopt},
        {"short program change", {0xC0}, DEFAULTS, std::nullopt, std::nullopt},
        {"poly aftertouch", {0xA0, 60, 10}, DEFAULTS, std::nullopt, std::nullopt},
        {"channel pressure", {0xD0, 10}, DEFAULTS, std::nullopt, std::nullopt},
        {"pitch bend", {0xE0, 0, 64}, DEFAULTS, std::nullopt, std::nullopt},
        {"clock", {0xF8}, DEFAULTS, std::nullopt, std::nullopt},
        {"sysex", {0xF0, 0x7E, 0x7F, 0xF7}, DEFAULTS, std::nullopt, std::nullopt},
        {"status byte as data", {0xC0, 0x82}, DEFAULTS, std::nullopt, std::nullopt},
        {"status byte as value", {0xB0, 7, 0xFF}, DEFAULTS, std::nullopt, std::nullopt},
        {"running status data only", {60, 64}, DEFAULTS, std::nullopt, std::nullopt},
    };
    // The loop runs over decoder rejections too, so every rejection row must also expect no
    // command.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto event = decode_midi_message(c.bytes);
        EXPECT_EQ(event, c.event);
        // Mapping only runs on a decoded event; otherwise the command is taken as empty.
        const auto command = event ? map_midi_event(c.settings, *event) : std::nullopt;
        EXPECT_EQ(command, c.command);
    }
}

// Walks every 7-bit value and requires each result to be no lower than the one before.
TEST(MidiMapping, ControllerCurvesStayInRangeAndNeverFall) {
    // Starting points are each curve's lowest output: organic can reach 0, but the timer is
    // floored at 1.
    int organic = 0;
    int timer = 1;
    for (int v = 0; v <= 127; ++v) {
        SCOPED_TRACE(v);
        // Compared against the previous value before `organic` is overwritten, which is what makes
        // this a monotonicity check.
        EXPECT_GE(organic_from_controller(v), organic);
        EXPECT_GE(timer_from_controller(v), timer);
        organic = organic_from_controller(v);
        timer = timer_from_controller(v);
        EXPECT_LE(organic, 10);
        EXPECT_LE(timer, 120);
    }
    // After the loop these hold the results for 127, so the top of the controller range must reach
    // both maxima exactly.
    EXPECT_EQ(organic, 10);
    EXPECT_EQ(timer, 120);
}

// Records the remote commands it receives.
class RecordingCommands : public RemoteCommands {
public:
    // Records each call as text in arrival order, so one vector comparison checks both the calls
    // and their sequence.
    std::vector<std::string> calls;
    void switch_preset(int n) override { calls.push_back("switch_preset " + std::to_string(n)); }
    void force_cut() override { calls.push_back("force_cut"); }
    void set_timer_value(int s) override { calls.push_back("set_timer_value " + std::to_string(s)); }
    void set_organic(int v) override { calls.push_back("set_organic " + std::to_string(v)); }
    void set_input_enabled(int id, bool on) override {
        calls.push_back("set_input_enabled " + std::to_string(id) + (on ? " on" : " off"));
    }
    void set_mode(const std::string& mode) override { calls.push_back("set_mode " + mode); }
    // The source is recorded by its name; MIDI pedal commands are expected to report "MIDI".
    void set_hold(bool held, HoldSource source) override {
        calls.push_back(std::string(held ? "set_hold on " : "set_hold off ") +
                        rules::hold_source_name(source));
    }
    // Runs the call immediately on the calling thread, so anything posted is recorded before the
    // call that posted it returns.
    void post_to_gui(std::function<void()> call) override { call(); }
    // The status queries are not exercised here; they answer nothing at once and ignore the
    // timeout and the cancel flag.
    std::optional<StatusSnapshot> get_status(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return std::nullopt;
    }
    std::optional<bool> get_hold(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return std::nullopt;
    }
};

// Trace: C1 02 gives switch_preset 2; note 60 gives force_cut; note 63 gives row 2, which goes to
// `toggle`, not to `commands`; the Note Off is dropped by the decoder; pedal 100 holds and pedal
// 10 releases.
TEST(MidiMapping, CommandsReachTheirRemoteCommand) {
    RecordingCommands commands;
    std::vector<int> rows;
    const auto toggle = [&](int row) { rows.push_back(row); };
    for (const Bytes& bytes : std::vector<Bytes>{{0xC1, 2},
                                                 {0xB0, 1, 127},
                                                 {0xB0, 7, 64},
                                                 {0x90, 60, 100},
                                                 {0x90, 63, 100},
                                                 {0x80, 61, 0},
                                                 {0xB5, 64, 100},
                                                 {0xB5, 64, 10}}) {
        const auto event = decode_midi_message(bytes);
        // A rejected message is skipped before mapping, as the controller's handlers do.
        if (!event) continue;
        if (const auto command = map_midi_event(DEFAULTS, *event))
            carry_out_midi_command(*command, commands, toggle);
    }
    EXPECT_EQ(commands.calls,
              (std::vector<std::string>{"switch_preset 2", "set_organic 10", "set_timer_value 60",
                                        "force_cut", "set_hold on MIDI", "set_hold off MIDI"}));
    // Note 63 is the third row note after 61, so it gives row index 2. It is the only row message
    // in the list.
    EXPECT_EQ(rows, std::vector<int>{2});
    // A caller without rows (before the first connection) passes no row function.
    carry_out_midi_command({Action::ToggleInputRow, 0}, commands, nullptr);
    // The count still being six shows a row toggle with no row function neither issues a remote
    // command nor fails.
    EXPECT_EQ(commands.calls.size(), 6u);
}

// choose_midi_port returns the first exact match. It falls back to index 0 when no name matches or
// the name is empty, and returns nothing only when there are no ports.
TEST(MidiPorts, ChoiceAndPreselection) {
    const std::vector<std::string> ports = {"Desk A", "Pads", "Desk A", "Keys"};
    EXPECT_EQ(choose_midi_port(ports, "Pads"), 1u);
    // Duplicate names resolve to the lower index, so a second "Desk A" can never be chosen by
    // name.
    EXPECT_EQ(choose_midi_port(ports, "Desk A"), 0u);  // the first of two with that name
    EXPECT_EQ(choose_midi_port(ports, "Keys"), 3u);
    EXPECT_EQ(choose_midi_port(ports, ""), 0u);
    EXPECT_EQ(choose_midi_port(ports, "keys"), 0u);  // names compare exactly
    EXPECT_EQ(choose_midi_port({}, "Pads"), std::nullopt);
    // Preselection follows the same rule but returns a plain index, so a missing name selects the
    // first entry.
    EXPECT_EQ(midi_port_preselection(ports, "Keys"), 3u);
    EXPECT_EQ(midi_port_preselection(ports, "Gone"), 0u);
}

// Each plan holds the step, an optional warning, the port name to pass on, and the success and
// failure texts.
TEST(MidiPorts, ApplyingTheSettings) {
    using Step = MidiApplyPlan::Step;
    const std::vector<std::string> ports = {"Desk", "Pads"};
    // The expected warnings are taken from the function itself, so these rows check only which
    // warning is chosen, not its wording.
    const auto linux_missing = midi_unavailable_warning(MidiSupport::Missing, MidiPlatform::Linux);
    const auto linux_unreachable = midi_unavailable_warning(MidiSupport::Unreachable, MidiPlatform::Linux);
    const std::string failed = "MIDI: failed to open port. Try selecting a port via MIDI > Select Port...";
    struct Row {
        const char* what;
        bool enabled;
        MidiSupport support;
        std::vector<std::string> ports;
        std::string stored;
        MidiApplyPlan plan;
    };
    // Disabled always means Stop, whatever the support level. Enabled with no library, no
    // reachable MIDI system or no ports means Keep with a warning. Only enabled with ports means
    // Start.
    const std::vector<Row> rows = {
        {"disabled", false, MidiSupport::Ready, ports, "Pads", {Step::Stop, std::nullopt, "", "", ""}},
        {"disabled without library",
         false,
         MidiSupport::Missing,
         {},
         "",
         {Step::Stop, std::nullopt, "", "", ""}},
        {"no library", true, MidiSupport::Missing, {}, "Pads", {Step::Keep, linux_missing, "", "", ""}},
        {"no MIDI system",
         true,
         MidiSupport::Unreachable,
         {},
         "",
         {Step::Keep, linux_unreachable, "", "", ""}},
        {"no devices",
         true,
         MidiSupport::Ready,
         {},
         "Pads",
         {Step::Keep,
          "MIDI is enabled but no MIDI devices are connected. Plug in a MIDI device and re-enable MIDI from "
          "the "
          "menu.",
          "", "", ""}},
        {"stored port",
         true,
         MidiSupport::Ready,
         ports,
         "Pads",
         {Step::Start, std::nullopt, "Pads", "MIDI enabled on port: Pads", failed}},
        {"empty stored port opens the first",
         true,
         MidiSupport::Ready,
         ports,
         "",
         {Step::Start, std::nullopt, "", "MIDI enabled on port: Desk", failed}},
        {"absent stored port",
         true,
         MidiSupport::Ready,
         ports,
         "Gone",
         {Step::Start,
          "MIDI port 'Gone' not found. Available: Desk, Pads. Select a port via MIDI > Select Port...",
          "Gone", "MIDI enabled on port: Desk", failed}},
    };
    // The plan is compared as a whole, so a change to any text, the step or the warning shows up
    // here.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row uses the Linux platform, so the warning texts are Linux ones.
        EXPECT_EQ(plan_midi_apply(r.enabled, r.support, r.ports, r.stored, MidiPlatform::Linux), r.plan);
    }
}

// For each platform, the tooltip's first line is fixed, the second is the shared pedal line, and a
// third line carries the install hint.
TEST(MidiTexts, TooltipAndLibraryHints) {
    const std::string first = "Enable MIDI input to control the switcher from physical controllers.\n";
    // Linux appears twice, so both listed install commands must appear in the single Linux text.
    const std::vector<std::pair<MidiPlatform, std::string>> platforms = {
        {MidiPlatform::Windows, "rtmidi.dll"},
        {MidiPlatform::MacOS, "brew install rtmidi"},
        {MidiPlatform::Linux, "sudo apt install librtmidi6"},
        {MidiPlatform::Linux, "sudo dnf install rtmidi"},
    };
    for (const auto& [platform, how] : platforms) {
        SCOPED_TRACE(how);
        const std::string tooltip = midi_enable_tooltip(platform);
        // rfind with position 0 can only match at the start, so this is a starts-with check.
        EXPECT_EQ(tooltip.rfind(first, 0), 0u);
        // Takes the text from the end of the first line up to the next newline, which is the
        // second line.
        EXPECT_EQ(tooltip.substr(first.size(), tooltip.find('\n', first.size()) - first.size()),
                  MIDI_PEDAL_TOOLTIP_LINE);
        // Exactly two newlines, so three lines; a wrapped or extra line would change the count.
        EXPECT_EQ(std::count(tooltip.begin(), tooltip.end(), '\n'), 2);  // three lines
        EXPECT_NE(tooltip.find(how), std::string::npos);
        const std::string missing = midi_unavailable_warning(MidiSupport::Missing, platform);
        EXPECT_NE(missing.find("not installed"), std::string::npos);
        EXPECT_NE(missing.find(how), std::string::npos);
        const std::string box = midi_no_ports_text(platform);
        // The no-ports box must begin with its fixed heading line for every platform.
        EXPECT_EQ(box.rfind("No MIDI ports found.\n", 0), 0u);
        EXPECT_NE(box.find("installed"), std::string::npos);
    }
    // Entry 2 of the assignment dialogs is the timer one; its label states the same 1..120 range
    // checked by the curve test.
    EXPECT_EQ(MIDI_ASSIGNMENT_DIALOGS[2].label,
              std::string("CC number that controls Timer interval (0–127 maps to 1–120s):"));
}

}  // namespace
}  // namespace morvane
