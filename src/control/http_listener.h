#pragma once
// The serving loop behind RestServer: an asio acceptor and one connection at a time, each with a
// deadline for its request. Everything but shut_down() runs on the serving thread.

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/remote_commands.h"
#include "control/api_handler.h"
#include "control/rest_server.h"

namespace morvane::control {

class HttpListener {
public:
    // Opens and binds the listening socket; throws std::system_error on failure.
    HttpListener(RemoteCommands& app, int port, const RestServerSettings& settings);

    uint16_t port() const { return _port; }

    // Serves until shut_down(); runs on the serving thread.
    void run();
    // Any thread: makes a status request stop waiting and the loop return.
    void shut_down();

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    void accept_next();
    void read(const ConnectionPtr& conn);
    void take(const ConnectionPtr& conn, std::size_t n);
    void respond(const ConnectionPtr& conn, std::string answer);
    void close_and_go_on(const ConnectionPtr& conn);
    void linger(const ConnectionPtr& conn);
    void drain(const ConnectionPtr& conn);

    RestServerSettings _settings;
    std::atomic<bool> _abort{false};
    asio::io_context _context{1};
    asio::ip::tcp::acceptor _acceptor{_context};
    asio::steady_timer _retry{_context};
    ApiHandler _handler;
    int _lingering = 0;
    uint16_t _port = 0;
};

}  // namespace morvane::control
