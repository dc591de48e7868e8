#include "control/http_listener.h"

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>
#include <utility>

namespace morvane::control {

namespace {

// After an answer, what the client still sends is read and dropped for up to this long (in the
// background, while other clients are served): closing a socket with unread data resets the
// connection, and a reset can destroy the answer before the client has read it.
constexpr std::chrono::milliseconds LINGER_TIME{1000};
constexpr int MAX_LINGERING = 32;
// Pause after a failed accept (out of descriptors, say), instead of spinning on it.
constexpr std::chrono::milliseconds ACCEPT_RETRY{50};

}  // namespace

struct HttpListener::Connection {
    Connection(asio::io_context& context, const HttpLimits& limits)
        : socket(context), deadline(context), reader(limits) {}

    void close() {
        std::error_code ignored;
        socket.close(ignored);
        deadline.cancel();
    }

    // Closes the socket when `after` has passed; expires_after cancels the previous deadline.
    void arm(std::chrono::milliseconds after, const std::shared_ptr<Connection>& self) {
        deadline.expires_after(after);
        deadline.async_wait([self](const std::error_code& ec) {
            if (ec) return;
            std::error_code ignored;
            self->socket.close(ignored);
        });
    }

    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    HttpRequestReader reader;
    std::array<char, 4096> buffer{};
    std::string answer;
    // Its place in the listener's list while it is reading its request.
    std::list<std::shared_ptr<Connection>>::iterator place;
    bool reading = false;
};

namespace {

HostNames host_names(const RestServerSettings& settings) {
    std::error_code ec;
    std::string name = asio::ip::host_name(ec);
    if (ec) name.clear();  // IP addresses and localhost still serve
    return {std::move(name), settings.extra_host_names};
}

}  // namespace

HttpListener::HttpListener(RemoteCommands& app, uint16_t port, const RestServerSettings& settings)
    : _settings(settings), _handler(app, settings.status_timeout, &_abort, host_names(settings)) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
    _acceptor.open(endpoint.protocol());
#ifndef _WIN32
    // Lets a restart bind the port at once while connections of the last run sit in TIME_WAIT.
    // Windows allows that by default, and there SO_REUSEADDR would let two servers share the port.
    _acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
#endif
    _acceptor.bind(endpoint);
    _acceptor.listen();
    _port = _acceptor.local_endpoint().port();
}

void HttpListener::run() {
    accept_next();
    _context.run();
}

void HttpListener::shut_down() {
    _abort = true;
    _context.stop();
}

void HttpListener::accept_next() {
    auto conn = std::make_shared<Connection>(_context, _settings.limits);
    _acceptor.async_accept(conn->socket, [this, conn](const std::error_code& ec) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            _retry.expires_after(ACCEPT_RETRY);
            _retry.async_wait([this](const std::error_code& wait_error) {
                if (!wait_error) accept_next();
            });
            return;
        }
        admit(conn);
        accept_next();
    });
}

void HttpListener::admit(const ConnectionPtr& conn) {
    // The oldest unfinished request goes first: a flood of connections that send nothing then
    // costs each of them its place, while a client that sends its request at once is served.
    const std::size_t cap = std::max<std::size_t>(_settings.max_connections, 1);
    while (_reading.size() >= cap) {
        // A copy: dropping erases the list's own element.
        const ConnectionPtr oldest = _reading.front();
        drop(oldest);
    }
    conn->place = _reading.insert(_reading.end(), conn);
    conn->reading = true;
    conn->arm(_settings.read_timeout, conn);
    read(conn);
}

void HttpListener::read(const ConnectionPtr& conn) {
    conn->socket.async_read_some(asio::buffer(conn->buffer),
                                 [this, conn](const std::error_code& ec, std::size_t n) {
                                     // The client's end, the deadline or the cap closing the
                                     // socket: no answer either way.
                                     if (ec) {
                                         drop(conn);
                                         return;
                                     }
                                     take(conn, n);
                                 });
}

void HttpListener::take(const ConnectionPtr& conn, std::size_t n) {
    try {
        switch (conn->reader.feed(std::string_view(conn->buffer.data(), n))) {
            case HttpRequestReader::State::Reading:
                read(conn);
                return;
            case HttpRequestReader::State::Dropped:
                drop(conn);
                return;
            case HttpRequestReader::State::Refused:
                finish_reading(conn);
                respond(conn, error_answer(conn->reader.error_status()));
                return;
            case HttpRequestReader::State::Complete:
                break;
        }
        finish_reading(conn);
        // Handled here, on the one serving thread: requests reach the program one at a time, in
        // the order they were complete.
        auto answer = _handler.handle(conn->reader.request());
        if (!answer) {
            conn->close();
            return;
        }
        respond(conn, std::move(*answer));
    } catch (const std::exception&) {
        // Out of memory, say: this client goes without an answer, the server goes on.
        drop(conn);
    }
}

void HttpListener::respond(const ConnectionPtr& conn, std::string answer) {
    conn->answer = std::move(answer);
    conn->arm(_settings.read_timeout, conn);
    asio::async_write(conn->socket, asio::buffer(conn->answer),
                      [this, conn](const std::error_code& ec, std::size_t) {
                          if (ec) {
                              conn->close();
                              return;
                          }
                          linger(conn);
                      });
}

void HttpListener::finish_reading(const ConnectionPtr& conn) {
    if (!conn->reading) return;
    conn->reading = false;
    _reading.erase(conn->place);
}

void HttpListener::drop(const ConnectionPtr& conn) {
    finish_reading(conn);
    conn->close();
}

void HttpListener::linger(const ConnectionPtr& conn) {
    std::error_code ignored;
    conn->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    if (_lingering >= MAX_LINGERING) {
        conn->close();
        return;
    }
    ++_lingering;
    conn->arm(LINGER_TIME, conn);
    drain(conn);
}
void HttpListener::drain(const ConnectionPtr& conn) {
    conn->socket.async_read_some(asio::buffer(conn->buffer),
                                 [this, conn](const std::error_code& ec, std::size_t) {
                                     if (ec) {
                                         --_lingering;
                                         conn->close();
                                         return;
                                     }
                                     drain(conn);
                                 });
}

}  // namespace morvane::control
