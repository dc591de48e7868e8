#include "platform/console_events.h"

#include <memory>
#include <mutex>
#include <utility>

#include <windows.h>

namespace morvane {

namespace {

std::mutex g_mutex;
ConsoleRequest g_request;  // guarded by g_mutex; empty when no handler is installed
bool g_requested = false;  // guarded by g_mutex

BOOL WINAPI on_console_event(DWORD type) { return _on_console_event(type) ? TRUE : FALSE; }

}  // namespace

void install_console_handler(ConsoleRequest on_request) {
    {
        std::lock_guard lock(g_mutex);
        g_request = std::move(on_request);
        g_requested = false;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void remove_console_handler() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard lock(g_mutex);
    g_request = nullptr;
}

bool _on_console_event(unsigned long type, std::chrono::milliseconds wait) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return false;
    }
    // Shared with `done`, which may run after this handler has given up waiting.
    const std::shared_ptr<void> handled(CreateEventW(nullptr, TRUE, FALSE, nullptr), [](void* event) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    });
    {
        std::lock_guard lock(g_mutex);
        // No handler, or a second request while the first is still being handled: let the
        // default handler end the process.
        if (!g_request || g_requested) {
            return false;
        }
        g_requested = true;
        g_request([handled] {
            if (handled) {
                SetEvent(handled.get());
            }
        });
    }
    const bool process_ends_on_return =
        type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    if (process_ends_on_return && handled) {
        WaitForSingleObject(handled.get(), static_cast<DWORD>(wait.count()));
    }
    return true;
}

}  // namespace morvane
