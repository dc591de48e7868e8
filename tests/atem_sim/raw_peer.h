#pragma once
// A bare UDP peer for wire-level tests of the simulator: sends datagrams as
// given and receives them with a time-out, on loopback only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "../support/udp_peer.h"
#include "atem/protocol/commands.h"
#include "atem/protocol/packet.h"

namespace morvane::sim::testing {

namespace proto = atem::proto;
using Bytes = std::vector<uint8_t>;

class RawPeer {
public:
    explicit RawPeer(uint16_t sim_port) : _udp(sim_port) {}

    void send(const Bytes& datagram) { _udp.send(datagram); }

    // The next datagram from anywhere, or nullopt after `timeout`.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
        return _udp.receive(timeout);
    }

    // The next datagram whose header matches `accept`, skipping others.
    template <typename Pred>
    std::optional<Bytes> receive_until(Pred accept,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        return _udp.receive_until(
            [&](const Bytes& d) {
                const auto p = proto::parse_packet(d);
                return p && accept(p->header, p->payload);
            },
            timeout);
    }

    // Everything that arrives within `window`.
    std::vector<Bytes> drain(std::chrono::milliseconds window) { return _udp.drain(window); }

    uint16_t local_port() const { return _udp.local_port(); }

private:
    test_support::UdpPeer _udp;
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
