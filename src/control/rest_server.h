#pragma once
// The HTTP/JSON control server: listens on all IPv4 interfaces and serves one request per
// connection, one connection at a time, on a thread of its own (see api_handler.h for the routes).
//
// start() and stop() belong to the GUI thread. stop() ends in bounded time whatever the clients do:
// it sets the abort flag that a status request waiting for the GUI thread watches, then stops the
// serving loop and joins its thread. A client that does not finish its request within the read
// time-out is cut off without an answer, so one stalled client delays the others by at most that.

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "app/remote_commands.h"
#include "control/http_request.h"

namespace morvane::control {

class HttpListener;

struct RestServerSettings {
    // From accepting a connection to having its whole request.
    std::chrono::milliseconds read_timeout{3000};
    // How long GET /status waits for the GUI thread's snapshot.
    std::chrono::milliseconds status_timeout{2000};
    HttpLimits limits;
};

class RestServer {
public:
    static constexpr int DEFAULT_PORT = 8765;

    explicit RestServer(RestServerSettings settings = {});
    ~RestServer();
    RestServer(const RestServer&) = delete;
    RestServer& operator=(const RestServer&) = delete;

    // Stops a running server, then listens on 0.0.0.0:`port` (0 picks a free port) with address
    // reuse and starts serving `app`, which must outlive the server. Throws std::system_error with
    // the system's text when the socket cannot be opened or bound; nothing runs afterwards then.
    void start(RemoteCommands& app, int port = DEFAULT_PORT);
    void stop();

    bool is_listening() const { return _server != nullptr; }
    // The port listened on, 0 when stopped.
    uint16_t port() const;

private:
    RestServerSettings _settings;
    std::unique_ptr<HttpListener> _server;
    std::thread _thread;
};

}  // namespace morvane::control
