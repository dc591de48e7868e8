/*
 * Turns a datagram into a header plus a payload view, and back. The header packs five flag bits
 * and an 11-bit length into the first two bytes, followed by five u16 fields. build_hello builds
 * the fixed-size opening packet. id_is_newer and next_id keep packet ids within PACKET_ID_MODULO
 * and compare them across the wrap.
 */
#include "atem/protocol/packet.h"

#include <array>
#include <stdexcept>

#include "atem/protocol/bytes.h"

namespace morvane::atem::proto {

using detail::read_u16;
using detail::write_u16;

std::optional<Packet> parse_packet(std::span<const uint8_t> datagram) {
    if (datagram.size() < HEADER_SIZE) return std::nullopt;
    PacketHeader h;
    // Flags are the top five bits of byte 0; its low three bits are the high bits of the length.
    h.flags = datagram[0] & 0xF8;
    h.length = static_cast<uint16_t>(((datagram[0] & 0x07) << 8) | datagram[1]);
    // A datagram whose length field disagrees with its size is not trusted at all.
    if (h.length != datagram.size()) return std::nullopt;
    h.session_id = read_u16(datagram, 2);
    h.ack_id = read_u16(datagram, 4);
    h.resend_from = read_u16(datagram, 6);
    h.unknown = read_u16(datagram, 8);
    h.packet_id = read_u16(datagram, 10);
    // The payload is a view into datagram and stays valid only while the datagram buffer lives.
    return Packet{h, datagram.subspan(HEADER_SIZE)};
}

std::vector<uint8_t> build_packet(PacketHeader header, std::span<const uint8_t> payload) {
    const std::size_t length = HEADER_SIZE + payload.size();
    // The length field has 11 bits; anything longer cannot be described.
    if (length > 0x07FF) throw std::length_error("packet payload too long");
    header.length = static_cast<uint16_t>(length);
    std::vector<uint8_t> out(length);
    // Example: a length of 0x20C puts 0x02 in the low bits of byte 0 and 0x0C in byte 1, next to
    // the flags.
    out[0] = static_cast<uint8_t>((header.flags & 0xF8) | ((length >> 8) & 0x07));
    out[1] = static_cast<uint8_t>(length & 0xFF);
    write_u16(out, 2, header.session_id);
    write_u16(out, 4, header.ack_id);
    write_u16(out, 6, header.resend_from);
    write_u16(out, 8, header.unknown);
    write_u16(out, 10, header.packet_id);
    std::copy(payload.begin(), payload.end(), out.begin() + HEADER_SIZE);
    return out;
}

std::vector<uint8_t> build_hello(uint16_t session_id, uint8_t opcode, uint16_t assigned_session,
                                 uint16_t unknown) {
    PacketHeader h;
    h.flags = flags::HELLO;
    h.session_id = session_id;
    h.unknown = unknown;
    // The payload is zero-filled, so only the opcode in byte 0 and the assigned session at offset
    // 2 are set.
    std::array<uint8_t, HELLO_SIZE - HEADER_SIZE> payload{};
    payload[0] = opcode;
    write_u16(payload, 2, assigned_session);
    return build_packet(h, payload);
}

// Uses the forward distance from reference modulo PACKET_ID_MODULO, assuming that modulo is a
// power of two so the mask works. With modulo M, reference M-1 and id 1 give distance 2 and count
// as newer. Reference 1 and id M-1 give M-2, which is not below M/2, so that id counts as older.
bool id_is_newer(uint16_t id, uint16_t reference) {
    const unsigned distance = (unsigned{id} - unsigned{reference}) & (PACKET_ID_MODULO - 1);
    return distance != 0 && distance < PACKET_ID_MODULO / 2;
}

// Wraps from PACKET_ID_MODULO - 1 back to 0.
uint16_t next_id(uint16_t id) { return static_cast<uint16_t>((id + 1) & (PACKET_ID_MODULO - 1)); }

}  // namespace morvane::atem::proto
