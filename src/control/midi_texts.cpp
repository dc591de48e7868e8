/*
 * Builds the English messages shown to the user about MIDI. Hints differ by MidiPlatform, which
 * current_midi_platform fixes at compile time. Warnings are put together from a fixed sentence
 * plus a platform hint.
 */
#include "control/midi_texts.h"

namespace morvane {

MidiPlatform current_midi_platform() {
#if defined(_WIN32)
    return MidiPlatform::Windows;
#elif defined(__APPLE__)
    return MidiPlatform::MacOS;
#else
    return MidiPlatform::Linux;
#endif
}

std::string midi_install_hint(MidiPlatform platform) {
    switch (platform) {
        case MidiPlatform::Windows:
            return "On Windows the RtMidi library (rtmidi.dll) ships with Morvane: reinstall Morvane "
                   "so that rtmidi.dll is beside morvane.exe.";
        case MidiPlatform::MacOS:
            return "On macOS install the RtMidi library with Homebrew: brew install rtmidi";
        case MidiPlatform::Linux:
            // Linux breaks out of the switch, so the return below serves it and the function
            // always returns a hint.
            break;
    }
    return "On Debian or Ubuntu install the RtMidi library with: sudo apt install librtmidi6 "
           "(on Fedora: sudo dnf install rtmidi)";
}

std::string midi_enable_tooltip(MidiPlatform platform) {
    // Joined by "\n": the opening sentence, then the pedal line, then the install requirement and
    // the platform's hint.
    return std::string("Enable MIDI input to control the switcher from physical controllers.\n") +
           MIDI_PEDAL_TOOLTIP_LINE + "\nMIDI input needs the RtMidi library installed. " +
           midi_install_hint(platform);
}

namespace {

std::string midi_system_hint(MidiPlatform platform) {
    switch (platform) {
        case MidiPlatform::Windows:
            return "Check that Windows MIDI works (Device Manager shows the device), then re-enable MIDI "
                   "from the menu.";
        case MidiPlatform::MacOS:
            return "Check that the device appears in Audio MIDI Setup, then re-enable MIDI from the menu.";
        case MidiPlatform::Linux:
            break;
    }
    return "Load the ALSA sequencer (sudo modprobe snd-seq) or start a JACK server, then re-enable MIDI "
           "from the menu.";
}

}  // namespace

std::string midi_unavailable_warning(MidiSupport support, MidiPlatform platform) {
    // Any support value other than Unreachable is worded as "not installed".
    if (support == MidiSupport::Unreachable) {
        return "MIDI is enabled but the MIDI support library (RtMidi) could not open any MIDI system. " +
               midi_system_hint(platform);
    }
    return "MIDI is enabled but the MIDI support library (RtMidi) is not installed. " +
           midi_install_hint(platform) + " Then restart Morvane.";
}

std::string midi_no_ports_text(MidiPlatform platform) {
    // Only the Linux text names the ALSA sequencer and JACK; both other platforms share the
    // shorter text.
    const char* check = platform == MidiPlatform::Linux
                            ? "Make sure the MIDI support library (RtMidi) is installed, the ALSA sequencer "
                              "or a JACK server is running, and a MIDI device is connected."
                            : "Make sure the MIDI support library (RtMidi) is installed and a MIDI device "
                              "is connected.";
    return std::string("No MIDI ports found.\n") + check;
}

std::string midi_no_devices_warning() {
    return "MIDI is enabled but no MIDI devices are connected. Plug in a MIDI device and re-enable MIDI "
           "from the menu.";
}

std::string midi_port_not_found_warning(const std::string& port, const std::vector<std::string>& ports) {
    std::string joined;
    // Joins names with ", "; for example, {"A", "B"} gives "A, B". plan_midi_apply calls this only
    // with a non-empty list.
    for (const auto& name : ports) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return "MIDI port '" + port + "' not found. Available: " + joined +
           ". Select a port via MIDI > Select Port...";
}

std::string midi_enabled_info(const std::string& port) { return "MIDI enabled on port: " + port; }

std::string midi_open_failed_warning() {
    return "MIDI: failed to open port. Try selecting a port via MIDI > Select Port...";
}

std::string midi_switched_info(const std::string& port) { return "MIDI: switched to port '" + port + "'"; }

std::string midi_switch_failed_warning(const std::string& port) {
    return "MIDI: failed to open port '" + port + "'";
}

}  // namespace morvane
