#include "app/midi_controller.h"

#include <span>
#include <string>
#include <vector>

#include "control/midi_port_plan.h"

namespace morvane {

namespace {

QStringList port_list(MidiBackend& backend) {
    QStringList names;
    const auto input = backend.create_input();
    if (!input) return names;
    for (const auto& name : input->port_names()) names << QString::fromStdString(name);
    return names;
}

}  // namespace

MidiController::MidiController(QObject* parent) : MidiController(rtmidi_backend(), parent) {}

MidiController::MidiController(std::shared_ptr<MidiBackend> backend, QObject* parent)
    : QObject(parent), _backend(std::move(backend)) {}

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
    if (!event) return;
    const std::lock_guard lock(_pending_mutex);
    const bool was_empty = _pending.empty();
    // A device flooding a stalled GUI thread must not grow the queue without bound; the
    // oldest events go first, so the latest controller positions survive.
    if (_pending.size() >= MAX_PENDING) _pending.pop_front();
    _pending.push_back(*event);
    // One call per batch: a call already posted will find this event too. Posted under the
    // same lock as the GUI thread's own re-post, so the two never touch Qt's event queue at
    // once unseen by ThreadSanitizer (Qt's internal lock is invisible to it).
    if (was_empty) QMetaObject::invokeMethod(this, "_deliver", Qt::QueuedConnection);
}

void MidiController::_deliver() {
    // Only the events queued when this call began: under a flood the input thread could
    // otherwise keep this loop, and so the GUI thread, busy for ever. One event at a time, so
    // that a handler running a nested event loop (a modal dialog) lets later events through
    // in order rather than holding them in a local batch.
    std::size_t budget = 0;
    {
        const std::lock_guard lock(_pending_mutex);
        budget = _pending.size();
    }
    for (; budget > 0; --budget) {
        MidiEvent event;
        {
            const std::lock_guard lock(_pending_mutex);
            if (_pending.empty()) return;
            event = _pending.front();
            _pending.pop_front();
        }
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
    // Events that came in meanwhile were not announced (the queue was not empty): come back
    // for them after the other pending GUI work.
    const std::lock_guard lock(_pending_mutex);
    if (!_pending.empty()) QMetaObject::invokeMethod(this, "_deliver", Qt::QueuedConnection);
}

}  // namespace morvane
