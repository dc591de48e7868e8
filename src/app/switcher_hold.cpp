// Hold: the operator takes over and the automatic cuts pause; everything else goes on. The
// decisions are in hold_rules; here they meet the countdown's timers and the ring.
#include <QTimer>

#include "app/gui_call_queue.h"
#include "app/switcher.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"

namespace morvane {

void Application::set_hold(bool held, HoldSource source) {
    const rules::CountdownHold::Change change = _hold.set_held(held, _tick_timer->isActive());
    if (!change.changed) {
        return;
    }
    // Stopped before anything else, so no tick queued behind this call can expire.
    if (change.stop_ticks) {
        _tick_timer->stop();
        _display_timer->stop();
        _second_start.reset();
        // The whole seconds left, as the status answer gives them.
        if (window->countdown_widget->active()) {
            window->countdown_widget->set_progress(countdown, _current_interval);
        }
    }
    if (change.abandon_burst) {
        _burst_remaining = 0;
    }
    window->countdown_widget->set_held(held);
    logger->info(rules::hold_log_line(held, source));
    if (change.start_fresh) {
        // As after an operator's cut: a new main interval for the live input. A burst started by
        // a cut forced while held does not carry on.
        _burst_remaining = 0;
        reset_timer();
    }
}

void Application::toggle_hold(HoldSource source) { set_hold(!_hold.held(), source); }

std::optional<bool> Application::get_hold(std::chrono::milliseconds timeout, const std::atomic<bool>* abort) {
    return _gui_calls->ask<bool>([this] { return _hold.held(); }, timeout, abort);
}

}  // namespace morvane
