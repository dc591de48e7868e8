#pragma once
// A bare UDP socket on 127.0.0.1 for wire-level tests and tools: sends
// datagrams as given and receives them with a time-out, on the caller's thread
// (no threads or timers of its own). Either end of a link can be played with
// it: the client end talks to a fixed port, the switcher end answers whoever
// spoke last.

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace morvane::test_support {

class UdpPeer {
public:
    using Bytes = std::vector<uint8_t>;
    using Duration = std::chrono::steady_clock::duration;

    // Sends to whoever sent the last datagram received (none before that).
    UdpPeer() : _socket(_io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0)) {}
    // Sends to `remote_port` on loopback, whoever else may send to us.
    explicit UdpPeer(uint16_t remote_port) : UdpPeer() {
        _remote = asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), remote_port);
        _follow_sender = false;
    }

    uint16_t local_port() const { return _socket.local_endpoint().port(); }
    const asio::ip::udp::endpoint& remote() const { return _remote; }

    void send(const Bytes& datagram) { _socket.send_to(asio::buffer(datagram), _remote); }

    // The next datagram from anyone, or nullopt after `timeout`.
    std::optional<Bytes> receive(Duration timeout) {
        Bytes buffer(4096);
        std::optional<Bytes> result;
        asio::ip::udp::endpoint from;
        _socket.async_receive_from(
            asio::buffer(buffer), from, [&](const asio::error_code& ec, std::size_t n) {
                if (ec) return;
                result = Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
                if (_follow_sender) _remote = from;
            });
        _io.restart();
        _io.run_for(timeout);
        if (!_io.stopped()) {
            // Timed out: the cancelled handler still has to run before `buffer` goes.
            _socket.cancel();
            _io.restart();
            _io.run();
        }
        return result;
    }

    // The next datagram that satisfies `accept(const Bytes&)`, dropping the
    // others; nullopt once `timeout` has passed.
    template <typename Pred>
    std::optional<Bytes> receive_until(Pred&& accept, Duration timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= Duration::zero()) return std::nullopt;
            auto d = receive(left);
            if (!d) return std::nullopt;
            if (accept(std::as_const(*d))) return d;
        }
    }

    // Everything that arrives within `window`, in arrival order.
    std::vector<Bytes> drain(Duration window) {
        std::vector<Bytes> out;
        receive_until(
            [&](const Bytes& d) {
                out.push_back(d);
                return false;
            },
            window);
        return out;
    }

private:
    asio::io_context _io;
    asio::ip::udp::socket _socket;
    asio::ip::udp::endpoint _remote;
    bool _follow_sender = true;
};

}  // namespace morvane::test_support
