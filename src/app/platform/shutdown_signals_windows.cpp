// Windows side: the console events (platform/console_events.h) become the Qt signal, emitted
// on the GUI thread; the event handler's wait ends once the signal's slots have run.
#include <QMetaObject>

#include <memory>

#include "app/platform/shutdown_signals.h"
#include "platform/console_events.h"

namespace morvane {

struct ShutdownSignals::Impl {};

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent), _impl(std::make_unique<Impl>()) {
    install_console_handler([this](std::function<void()> done) {
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                emit shutdown_requested();
                done();
            },
            Qt::QueuedConnection);
    });
}

ShutdownSignals::~ShutdownSignals() { remove_console_handler(); }

}  // namespace morvane
