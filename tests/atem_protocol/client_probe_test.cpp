// Probing: a hello whose accept is never acknowledged, then a close.
#include <gtest/gtest.h>

#include <memory>

#include "atem/atem_client.h"
#include "hex.h"
#include "scripted_peer.h"

namespace morvane::atem {
namespace {

using namespace test;
using namespace proto;

// Shortens the hello retry interval to 50 ms so that several retries fit inside the short waits
// these tests use.
ClientOptions quick() {
    ClientOptions o;
    o.hello_interval = std::chrono::milliseconds(50);
    return o;
}

// A probe only asks whether a switcher answers. After an ACCEPTED hello, the client reports the
// switcher alive but not connected, and it must release the slot with a HELLO CLOSING rather than
// acknowledge the accept.
TEST(ClientProbe, AnsweredProbeClosesTheSlotWithoutAckingTheAccept) {
    ScriptedPeer peer;
    AtemClient client(quick());
    client.probe(peer.address());
    const auto sid = peer.expect_hello();
    ASSERT_TRUE(sid);
    peer.answer_hello(*sid, hello_op::ACCEPTED, 0x0123);
    EXPECT_TRUE(client.wait_for_connection(0.5 * 20));
    EXPECT_TRUE(client.switcher_alive());
    EXPECT_FALSE(client.connected());

    // receive_if skips any packet until one is a HELLO whose first payload byte is CLOSING, so
    // retried hellos sent before the accept cannot fail the check.
    const auto close = peer.receive_if(
        [](const Packet& p) { return p.header.has(flags::HELLO) && p.payload[0] == hello_op::CLOSING; });
    ASSERT_TRUE(close);
    EXPECT_EQ(to_hex(*close), "10 14 81 23 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00");
    // A repeated accept gets another close, never an ack.
    peer.send(build_hello(*sid, hello_op::ACCEPTED, 0x0123));
    // Every packet drained in the 200 ms after the repeated accept must be a HELLO and none an ack
    // reply; a drain that returns nothing also passes.
    for (const auto& d : peer.drain(std::chrono::milliseconds(200))) {
        const auto p = parse_packet(d);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->header.has(flags::HELLO)) << to_hex(d);
        EXPECT_FALSE(p->header.has(flags::ACK_REPLY));
    }
    client.disconnect();
}

TEST(ClientProbe, FullSwitcherCountsAsAlive) {
    ScriptedPeer peer;
    AtemClient client(quick());
    client.probe(peer.address());
    const auto sid = peer.expect_hello();
    ASSERT_TRUE(sid);
    peer.answer_hello(*sid, hello_op::REJECTED);
    // A REJECTED answer still shows that a switcher listens at the address, so a probe reports it
    // alive and wait_for_connection returns true instead of failing.
    EXPECT_TRUE(client.wait_for_connection(10));  // never throws after a probe
    EXPECT_TRUE(client.switcher_alive());
}

TEST(ClientProbe, SilentAddressIsNotAliveAndGetsFewHellos) {
    ScriptedPeer peer;
    AtemClient client(quick());
    client.probe(peer.address());
    EXPECT_FALSE(client.wait_for_connection(0.3));
    EXPECT_FALSE(client.switcher_alive());
    const auto hellos = peer.drain(std::chrono::milliseconds(300));
    // At a 50 ms interval, resending for the whole 0.3 wait plus the 300 ms drain would give far
    // more than three hellos, so the upper bound holds only if the client stops or slows its
    // retries.
    EXPECT_GE(hellos.size(), 2u);
    EXPECT_LE(hellos.size(), 3u);
    // An answer from another session id is not ours.
    peer.send(build_hello(static_cast<uint16_t>(parse_packet(hellos[0])->header.session_id ^ 1),
                          hello_op::ACCEPTED, 1));
    EXPECT_FALSE(client.wait_for_connection(0.2));
}

// Sixty-four clients probe one peer at once, and a single thread answers each OPEN hello by its
// own session id, so each client must pick out its own answer among the others.
TEST(ClientProbe, SixtyFourProbesAtOnceAllHearTheirAnswer) {
    ScriptedPeer peer;
    constexpr int COUNT = 64;
    std::vector<std::unique_ptr<AtemClient>> clients;
    for (int i = 0; i < COUNT; ++i) {
        clients.push_back(std::make_unique<AtemClient>(quick()));
        clients.back()->probe(peer.address());
    }
    std::thread answerer([&] {
        // Answer every hello to whichever port it came from, until all went quiet.
        while (auto d = peer.receive(std::chrono::milliseconds(500))) {
            const auto p = parse_packet(*d);
            // Only OPEN hellos get an answer; the CLOSING hellos each client sends after its
            // accept are ignored.
            if (p && p->header.has(flags::HELLO) && p->payload[0] == hello_op::OPEN) {
                peer.answer_hello(p->header.session_id, hello_op::ACCEPTED, 7);
            }
        }
    });
    int alive = 0;
    for (auto& c : clients) alive += c->wait_for_connection(10) ? 1 : 0;
    EXPECT_EQ(alive, COUNT);
    for (auto& c : clients) c->disconnect();
    // The answerer leaves its loop only after 500 ms with nothing received, so disconnecting every
    // client first lets the peer go quiet before the join.
    answerer.join();
}

}  // namespace
}  // namespace morvane::atem
