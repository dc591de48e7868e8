#pragma once
// A minimal switcher end for protocol tests: a UDP socket on 127.0.0.1 that
// the test drives step by step (no simulator logic, no timers of its own).

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/eventually.h"
#include "../support/udp_peer.h"
#include "atem/protocol/commands.h"
#include "atem/protocol/packet.h"

namespace morvane::atem::test {

using Bytes = std::vector<uint8_t>;
using ::morvane::test::eventually;
using namespace std::chrono_literals;

class ScriptedPeer {
public:
    uint16_t port() const { return _udp.local_port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    // Whoever sent the last datagram: the one `send` answers.
    const asio::ip::udp::endpoint& client() const { return _udp.remote(); }

    // The next datagram from anyone, or nullopt after `timeout`.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = 3000ms) { return _udp.receive(timeout); }

    // The next datagram whose parsed form satisfies `want`; others are dropped.
    std::optional<Bytes> receive_if(const std::function<bool(const proto::Packet&)>& want,
                                    std::chrono::milliseconds timeout = 3000ms) {
        return _udp.receive_until(
            [&](const Bytes& d) {
                const auto p = proto::parse_packet(d);
                return p && want(*p);
            },
            timeout);
    }

    // Every datagram that arrives within `window`.
    std::vector<Bytes> drain(std::chrono::milliseconds window) { return _udp.drain(window); }

    void send(const Bytes& datagram) { _udp.send(datagram); }

    // Waits for a hello and returns the client's session id.
    std::optional<uint16_t> expect_hello(std::chrono::milliseconds timeout = 3000ms) {
        const auto d =
            receive_if([](const proto::Packet& p) { return p.header.has(proto::flags::HELLO); }, timeout);
        if (!d) return std::nullopt;
        return proto::parse_packet(*d)->header.session_id;
    }

    void answer_hello(uint16_t client_session, uint8_t opcode, uint16_t number = 0) {
        send(proto::build_hello(client_session, opcode, number));
        if (opcode == proto::hello_op::ACCEPTED) session = static_cast<uint16_t>(0x8000 | number);
    }

    void send_reliable(uint16_t id, const Bytes& payload, uint8_t extra_flags = 0) {
        proto::PacketHeader h;
        h.flags = proto::flags::ACK_REQUEST | extra_flags;
        h.session_id = session;
        h.packet_id = id;
        send(proto::build_packet(h, payload));
    }

    void send_control(uint8_t flags, uint16_t ack_id = 0, uint16_t resend_from = 0) {
        proto::PacketHeader h;
        h.flags = flags;
        h.session_id = session;
        h.ack_id = ack_id;
        h.resend_from = resend_from;
        send(proto::build_packet(h));
    }

    // The ack ids of pure acks among `datagrams`.
    static std::vector<uint16_t> ack_ids(const std::vector<Bytes>& datagrams) {
        std::vector<uint16_t> ids;
        for (const auto& d : datagrams) {
            const auto p = proto::parse_packet(d);
            if (p && p->header.flags == proto::flags::ACK_REPLY) ids.push_back(p->header.ack_id);
        }
        return ids;
    }

    uint16_t session = 0;

private:
    test_support::UdpPeer _udp;
};

// A small but complete initial state in three packets, ending with InCm.
inline std::vector<Bytes> small_dump(uint16_t program = 1) {
    using namespace proto;
    std::vector<Bytes> packets(3);
    append(packets[0], VersionCmd{{2, 30}});
    append(packets[0], ProductIdCmd{"ATEM Test Switcher", 13});
    append(packets[0], TopologyCmd{1, 6, 1, 1, 0, 1, 1});
    append(packets[0], MeConfigCmd{0, 1});
    append(packets[0], VideoModeCmd{6});
    const std::pair<uint16_t, const char*> sources[] = {{0, "Black"},    {1, "Camera 1"}, {2, "Camera 2"},
                                                        {3, "Camera 3"}, {1000, "Bars"},  {10010, "Program"}};
    for (const auto& [id, label] : sources) {
        InputProperties p;
        p.id = id;
        p.long_name = label;
        p.port_type = (id >= 1 && id <= 3) ? PORT_EXTERNAL : (id == 0 ? 1 : id == 1000 ? 2 : 128);
        p.me_availability = id == 10010 ? 0 : ME_AVAILABILITY_ME1;
        append(packets[0], InputPropertiesCmd{p});
    }
    append(packets[1], ProgramInputCmd{0, program});
    append(packets[1], PreviewInputCmd{0, 2});
    append(packets[1], TransitionPropertiesCmd{0, 0, 1, 1, 1});
    append(packets[1], TransitionPositionCmd{0, false, 25, 0});
    append(packets[1], MixParamsCmd{0, 30});
    append(packets[1], DipParamsCmd{0, 40, 2001});
    WipeParamsCmd wipe;
    wipe.rate = 50;
    append(packets[1], wipe);
    append(packets[2], InitCompleteCmd{});
    return packets;
}

template <typename Cmd>
Bytes payload_of(const Cmd& cmd) {
    Bytes b;
    proto::append(b, cmd);
    return b;
}

}  // namespace morvane::atem::test
