#pragma once
// Listens on one MIDI input port and re-emits what it hears as three Qt signals.
//
// Threads: start, stop, list_ports and the destructor run on the GUI thread. Messages are
// decoded on the MIDI library's input thread and leave it only as signals, which reach
// receivers on the GUI thread as queued calls in arrival order. stop() and the destructor
// return only once the input thread has left the decoder, so the controller can be stopped
// or destroyed while messages arrive; signals emitted before that are still delivered.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>

#include "control/midi_backend.h"
#include "control/midi_texts.h"

namespace morvane {

class MidiController : public QObject {
    Q_OBJECT

public:
    // Uses RtMidi.
    explicit MidiController(QObject* parent = nullptr);
    // Uses `backend` (tests).
    explicit MidiController(std::shared_ptr<MidiBackend> backend, QObject* parent = nullptr);
    ~MidiController() override;

    // Whether RtMidi is in this build and can open a MIDI system now.
    static bool available();
    // Why MIDI can or cannot be used, for the texts that tell the user.
    static MidiSupport support();
    // The MIDI input ports present now, in the library's order; empty when MIDI cannot be
    // used or listing fails. Uses an input object of its own, so an open port is undisturbed.
    static QStringList list_ports();

    // The same two questions asked of this controller's back-end.
    bool backend_available() const;
    QStringList ports() const;

    // Closes any open port, then opens the first port named `port_name`, else the first
    // port, and listens. True when a port is open and listening.
    bool start(const QString& port_name);
    // Closes the open port, if any.
    void stop();

    bool is_open() const { return _midi_in != nullptr; }
    // Name of the open port; empty when none is open.
    QString port_name() const { return _port_name; }

signals:
    void preset_change(int program);
    void cc_change(int controller, int value);
    void note_on(int note);

private:
    // The input thread's entry: decodes one message and emits its signal.
    void _on_midi(const unsigned char* data, std::size_t size);

    std::shared_ptr<MidiBackend> _backend;
    std::unique_ptr<MidiInput> _midi_in;
    QString _port_name;
};

}  // namespace morvane
