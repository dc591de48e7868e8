#pragma once
// The 12-byte header that starts every datagram of the switcher protocol
// (UDP port 9910), and the arithmetic of its 15-bit packet ids.
// Everything is big-endian. Shared by the client and the simulator.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morvane::atem::proto {

inline constexpr uint16_t DEFAULT_PORT = 9910;
inline constexpr std::size_t HEADER_SIZE = 12;
inline constexpr std::size_t HELLO_SIZE = 20;
// Switchers ignore client packets longer than this; their own never exceed it.
inline constexpr std::size_t MAX_PACKET_SIZE = 1422;
// What we put into one packet at most (as the vendor's software does).
inline constexpr std::size_t MAX_SEND_PACKET_SIZE = 1416;
inline constexpr uint16_t PACKET_ID_MODULO = 32768;

namespace flags {
inline constexpr uint8_t ACK_REQUEST = 0x08;
inline constexpr uint8_t HELLO = 0x10;
inline constexpr uint8_t RETRANSMISSION = 0x20;
inline constexpr uint8_t RETRANSMIT_REQUEST = 0x40;
inline constexpr uint8_t ACK_REPLY = 0x80;
}  // namespace flags

// Opcodes in byte 0 of a hello payload.
namespace hello_op {
inline constexpr uint8_t OPEN = 0x01;
inline constexpr uint8_t ACCEPTED = 0x02;
inline constexpr uint8_t REJECTED = 0x03;  // no free connection slot
inline constexpr uint8_t CLOSING = 0x04;
inline constexpr uint8_t CLOSED = 0x05;
}  // namespace hello_op

struct PacketHeader {
    uint8_t flags = 0;    // bits of byte 0 masked with 0xF8
    uint16_t length = 0;  // whole datagram length including the header
    uint16_t session_id = 0;
    uint16_t ack_id = 0;       // with ACK_REPLY
    uint16_t resend_from = 0;  // with RETRANSMIT_REQUEST
    uint16_t unknown = 0;      // bytes 8-9; ignored on receive
    uint16_t packet_id = 0;    // with ACK_REQUEST

    bool has(uint8_t f) const { return (flags & f) != 0; }
};

// A parsed datagram: its header and the bytes after it. Parsing fails (nullopt)
// for anything shorter than a header or whose length field differs from the
// datagram's size.
struct Packet {
    PacketHeader header;
    std::span<const uint8_t> payload;
};
std::optional<Packet> parse_packet(std::span<const uint8_t> datagram);

// Writes a header followed by payload; sets header.length from the sizes.
std::vector<uint8_t> build_packet(PacketHeader header, std::span<const uint8_t> payload = {});

// Hello-flagged 20-byte packets (open, accept, reject, close, closed).
std::vector<uint8_t> build_hello(uint16_t session_id, uint8_t opcode, uint16_t assigned_session = 0,
                                 uint16_t unknown = 0);

// 15-bit id arithmetic with a half window: is `id` newer than `reference`?
bool id_is_newer(uint16_t id, uint16_t reference);
uint16_t next_id(uint16_t id);  // (id + 1) mod 32768

}  // namespace morvane::atem::proto
