#include "app/gui_call_queue.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

namespace morvane {

GuiCallQueue::GuiCallQueue(QObject* parent) : QObject(parent) {}

bool GuiCallQueue::on_gui_thread() const { return QThread::currentThread() == thread(); }

bool GuiCallQueue::post(std::function<void()> call) {
    const std::lock_guard lock(_mutex);
    if (_closed) return false;
    const bool was_empty = _calls.empty();
    _calls.push_back(std::move(call));
    // One wake-up per batch: a drain already posted finds this call too. Posted under the lock,
    // so posters on several threads never touch Qt's event queue at once unseen by
    // ThreadSanitizer (Qt's internal lock is invisible to it).
    if (was_empty) QMetaObject::invokeMethod(this, "_drain", Qt::QueuedConnection);
    return true;
}

void GuiCallQueue::close() {
    std::deque<std::function<void()>> dropped;
    const std::lock_guard lock(_mutex);
    _closed = true;
    dropped.swap(_calls);
}

void GuiCallQueue::_drain() {
    // Only what was waiting now: calls posted while these run get a drain of their own, so a busy
    // poster cannot hold the GUI thread here.
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(_mutex);
        batch.swap(_calls);
    }
    for (auto& call : batch) {
        {
            // close() from one of the calls drops the rest of the batch too.
            const std::lock_guard lock(_mutex);
            if (_closed) return;
        }
        call();
    }
}

}  // namespace morvane
