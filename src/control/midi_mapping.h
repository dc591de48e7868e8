#pragma once
// What a decoded MIDI event asks of the controller: the decisions of the MIDI handlers, kept
// free of Qt so they can be checked by tables. The controller's wiring is
//   decode_midi_message → map_midi_event → carry_out_midi_command.

#include <functional>
#include <optional>

#include "control/midi_message.h"

namespace morvane {

class RemoteCommands;

// The mapping settings, with their defaults.
struct MidiSettings {
    bool preset_pc = true;  // Program Change 0 to 3 selects a preset
    int organic_cc = 1;     // controller of the organic dial
    int timer_cc = 7;       // controller of the timer interval
    int cut_note = 60;      // note that forces a cut

    bool operator==(const MidiSettings&) const = default;
};

// Notes FIRST_INPUT_NOTE .. FIRST_INPUT_NOTE + INPUT_NOTE_COUNT - 1 switch input rows 1 to 8.
inline constexpr int FIRST_INPUT_NOTE = 61;
inline constexpr int INPUT_NOTE_COUNT = 8;
inline constexpr int MIDI_PRESET_COUNT = 4;

enum class MidiAction { SwitchPreset, SetOrganic, SetTimerValue, ForceCut, ToggleInputRow, SetHold };

struct MidiCommand {
    MidiAction action = MidiAction::ForceCut;
    // Preset index, organic value, timer seconds or row position (0-based); 0 for a cut; for
    // the hold 1 (hold) or 0 (release).
    int value = 0;

    bool operator==(const MidiCommand&) const = default;
};

// Controller value 0..127 → organic 0..10 (whole part of value * 10 / 127).
int organic_from_controller(int value);
// Controller value 0..127 → timer 1..120 seconds (whole part of value * 120 / 127, at least 1).
int timer_from_controller(int value);

std::optional<MidiCommand> map_program_change(const MidiSettings& settings, int program);
// The organic controller is checked first, so when both settings hold the same number only
// the organic dial moves. The sustain pedal (controller 64, value 64 or more holds, below
// releases) comes last: when 64 is assigned to the dial or the timer, the pedal does nothing.
std::optional<MidiCommand> map_control_change(const MidiSettings& settings, int controller, int value);
// The cut note is checked first, so a cut note among 61 to 68 forces a cut and that note's
// row cannot be switched from MIDI.
std::optional<MidiCommand> map_note_on(const MidiSettings& settings, int note);
std::optional<MidiCommand> map_midi_event(const MidiSettings& settings, const MidiEvent& event);

// Runs `command` through the remote commands (GUI thread). Row switching is not a remote
// command: `toggle_input_row` gets the row position and must do nothing when no such row exists.
void carry_out_midi_command(const MidiCommand& command, RemoteCommands& commands,
                            const std::function<void(int row)>& toggle_input_row);

}  // namespace morvane
