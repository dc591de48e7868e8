#pragma once
// Decoding of one incoming MIDI message into the three kinds of event Morvane reacts to.
// Qt-free and allocation-free: it runs on the MIDI library's input thread for every message.

#include <cstddef>
#include <optional>
#include <span>

namespace morvane {

enum class MidiEventKind { ProgramChange, ControlChange, NoteOn };

struct MidiEvent {
    MidiEventKind kind = MidiEventKind::ProgramChange;
    int number = 0;  // program, controller or note number, 0 to 127
    int value = 0;   // controller value or note velocity (1 to 127); 0 for a program change

    bool operator==(const MidiEvent&) const = default;
};

// The event carried by one complete message, or nothing for messages Morvane ignores: empty
// messages, Note Off, Note On with velocity 0, aftertouch, pitch bend, system messages,
// messages shorter than their kind needs, and messages whose data bytes are not 0 to 127.
// Every channel is heard alike.
std::optional<MidiEvent> decode_midi_message(std::span<const unsigned char> bytes);

}  // namespace morvane
