#pragma once
// Ends the program the ordinary way (closing its main window, so the window's close handler
// saves and shuts down in full) when it is asked to end from outside: the process is told to
// terminate, or the event loop is left while the window is still open.

class QWidget;

namespace morvane {

// Call once, on the GUI thread. Several requests close the window only once.
void close_on_shutdown_requests(QWidget& window);

}  // namespace morvane
