// The client's link against a scripted switcher end on 127.0.0.1: handshake,
// acks, gaps, duplicates, resends, loss, refusal, closing, and hostile input.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "atem/atem_client.h"
#include "hex.h"
#include "scripted_peer.h"

namespace morvane::atem {
namespace {

using namespace test;
using namespace proto;

// Runs AtemClient against a ScriptedPeer on loopback that plays the switcher end of the link. The
// peer answers hellos, sends reliable packets with chosen ids, acks and retransmit requests, and
// receives or drains whatever the client sends. bring_up leaves each test just after the client
// acked dump packet 3. quick() shortens the hello interval, and fence() orders checks by acks
// rather than by timing. The peer accepts with NUMBER, and the client's later packets carry
// SESSION, 0x8042. Tests cover ack batching, gaps, duplicates, resends and their limit, id wrap,
// silence, refusal and closing, command batching, malformed datagrams and endpoint parsing.
constexpr uint16_t NUMBER = 0x42;
constexpr uint16_t SESSION = 0x8042;

// A packet is reliable when it asks for an ack. The client's pure acks and control packets lack
// that flag.
bool is_reliable(const Packet& p) { return p.header.has(flags::ACK_REQUEST); }
bool is_ack_of(const Packet& p, uint16_t id) {
    // The whole flags field is compared, so a packet carrying any other flag as well does not
    // count as a pure ack.
    return p.header.flags == flags::ACK_REPLY && p.header.ack_id == id;
}

// Handshake and the small dump (ids 1..3); returns once the client acked 3.
void bring_up(ScriptedPeer& peer, AtemClient& client) {
    client.connect(peer.address());
    const auto sid = peer.expect_hello();
    ASSERT_TRUE(sid);
    peer.answer_hello(*sid, hello_op::ACCEPTED, NUMBER);
    // The client acks the accept itself before any state arrives.
    ASSERT_TRUE(peer.receive_if([&](const Packet& p) { return p.header.flags == flags::ACK_REPLY; }));
    const auto dump = small_dump();
    // The dump goes out as ids 1..3, sent straight after the accept.
    for (std::size_t i = 0; i < dump.size(); ++i) peer.send_reliable(static_cast<uint16_t>(i + 1), dump[i]);
    ASSERT_TRUE(client.wait_for_connection(5));
    // Waiting for the ack of 3 ensures that later ack checks only see packets sent after the dump.
    ASSERT_TRUE(peer.receive_if([](const Packet& p) { return is_ack_of(p, 3); }));
}

ClientOptions quick(ClientOptions o = {}) {
    // With hellos repeated every 50 ms, the unanswered-hello test sees a second hello quickly.
    o.hello_interval = std::chrono::milliseconds(50);
    return o;
}

// The next pure ack from the client, or nullopt.
std::optional<uint16_t> next_ack(ScriptedPeer& peer) {
    // Up to ten seconds is allowed, because a batched ack may wait out ack_delay.
    const auto d =
        peer.receive_if([](const Packet& p) { return p.header.flags == flags::ACK_REPLY; }, 10000ms);
    if (!d) return std::nullopt;
    // The predicate only matches packets that parsed, so dereferencing the parse result here is
    // fine.
    return parse_packet(*d)->header.ack_id;
}

// Sends a reliable packet and waits for its ack. The client handles datagrams
// in arrival order on one thread, so once that ack is back everything sent
// before it has been handled, and whatever the client sends afterwards was
// decided after it: a fence without timing.
void fence(ScriptedPeer& peer, uint16_t id) {
    peer.send_reliable(id, {});
    ASSERT_TRUE(peer.receive_if([&](const Packet& p) { return is_ack_of(p, id); }, 10000ms));
}

TEST(ClientLink, HandshakeAndInitialStateMakeTheClientConnected) {
    ScriptedPeer peer;
    AtemClient client(quick());
    std::atomic<int> calls{0};
    std::atomic<bool> connected_in_listener{false};
    client.set_change_listener([&] {
        ++calls;
        connected_in_listener = client.connected();
    });
    client.connect(peer.address());
    EXPECT_FALSE(client.connected());

    const auto hello = peer.receive();
    ASSERT_TRUE(hello);
    ASSERT_EQ(hello->size(), 20u);
    const auto h = parse_packet(*hello)->header;
    EXPECT_EQ(h.flags, flags::HELLO);
    // The session id the client picks has its top bit clear. SESSION, the one the client uses
    // after the accept, has it set.
    EXPECT_EQ(h.session_id & 0x8000, 0);
    EXPECT_EQ(to_hex(Bytes(hello->begin() + 4, hello->end())),
              "00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");

    peer.answer_hello(h.session_id, hello_op::ACCEPTED, NUMBER);
    const auto ack = peer.receive_if([](const Packet& p) { return !p.header.has(flags::HELLO); });
    ASSERT_TRUE(ack);
    // Bytes 2 and 3 carry the session id. They are copied from the client's hello because the
    // client chose that id.
    Bytes expected_ack = hex("80 0c 00 00 00 00 00 00 00 00 00 00");
    expected_ack[2] = static_cast<uint8_t>(h.session_id >> 8);
    expected_ack[3] = static_cast<uint8_t>(h.session_id);
    EXPECT_EQ(to_hex(*ack), to_hex(expected_ack));
    EXPECT_FALSE(client.connected());  // accepted, but the state has not come yet
    // The switcher repeats its accept when our ack got lost: ack it again.
    Bytes repeated = build_hello(h.session_id, hello_op::ACCEPTED, NUMBER);
    // The repeat is marked RETRANSMISSION. The client must still ack it, with bytes identical to
    // its first ack.
    repeated[0] |= flags::RETRANSMISSION;
    peer.send(repeated);
    const auto ack_again = peer.receive_if([](const Packet& p) { return !p.header.has(flags::HELLO); });
    ASSERT_TRUE(ack_again);
    EXPECT_EQ(to_hex(*ack_again), to_hex(expected_ack));

    const auto dump = small_dump(3);
    peer.send_reliable(1, dump[0]);
    peer.send_reliable(2, dump[1]);
    // Two of the three dump packets are not enough to connect, so the wait gives up after 0.2 s.
    EXPECT_FALSE(client.wait_for_connection(0.2));
    peer.send_reliable(3, dump[2]);
    ASSERT_TRUE(client.wait_for_connection(5));
    EXPECT_TRUE(client.connected());
    const auto last_ack = peer.receive_if([](const Packet& p) { return is_ack_of(p, 3); });
    ASSERT_TRUE(last_ack);
    // Bytes 2 and 3 now hold SESSION, 80 42, and no longer the session from the client's hello.
    EXPECT_EQ(to_hex(*last_ack), "80 0c 80 42 00 03 00 00 00 00 00 00");

    EXPECT_EQ(client.model_name(), "ATEM Test Switcher");
    EXPECT_EQ(client.protocol_version(), (ProtocolVersion{2, 30}));
    EXPECT_EQ(client.program_input(), 3);
    EXPECT_EQ(client.preview_input(), 2);
    EXPECT_EQ(client.transition_style(), style::DIP);
    EXPECT_EQ(client.transition_rate(0, style::MIX), 30);
    EXPECT_EQ(client.transition_rate(0, style::DIP), 40);
    EXPECT_EQ(client.transition_rate(0, style::WIPE), 50);
    // The dump carried no DVE rate, so that rate reads as nullopt rather than zero.
    EXPECT_EQ(client.transition_rate(0, style::DVE), std::nullopt);
    EXPECT_EQ(client.video_mode(), 6);
    EXPECT_EQ(client.input_properties().size(), 6u);
    // ME 1 has no programme input in this state, so nullopt is returned.
    EXPECT_EQ(client.program_input(1), std::nullopt);
    EXPECT_TRUE(eventually([&] { return calls >= 1; }));
    // The flag is overwritten on every call, and the last call saw the client connected.
    EXPECT_TRUE(connected_in_listener);
}

TEST(ClientLink, AcksAreCumulativeBatchedAndSentAtOnceAfterSixteen) {
    ScriptedPeer peer;
    ClientOptions o = quick();
    // Long, so only the count can trigger the first ack even if this thread
    // stalls between its sends.
    o.ack_delay = std::chrono::milliseconds(1500);
    AtemClient client(o);
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));
    // Twenty reliable packets are sent back to back, with ids 4 through 23.
    for (uint16_t id = 4; id < 4 + 20; ++id) peer.send_reliable(id, {});
    std::vector<uint16_t> acks;
    while (acks.empty() || acks.back() < 23) {
        const auto id = next_ack(peer);
        ASSERT_TRUE(id);
        acks.push_back(*id);
    }
    // The first sixteen packets, 4..19, trigger one cumulative ack of 19 at once. The last four,
    // 20..23, are covered by one ack of 23 once ack_delay runs out.
    EXPECT_EQ(acks, (std::vector<uint16_t>{19, 23}));

    peer.send_reliable(24, {});
    // A lone packet is still acked, once the delay passes.
    EXPECT_EQ(next_ack(peer), 24);
}

TEST(ClientLink, GapAsksForTheMissingPacketAndDuplicatesAreReacked) {
    ScriptedPeer peer;
    AtemClient client(quick());
    std::atomic<int> calls{0};
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));
    // The listener is set after bring_up, so the dump's own connect notification is not counted.
    client.set_change_listener([&] { ++calls; });

    // Id 5 right after 3 leaves a gap at 4.
    peer.send_reliable(5, payload_of(ProgramInputCmd{0, 5}));
    const auto request =
        peer.receive_if([](const Packet& p) { return p.header.has(flags::RETRANSMIT_REQUEST); });
    ASSERT_TRUE(request);
    // The request asks for id 4, the first id missing, on SESSION.
    EXPECT_EQ(to_hex(*request), "40 0c 80 42 00 00 00 04 00 00 00 00");
    EXPECT_EQ(client.program_input(), 1);  // not taken out of order

    peer.send_reliable(4, payload_of(ProgramInputCmd{0, 4}), flags::RETRANSMISSION);
    peer.send_reliable(5, payload_of(ProgramInputCmd{0, 5}), flags::RETRANSMISSION);
    // Once 4 arrives, 4 and then 5 are applied in order, and a single ack of 5 covers both.
    ASSERT_TRUE(peer.receive_if([](const Packet& p) { return is_ack_of(p, 5); }));
    EXPECT_EQ(client.program_input(), 5);
    EXPECT_TRUE(eventually([&] { return calls >= 1; }));

    // A repeat of an old packet is acked again but not applied again.
    peer.send_reliable(3, payload_of(ProgramInputCmd{0, 9}), flags::RETRANSMISSION);
    // The reply acks 5, the highest id handled in order, not the repeated 3.
    ASSERT_TRUE(peer.receive_if([](const Packet& p) { return is_ack_of(p, 5); }));
    EXPECT_EQ(client.program_input(), 5);
}

TEST(ClientLink, UnackedCommandsAreResentUntilAcked) {
    ScriptedPeer peer;
    ClientOptions o = quick();
    o.resend_after = std::chrono::milliseconds(50);
    o.max_resends = 1000;  // a late ack must not lose the link here
    AtemClient client(o);
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));

    client.cut(0);
    const auto first = peer.receive_if(is_reliable);
    ASSERT_TRUE(first);
    const auto p1 = parse_packet(*first);
    // The client numbers its own packets starting at 1 and sends them on SESSION from the accept.
    EXPECT_EQ(p1->header.packet_id, 1);
    EXPECT_EQ(p1->header.session_id, SESSION);
    EXPECT_EQ(to_hex(Bytes(p1->payload.begin(), p1->payload.end())), "00 0c 00 00 44 43 75 74 00 00 00 00");

    const auto again = peer.receive_if(is_reliable);
    ASSERT_TRUE(again);
    const auto p2 = parse_packet(*again);
    EXPECT_EQ(p2->header.packet_id, 1);
    // With resend_after at 50 ms and no ack, the same id comes back marked RETRANSMISSION with an
    // identical payload.
    EXPECT_TRUE(p2->header.has(flags::RETRANSMISSION));
    EXPECT_EQ(to_hex(Bytes(p2->payload.begin(), p2->payload.end())),
              to_hex(Bytes(p1->payload.begin(), p1->payload.end())));

    peer.send_control(flags::ACK_REPLY, 1);
    ASSERT_NO_FATAL_FAILURE(fence(peer, 4));  // resends already under way arrive before this
    // After the ack and the fence, no reliable packet may arrive, so the resend timer for id 1 has
    // stopped.
    for (const auto& d : peer.drain(std::chrono::milliseconds(300)))
        EXPECT_FALSE(is_reliable(*parse_packet(d)));
    EXPECT_TRUE(client.connected());
}

TEST(ClientLink, RetransmitRequestResendsFromThatIdAndIgnoresStaleRequests) {
    ScriptedPeer peer;
    ClientOptions o = quick();
    // The timer is long enough that only the retransmit request, not the timer, causes resends
    // here.
    o.resend_after = std::chrono::milliseconds(10000);
    AtemClient client(o);
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));

    client.set_preview_input(0, 3);
    ASSERT_TRUE(peer.receive_if(is_reliable));
    client.cut(0);
    ASSERT_TRUE(peer.receive_if(is_reliable));

    // A request from id 1 gets both outstanding packets, 1 and 2, resent in order.
    peer.send_control(flags::RETRANSMIT_REQUEST, 0, 1);
    std::vector<uint16_t> resent;
    for (int i = 0; i < 2; ++i) {
        const auto d = peer.receive_if(is_reliable);
        ASSERT_TRUE(d);
        resent.push_back(parse_packet(*d)->header.packet_id);
    }
    EXPECT_EQ(resent, (std::vector<uint16_t>{1, 2}));

    // A request that arrives after the ack (reordered or repeated on the way)
    // asks for what the switcher already has: nothing is resent, the link stays.
    peer.send_control(flags::ACK_REPLY, 2);
    peer.send_control(flags::RETRANSMIT_REQUEST, 0, 1);
    peer.send_control(flags::RETRANSMIT_REQUEST, 0, 7);  // not sent yet
    for (const auto& d : peer.drain(std::chrono::milliseconds(300)))
        EXPECT_FALSE(is_reliable(*parse_packet(d)));
    EXPECT_TRUE(client.connected());
}

TEST(ClientLink, OurPacketIdsWrapAfter32767) {
    ScriptedPeer peer;
    ClientOptions o = quick();
    o.resend_after = std::chrono::milliseconds(100);
    o.max_resends = 1000;
    // Starting at 32766 makes three commands cross the wrap: 32766, 32767, then 0.
    o.first_packet_id = 32766;
    AtemClient client(o);
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));

    std::vector<uint16_t> ids;
    for (int i = 0; i < 3; ++i) {
        client.set_program_input(0, static_cast<uint16_t>(i + 1));
        const auto d = peer.receive_if(
            [&](const Packet& p) { return is_reliable(p) && !p.header.has(flags::RETRANSMISSION); });
        ASSERT_TRUE(d);
        ids.push_back(parse_packet(*d)->header.packet_id);
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{32766, 32767, 0}));

    // A request from 32767 resends 32767 and the wrapped 0, which shows the resend range follows
    // the wrap.
    peer.send_control(flags::RETRANSMIT_REQUEST, 0, 32767);
    std::vector<uint16_t> resent;
    while (resent.size() < 2) {
        const auto d = peer.receive_if(is_reliable);
        ASSERT_TRUE(d);
        const uint16_t id = parse_packet(*d)->header.packet_id;
        if (id != 32766) resent.push_back(id);  // the timer may resend 32766 meanwhile
    }
    EXPECT_EQ(resent, (std::vector<uint16_t>{32767, 0}));

    peer.send_control(flags::ACK_REPLY, 0);  // covers 32766 and 32767 too
    ASSERT_NO_FATAL_FAILURE(fence(peer, 4));
    for (const auto& d : peer.drain(std::chrono::milliseconds(400)))
        EXPECT_FALSE(is_reliable(*parse_packet(d)));
    EXPECT_TRUE(client.connected());
}

TEST(ClientLink, SilenceLosesTheLinkAndTellsTheListener) {
    ScriptedPeer peer;
    ClientOptions o = quick();
    o.dead_after = std::chrono::milliseconds(1000);
    AtemClient client(o);
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));
    std::atomic<int> calls{0};
    std::atomic<bool> seen_disconnected{false};
    client.set_change_listener([&] {
        ++calls;
        if (!client.connected()) seen_disconnected = true;
    });
    // Keep-alives every 50 ms hold the link up for twice the dead time; only a
    // stall of twenty intervals could pass for silence.
    const auto until = std::chrono::steady_clock::now() + 2 * o.dead_after;
    for (uint16_t id = 4; std::chrono::steady_clock::now() < until; ++id) {
        peer.send_reliable(id, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(client.connected());
    // Once the keep-alives stop, dead_after of silence drops the link, and the listener sees it
    // disconnected.
    EXPECT_TRUE(eventually([&] { return !client.connected(); }));
    EXPECT_TRUE(eventually([&] { return seen_disconnected.load(); }));
    // Loss through silence is not a refusal, so the wait returns false instead of throwing.
    EXPECT_FALSE(client.wait_for_connection(5));
}

TEST(ClientLink, NeverAckedCommandLosesTheLink) {
    ScriptedPeer peer;
    ClientOptions o = quick();
    o.resend_after = std::chrono::milliseconds(20);
    o.max_resends = 3;
    AtemClient client(o);
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));
    client.auto_transition(0);
    // Resends come every 20 ms with max_resends 3. The link drops when the third resend also goes
    // unacked.
    EXPECT_TRUE(eventually([&] { return !client.connected(); }));
    int copies = 0;
    for (const auto& d : peer.drain(std::chrono::milliseconds(200))) copies += is_reliable(*parse_packet(d));
    EXPECT_EQ(copies, 4);  // the original and three resends
}

TEST(ClientLink, FullSwitcherMakesTheWaitFail) {
    ScriptedPeer peer;
    AtemClient client(quick());
    client.connect(peer.address());
    const auto sid = peer.expect_hello();
    ASSERT_TRUE(sid);
    // The peer rejects the hello, which means the switcher takes no more clients.
    peer.answer_hello(*sid, hello_op::REJECTED);
    try {
        // The refusal makes wait_for_connection throw AtemError rather than return false.
        client.wait_for_connection(30);
        FAIL() << "expected AtemError";
    } catch (const AtemError& e) {
        EXPECT_NE(std::string(e.what()).find("accepts no more connections"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(client.connected());
    EXPECT_TRUE(client.refusal_reason());
    EXPECT_THROW(client.wait_for_connection(1), AtemError);  // stays refused
    // A refused client sends nothing more.
    EXPECT_TRUE(peer.drain(std::chrono::milliseconds(200)).empty());
}

TEST(ClientLink, SwitcherClosingTheSessionIsAnsweredAndEndsTheLink) {
    ScriptedPeer peer;
    AtemClient client(quick());
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));
    peer.send(build_hello(SESSION, hello_op::CLOSING));
    const auto answer = peer.receive_if([](const Packet& p) { return p.header.has(flags::HELLO); });
    ASSERT_TRUE(answer);
    // The client answers on SESSION with a hello-flagged packet. It differs from the one
    // disconnect() sends only in one opcode byte, 05 here and 04 there.
    EXPECT_EQ(to_hex(*answer), "10 14 80 42 00 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00");
    EXPECT_TRUE(eventually([&] { return !client.connected(); }));
    // After the switcher closes the session the client counts as refused: the wait throws and
    // refusal_reason mentions closed.
    EXPECT_THROW(client.wait_for_connection(5), AtemError);
    ASSERT_TRUE(client.refusal_reason());
    EXPECT_NE(client.refusal_reason()->find("closed"), std::string::npos);
}

TEST(ClientLink, UnansweredHelloIsRepeatedAndEveryConnectUsesAFreshSocket) {
    ScriptedPeer peer;
    AtemClient client(quick());
    client.connect(peer.address());
    const auto first = peer.expect_hello();
    // peer.client() is the endpoint the client's last datagram came from.
    const auto first_port = peer.client().port();
    const auto second = peer.expect_hello();
    ASSERT_TRUE(first && second);
    // Both hellos carry the same session id, so a repeated hello is not a new handshake.
    EXPECT_EQ(*first, *second);
    EXPECT_FALSE(client.wait_for_connection(0.1));  // nobody accepted: just not yet

    // A second connect opens a new socket, so its hello arrives from a different port.
    client.connect(peer.address());
    ASSERT_TRUE(peer.receive_if(
        [&](const Packet& p) { return p.header.has(flags::HELLO) && peer.client().port() != first_port; }));
}

TEST(ClientLink, DisconnectClosesTheSessionQuietlyAndIsSafeInEveryState) {
    {
        // A client that never connected accepts repeated disconnect calls, and its wait simply
        // returns false.
        AtemClient never;
        never.disconnect();
        never.disconnect();
        EXPECT_FALSE(never.wait_for_connection(0.1));
    }
    ScriptedPeer peer;
    AtemClient client(quick());
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));
    std::atomic<int> calls{0};
    client.set_change_listener([&] { ++calls; });
    client.disconnect();
    EXPECT_FALSE(client.connected());
    const auto close = peer.receive_if([](const Packet& p) { return p.header.has(flags::HELLO); });
    ASSERT_TRUE(close);
    // disconnect() sends this close hello once; the second disconnect() call below sends nothing
    // more.
    EXPECT_EQ(to_hex(*close), "10 14 80 42 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00");
    client.disconnect();
    EXPECT_FALSE(client.wait_for_connection(1));
    // Nothing arrives any more, and the old link reports nothing.
    peer.send_reliable(4, payload_of(ProgramInputCmd{0, 3}));
    client.set_program_input(0, 2);
    EXPECT_TRUE(peer.drain(std::chrono::milliseconds(200)).empty());
    // The closed client neither applied the peer's packet nor sent its own command, and no
    // listener call fired. The programme input is still the dump's 1.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(client.program_input(), 1);
}

TEST(ClientLink, CommandsQueuedTogetherShareBoundedPackets) {
    ScriptedPeer peer;
    AtemClient client(quick());
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));
    constexpr int COUNT = 400;
    // Four hundred commands are queued without pause, so the client can pack several into each
    // packet, each at most MAX_SEND_PACKET_SIZE.
    for (int i = 0; i < COUNT; ++i) client.set_preview_input(0, static_cast<uint16_t>(i));
    std::vector<uint16_t> sources;
    int packets = 0;
    while (sources.size() < COUNT) {
        const auto d = peer.receive_if(is_reliable);
        ASSERT_TRUE(d);
        const auto p = parse_packet(*d);
        EXPECT_LE(d->size(), MAX_SEND_PACKET_SIZE);
        ++packets;
        for (const auto& cmd : split_commands(p->payload)) {
            ASSERT_EQ(cmd.name, "CPvI");
            sources.push_back(SetPreviewInputCmd::decode(cmd.body, {})->source);
        }
        // Each packet is acked as it arrives so the client does not resend it.
        peer.send_control(flags::ACK_REPLY, p->header.packet_id);
    }
    // Fewer packets than commands shows batching, and the source check below shows the queue keeps
    // order.
    EXPECT_LT(packets, COUNT);
    for (int i = 0; i < COUNT; ++i) ASSERT_EQ(sources[static_cast<std::size_t>(i)], i);
}

TEST(ClientLink, CommandsBeforeTheConnectionAreDropped) {
    ScriptedPeer peer;
    AtemClient client(quick());
    // This cut comes before any connect, and the second one after connect but before the accept.
    // Neither may be sent later.
    client.cut(0);
    client.connect(peer.address());
    const auto sid = peer.expect_hello();
    ASSERT_TRUE(sid);
    client.cut(0);
    peer.answer_hello(*sid, hello_op::ACCEPTED, NUMBER);
    for (const auto& d : peer.drain(std::chrono::milliseconds(200)))
        EXPECT_FALSE(is_reliable(*parse_packet(d)));
}

TEST(ClientLink, HostileDatagramsAreDroppedWithoutHarm) {
    ScriptedPeer peer;
    AtemClient client(quick());
    ASSERT_NO_FATAL_FAILURE(bring_up(peer, client));
    const auto inputs_before = client.input_properties();

    const auto reliable = [](uint16_t session, uint16_t id, const Bytes& payload) {
        PacketHeader h;
        h.flags = flags::ACK_REQUEST;
        h.session_id = session;
        h.packet_id = id;
        return build_packet(h, payload);
    };
    auto lying = reliable(SESSION, 4, payload_of(ProgramInputCmd{0, 66}));
    // Raising the low length byte by 4 makes the header claim four more bytes than the datagram
    // holds.
    lying[1] = static_cast<uint8_t>(lying[1] + 4);
    const Bytes datagrams[] = {
        hex(""),
        hex("08"),
        hex("08 0c 80 42 00 00 00 00 00 00"),                              // short header
        lying,                                                             // length field lies
        reliable(0x8043, 4, payload_of(ProgramInputCmd{0, 66})),           // another session
        reliable(SESSION, 4, hex("00 00 00 00 50 72 67 49 00 00 00 42")),  // command length 0
        reliable(SESSION, 5, hex("00 40 00 00 50 72 67 49 00 00 00 42")),  // command beyond the packet
        reliable(SESSION, 6, hex("00 0c 00 00 ff fe 00 01 00 00 00 42 00 09 00 00 50 72 67")),  // garbage
        reliable(SESSION, 7, hex("00 0b 00 00 50 72 67 49 00 00 00")),       // PrgI too short
        reliable(SESSION, 8, hex("00 0c 00 00 50 72 67 49 05 00 00 42")),    // ME the topology lacks
        hex("10 14 80 42 00 00 00 00 00 00 00 00 07 00 00 00 00 00 00 00"),  // unknown hello opcode
        hex("10 0e 80 42 00 00 00 00 00 00 00 00 04 00"),                    // hello too short
    };
    for (const auto& d : datagrams) peer.send(d);

    // The same packet as the next legitimate one, but from another port.
    {
        asio::io_context io;
        asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
        // This has the right session and the next id, but comes from a port the client never spoke
        // to. It must be ignored so that the peer's own 9 is applied.
        s.send_to(asio::buffer(reliable(SESSION, 9, payload_of(ProgramInputCmd{0, 77}))), peer.client());
    }
    peer.send_reliable(9, payload_of(ProgramInputCmd{0, 2}));
    ASSERT_TRUE(peer.receive_if([](const Packet& p) { return is_ack_of(p, 9); }));
    // Programme 2, not 66 or 77, so none of the malformed or foreign packets was applied, and the
    // inputs are unchanged.
    EXPECT_EQ(client.program_input(), 2);
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.input_properties(), inputs_before);

    // A flood of random bytes and of random headers with every flag.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        // Sizes run from 12 to 75 bytes.
        Bytes d(static_cast<std::size_t>(byte(rng) % 64 + 12));
        for (auto& b : d) b = static_cast<uint8_t>(byte(rng));
        if (i % 2) {
            // Odd rounds write a length field that matches the size: its high three bits go in
            // byte 0 and its low byte in byte 1. Bytes 2 and 3 get SESSION, so these datagrams get
            // past the framing checks to the parser. For a 40-byte datagram, byte 0 keeps its top
            // five random bits with zeros below, and byte 1 becomes 40.
            d[0] = static_cast<uint8_t>((d[0] & 0xF8) | ((d.size() >> 8) & 7));
            d[1] = static_cast<uint8_t>(d.size());
            d[2] = 0x80;
            d[3] = 0x42;
        }
        peer.send(d);
        if (i % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peer.drain(std::chrono::milliseconds(200));
    const auto s = client.state();
    // Whatever got applied, the caches stay within their caps.
    EXPECT_LE(s.inputs.size(), MAX_INPUTS);
    EXPECT_LE(s.mes.size(), 255u);
    client.disconnect();
    EXPECT_FALSE(client.connected());
}

TEST(Endpoint, ParsesDottedIpv4WithAnOptionalPort) {
    // Without a port the default 9910 is used, and surrounding spaces are trimmed.
    EXPECT_EQ(parse_endpoint("192.168.10.240").host, "192.168.10.240");
    EXPECT_EQ(parse_endpoint("192.168.10.240").port, 9910);
    EXPECT_EQ(parse_endpoint(" 10.0.0.1:12345 ").port, 12345);
    EXPECT_EQ(parse_endpoint(" 10.0.0.1:12345 ").host, "10.0.0.1");
    const char* bad[] = {"",
                         "   ",
                         "switcher",
                         "1.2.3",
                         "1.2.3.4.5",
                         "256.1.1.1",
                         "1.2.3.-4",
                         "1..3.4",
                         "1.2.3.4:",
                         "1.2.3.4:0",
                         "1.2.3.4:65536",
                         "1.2.3.4:x",
                         "0.0.0.0",
                         "255.255.255.255",
                         "224.0.0.1",
                         "1.2.3.4 5",
                         "::1",
                         "1.2.3.4:99999999999"};
    // Each form throws AtemError: names, wrong octet counts or ranges, empty, zero or out-of-range
    // ports, unspecified, broadcast and multicast addresses, inner spaces, and IPv6.
    for (const char* b : bad) EXPECT_THROW(parse_endpoint(b), AtemError) << '"' << b << '"';
    AtemClient client;
    EXPECT_THROW(client.connect("not an address"), AtemError);
    // connect and probe reject a bad address with the same AtemError, and the client stays
    // unconnected.
    EXPECT_THROW(client.probe("300.1.1.1"), AtemError);
    EXPECT_FALSE(client.connected());
}

}  // namespace
}  // namespace morvane::atem
