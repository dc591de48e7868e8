#pragma once
// The HTTP/JSON control server: listens on all IPv4 interfaces and serves one request per
// connection on a thread of its own (see api_handler.h for the routes). Many connections are read
// at once; their requests are handled one at a time, in the order they were complete, so a slow
// client holds up nobody but itself.
//
// start() and stop() belong to the GUI thread. stop() ends in bounded time whatever the clients do:
// it sets the abort flag that a status request waiting for the GUI thread watches, then stops the
// serving loop and joins its thread. A client that does not finish its request within the read
// time-out is cut off without an answer; past `max_connections` unfinished requests, the oldest is
// cut off, so a flood of idle connections cannot use up the program's sockets.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/http_request.h"
#include "control/remote_commands.h"
#include "control/request_origin.h"

namespace morvane::control {

class HttpListener;

struct RestServerSettings {
    // From accepting a connection to having its whole request.
    std::chrono::milliseconds read_timeout{3000};
    // How long GET /status waits for the GUI thread's snapshot.
    std::chrono::milliseconds status_timeout{2000};
    HttpLimits limits;
    // Connections still reading their request.
    std::size_t max_connections = 64;
    // Names the computer is addressed by besides its host name (--http-host); the host name is
    // looked up at each start.
    std::vector<std::string> extra_host_names;
};

class RestServer {
public:
    static constexpr int DEFAULT_PORT = 8765;

    explicit RestServer(RestServerSettings settings = {});
    ~RestServer();
    RestServer(const RestServer&) = delete;
    RestServer& operator=(const RestServer&) = delete;

    // Stops a running server, then listens on 0.0.0.0:`port` with address reuse and starts serving
    // `app`, which must outlive the server. Throws std::system_error with the system's text when
    // the socket cannot be opened or bound, or "not a valid port number" for a port outside
    // 1-65535; nothing runs afterwards then.
    void start(RemoteCommands& app, int port = DEFAULT_PORT);
    // The same on a free port the system picks (tests and benchmarks; see port()).
    void start_on_any_port(RemoteCommands& app);
    void stop();

    bool is_listening() const { return _server != nullptr; }
    // The port listened on, 0 when stopped.
    uint16_t port() const;

private:
    void _start(RemoteCommands& app, uint16_t port);

    RestServerSettings _settings;
    std::unique_ptr<HttpListener> _server;
    std::thread _thread;
};

}  // namespace morvane::control
