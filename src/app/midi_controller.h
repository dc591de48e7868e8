#pragma once
// Listens on one MIDI input port and re-emits what it hears as three Qt signals.
//
// Threads: start, stop, list_ports and the destructor run on the GUI thread. Messages are
// decoded on the MIDI library's input thread, which posts each event into the GUI call queue
// (the one the link and the HTTP server post into too); the signals are emitted there, in
// arrival order among everything else posted. stop() and the destructor return only once the
// input thread has left the decoder, so the controller can be stopped or destroyed while
// messages arrive; events heard before the port closed are still emitted, unless the controller
// is gone by then.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>

#include "control/midi_backend.h"
#include "control/midi_message.h"
#include "control/midi_texts.h"

namespace morvane {

class GuiCallQueue;

class MidiController : public QObject {
    Q_OBJECT

public:
    // Uses RtMidi. Events reach the GUI thread through `calls`, which must outlive the controller.
    explicit MidiController(GuiCallQueue& calls, QObject* parent = nullptr);
    // Uses `backend` (tests).
    MidiController(std::shared_ptr<MidiBackend> backend, GuiCallQueue& calls, QObject* parent = nullptr);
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
    // The input thread's entry: decodes one message and posts its event to the GUI thread.
    void _on_midi(const unsigned char* data, std::size_t size);
    // GUI thread: emits the event's signal.
    void _deliver(const MidiEvent& event);

    // A device flooding a stalled GUI thread may fill only half the queue, so the link's
    // reports still find room.
    static constexpr std::size_t QUEUE_ROOM = 2048;
    GuiCallQueue& _calls;
    // Events still in the queue when the controller goes find it gone through this.
    const std::shared_ptr<char> _alive = std::make_shared<char>();
    std::shared_ptr<MidiBackend> _backend;
    std::unique_ptr<MidiInput> _midi_in;
    QString _port_name;
};

}  // namespace morvane
