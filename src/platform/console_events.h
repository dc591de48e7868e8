#pragma once
// Windows: the console's Ctrl+C, Ctrl+Break, close, logoff and shutdown events turned into one
// request to shut down in order. Free of Qt; ShutdownSignals makes a Qt signal of it.
//
// Windows runs the handler on a thread of its own, and for close, logoff and shutdown ends the
// process as soon as the handler returns, so for those the handler waits (boundedly) until the
// request has been handled. A second event while the first is being handled is left to the
// default handler, so a stuck shutdown can still be forced.

#ifdef _WIN32

#include <chrono>
#include <functional>

namespace morvane {

// Called on the handler's thread; it must only pass the request on (say, post it to the GUI
// thread) and call `done` from anywhere once the request has been handled.
using ConsoleRequest = std::function<void(std::function<void()> done)>;

// Installs the handler; one at a time (a second install replaces the first's request).
void install_console_handler(ConsoleRequest on_request);
void remove_console_handler();

// Windows allows about five seconds for close, logoff and shutdown before it ends the process.
constexpr std::chrono::milliseconds CONSOLE_SHUTDOWN_WAIT{4500};

// What the installed handler does with one event: true when it took the event, false to let the
// default handler end the process. Exposed for tests, which cannot always raise console events.
bool _on_console_event(unsigned long type, std::chrono::milliseconds wait = CONSOLE_SHUTDOWN_WAIT);

}  // namespace morvane

#endif  // _WIN32
