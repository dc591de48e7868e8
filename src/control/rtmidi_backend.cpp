#include "control/midi_backend.h"

#ifdef MORVANE_HAVE_RTMIDI
#include <RtMidi.h>

#include <atomic>

#include "platform/broken_pipe.h"
#endif

namespace morvane {

#ifdef MORVANE_HAVE_RTMIDI

namespace {

constexpr const char* CLIENT_NAME = "Morvane";
constexpr const char* INPUT_PORT_NAME = "Morvane MIDI In";

// RtMidi reports errors by exception, or through a callback once one is set. The callback
// only raises a flag: it may run on the input thread, where an exception would end the
// program, and warnings (say "JACK server not running?") must not reach standard error.
void raise_flag(RtMidiError::Type /*type*/, const std::string& /*text*/, void* flag) {
    static_cast<std::atomic<bool>*>(flag)->store(true);
}

// One MIDI system (ALSA, JACK, ...) as one RtMidiIn.
struct SystemInput {
    std::atomic<bool> failed{false};
    std::unique_ptr<RtMidiIn> in;
    std::vector<std::string> names;
};

// Opens `api` and lists its ports; nothing when the system cannot be reached. RtMidi throws
// from its constructor when the system's client cannot be created (no ALSA sequencer), and
// JACK only warns at the first listing when no server runs, hence the flag.
std::unique_ptr<SystemInput> open_system(RtMidi::Api api) {
    auto system = std::make_unique<SystemInput>();
    try {
        system->in = std::make_unique<RtMidiIn>(api, CLIENT_NAME);
        system->in->setErrorCallback(&raise_flag, &system->failed);
        const unsigned count = system->in->getPortCount();
        for (unsigned i = 0; i < count && !system->failed; ++i) {
            system->names.push_back(system->in->getPortName(i));
        }
    } catch (...) {
        return nullptr;
    }
    if (system->failed) return nullptr;
    return system;
}

class RtMidiInput final : public MidiInput {
public:
    explicit RtMidiInput(std::vector<std::unique_ptr<SystemInput>> systems) : _systems(std::move(systems)) {}

    ~RtMidiInput() override {
        if (!_open) return;
        try {
            _open->in->closePort();
        } catch (...) {
            // A failure to close is ignored; destroying the RtMidiIn below releases the port.
        }
        // Closing the port stops ALSA's input thread, but a JACK client goes on running its
        // process callback until the client itself is closed, which destroying the RtMidiIn
        // does (and waits for). Only then may the handler go.
        _open.reset();
    }

    std::vector<std::string> port_names() const override {
        std::vector<std::string> names;
        for (const auto& system : _systems) {
            names.insert(names.end(), system->names.begin(), system->names.end());
        }
        return names;
    }

    bool open(std::size_t index, MidiMessageHandler handler) override {
        if (_open) return false;
        for (auto& system : _systems) {
            if (index >= system->names.size()) {
                index -= system->names.size();
                continue;
            }
            _handler = std::move(handler);
            try {
                // The callback goes in first so that no early message waits in RtMidi's queue.
                system->in->setCallback(&RtMidiInput::on_message, this);
                system->in->openPort(static_cast<unsigned>(index), INPUT_PORT_NAME);
                if (system->failed || !system->in->isPortOpen()) {
                    system->in->cancelCallback();
                    return false;
                }
            } catch (...) {
                return false;
            }
            // The other systems' clients are no longer needed.
            _open = std::move(system);
            _systems.clear();
            return true;
        }
        return false;
    }

private:
    static void on_message(double /*time_stamp*/, std::vector<unsigned char>* message, void* self) {
        if (message == nullptr) return;
        static_cast<RtMidiInput*>(self)->_handler(message->data(), message->size());
    }

    std::vector<std::unique_ptr<SystemInput>> _systems;
    std::unique_ptr<SystemInput> _open;
    MidiMessageHandler _handler;  // set before the port opens, never changed while it is open
};

class RtMidiBackend final : public MidiBackend {
public:
    std::unique_ptr<MidiInput> create_input() override {
        ignore_broken_pipe();  // before any JACK client exists
        std::vector<RtMidi::Api> apis;
        RtMidi::getCompiledApi(apis);
        std::vector<std::unique_ptr<SystemInput>> systems;
        for (const RtMidi::Api api : apis) {
            if (api == RtMidi::RTMIDI_DUMMY) continue;
            if (auto system = open_system(api)) systems.push_back(std::move(system));
        }
        if (systems.empty()) return nullptr;
        return std::make_unique<RtMidiInput>(std::move(systems));
    }
};

}  // namespace

std::shared_ptr<MidiBackend> rtmidi_backend() { return std::make_shared<RtMidiBackend>(); }

#else  // no RtMidi in this build

namespace {
class NoMidiBackend final : public MidiBackend {
public:
    std::unique_ptr<MidiInput> create_input() override { return nullptr; }
};
}  // namespace

std::shared_ptr<MidiBackend> rtmidi_backend() { return std::make_shared<NoMidiBackend>(); }

#endif

}  // namespace morvane
