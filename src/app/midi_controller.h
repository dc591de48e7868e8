#pragma once
// Listens on one MIDI input port and re-emits what it hears as three Qt signals.
//
// Threads: start, stop, list_ports and the destructor run on the GUI thread. Messages are
// decoded on the MIDI library's input thread, which only appends the events to a queue and
// posts one queued call to the GUI thread; that call emits the signals there, one at a time
// in arrival order. The queue is guarded by a standard mutex rather than handed through Qt's
// event queue, so ThreadSanitizer can follow the hand-over. stop() and the destructor return
// only once the input thread has left the decoder, so the controller can be stopped or
// destroyed while messages arrive; events heard before the port closed are still emitted.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "control/midi_backend.h"
#include "control/midi_message.h"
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
    // The input thread's entry: decodes one message and queues its event for the GUI thread.
    void _on_midi(const unsigned char* data, std::size_t size);
    // GUI thread: emits the queued events' signals.
    Q_INVOKABLE void _deliver();

    static constexpr std::size_t MAX_PENDING = 4096;
    std::mutex _pending_mutex;
    std::deque<MidiEvent> _pending;  // guarded by _pending_mutex

    std::shared_ptr<MidiBackend> _backend;
    std::unique_ptr<MidiInput> _midi_in;
    QString _port_name;
};

}  // namespace morvane
