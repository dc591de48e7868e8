/*
 * Connects a MIDI back-end's input to the GUI thread. start picks a port with choose_midi_port and
 * opens it with a callback into _on_midi, and stop closes the port by dropping the input object.
 * Each message is decoded on the input thread and posted into the shared call queue with
 * QUEUE_ROOM, so MIDI posts are dropped once 2048 calls are waiting. On the GUI thread each posted
 * call checks a weak pointer to _alive before emitting one of three signals, so events still
 * queued after destruction do nothing.
 */
#include "app/midi_controller.h"

#include <span>
#include <string>
#include <vector>

#include "app/gui_call_queue.h"
#include "control/midi_port_plan.h"

namespace morvane {

namespace {

// Uses an input object of its own just to read the names, and returns an empty list when the
// back-end cannot create one.
QStringList port_list(MidiBackend& backend) {
    QStringList names;
    const auto input = backend.create_input();
    if (!input) return names;
    for (const auto& name : input->port_names()) names << QString::fromStdString(name);
    return names;
}

}  // namespace

MidiController::MidiController(GuiCallQueue& calls, QObject* parent)
    : MidiController(rtmidi_backend(), calls, parent) {}

MidiController::MidiController(std::shared_ptr<MidiBackend> backend, GuiCallQueue& calls, QObject* parent)
    : QObject(parent), _calls(calls), _backend(std::move(backend)) {}

MidiController::~MidiController() { stop(); }

bool MidiController::available() { return rtmidi_backend()->create_input() != nullptr; }

MidiSupport MidiController::support() {
    if (!RTMIDI_AVAILABLE) return MidiSupport::Missing;
    return available() ? MidiSupport::Ready : MidiSupport::Unreachable;
}

QStringList MidiController::list_ports() { return port_list(*rtmidi_backend()); }

bool MidiController::backend_available() const { return _backend->create_input() != nullptr; }

QStringList MidiController::ports() const { return port_list(*_backend); }

bool MidiController::start(const QString& port_name) {
    // Closing first means a failed start leaves no port open, and the old input's thread is gone
    // before a new port opens.
    stop();
    auto input = _backend->create_input();
    if (!input) return false;
    const std::vector<std::string> names = input->port_names();
    const auto index = choose_midi_port(names, port_name.toStdString());
    if (!index) return false;
    if (!input->open(*index, [this](const unsigned char* data, std::size_t size) { _on_midi(data, size); })) {
        return false;
    }
    _midi_in = std::move(input);
    // The name the back-end lists at the chosen index, which can differ from the name asked for.
    _port_name = QString::fromStdString(names[*index]);
    return true;
}

void MidiController::stop() {
    // Destroying the input closes the port and waits for the input thread to leave _on_midi.
    _midi_in.reset();
    _port_name.clear();
}

void MidiController::_on_midi(const unsigned char* data, std::size_t size) {
    const auto event = decode_midi_message(std::span<const unsigned char>(data, size));
    // Bytes that decode to no event are dropped here and never reach the queue.
    if (!event) return;
    _calls.post(
        [this, alive = std::weak_ptr<char>(_alive), event = *event] {
            // Checked and destroyed on the GUI thread alone.
            if (!alive.expired()) _deliver(event);
        },
        QUEUE_ROOM);
}

void MidiController::_deliver(const MidiEvent& event) {
    switch (event.kind) {
        case MidiEventKind::ProgramChange:
            emit preset_change(event.number);
            break;
        case MidiEventKind::ControlChange:
            emit cc_change(event.number, event.value);
            break;
        case MidiEventKind::NoteOn:
            emit note_on(event.number);
            break;
    }
}

}  // namespace morvane
