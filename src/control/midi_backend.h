#pragma once
// The thin seam between MidiController and the MIDI library, so that the controller can be
// tested with a fake and built without RtMidi.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

// Called on the library's input thread with the bytes of one complete message.
using MidiMessageHandler = std::function<void(const unsigned char* data, std::size_t size)>;

// One MIDI input object: lists the input ports present when it was created and opens one.
// No call throws. Destroying it closes the port, and once the destructor has returned the
// handler is not running and will not be called again.
class MidiInput {
public:
    virtual ~MidiInput() = default;
    virtual std::vector<std::string> port_names() const = 0;
    // Opens the port at `index` of port_names() and delivers its messages to `handler`.
    // False when it cannot be opened.
    virtual bool open(std::size_t index, MidiMessageHandler handler) = 0;
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    // A new input object, or nothing when no MIDI system can be used now. Never throws.
    virtual std::unique_ptr<MidiInput> create_input() = 0;
};

// Whether this build has RtMidi at all.
#ifdef MORVANE_HAVE_RTMIDI
inline constexpr bool RTMIDI_AVAILABLE = true;
#else
inline constexpr bool RTMIDI_AVAILABLE = false;
#endif

// The RtMidi back-end (one that never gives an input when built without RtMidi). Its inputs
// span every MIDI system RtMidi was built for that can be opened now, in RtMidi's order:
// on Linux the ALSA sequencer's ports, then the JACK server's.
std::shared_ptr<MidiBackend> rtmidi_backend();

}  // namespace morvane
