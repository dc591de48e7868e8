#include "app/shutdown_requests.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "app/platform/shutdown_signals.h"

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
    // Not the session manager's commit-data request: the logout may still be cancelled, so the
    // controller only saves its settings there; the window closes when the program really ends.
    // Any other way out of the event loop while the window is still open.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &window, close_once);
}

}  // namespace morvane
