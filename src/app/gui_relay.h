#pragma once
// How the switcher link's reports (the controller's callbacks and the scan's result, all on the
// network thread) reach the `Application`. They hold the relay by shared_ptr, never the
// Application itself; the Application's destructor detaches it, after which every report
// is dropped. Under the relay's lock a thread only emits a signal that posts into the GUI call
// queue, or posts a call there itself, so the lock is never held for long and the GUI thread
// never waits on a worker inside it.
//
// Calls go through the GUI call queue, the same one the HTTP server and MIDI use, so a switcher's
// report and a remote command run in the order they arrived. The relay is written for any target
// so that this hand-over can be tested without the whole program.

#include <functional>
#include <mutex>
#include <utility>

#include "app/gui_call_queue.h"

namespace morvane {

class Application;

template <typename Target>
class CallRelay {
public:
    // `calls` runs on the target's thread and lives as long as the target (a child of it).
    CallRelay(Target& target, GuiCallQueue& calls) : _target(&target), _calls(&calls) {}

    // From the target's destructor: no report reaches it afterwards.
    void detach() {
        const std::lock_guard lock(_mutex);
        _target = nullptr;
        _calls = nullptr;
    }

    // Any thread: runs `report` with the target if it still exists. `report` must only emit
    // signals or post calls.
    void with_app(const std::function<void(Target&)>& report) {
        const std::lock_guard lock(_mutex);
        if (_target != nullptr) report(*_target);
    }

    // Any thread: runs `call` on the GUI thread through the call queue, unless the target is gone
    // by then.
    void post(std::function<void(Target&)> call) {
        const std::lock_guard lock(_mutex);
        if (_target == nullptr) return;
        // The queue is the target's child: when the target goes, the queue and the calls still
        // waiting in it go too, so the pointer is alive whenever the call runs.
        Target* target = _target;
        _calls->post([target, call = std::move(call)] { call(*target); });
    }

private:
    std::mutex _mutex;
    Target* _target;       // guarded by _mutex
    GuiCallQueue* _calls;  // guarded by _mutex
};

class GuiRelay : public CallRelay<Application> {
public:
    using CallRelay::CallRelay;
};

}  // namespace morvane
