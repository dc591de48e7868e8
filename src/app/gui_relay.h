#pragma once
// The one way background threads (connect attempts, the controller's listener and reconnect
// loop, the scan) reach the `Application`. They hold the relay by shared_ptr, never the
// Application itself; the Application's destructor detaches it, after which every report
// is dropped. Under the relay's lock a thread only emits a queued signal or posts a call, so
// the lock is never held for long and the GUI thread never waits on a worker inside it.

#include <functional>
#include <mutex>

namespace morvane {

class Application;

class GuiRelay {
public:
    explicit GuiRelay(Application& app) : _app(&app) {}

    // From the Application's destructor: no report reaches it afterwards.
    void detach();

    // Any thread: runs `report` with the Application if it still exists. `report` must only emit
    // signals or post calls.
    void with_app(const std::function<void(Application&)>& report);

    // Any thread: runs `call` on the GUI thread as a zero-delay posted call, unless the
    // Application is gone by then.
    void post(std::function<void(Application&)> call);

private:
    std::mutex _mutex;
    Application* _app;
};

}  // namespace morvane
