#pragma once
// Turns the operating system's requests to end the process into one Qt signal on the GUI thread,
// so the program can shut down the ordinary way instead of dying mid-flight.
//
// POSIX: SIGTERM, SIGINT and SIGHUP. Windows: the console's Ctrl+C, Ctrl+Break, close, logoff
// and shutdown events. A second request of the same kind, arriving while the first is still
// being handled, ends the process the platform's default way, so a stuck shutdown can be forced.

#include <QObject>

#include <memory>

namespace morvane {

class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // Create on the GUI thread; only one may exist at a time.
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

signals:
    void shutdown_requested();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace morvane
