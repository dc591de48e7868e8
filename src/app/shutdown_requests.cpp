#include "app/shutdown_requests.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "platform/shutdown_signals.h"

namespace morvane {

void close_on_shutdown_requests(QWidget& window) {
    // Closing a window that is already closed would run its close handler a second time.
    const auto close_once = [target = QPointer<QWidget>(&window)] {
        if (target && target->isVisible()) {
            target->close();
        }
    };
    // Owned by the window: the signal handlers are put back when the window goes.
    auto* requests = new ShutdownSignals(&window);
    QObject::connect(requests, &ShutdownSignals::shutdown_requested, &window, close_once);
    // Logout and shutdown: after this request the session manager may end the process without
    // further notice, so the window closes now rather than waiting for a quit that may not come.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(gui, &QGuiApplication::commitDataRequest, &window, close_once);
    }
    // Any other way out of the event loop while the window is still open.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &window, close_once);
}

}  // namespace morvane
