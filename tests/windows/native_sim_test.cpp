// The switcher link against the morvane-sim program running beside the test (on Windows
// builds: the native simulator, with this test under Wine): handshake and state, commands
// seen at the simulator, its changes seen by the client, a restart of the simulator with the
// controller's loss and reconnect, and the "full" refusal.

#include "../atem_controller/test_support.h"
#include "atem/atem_client.h"
#include "atem/atem_controller.h"
#include "sim_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace morvane::atem {
namespace {

using namespace std::chrono_literals;
using test::eventually;

class NativeSim : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from the same switcher, whatever the last one left.
        ASSERT_EQ(sim.command("refuse off"), "ok");
        ASSERT_EQ(sim.command("cut 1"), "ok");
    }

    std::unique_ptr<AtemClient> connected_client(ClientOptions options = {}) {
        auto client = std::make_unique<AtemClient>(options);
        client->connect(sim.address());
        EXPECT_TRUE(client->wait_for_connection(20));
        return client;
    }

    test::SimControl sim;
};

TEST_F(NativeSim, HandshakeBringsTheSwitchersState) {
    ASSERT_EQ(sim.command("rename 2 Caméra 2 — Bühne"), "ok");
    auto client = connected_client();
    ASSERT_TRUE(client->connected());
    EXPECT_EQ(client->model_name().value_or(""), sim.state_value("model"));
    EXPECT_EQ(client->program_input(), 1);
    EXPECT_EQ(sim.state_value("clients"), "1");

    const auto inputs = client->input_properties();
    const auto second = std::find_if(inputs.begin(), inputs.end(), [](const auto& p) { return p.id == 2; });
    ASSERT_NE(second, inputs.end());
    EXPECT_EQ(second->long_name, "Caméra 2 — Bühne");  // UTF-8 both ways
    EXPECT_EQ(std::count_if(inputs.begin(), inputs.end(), [](const auto& p) { return p.is_external(); }), 4);
}

TEST_F(NativeSim, CommandsReachTheSimulatorAndItsCutsReachTheClient) {
    auto client = connected_client();
    client->set_program_input(0, 3);
    EXPECT_TRUE(eventually([&] { return sim.state_value("program") == "3"; }));
    EXPECT_TRUE(eventually([&] { return client->program_input() == 3; }));

    client->set_transition_style(0, style::DIP);
    client->set_dip_rate(0, 40);
    client->set_preview_input(0, 2);
    EXPECT_TRUE(
        eventually([&] { return sim.state_value("style") == "dip" && sim.state_value("dip") == "40"; }));
    client->auto_transition(0);
    EXPECT_TRUE(
        eventually([&] { return client->program_input() == 2 && sim.state_value("program") == "2"; }));

    ASSERT_EQ(sim.command("cut 4"), "ok");  // an operator at the switcher
    EXPECT_TRUE(eventually([&] { return client->program_input() == 4; }));
}

TEST_F(NativeSim, FullSwitcherRefusesAtOnceWithAReason) {
    ASSERT_EQ(sim.command("refuse on"), "ok");
    AtemClient client;
    client.connect(sim.address());
    EXPECT_THROW(client.wait_for_connection(20), AtemError);
    EXPECT_FALSE(client.connected());
    EXPECT_TRUE(client.refusal_reason().has_value());
}

// The controller with shortened waits: connect, a simulator restart that loses the link and
// the reconnect after it, then a quiet disconnect.
TEST_F(NativeSim, ControllerConnectsReconnectsAfterARestartAndDisconnects) {
    ControllerTiming timing;
    timing.handshake_wait = 500ms;
    timing.reconnect_interval = 200ms;
    ClientOptions client_options;
    client_options.dead_after = 1500ms;  // the simulator sends a keepalive every 500 ms or sooner
    test::CapturedLog log;
    std::atomic<int> lost{0}, reconnected{0}, changed{0};
    {
        ATEMController controller(log.logger, timing, client_options);
        ControllerCallbacks callbacks;
        callbacks.on_disconnected = [&] { ++lost; };
        callbacks.on_reconnected = [&] { ++reconnected; };
        callbacks.on_program_changed = [&] { ++changed; };
        ASSERT_TRUE(test::connect_and_wait(controller, sim.address(), callbacks));
        EXPECT_TRUE(eventually([&] { return changed == 1; }));
        const std::vector<std::string> opening = {"Connecting to " + sim.address() + "...",
                                                  "Connected to " + sim.address(),
                                                  "Program input changed to 1"};
        auto texts = log.texts();
        // The flag is first read as soon as the connect call returns; a simulator on the same
        // machine can finish the handshake before that read, and the first retry line is then
        // never written.
        const auto retry =
            std::find(texts.begin(), texts.end(), "Connection attempt 1/5 failed. Retrying...");
        if (retry != texts.end() && retry - texts.begin() == 1) {
            texts.erase(retry);
        }
        texts.resize(std::min(texts.size(), opening.size()));
        EXPECT_EQ(texts, opening);

        ASSERT_EQ(sim.command("restart"), "ok");  // the switcher forgets the session
        EXPECT_TRUE(eventually([&] { return reconnected == 1; }, 30s));
        EXPECT_EQ(lost, 1);
        EXPECT_EQ(log.count_starting("Connection lost."), 1);
        EXPECT_EQ(log.count_starting("Reconnected successfully."), 1);
        EXPECT_EQ(changed, 1);  // the same programme source as before the loss

        ASSERT_EQ(sim.command("cut 3"), "ok");
        EXPECT_TRUE(eventually([&] { return changed == 2; }));
        controller.disconnect();
    }
    EXPECT_EQ(log.texts().back(), "Disconnected successfully");
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(eventually([&] { return sim.state_value("clients") == "0"; }));
}

}  // namespace
}  // namespace morvane::atem
