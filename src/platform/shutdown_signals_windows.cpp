// Windows side: the console control handler runs on a thread of its own, so it only posts the
// request to the GUI thread. For close, logoff and shutdown Windows ends the process as soon as
// the handler returns, so the handler then waits (boundedly) for the GUI thread to finish.
#include "platform/shutdown_signals.h"

#include <QMetaObject>

#include <memory>
#include <mutex>

#include <windows.h>

namespace morvane {

namespace {

// Windows allows about five seconds for close, logoff and shutdown before it ends the process.
constexpr DWORD SHUTDOWN_WAIT_MS = 4500;

std::mutex g_mutex;
ShutdownSignals* g_instance = nullptr;  // guarded by g_mutex
bool g_requested = false;               // guarded by g_mutex

BOOL WINAPI on_console_event(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    const std::shared_ptr<void> done(CreateEventW(nullptr, TRUE, FALSE, nullptr), [](void* handle) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    });
    {
        std::lock_guard lock(g_mutex);
        // No instance, or a second request while the first is still being handled: let the
        // default handler end the process.
        if (g_instance == nullptr || g_requested) {
            return FALSE;
        }
        g_requested = true;
        ShutdownSignals* instance = g_instance;
        QMetaObject::invokeMethod(
            instance,
            [instance, done] {
                emit instance->shutdown_requested();
                if (done) {
                    SetEvent(done.get());
                }
            },
            Qt::QueuedConnection);
    }
    const bool process_ends_on_return =
        type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    if (process_ends_on_return && done) {
        WaitForSingleObject(done.get(), SHUTDOWN_WAIT_MS);
    }
    return TRUE;
}

}  // namespace

struct ShutdownSignals::Impl {};

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent), _impl(std::make_unique<Impl>()) {
    {
        std::lock_guard lock(g_mutex);
        g_instance = this;
        g_requested = false;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

ShutdownSignals::~ShutdownSignals() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard lock(g_mutex);
    g_instance = nullptr;
}

}  // namespace morvane
