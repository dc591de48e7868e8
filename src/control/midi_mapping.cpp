/*
 * Turns decoded MIDI events into MidiCommands according to MidiSettings, then runs a command
 * through RemoteCommands. map_midi_event dispatches on the event kind to one of three pure mapping
 * functions. carry_out_midi_command is the only step with effects.
 */
#include "control/midi_mapping.h"

#include "control/remote_commands.h"
#include "engine/hold_rules.h"

namespace morvane {

// Integer division truncates: 127 gives 10, 64 gives 640 / 127 = 5, and 12 gives 0. Inputs above
// 127 are not clamped here.
int organic_from_controller(int value) { return value * 10 / 127; }

// For example, 64 gives 7680 / 127 = 60, while 0 and 1 give 0, which is raised to the 1-second
// floor.
int timer_from_controller(int value) {
    const int seconds = value * 120 / 127;
    return seconds < 1 ? 1 : seconds;
}

std::optional<MidiCommand> map_program_change(const MidiSettings& settings, int program) {
    // A program outside 0..3 is ignored even when preset switching is on.
    if (!settings.preset_pc || program < 0 || program >= MIDI_PRESET_COUNT) return std::nullopt;
    return MidiCommand{MidiAction::SwitchPreset, program};
}

std::optional<MidiCommand> map_control_change(const MidiSettings& settings, int controller, int value) {
    // Checked in this order: the pedal below the two assignable ones, so an assignment wins.
    if (controller == settings.organic_cc) {
        return MidiCommand{MidiAction::SetOrganic, organic_from_controller(value)};
    }
    if (controller == settings.timer_cc) {
        return MidiCommand{MidiAction::SetTimerValue, timer_from_controller(value)};
    }
    if (controller == rules::SUSTAIN_PEDAL_CC) {
        return MidiCommand{MidiAction::SetHold, rules::pedal_holds(value) ? 1 : 0};
    }
    return std::nullopt;
}

std::optional<MidiCommand> map_note_on(const MidiSettings& settings, int note) {
    if (note == settings.cut_note) return MidiCommand{MidiAction::ForceCut, 0};
    // Notes 61..68 map to rows 0..7; for example, note 65 gives row 4.
    if (note >= FIRST_INPUT_NOTE && note < FIRST_INPUT_NOTE + INPUT_NOTE_COUNT) {
        return MidiCommand{MidiAction::ToggleInputRow, note - FIRST_INPUT_NOTE};
    }
    return std::nullopt;
}

std::optional<MidiCommand> map_midi_event(const MidiSettings& settings, const MidiEvent& event) {
    switch (event.kind) {
        case MidiEventKind::ProgramChange:
            return map_program_change(settings, event.number);
        case MidiEventKind::ControlChange:
            return map_control_change(settings, event.number, event.value);
        case MidiEventKind::NoteOn:
            return map_note_on(settings, event.number);
    }
    // Reached only for a kind value outside the three listed cases.
    return std::nullopt;
}

void carry_out_midi_command(const MidiCommand& command, RemoteCommands& commands,
                            const std::function<void(int row)>& toggle_input_row) {
    switch (command.action) {
        case MidiAction::SwitchPreset:
            commands.switch_preset(command.value);
            break;
        case MidiAction::SetOrganic:
            commands.set_organic(command.value);
            break;
        case MidiAction::SetTimerValue:
            commands.set_timer_value(command.value);
            break;
        case MidiAction::ForceCut:
            commands.force_cut();
            break;
        case MidiAction::SetHold:
            // The hold is tagged with the MIDI source, so RemoteCommands can tell it apart from
            // other hold sources.
            commands.set_hold(command.value != 0, HoldSource::Midi);
            break;
        case MidiAction::ToggleInputRow:
            // An empty function leaves row switching undone without any message.
            if (toggle_input_row) toggle_input_row(command.value);
            break;
    }
}

}  // namespace morvane
