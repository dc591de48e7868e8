// libFuzzer target: arbitrary bytes as MIDI messages through the decoder and the mapping.
//
// Input: four bytes of mapping settings (program change on/off, organic controller, timer
// controller, cut note), then messages, each a length byte (low three bits) and that many
// bytes. Every decoded event and every command must stay in its range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "control/midi_mapping.h"
#include "control/midi_message.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_command(const morvane::MidiCommand& command) {
    using morvane::MidiAction;
    switch (command.action) {
        case MidiAction::SwitchPreset:
            check(command.value >= 0 && command.value < morvane::MIDI_PRESET_COUNT);
            break;
        case MidiAction::SetOrganic:
            check(command.value >= 0 && command.value <= 10);
            break;
        case MidiAction::SetTimerValue:
            check(command.value >= 1 && command.value <= 120);
            break;
        case MidiAction::ForceCut:
            break;
        case MidiAction::ToggleInputRow:
            check(command.value >= 0 && command.value < morvane::INPUT_NOTE_COUNT);
            break;
        case MidiAction::SetHold:  // the pedal: held or released, nothing in between
            check(command.value == 0 || command.value == 1);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    morvane::MidiSettings settings;
    settings.preset_pc = (data[0] & 1) != 0;
    settings.organic_cc = data[1] & 0x7F;
    settings.timer_cc = data[2] & 0x7F;
    settings.cut_note = data[3] & 0x7F;
    std::span<const unsigned char> rest(data + 4, size - 4);
    while (!rest.empty()) {
        const std::size_t length = std::min<std::size_t>(rest[0] & 0x07, rest.size() - 1);
        const auto message = rest.subspan(1, length);
        rest = rest.subspan(1 + length);
        const auto event = morvane::decode_midi_message(message);
        if (!event) continue;
        check(event->number >= 0 && event->number <= 127 && event->value >= 0 && event->value <= 127);
        if (event->kind == morvane::MidiEventKind::NoteOn) check(event->value > 0);
        if (const auto command = morvane::map_midi_event(settings, *event)) check_command(*command);
    }
    return 0;
}
