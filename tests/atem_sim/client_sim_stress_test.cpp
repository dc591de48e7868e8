// Our client against the simulator under load: a lossy, duplicating and
// reordering link, packet ids crossing 32767 in both directions, and 64
// clients at once.
#include <algorithm>
#include <atomic>
#include <numeric>

#include "atem/protocol/commands.h"
#include "sim_fixture.h"

namespace morvane::sim {
namespace {

using testing::ClientSimTest;
using testing::eventually;
using testing::loopback_config;
using namespace std::chrono_literals;

class ClientSimStress : public ClientSimTest {};

// The preview sources of the CPvI commands the simulator carried out, in order.
std::vector<uint16_t> previews_received(const Simulator& sim) {
    std::vector<uint16_t> out;
    for (const auto& c : sim.received_commands()) {
        if (c.name != "CPvI") continue;
        if (const auto cmd = atem::proto::SetPreviewInputCmd::decode(c.body, std::nullopt))
            out.push_back(cmd->source);
    }
    return out;
}

TEST_F(ClientSimStress, LossyLinkDeliversEveryCommandOnceAndInOrder) {
    start();
    sim->set_loss_percent(5);
    sim->set_duplicate_percent(2);
    sim->set_reorder_percent(2);
    auto sender = connected_client();
    auto watcher = connected_client();
    ASSERT_TRUE(sender->connected() && watcher->connected());

    // 1,000 distinct values; most name no source and are ignored by the
    // switcher, but every one is recorded. The last, 1000, is colour bars.
    constexpr int COUNT = 1000;
    // Paced, so that they travel in many packets rather than a few full ones.
    for (int v = 1; v <= COUNT; ++v) {
        sender->set_preview_input(0, static_cast<uint16_t>(v));
        if (v % 5 == 0) std::this_thread::sleep_for(1ms);
    }

    ASSERT_TRUE(eventually([&] { return previews_received(*sim).size() >= COUNT; }, 120s))
        << "only " << previews_received(*sim).size() << " arrived";
    std::vector<uint16_t> expected(COUNT);
    std::iota(expected.begin(), expected.end(), uint16_t{1});
    EXPECT_EQ(previews_received(*sim), expected);
    EXPECT_EQ(sim->preview(), 1000);
    EXPECT_TRUE(
        eventually([&] { return sender->preview_input() == 1000 && watcher->preview_input() == 1000; }, 20s));
    EXPECT_TRUE(sender->connected());
    EXPECT_TRUE(watcher->connected());
    const auto faults = sim->fault_counts();
    EXPECT_GT(faults.dropped, 0u);
    EXPECT_GT(faults.duplicated, 0u);
    EXPECT_GT(faults.reordered, 0u);
}

TEST_F(ClientSimStress, PacketIdsWrapPast32767InBothDirections) {
    auto config = loopback_config();
    constexpr uint16_t FIRST = 32700;
    config.first_client_packet_id = FIRST;
    start(config);
    atem::ClientOptions options;
    options.first_packet_id = FIRST;
    auto client = connected_client(options);

    // Client to switcher: one command per packet, waiting for each, across the wrap.
    constexpr int COUNT = 150;
    for (int i = 0; i < COUNT; ++i) {
        client->set_preview_input(0, static_cast<uint16_t>(1 + i % 4));
        ASSERT_TRUE(
            eventually([&] { return sim->received_commands().size() == static_cast<std::size_t>(i + 1); }));
    }
    const auto received = sim->received_commands();
    bool wrapped = false;
    for (std::size_t i = 1; i < received.size(); ++i) {
        EXPECT_EQ(received[i].packet_id, (received[i - 1].packet_id + 1) % 32768);
        wrapped = wrapped || (received[i - 1].packet_id == 32767 && received[i].packet_id == 0);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(received.front().packet_id, FIRST);

    // Switcher to client: more packets than the id space holds. Sent at once, most are dropped
    // by the sockets and resent; under Wine on a busy machine that takes up to a minute.
    sim->pump_packets(33000);
    sim->operator_cut(4);
    EXPECT_TRUE(eventually([&] { return client->program_input() == 4; }, 120s));
    EXPECT_TRUE(client->connected());
    client->set_program_input(0, 2);
    EXPECT_TRUE(eventually([&] { return sim->program() == 2 && client->program_input() == 2; }));
}

TEST_F(ClientSimStress, SixtyFourClientsAtOnce) {
    auto config = loopback_config();
    config.max_clients = 64;
    start(config);

    std::vector<std::unique_ptr<atem::AtemClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<atem::AtemClient>());
        clients.back()->connect(address());
    }
    for (auto& c : clients) EXPECT_TRUE(c->wait_for_connection(20));
    EXPECT_TRUE(eventually([&] { return sim->client_count() == 64; }));

    sim->operator_cut(3);
    clients[17]->set_preview_input(0, 4);
    for (auto& c : clients) {
        EXPECT_TRUE(eventually([&] { return c->program_input() == 3 && c->preview_input() == 4; }));
    }

    // The 65th is turned away.
    atem::AtemClient extra;
    extra.connect(address());
    EXPECT_THROW(extra.wait_for_connection(5), atem::AtemError);
}

}  // namespace
}  // namespace morvane::sim
