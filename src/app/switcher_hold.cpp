// Hold: the operator takes over and the automatic cuts pause; everything else goes on. The
// decisions are in the cut engine; here they meet the countdown's timers and the ring.
#include <QTimer>

#include "app/gui_call_queue.h"
#include "app/switcher.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"

namespace morvane {

void Application::set_hold(bool held, HoldSource source) {
    const std::optional<int> live = _get_current_input();
    const CutActions actions =
        _engine_in().set_hold(_options.clock(), held, source, _cut_settings(live), live);
    _engine_out();
    _carry_out(actions);
}

void Application::toggle_hold(HoldSource source) { set_hold(!_engine.held(), source); }

std::optional<bool> Application::get_hold(std::chrono::milliseconds timeout, const std::atomic<bool>* abort) {
    return _gui_calls->ask<bool>([this] { return _engine.held(); }, timeout, abort);
}

}  // namespace morvane
