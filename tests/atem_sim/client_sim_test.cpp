// Our client against the simulator, both in this process: the handshake and the
// initial state, every command and its effect on a second client, changes made
// at the switcher, loss of the link, a refusing switcher, and hostile traffic.
#include <atomic>
#include <functional>
#include <random>

#include "raw_peer.h"
#include "sim_fixture.h"

namespace morvane::sim {
namespace {

using atem::AtemClient;
using atem::AtemError;
using testing::ClientSimTest;
using testing::eventually;
using testing::loopback_config;
namespace proto = atem::proto;
using namespace std::chrono_literals;

class ClientSim : public ClientSimTest {};

TEST_F(ClientSim, ConnectsAndReadsTheInitialState) {
    auto config = loopback_config();
    config.inputs = 6;
    config.names = {{2, "Stage Left"}, {5, "Ünïcode ✓"}};
    config.program = 3;
    config.preview = 5;
    start(config);

    auto client = connected_client();
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(client->model_name(), "ATEM Television Studio HD");
    EXPECT_EQ(client->protocol_version(), (atem::ProtocolVersion{2, 30}));
    EXPECT_EQ(client->input_properties(), sim->state().sources);
    EXPECT_EQ(client->program_input(), 3);
    EXPECT_EQ(client->preview_input(), 5);
    EXPECT_EQ(client->transition_style(), atem::style::MIX);
    for (uint8_t style : {atem::style::MIX, atem::style::DIP, atem::style::WIPE}) {
        EXPECT_EQ(client->transition_rate(0, style), 25);
    }
    EXPECT_EQ(client->video_mode(), 6);
    EXPECT_FALSE(client->in_transition());

    // External inputs as a cutter picks them: port type external, on M/E 1.
    std::vector<std::pair<uint16_t, std::string>> cameras;
    for (const auto& p : client->input_properties()) {
        if (p.is_external() && p.me1_fill()) cameras.emplace_back(p.id, p.long_name);
    }
    const std::vector<std::pair<uint16_t, std::string>> expected{{1, "Camera 1"},  {2, "Stage Left"},
                                                                 {3, "Camera 3"},  {4, "Camera 4"},
                                                                 {5, "Ünïcode ✓"}, {6, "Camera 6"}};
    EXPECT_EQ(cameras, expected);

    EXPECT_TRUE(eventually([&] { return sim->client_count() == 1; }));
    client->disconnect();
    EXPECT_FALSE(client->connected());
    // The client says goodbye, so the slot frees at once rather than after a time-out.
    EXPECT_TRUE(eventually([&] { return sim->client_count() == 0; }, 2s));
}

TEST_F(ClientSim, EveryCommandTakesEffectAndReachesASecondClient) {
    start();
    auto sender = connected_client();
    auto watcher = connected_client();

    struct Case {
        const char* what;
        std::function<void(AtemClient&)> send;
        std::function<bool(const AtemClient&)> seen;
    };
    const Case cases[] = {
        {"program 3", [](AtemClient& c) { c.set_program_input(0, 3); },
         [](const AtemClient& c) { return c.program_input() == 3; }},
        {"preview 4", [](AtemClient& c) { c.set_preview_input(0, 4); },
         [](const AtemClient& c) { return c.preview_input() == 4; }},
        {"style dip", [](AtemClient& c) { c.set_transition_style(0, atem::style::DIP); },
         [](const AtemClient& c) { return c.transition_style() == atem::style::DIP; }},
        {"style wipe", [](AtemClient& c) { c.set_transition_style(0, atem::style::WIPE); },
         [](const AtemClient& c) { return c.transition_style() == atem::style::WIPE; }},
        {"mix rate 40", [](AtemClient& c) { c.set_mix_rate(0, 40); },
         [](const AtemClient& c) { return c.transition_rate(0, atem::style::MIX) == 40; }},
        {"dip rate 12", [](AtemClient& c) { c.set_dip_rate(0, 12); },
         [](const AtemClient& c) { return c.transition_rate(0, atem::style::DIP) == 12; }},
        {"wipe rate 7", [](AtemClient& c) { c.set_wipe_rate(0, 7); },
         [](const AtemClient& c) { return c.transition_rate(0, atem::style::WIPE) == 7; }},
        {"cut", [](AtemClient& c) { c.cut(0); },
         [](const AtemClient& c) { return c.program_input() == 4 && c.preview_input() == 3; }},
        {"style mix", [](AtemClient& c) { c.set_transition_style(0, atem::style::MIX); },
         [](const AtemClient& c) { return c.transition_style() == atem::style::MIX; }},
        {"mix rate 10", [](AtemClient& c) { c.set_mix_rate(0, 10); },
         [](const AtemClient& c) { return c.transition_rate(0, atem::style::MIX) == 10; }},
        {"auto", [](AtemClient& c) { c.auto_transition(0); },
         [](const AtemClient& c) {
             return c.program_input() == 3 && c.preview_input() == 4 && !c.in_transition();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send(*sender);
        EXPECT_TRUE(eventually([&] { return c.seen(*sender) && c.seen(*watcher); }));
    }
    const auto s = sim->state();
    EXPECT_EQ(s.program, 3);
    EXPECT_EQ(s.preview, 4);
    EXPECT_EQ(s.next_style, atem::style::MIX);
    EXPECT_EQ(s.mix_rate, 10);
    EXPECT_EQ(s.dip_rate, 12);
    EXPECT_EQ(s.wipe_rate, 7);
}

TEST_F(ClientSim, AutoTransitionIsSeenRunningThenSwapped) {
    start();
    auto client = connected_client();
    std::atomic<int> program_changes{0};
    client->set_change_listener([&] { ++program_changes; });
    client->set_mix_rate(0, 30);  // 1.2 s at 25 frames per second
    ASSERT_TRUE(eventually([&] { return client->transition_rate(0, atem::style::MIX) == 30; }));

    client->auto_transition(0);
    EXPECT_TRUE(eventually([&] { return client->in_transition(); }));
    EXPECT_EQ(client->program_input(), 1) << "the programme changes only at the end";
    EXPECT_TRUE(eventually([&] { return client->program_input() == 2 && !client->in_transition(); }));
    EXPECT_EQ(client->preview_input(), 1);
    EXPECT_EQ(program_changes.load(), 1);
}

TEST_F(ClientSim, ChangesAtTheSwitcherReachTheClient) {
    start();
    auto client = connected_client();
    std::atomic<int> notified{0};
    client->set_change_listener([&] { ++notified; });

    sim->operator_cut(4);
    EXPECT_TRUE(eventually([&] { return client->program_input() == 4; }));
    EXPECT_TRUE(eventually([&] { return notified.load() == 1; }));

    const auto name_of = [&](uint16_t id) -> std::optional<std::pair<std::string, std::string>> {
        for (const auto& p : client->input_properties()) {
            if (p.id == id) return std::pair{p.long_name, p.short_name};
        }
        return std::nullopt;
    };
    sim->rename_input(3, "Stage Left");
    EXPECT_TRUE(eventually([&] {
        return name_of(3) == std::pair<std::string, std::string>{"Stage Left", "Stag"};
    }));
    sim->rename_input(2, "Wide", "WIDE");
    EXPECT_TRUE(eventually([&] {
        return name_of(2) == std::pair<std::string, std::string>{"Wide", "WIDE"};
    }));
    sim->rename_input(1, "");  // blank names are passed on as they are
    EXPECT_TRUE(eventually([&] { return name_of(1) == std::pair<std::string, std::string>{"", ""}; }));
    EXPECT_EQ(client->input_properties().size(), sim->state().sources.size());
}

TEST_F(ClientSim, SilenceIsNoticedAndARestartedSwitcherTakesNewConnections) {
    auto config = loopback_config();
    config.keepalive = 100ms;  // well inside the dead time, also on a loaded machine
    start(config);
    atem::ClientOptions options;
    options.dead_after = 1000ms;
    auto client = connected_client(options);
    std::atomic<int> notified{0};
    client->set_change_listener([&] { ++notified; });

    sim->go_silent(30s);
    EXPECT_TRUE(eventually([&] { return !client->connected(); }));
    EXPECT_GE(notified.load(), 1) << "the lost link is reported to the listener";

    // A reboot forgets every session: only a new connection gets through.
    sim->restart();
    sim->go_silent(0ms);
    EXPECT_EQ(sim->client_count(), 0);
    auto fresh = connected_client(options);
    EXPECT_TRUE(fresh->connected());
    EXPECT_EQ(fresh->program_input(), 1);
    EXPECT_FALSE(client->connected());
    EXPECT_TRUE(eventually([&] { return sim->client_count() == 1; }));
}

TEST_F(ClientSim, FullSwitcherFailsTheWaitAtOnceWithAReason) {
    auto config = loopback_config();
    config.max_clients = 1;
    start(config);
    auto first = connected_client();

    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "refusing" : "full");
        if (refusing) {
            first->disconnect();
            ASSERT_TRUE(eventually([&] { return sim->client_count() == 0; }));
            sim->set_refuse(true);
        }
        AtemClient client;
        client.connect(address());
        const auto began = std::chrono::steady_clock::now();
        try {
            client.wait_for_connection(5);
            ADD_FAILURE() << "the wait did not fail";
        } catch (const AtemError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        // Failing at once, not by running out the five seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
        EXPECT_FALSE(client.connected());
        EXPECT_TRUE(client.refusal_reason().has_value());
    }
}

TEST_F(ClientSim, HostileDatagramsDoNotDisturbAConnectedClient) {
    auto config = loopback_config();
    // Random datagrams include a few well-formed hellos, each of which
    // rightly takes a slot for a while; leave room for the last client.
    config.max_clients = 64;
    // What is checked is that the flood's contents break nothing, not how fast it is worked
    // through: under Wine on a loaded machine that takes longer than the usual five seconds of
    // silence, or the usual ten resends of an unanswered command, after which either side would
    // rightly give the other up.
    config.session_timeout = 60s;
    start(config);
    atem::ClientOptions patient;
    patient.dead_after = 60s;
    patient.max_resends = 1000;
    auto client = connected_client(patient);
    testing::RawPeer hostile(sim->port());
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i) {
        proto::PacketHeader h;
        h.flags = static_cast<uint8_t>(rng() & 0xF8);
        // Session ids the simulator hands out first, from a stranger's address.
        h.session_id = static_cast<uint16_t>((i & 1) ? 0x8001 + rng() % 4 : rng());
        h.ack_id = static_cast<uint16_t>(rng());
        h.resend_from = static_cast<uint16_t>(rng());
        h.packet_id = static_cast<uint16_t>(rng());
        std::vector<uint8_t> payload(rng() % 48);
        for (auto& b : payload) b = static_cast<uint8_t>(rng());
        auto d = proto::build_packet(h, payload);
        if (i % 3 == 0) d.resize(rng() % (d.size() + 1));  // cut short: length mismatch
        hostile.send(d);
        if (i % 500 == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(client->connected());
    client->set_program_input(0, 2);
    // The simulator may still be working through the flood (slowly under Wine, where every
    // datagram passes through the wine server): a generous deadline.
    const auto state = [&] {
        return "client connected " + std::to_string(client->connected()) + ", programme " +
               std::to_string(client->program_input().value_or(0)) + "; simulator programme " +
               std::to_string(sim->program()) + ", sessions " + std::to_string(sim->client_count());
    };
    EXPECT_TRUE(eventually([&] { return client->program_input() == 2 && sim->program() == 2; }, 30s))
        << state();
    sim->operator_cut(4);
    EXPECT_TRUE(eventually([&] { return client->program_input() == 4; }, 30s)) << state();
    auto another = connected_client();
    EXPECT_TRUE(another->connected());
}

TEST_F(ClientSim, SwitcherThatComesUpLateIsReachedDespitePortUnreachableReports) {
    // Until the switcher is up, every hello draws an ICMP "port unreachable", which Windows
    // hands to the next receive as an error. Hundreds of them must not end the attempt.
    uint16_t port = 0;
    {
        auto probe = std::make_unique<Simulator>(loopback_config());
        probe->start();
        port = probe->port();
    }  // stopped: nothing listens on `port` now
    atem::ClientOptions fast_hellos;
    fast_hellos.hello_interval = 1ms;
    AtemClient client(fast_hellos);
    client.connect("127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(client.wait_for_connection(0.5));  // about 500 unanswered hellos

    auto config = loopback_config();
    config.port = port;
    start(config);
    EXPECT_TRUE(client.wait_for_connection(10));
    EXPECT_EQ(client.program_input(), sim->program());
}

}  // namespace
}  // namespace morvane::sim
