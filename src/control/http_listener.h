#pragma once
// The serving loop behind RestServer: an asio acceptor that keeps accepting, every connection read
// at once with a deadline of its own, and each request handled as soon as it is complete, one at a
// time on this one thread. Everything but shut_down() runs on the serving thread.

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "control/api_handler.h"
#include "control/remote_commands.h"
#include "control/rest_server.h"

namespace morvane::control {

class HttpListener {
public:
    // Opens and binds the listening socket (0 picks a free port); throws std::system_error on failure.
    HttpListener(RemoteCommands& app, uint16_t port, const RestServerSettings& settings);

    uint16_t port() const { return _port; }

    // Serves until shut_down(); runs on the serving thread.
    void run();
    // Any thread: makes a status request stop waiting and the loop return.
    void shut_down();

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    void accept_next();
    void admit(const ConnectionPtr& conn);
    void read(const ConnectionPtr& conn);
    void take(const ConnectionPtr& conn, std::size_t n);
    void respond(const ConnectionPtr& conn, std::string answer);
    void finish_reading(const ConnectionPtr& conn);
    void drop(const ConnectionPtr& conn);
    void linger(const ConnectionPtr& conn);
    void drain(const ConnectionPtr& conn);

    RestServerSettings _settings;
    std::atomic<bool> _abort{false};
    asio::io_context _context{1};
    asio::ip::tcp::acceptor _acceptor{_context};
    asio::steady_timer _retry{_context};
    ApiHandler _handler;
    // Connections still reading their request, oldest first: the first to go when there are too many.
    std::list<ConnectionPtr> _reading;
    int _lingering = 0;
    uint16_t _port = 0;
};

}  // namespace morvane::control
