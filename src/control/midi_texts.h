#pragma once
// The user-visible texts of MIDI control: menu tooltip, dialog texts, log lines, and how to
// make the MIDI library available on each system.

#include <array>
#include <string>
#include <vector>

namespace morvane {

enum class MidiPlatform { Windows, MacOS, Linux };
MidiPlatform current_midi_platform();

// Why MIDI cannot be used: the program was built without RtMidi, or RtMidi is there but none
// of the MIDI systems it was built for (ALSA, JACK, CoreMIDI, Windows MM) can be opened.
enum class MidiSupport { Missing, Unreachable, Ready };

// The line of the "Enable MIDI" tooltip about the sustain pedal.
inline constexpr const char* MIDI_PEDAL_TOOLTIP_LINE =
    "Sustain pedal (CC 64, any channel): holds the automatic cuts while pressed, unless CC 64 is "
    "assigned to the organic dial or the timer.";

// Tooltip of "Enable MIDI": a fixed first line, the sustain pedal, then what MIDI input needs
// on `platform`.
std::string midi_enable_tooltip(MidiPlatform platform = current_midi_platform());

// How to install the MIDI library on `platform`, as one sentence.
std::string midi_install_hint(MidiPlatform platform);

// The WARNING logged when MIDI is enabled but cannot be used (`support` is not Ready).
std::string midi_unavailable_warning(MidiSupport support, MidiPlatform platform = current_midi_platform());

// The "MIDI Ports" information box when no port is listed: "No MIDI ports found." and a
// second line asking to check the library and the device.
inline constexpr const char* MIDI_PORTS_TITLE = "MIDI Ports";
std::string midi_no_ports_text(MidiPlatform platform = current_midi_platform());

inline constexpr const char* MIDI_SELECT_PORT_TITLE = "Select MIDI Port";
inline constexpr const char* MIDI_SELECT_PORT_LABEL = "Available ports:";

std::string midi_no_devices_warning();
std::string midi_port_not_found_warning(const std::string& port, const std::vector<std::string>& ports);
std::string midi_enabled_info(const std::string& port);
std::string midi_open_failed_warning();
std::string midi_switched_info(const std::string& port);
std::string midi_switch_failed_warning(const std::string& port);

// The three integer dialogs of "CC/Note Assignments...", in the order they are shown.
enum class MidiAssignment { CutNote, OrganicCc, TimerCc };
struct MidiAssignmentDialog {
    MidiAssignment field;
    const char* title;
    const char* label;
};
inline constexpr std::array<MidiAssignmentDialog, 3> MIDI_ASSIGNMENT_DIALOGS{{
    {MidiAssignment::CutNote, "MIDI: Force Cut Note", "Note number that triggers Force Cut (0–127):"},
    {MidiAssignment::OrganicCc, "MIDI: Organic Dial CC", "CC number that controls Organic dial (0–127):"},
    {MidiAssignment::TimerCc, "MIDI: Timer Interval CC",
     "CC number that controls Timer interval (0–127 maps to 1–120s):"},
}};

}  // namespace morvane
