#pragma once
// Raw HTTP clients on loopback for the server tests: exact bytes out, everything the server sends
// back until it closes.

#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::test_support {

class RawHttpConnection {
public:
    explicit RawHttpConnection(uint16_t port) : _socket(_io) {
        _socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
    }

    void send(std::string_view bytes) { asio::write(_socket, asio::buffer(bytes.data(), bytes.size())); }

    // Everything received until the server closes the connection; nullopt if it is still open
    // after `timeout` (the test's safety net, not a measurement).
    std::optional<std::string> read_until_closed(
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::string received;
        bool closed = false;
        std::array<char, 4096> buffer{};
        std::function<void()> next = [&] {
            _socket.async_read_some(asio::buffer(buffer), [&](const std::error_code& ec, std::size_t n) {
                if (ec) {
                    closed = true;
                    return;
                }
                received.append(buffer.data(), n);
                next();
            });
        };
        next();
        _io.restart();
        _io.run_for(timeout);
        if (!closed) {
            std::error_code ignored;
            _socket.cancel(ignored);
            _io.restart();
            _io.run();
            return std::nullopt;
        }
        return received;
    }

private:
    asio::io_context _io;
    asio::ip::tcp::socket _socket;
};

// A TCP port nobody listens on right now (the system's pick, released at once).
inline uint16_t free_tcp_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// One request, one answer ("" when the server closed without one).
inline std::string http_exchange(uint16_t port, std::string_view request) {
    RawHttpConnection connection(port);
    connection.send(request);
    return connection.read_until_closed().value_or("<still open>");
}

// The whole JSON answer as the server must write it.
inline std::string json_answer(std::string_view status_line, std::string_view body) {
    return std::string(status_line) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

}  // namespace morvane::test_support
