#include "app/gui_call_queue.h"

#include <QMetaObject>

#include <utility>

namespace morvane {

GuiCallQueue::GuiCallQueue(QObject* parent) : QObject(parent), _gui_thread(std::this_thread::get_id()) {}

bool GuiCallQueue::post(std::function<void()> call, std::size_t room) {
    const std::lock_guard lock(_mutex);
    if (_closed) return false;
    if (_calls.size() >= std::min(room, CAPACITY)) {
        ++_dropped;
        _wake();
        return false;
    }
    _calls.push_back(std::move(call));
    _wake();
    return true;
}

void GuiCallQueue::_wake() {
    if (_wake_posted) return;
    _wake_posted = true;
    // Posted under the lock, so posters on several threads never touch Qt's event queue at once
    // unseen by ThreadSanitizer (Qt's internal lock is invisible to it).
    QMetaObject::invokeMethod(this, "_drain", Qt::QueuedConnection);
}

void GuiCallQueue::close() {
    std::deque<std::function<void()>> dropped;
    const std::lock_guard lock(_mutex);
    _closed = true;
    dropped.swap(_calls);
}

void GuiCallQueue::set_overflow_report(std::function<void(std::size_t)> report) {
    _overflow_report = std::move(report);
}

void GuiCallQueue::_drain() {
    // Only the calls waiting now: under a flood the posters could otherwise keep this loop, and so
    // the GUI thread, busy for ever. One call at a time, so that a call running a nested event
    // loop (a modal dialog) lets the later ones through in order rather than holding them here.
    std::size_t budget = 0;
    std::size_t dropped = 0;
    {
        const std::lock_guard lock(_mutex);
        _wake_posted = false;
        budget = _calls.size();
        dropped = std::exchange(_dropped, 0);
    }
    if (dropped > 0 && _overflow_report) _overflow_report(dropped);
    for (; budget > 0; --budget) {
        std::function<void()> call;
        {
            // close() from one of the calls drops the rest too.
            const std::lock_guard lock(_mutex);
            if (_closed || _calls.empty()) return;
            call = std::move(_calls.front());
            _calls.pop_front();
        }
        call();
    }
    // Calls that came in meanwhile: after the GUI thread's other pending work.
    const std::lock_guard lock(_mutex);
    if (!_calls.empty() && !_closed) _wake();
}

}  // namespace morvane
