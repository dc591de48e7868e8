#include "control/midi_message.h"

namespace morvane {

namespace {

constexpr unsigned char NOTE_ON = 0x90;
constexpr unsigned char CONTROL_CHANGE = 0xB0;
constexpr unsigned char PROGRAM_CHANGE = 0xC0;

// A byte with the high bit set is a status byte; one in a data position means the message
// is malformed, and its value would be outside what the mapping expects.
bool data_bytes_ok(std::span<const unsigned char> data) {
    for (const unsigned char b : data) {
        if (b & 0x80) return false;
    }
    return true;
}

}  // namespace

std::optional<MidiEvent> decode_midi_message(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return std::nullopt;
    const unsigned char kind = bytes[0] & 0xF0;  // the channel in the low four bits is not looked at
    switch (kind) {
        case PROGRAM_CHANGE:
            if (bytes.size() < 2 || !data_bytes_ok(bytes.subspan(1, 1))) return std::nullopt;
            return MidiEvent{MidiEventKind::ProgramChange, bytes[1], 0};
        case CONTROL_CHANGE:
            if (bytes.size() < 3 || !data_bytes_ok(bytes.subspan(1, 2))) return std::nullopt;
            return MidiEvent{MidiEventKind::ControlChange, bytes[1], bytes[2]};
        case NOTE_ON:
            if (bytes.size() < 3 || !data_bytes_ok(bytes.subspan(1, 2))) return std::nullopt;
            if (bytes[2] == 0) return std::nullopt;  // velocity 0 is a Note Off by convention
            return MidiEvent{MidiEventKind::NoteOn, bytes[1], bytes[2]};
        default:
            return std::nullopt;
    }
}

}  // namespace morvane
