#include "app/gui_relay.h"

#include <QMetaObject>

#include <utility>

#include "app/switcher.h"

namespace morvane {

void GuiRelay::detach() {
    const std::lock_guard lock(_mutex);
    _app = nullptr;
}

void GuiRelay::with_app(const std::function<void(Application&)>& report) {
    const std::lock_guard lock(_mutex);
    if (_app != nullptr) {
        report(*_app);
    }
}

void GuiRelay::post(std::function<void(Application&)> call) {
    const std::lock_guard lock(_mutex);
    if (_app == nullptr) {
        return;
    }
    // Qt drops a posted call whose receiver has been destroyed, so the pointer is alive
    // whenever the call runs.
    Application* app = _app;
    QMetaObject::invokeMethod(
        app, [app, call = std::move(call)] { call(*app); }, Qt::QueuedConnection);
}

}  // namespace morvane
