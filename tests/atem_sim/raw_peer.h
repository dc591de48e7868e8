#pragma once
// A bare UDP peer for wire-level tests of the simulator: sends datagrams as
// given and receives them with a time-out, on loopback only.

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "atem/protocol/commands.h"
#include "atem/protocol/packet.h"

namespace morvane::sim::testing {

namespace proto = atem::proto;
using Bytes = std::vector<uint8_t>;

class RawPeer {
public:
    explicit RawPeer(uint16_t sim_port)
        : _socket(_io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0)),
          _sim(asio::ip::address_v4::loopback(), sim_port) {}

    void send(const Bytes& datagram) { _socket.send_to(asio::buffer(datagram), _sim); }

    // The next datagram from anywhere, or nullopt after `timeout`.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
        Bytes buffer(4096);
        std::optional<Bytes> result;
        asio::ip::udp::endpoint from;
        _socket.async_receive_from(
            asio::buffer(buffer), from, [&](const asio::error_code& ec, std::size_t n) {
                if (!ec) result = Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            });
        _io.restart();
        _io.run_for(timeout);
        if (!_io.stopped()) {
            _socket.cancel();
            _io.restart();
            _io.run();
        }
        return result;
    }

    // The next datagram whose header matches `accept`, skipping others.
    template <typename Pred>
    std::optional<Bytes> receive_until(Pred accept,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto d = receive(left);
            if (!d) return std::nullopt;
            const auto p = proto::parse_packet(*d);
            if (p && accept(p->header, p->payload)) return d;
        }
    }

    // Everything that arrives within `window`.
    std::vector<Bytes> drain(std::chrono::milliseconds window) {
        std::vector<Bytes> out;
        const auto deadline = std::chrono::steady_clock::now() + window;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return out;
            auto d = receive(left);
            if (!d) return out;
            out.push_back(std::move(*d));
        }
    }

    uint16_t local_port() const { return _socket.local_endpoint().port(); }

private:
    asio::io_context _io;
    asio::ip::udp::socket _socket;
    asio::ip::udp::endpoint _sim;
};

inline Bytes packet(uint8_t flags, uint16_t session, uint16_t packet_id = 0, const Bytes& payload = {},
                    uint16_t ack_id = 0, uint16_t resend_from = 0) {
    proto::PacketHeader h;
    h.flags = flags;
    h.session_id = session;
    h.packet_id = packet_id;
    h.ack_id = ack_id;
    h.resend_from = resend_from;
    return proto::build_packet(h, payload);
}

inline Bytes ack(uint16_t session, uint16_t id) {
    return packet(proto::flags::ACK_REPLY, session, 0, {}, id);
}

template <typename Cmd>
Bytes command(const Cmd& cmd) {
    Bytes payload;
    proto::append(payload, cmd);
    return payload;
}

}  // namespace morvane::sim::testing
