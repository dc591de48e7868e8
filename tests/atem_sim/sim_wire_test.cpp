// The simulator on the wire, seen by a bare UDP peer that speaks the protocol
// byte by byte: handshake and dump, acks and resends, gaps and duplicates,
// closing, capacity, the frame clock of an auto transition, and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "../support/eventually.h"
#include "raw_peer.h"
#include "simulator.h"

namespace morvane::sim {
namespace {

using namespace std::chrono_literals;
using ::morvane::test::eventually;
using testing::ack;
using testing::Bytes;
using testing::command;
using testing::packet;
using testing::RawPeer;
namespace proto = atem::proto;
namespace flags = atem::proto::flags;

// Exactly what atem-connection sends to open a session.
const Bytes ATEM_CONNECTION_HELLO{0x10, 0x14, 0x53, 0xab, 0, 0, 0, 0, 0, 0x3a,
                                  0,    0,    0x01, 0,    0, 0, 0, 0, 0, 0};
constexpr uint16_t CLIENT_ID = 0x53ab;

SimulatorConfig test_config() {
    SimulatorConfig c;
    c.port = 0;
    c.keepalive = 10s;  // out of the way unless a test wants them
    c.resend_after = 100ms;
    c.session_timeout = 5s;
    c.seed = 7;
    return c;
}

bool reliable(const proto::PacketHeader& h) { return h.has(flags::ACK_REQUEST); }

uint16_t read_u16(const Bytes& b, std::size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

struct Opened {
    uint16_t wire_id = 0;
    std::vector<Bytes> dump;  // reliable packets up to the one holding InCm
};

bool holds_command(std::span<const uint8_t> payload, std::string_view name) {
    for (const auto& c : proto::split_commands(payload)) {
        if (c.name == name) return true;
    }
    return false;
}

// Hello, ack of the accept, and the dump; acks the dump when asked to.
Opened open_session(RawPeer& peer, bool ack_dump = true, uint16_t client_id = CLIENT_ID) {
    Opened o;
    peer.send(proto::build_hello(client_id, proto::hello_op::OPEN));
    const auto accept = peer.receive_until([](const auto& h, auto) { return h.has(flags::HELLO); });
    if (!accept || (*accept)[12] != proto::hello_op::ACCEPTED) return o;
    o.wire_id = static_cast<uint16_t>(0x8000 | read_u16(*accept, 14));
    peer.send(ack(client_id, 0));
    for (;;) {
        auto d = peer.receive_until([](const auto& h, auto) { return reliable(h); });
        if (!d) return o;
        o.dump.push_back(*d);
        if (holds_command(proto::parse_packet(*d)->payload, "InCm")) break;
    }
    if (ack_dump) peer.send(ack(o.wire_id, read_u16(o.dump.back(), 10)));
    return o;
}

class SimWire : public ::testing::Test {
protected:
    void start(SimulatorConfig c = test_config()) {
        sim = std::make_unique<Simulator>(c);
        sim->start();
    }
    void SetUp() override { start(); }

    std::unique_ptr<Simulator> sim;
};

TEST_F(SimWire, HandshakeAndInitialDumpMatchWhatClientsExpect) {
    RawPeer peer(sim->port());
    peer.send(ATEM_CONNECTION_HELLO);
    const auto accept = peer.receive();
    ASSERT_TRUE(accept);
    ASSERT_EQ(accept->size(), 20u);
    EXPECT_EQ((*accept)[0], 0x10);  // hello flag, length 20
    EXPECT_EQ((*accept)[1], 0x14);
    EXPECT_EQ(read_u16(*accept, 2), CLIENT_ID);
    EXPECT_EQ(read_u16(*accept, 4), 0);
    EXPECT_EQ(read_u16(*accept, 10), 0);
    EXPECT_EQ((*accept)[12], proto::hello_op::ACCEPTED);
    const uint16_t number = read_u16(*accept, 14);
    EXPECT_GT(number, 0);
    EXPECT_LT(number, 0x8000);

    // A repeated hello gets the same session, not a second one.
    peer.send(ATEM_CONNECTION_HELLO);
    const auto again = peer.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(read_u16(*again, 14), number);

    peer.send(ack(CLIENT_ID, 0));
    std::vector<std::string> names;
    atem::SwitcherState state;
    uint16_t expected_id = 1;
    for (bool done = false; !done;) {
        const auto d = peer.receive();
        ASSERT_TRUE(d) << "dump stopped after " << names.size() << " commands";
        ASSERT_LE(d->size(), proto::MAX_PACKET_SIZE);
        const auto p = proto::parse_packet(*d);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->header.flags, flags::ACK_REQUEST);
        EXPECT_EQ(p->header.session_id, 0x8000 | number);
        EXPECT_EQ(p->header.packet_id, expected_id++);
        for (const auto& c : proto::split_commands(p->payload)) {
            names.emplace_back(c.name);
            const auto r = proto::apply_command(state, c);
            EXPECT_TRUE(r.applied) << c.name;
            done = r.init_complete;
        }
    }
    peer.send(ack(0x8000 | number, static_cast<uint16_t>(expected_id - 1)));

    const int sources = static_cast<int>(default_sources(test_config()).size());
    // The classic mixer of a Television Studio HD: four cameras, XLR and RCA.
    const int audio = 6;
    ASSERT_EQ(static_cast<int>(names.size()), 5 + sources + 7 + 1 + audio + 1);
    const std::vector<std::string> head{"_ver", "_pin", "_top", "_MeC", "VidM"};
    std::vector<std::string> tail{"PrgI", "PrvI", "TrSS", "TrPs", "TMxP", "TDpP", "TWpP", "_AMC"};
    tail.insert(tail.end(), audio, "AMIP");
    tail.push_back("InCm");
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), head);
    for (int i = 0; i < sources; ++i) EXPECT_EQ(names[5 + i], "InPr");
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(tail.size()), names.end()), tail);

    EXPECT_TRUE(state.init_complete);
    EXPECT_EQ(state.version, (atem::ProtocolVersion{2, 30}));
    EXPECT_EQ(state.product_name, "ATEM Television Studio HD");
    EXPECT_EQ(state.num_sources, sources);
    EXPECT_EQ(state.inputs, default_sources(test_config()));
    ASSERT_EQ(state.mes.size(), 1u);
    EXPECT_EQ(state.mes[0].program, 1);
    EXPECT_EQ(state.mes[0].preview, 2);
    EXPECT_EQ(state.video_mode, 6);
    EXPECT_EQ(state.mixer, atem::MixerKind::Classic);
    EXPECT_EQ(state.audio_inputs.size(), static_cast<std::size_t>(audio));
    EXPECT_TRUE(eventually([&] { return sim->client_count() == 1; }));
}

TEST_F(SimWire, FairlightMetersAreSpreadOverPacketsOf1400BytesAtMost) {
    auto c = test_config();
    c.model = "ATEM Constellation 8K";
    c.inputs = 40;
    sim.reset();
    start(c);
    RawPeer peer(sim->port());
    const Opened o = open_session(peer);
    ASSERT_NE(o.wire_id, 0);
    uint16_t id = 0;
    peer.send(packet(flags::ACK_REQUEST, o.wire_id, ++id, command(proto::SendFairlightLevelsCmd{true})));
    // One round: an FDLv, then an FMLv for each of the 41 sources.
    std::vector<std::string> names;
    while (names.size() < 42) {
        const auto d = peer.receive_until([](const auto& h, auto) { return reliable(h); });
        ASSERT_TRUE(d) << "meters stopped after " << names.size();
        EXPECT_LE(d->size(), 1400u);
        const auto p = proto::parse_packet(*d);
        peer.send(ack(o.wire_id, p->header.packet_id));
        for (const auto& cmd : proto::split_commands(p->payload)) {
            if (!names.empty() || cmd.name == "FDLv") names.emplace_back(cmd.name);
        }
    }
    EXPECT_EQ(names[0], "FDLv");
    EXPECT_EQ(std::count(names.begin(), names.end(), "FMLv"), 41);
}

TEST_F(SimWire, SendsKeepAlivesAndResendsWhatIsNotAcknowledged) {
    auto c = test_config();
    c.keepalive = 150ms;
    c.resend_after = 80ms;
    start(c);
    RawPeer peer(sim->port());
    const Opened o = open_session(peer, /*ack_dump=*/false);
    ASSERT_FALSE(o.dump.empty());

    // Unacknowledged: the first packet comes again, flagged as a repeat.
    const auto repeat = peer.receive_until([](const auto& h, auto) { return h.packet_id == 1; }, 1s);
    ASSERT_TRUE(repeat);
    EXPECT_EQ((*repeat)[0] & 0xF8, flags::ACK_REQUEST | flags::RETRANSMISSION);

    // One cumulative ack covers the whole dump; after it only fresh keep-alives
    // come (and their repeats until acked), never the dump again. A packet of
    // ours right behind the ack fences it: the simulator handles datagrams in
    // order, so whatever it sends after acking ours was decided after our ack.
    const uint16_t last = read_u16(o.dump.back(), 10);
    const auto acked_at = std::chrono::steady_clock::now();
    peer.send(ack(o.wire_id, last));
    peer.send(packet(flags::ACK_REQUEST, o.wire_id, 1));
    bool fenced = false;
    uint16_t expected = last + 1;
    int keepalives = 0;
    for (;;) {
        const auto left = acked_at + 1200ms - std::chrono::steady_clock::now();
        if (left <= 0ms) break;
        const auto d = peer.receive(std::chrono::duration_cast<std::chrono::milliseconds>(left));
        if (!d) break;
        const auto p = proto::parse_packet(*d);
        ASSERT_TRUE(p);
        if (!reliable(p->header)) {
            ASSERT_EQ(p->header.flags, flags::ACK_REPLY);
            fenced = fenced || p->header.ack_id == 1;
            continue;
        }
        const uint16_t id = p->header.packet_id;
        if (id == expected) {
            EXPECT_EQ(d->size(), proto::HEADER_SIZE) << "keep-alives are empty";
            peer.send(ack(o.wire_id, id));
            ++expected;
            ++keepalives;
        } else {
            ASSERT_FALSE(proto::id_is_newer(id, expected)) << "packet " << id << " skipped ahead";
            // Repeats already on their way when the ack arrived are fine.
            if (!proto::id_is_newer(id, last)) {
                EXPECT_FALSE(fenced) << "packet " << id << " repeated after its ack";
            }
        }
    }
    EXPECT_TRUE(fenced);
    EXPECT_GE(keepalives, 2);
}

TEST_F(SimWire, TakesClientPacketsInOrderAndAsksForWhatIsMissing) {
    RawPeer peer(sim->port());
    const Opened o = open_session(peer);
    ASSERT_NE(o.wire_id, 0);

    // Packet 2 before packet 1: a retransmit request for 1, nothing carried out.
    const Bytes second = packet(flags::ACK_REQUEST, o.wire_id, 2, command(proto::SetPreviewInputCmd{0, 4}));
    const Bytes first = packet(flags::ACK_REQUEST, o.wire_id, 1, command(proto::SetProgramInputCmd{0, 3}));
    peer.send(second);
    const auto request =
        peer.receive_until([](const auto& h, auto) { return h.has(flags::RETRANSMIT_REQUEST); });
    ASSERT_TRUE(request);
    EXPECT_EQ(proto::parse_packet(*request)->header.resend_from, 1);
    EXPECT_TRUE(sim->received_commands().empty());

    peer.send(first);
    peer.send(second);
    const auto acked_2 =
        peer.receive_until([](const auto& h, auto) { return h.has(flags::ACK_REPLY) && h.ack_id == 2; });
    ASSERT_TRUE(acked_2);
    EXPECT_EQ(sim->program(), 3);
    EXPECT_EQ(sim->preview(), 4);

    // A duplicate is acknowledged again but not carried out twice.
    peer.send(first);
    const auto reack = peer.receive_until([](const auto& h, auto) { return h.has(flags::ACK_REPLY); });
    ASSERT_TRUE(reack);
    EXPECT_EQ(proto::parse_packet(*reack)->header.ack_id, 2);
    const auto received = sim->received_commands();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].name, "CPgI");
    EXPECT_EQ(received[0].packet_id, 1);
    EXPECT_EQ(received[1].name, "CPvI");
    EXPECT_EQ(received[1].packet_id, 2);
}

TEST_F(SimWire, ChangesReachEveryClient) {
    RawPeer a(sim->port());
    RawPeer b(sim->port());
    const Opened oa = open_session(a, true, 0x1111);
    const Opened ob = open_session(b, true, 0x2222);
    ASSERT_NE(oa.wire_id, ob.wire_id);

    a.send(packet(flags::ACK_REQUEST, oa.wire_id, 1, command(proto::SetProgramInputCmd{0, 4})));
    for (RawPeer* peer : {&a, &b}) {
        const auto update = peer->receive_until(
            [](const auto& h, auto payload) { return reliable(h) && holds_command(payload, "PrgI"); });
        ASSERT_TRUE(update);
        atem::SwitcherState s;
        s.mes.resize(1);
        for (const auto& c : proto::split_commands(proto::parse_packet(*update)->payload))
            proto::apply_command(s, c);
        EXPECT_EQ(s.mes[0].program, 4);
    }
}

TEST_F(SimWire, AutoTransitionRunsFrameByFrameThenSwaps) {
    RawPeer peer(sim->port());
    const Opened o = open_session(peer);
    peer.send(packet(flags::ACK_REQUEST, o.wire_id, 1, command(proto::SetMixRateCmd{0, 5})));
    peer.send(packet(flags::ACK_REQUEST, o.wire_id, 2, command(proto::AutoTransitionCmd{0})));

    std::vector<proto::TransitionPositionCmd> positions;
    std::optional<uint16_t> program, preview;
    while (!program) {
        const auto d = peer.receive_until([](const auto& h, auto) { return reliable(h); });
        ASSERT_TRUE(d) << "the transition never ended";
        const auto p = proto::parse_packet(*d);
        peer.send(ack(o.wire_id, p->header.packet_id));
        for (const auto& c : proto::split_commands(p->payload)) {
            if (c.name == "TrPs")
                positions.push_back(*proto::TransitionPositionCmd::decode(c.body, std::nullopt));
            if (c.name == "PrgI") program = proto::ProgramInputCmd::decode(c.body, std::nullopt)->source;
            if (c.name == "PrvI") preview = proto::PreviewInputCmd::decode(c.body, std::nullopt)->source;
        }
    }
    EXPECT_EQ(*program, 2);
    EXPECT_EQ(*preview, 1);
    // Start (5 left), one per frame (4..1), and the end at rest.
    ASSERT_EQ(positions.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(positions[i].in_transition);
        EXPECT_EQ(positions[i].frames_remaining, 5 - i);
        if (i > 0) {
            EXPECT_GT(positions[i].handle_position, positions[i - 1].handle_position);
        }
    }
    EXPECT_FALSE(positions[5].in_transition);
    EXPECT_EQ(positions[5].frames_remaining, 5);  // at rest: the rate
    EXPECT_EQ(positions[5].handle_position, 0);
    EXPECT_FALSE(sim->in_transition());
}

TEST_F(SimWire, ClosesAndTimesOutSessions) {
    auto c = test_config();
    // Long enough that the closing client below, which acks nothing after the
    // dump, is not timed out while this thread is held up by load.
    c.session_timeout = 1500ms;
    c.accept_resends = 3;
    start(c);

    // The client closes: the switcher confirms and frees the slot.
    RawPeer closer(sim->port());
    const Opened oc = open_session(closer);
    ASSERT_TRUE(eventually([&] { return sim->client_count() == 1; }));
    closer.send(proto::build_hello(oc.wire_id, proto::hello_op::CLOSING));
    const auto closed = closer.receive_until([](const auto& h, auto) { return h.has(flags::HELLO); });
    ASSERT_TRUE(closed);
    EXPECT_EQ(read_u16(*closed, 2), oc.wire_id);
    EXPECT_EQ((*closed)[12], proto::hello_op::CLOSED);
    EXPECT_TRUE(eventually([&] { return sim->client_count() == 0; }));

    // A client that stops acknowledging is sent a closing request, repeated once.
    RawPeer silent(sim->port());
    const Opened os = open_session(silent);
    std::vector<Bytes> closes;
    for (const auto& d : silent.drain(c.session_timeout + 1500ms)) {
        const auto p = proto::parse_packet(d);
        if (p && p->header.has(flags::HELLO)) closes.push_back(d);
    }
    ASSERT_EQ(closes.size(), 2u);
    for (const auto& d : closes) {
        EXPECT_EQ(read_u16(d, 2), os.wire_id);
        EXPECT_EQ(d[12], proto::hello_op::CLOSING);
    }
    EXPECT_EQ(sim->client_count(), 0);

    // An accept that is never acknowledged is repeated (flagged), then closed.
    RawPeer prober(sim->port());
    prober.send(proto::build_hello(0x0042, proto::hello_op::OPEN));
    int repeats = 0;
    int closing = 0;
    for (const auto& d : prober.drain(1500ms)) {
        if (d.size() != proto::HELLO_SIZE) continue;
        if (d[12] == proto::hello_op::ACCEPTED && (d[0] & flags::RETRANSMISSION)) ++repeats;
        if (d[12] == proto::hello_op::CLOSING) ++closing;
    }
    EXPECT_EQ(repeats, 3);
    EXPECT_GE(closing, 1);
}

TEST_F(SimWire, RefusesHellosWhenFull) {
    auto c = test_config();
    c.max_clients = 1;
    start(c);
    RawPeer first(sim->port());
    const Opened o = open_session(first);
    ASSERT_NE(o.wire_id, 0);

    RawPeer second(sim->port());
    for (int i = 0; i < 2; ++i) {  // every repeated hello is refused again
        second.send(proto::build_hello(0x0777, proto::hello_op::OPEN));
        const auto answer = second.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[0], 0x10);
        EXPECT_EQ(read_u16(*answer, 2), 0x0777);
        EXPECT_EQ((*answer)[12], proto::hello_op::REJECTED);
        EXPECT_EQ(read_u16(*answer, 14), 0);
    }

    // A freed slot is given to the next hello; "refuse" turns everyone away.
    first.send(proto::build_hello(o.wire_id, proto::hello_op::CLOSING));
    ASSERT_TRUE(eventually([&] { return sim->client_count() == 0; }));
    sim->set_refuse(true);
    second.send(proto::build_hello(0x0777, proto::hello_op::OPEN));
    EXPECT_EQ((*second.receive())[12], proto::hello_op::REJECTED);
    sim->set_refuse(false);
    second.send(proto::build_hello(0x0777, proto::hello_op::OPEN));
    EXPECT_EQ((*second.receive())[12], proto::hello_op::ACCEPTED);
}

TEST_F(SimWire, IgnoresStrangersAndMalformedPackets) {
    RawPeer peer(sim->port());
    const Opened o = open_session(peer);
    const Bytes cut_to_4 = command(proto::SetProgramInputCmd{0, 4});

    // An unknown session, and the right session from another address.
    peer.send(packet(flags::ACK_REQUEST, 0x8123, 1, cut_to_4));
    RawPeer other(sim->port());
    other.send(packet(flags::ACK_REQUEST, o.wire_id, 1, cut_to_4));
    // A length field that disagrees with the datagram, and an oversized packet.
    Bytes mismatched = packet(flags::ACK_REQUEST, o.wire_id, 1, cut_to_4);
    mismatched.push_back(0);
    peer.send(mismatched);
    Bytes oversized = packet(flags::ACK_REQUEST, o.wire_id, 1, Bytes(proto::MAX_PACKET_SIZE - 11, 0));
    peer.send(oversized);

    // A fence: the simulator handles datagrams one by one in arrival order, so once a newcomer's
    // hello is answered every datagram above has been handled, and any answer to one of them
    // already sits in its peer's socket.
    RawPeer fence(sim->port());
    fence.send(proto::build_hello(0x0fe0, proto::hello_op::OPEN));
    ASSERT_TRUE(fence.receive_until([](const auto& h, auto) { return h.has(flags::HELLO); }));
    EXPECT_TRUE(peer.drain(20ms).empty());
    EXPECT_TRUE(other.drain(20ms).empty());
    EXPECT_TRUE(sim->received_commands().empty());
    EXPECT_EQ(sim->program(), 1);

    // The session itself still works.
    peer.send(packet(flags::ACK_REQUEST, o.wire_id, 1, cut_to_4));
    ASSERT_TRUE(
        peer.receive_until([](const auto& h, auto) { return h.has(flags::ACK_REPLY) && h.ack_id == 1; }));
    EXPECT_EQ(sim->program(), 4);
}

TEST_F(SimWire, SurvivesHostileDatagrams) {
    auto c = test_config();
    c.session_timeout = 60s;  // the good client acks nothing while the flood runs
    start(c);
    RawPeer good(sim->port());
    const Opened og = open_session(good);
    RawPeer hostile(sim->port());
    const Opened oh = open_session(hostile, true, 0x0666);
    ASSERT_NE(oh.wire_id, 0);

    std::mt19937 rng(42);
    const auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    const char* names[] = {"CPgI", "CPvI", "DCut", "DAut", "CTTp", "CTMx", "CTDp", "CTWp", "zzzz"};
    for (int i = 0; i < 20000; ++i) {
        Bytes d;
        switch (i % 4) {
            case 0: {  // noise
                d.resize(rng() % 64);
                for (auto& b : d) b = byte();
                break;
            }
            case 1: {  // a plausible header with random fields, on either session
                proto::PacketHeader h;
                h.flags = byte() & 0xF8;
                h.session_id = (i & 8) ? og.wire_id : static_cast<uint16_t>(rng());
                h.ack_id = static_cast<uint16_t>(rng());
                h.resend_from = static_cast<uint16_t>(rng());
                h.packet_id = static_cast<uint16_t>(rng());
                Bytes payload(rng() % 40);
                for (auto& b : payload) b = byte();
                d = proto::build_packet(h, payload);
                break;
            }
            default: {  // in-order packets of the hostile session with random commands
                Bytes payload;
                for (int n = static_cast<int>(rng() % 4); n >= 0; --n) {
                    Bytes body(rng() % 30);
                    for (auto& b : body) b = byte();
                    proto::append_command(payload, names[rng() % std::size(names)], body);
                }
                if (rng() % 5 == 0) payload.resize(rng() % (payload.size() + 1));  // cut short
                const auto flags = static_cast<uint8_t>(
                    flags::ACK_REQUEST | (byte() & (flags::ACK_REPLY | flags::RETRANSMIT_REQUEST)));
                d = packet(flags, oh.wire_id, static_cast<uint16_t>(i / 4 + 1), payload,
                           static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()));
                break;
            }
        }
        hostile.send(d);
        if (i % 500 == 0) std::this_thread::sleep_for(1ms);  // let the socket buffer drain
    }

    // The well-behaved client is still served. Its socket may have overflowed
    // with updates caused by the flood, so it repeats its packet until the ack
    // comes, as clients do.
    bool acked = false;
    for (int attempt = 0; attempt < 30 && !acked; ++attempt) {
        good.send(packet(flags::ACK_REQUEST, og.wire_id, 1, command(proto::SetPreviewInputCmd{0, 3})));
        for (const auto& d : good.drain(100ms)) {
            const auto p = proto::parse_packet(d);
            acked = acked || (p && p->header.has(flags::ACK_REPLY) && p->header.ack_id == 1);
        }
    }
    ASSERT_TRUE(acked);
    const auto received = sim->received_commands();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().client, og.wire_id & 0x7FFF);
    EXPECT_EQ(received.back().name, "CPvI");
    const auto s = sim->state();
    EXPECT_LE(s.mix_rate, 250);
    EXPECT_GE(s.mix_rate, 1);
    EXPECT_LE(sim->client_count(), c.max_clients);  // random hellos may legitimately open sessions
}

}  // namespace
}  // namespace morvane::sim
