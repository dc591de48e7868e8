/*
 * Checks the packet layer byte for byte. Built hello, ack, retransmit-request and data datagrams
 * are compared with fixed hex, and parse_packet is checked field by field and against malformed
 * datagrams. The packet-id helpers are checked across the wrap from 32767 to 0.
 */
#include "atem/protocol/packet.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace morvane::atem::proto {
namespace {

using test::hex;
using test::to_hex;

TEST(PacketHeader, BuildsTheDatagramsOfTheHandshakeByteForByte) {
    struct Case {
        const char* what;
        std::vector<uint8_t> built;
        const char* expected;
    };
    PacketHeader ack;
    ack.flags = flags::ACK_REPLY;
    ack.session_id = 0x8042;
    ack.ack_id = 3;
    PacketHeader retransmit;
    retransmit.flags = flags::RETRANSMIT_REQUEST;
    retransmit.session_id = 0x8001;
    retransmit.resend_from = 0x7ffe;
    PacketHeader data;
    data.flags = flags::ACK_REQUEST;
    data.session_id = 0x8042;
    data.packet_id = 2;
    const std::vector<uint8_t> body = hex("00 0c 00 00 44 43 75 74 00 00 00 00");
    const Case cases[] = {
        {"hello", build_hello(0x53ab, hello_op::OPEN, 0, 0x3a),
         "10 14 53 ab 00 00 00 00 00 3a 00 00 01 00 00 00 00 00 00 00"},
        {"accept", build_hello(0x53ab, hello_op::ACCEPTED, 0x0042),
         "10 14 53 ab 00 00 00 00 00 00 00 00 02 00 00 42 00 00 00 00"},
        {"close", build_hello(0x8042, hello_op::CLOSING),
         "10 14 80 42 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00"},
        {"ack", build_packet(ack), "80 0c 80 42 00 03 00 00 00 00 00 00"},
        {"retransmit request", build_packet(retransmit), "40 0c 80 01 00 00 7f fe 00 00 00 00"},
        {"reliable with a command", build_packet(data, body),
         "08 18 80 42 00 00 00 00 00 00 00 02 00 0c 00 00 44 43 75 74 00 00 00 00"},
    };
    // Comparing hex strings rather than vectors makes a mismatch print both datagrams readably;
    // the case name tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(to_hex(c.built), to_hex(hex(c.expected))) << c.what;
}

// 1404 payload bytes plus the 12-byte header make 1416 = 0x588, which needs 11 bits. The 0x5 goes
// in the low bits of the first byte beside flags 0x28, and 0x88 goes in the second byte.
TEST(PacketHeader, LengthOverEightBitsUsesTheLowBitsOfTheFirstByte) {
    PacketHeader h;
    h.flags = flags::ACK_REQUEST | flags::RETRANSMISSION;
    const std::vector<uint8_t> payload(1404, 0xAA);
    const auto bytes = build_packet(h, payload);
    ASSERT_EQ(bytes.size(), 1416u);
    EXPECT_EQ(bytes[0], 0x28 | 0x05);
    EXPECT_EQ(bytes[1], 0x88);
    const auto parsed = parse_packet(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header.length, 1416);
    EXPECT_EQ(parsed->header.flags, flags::ACK_REQUEST | flags::RETRANSMISSION);
    EXPECT_EQ(parsed->payload.size(), 1404u);
}

TEST(PacketHeader, ParsesEveryField) {
    // Flags 0xd8 and length 0x10, which is 16 = 12 header bytes plus 4 payload bytes. The next
    // five 16-bit big-endian fields are session, ack id, resend-from, unknown and packet id.
    const auto bytes = hex("d8 10 80 42 01 02 03 04 05 06 07 08 aa bb cc dd");
    const auto p = parse_packet(bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->header.flags, 0xd8);
    EXPECT_TRUE(p->header.has(flags::ACK_REPLY));
    EXPECT_TRUE(p->header.has(flags::ACK_REQUEST));
    EXPECT_TRUE(p->header.has(flags::HELLO));
    EXPECT_FALSE(p->header.has(flags::RETRANSMISSION));
    EXPECT_EQ(p->header.session_id, 0x8042);
    EXPECT_EQ(p->header.ack_id, 0x0102);
    EXPECT_EQ(p->header.resend_from, 0x0304);
    EXPECT_EQ(p->header.unknown, 0x0506);
    EXPECT_EQ(p->header.packet_id, 0x0708);
    EXPECT_EQ(to_hex({p->payload.begin(), p->payload.end()}), "aa bb cc dd");
}

TEST(PacketHeader, RejectsShortAndLyingDatagrams) {
    // Covers datagrams shorter than a header and ones whose length field disagrees with the real
    // size. A length of 0 or 2047 is rejected as well, even though it fits in the field.
    const char* bad[] = {
        "",
        "80",
        "80 0c 80 42 00 03 00 00 00 00 00",        // 11 bytes
        "80 0d 80 42 00 03 00 00 00 00 00 00",     // says 13, is 12
        "80 0c 80 42 00 03 00 00 00 00 00 00 ff",  // says 12, is 13
        "08 00 80 42 00 03 00 00 00 00 00 00",     // says 0
        "0f ff 80 42 00 03 00 00 00 00 00 00",     // says 2047
    };
    for (const char* b : bad) EXPECT_FALSE(parse_packet(hex(b))) << b;
}

// The cases treat an id as newer when its forward distance from the reference, modulo 32768, is 1
// to 16383. So 0 is newer than 32767 (distance 1), 16384 is not newer than 0, and 100 is not newer
// than 16483 (distance 16385).
TEST(PacketIds, CompareWithinAHalfWindowAcrossTheWrap) {
    struct Case {
        uint16_t id, reference;
        bool newer;
    };
    const Case cases[] = {
        {2, 1, true},      {1, 1, false},       {1, 2, false},      {0, 32767, true},
        {5, 32760, true},  {32767, 0, false},   {16383, 0, true},   {16384, 0, false},
        {16385, 0, false}, {100, 16483, false}, {16483, 100, true}, {32767, 16384, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(id_is_newer(c.id, c.reference), c.newer) << c.id << " vs " << c.reference;
    }
}

// Ids stay within 15 bits: after 32767 comes 0.
TEST(PacketIds, NextIdWrapsAfter32767) {
    EXPECT_EQ(next_id(0), 1);
    EXPECT_EQ(next_id(1), 2);
    EXPECT_EQ(next_id(32766), 32767);
    EXPECT_EQ(next_id(32767), 0);
}

}  // namespace
}  // namespace morvane::atem::proto
