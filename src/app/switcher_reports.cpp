// The link's and the scan's reports on the GUI thread. Their threads emit the controller's private
// signals through the relay; each signal's handler runs through the GUI call queue, in order with
// whatever else other threads post there (HTTP commands, MIDI events).
#include "app/gui_call_queue.h"
#include "app/switcher.h"

namespace morvane {

namespace {

// A slot for a signal emitted on any thread. Emitted on the GUI thread (the heartbeat), the
// handler runs at once, as a direct call would.
template <typename... Args>
auto through_queue(Application& app, GuiCallQueue& calls, void (Application::*handler)(Args...)) {
    return [&app, &calls, handler](Args... args) {
        if (calls.on_gui_thread()) {
            (app.*handler)(args...);
            return;
        }
        calls.post([&app, handler, args...] { (app.*handler)(args...); });
    };
}

}  // namespace

void Application::_wire_thread_reports() {
    // Direct: the slot runs on the emitting thread and only posts.
    const auto wire = [this](auto signal, auto handler) {
        connect(this, signal, this, through_queue(*this, *_gui_calls, handler), Qt::DirectConnection);
    };
    wire(&Application::_sig_disconnected, &Application::_handle_disconnected);
    wire(&Application::_sig_reconnected, &Application::_handle_reconnected);
    wire(&Application::_sig_reconnect_failed, &Application::_handle_reconnect_failed);
    wire(&Application::_sig_connected, &Application::_handle_connected);
    wire(&Application::_sig_connect_failed, &Application::_handle_connect_failed);
    wire(&Application::_sig_scan_done, &Application::_handle_scan_done);
}

}  // namespace morvane
