/*
 * Starts a Simulator on a port chosen by the system and hands out AtemClients already connected to
 * it. A test must call start, with loopback_config or a changed copy, before address or
 * connected_client, since both read sim, which stays null until then.
 */
#pragma once
// A simulator on an ephemeral loopback port, and clients connected to it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "../support/eventually.h"
#include "atem/atem_client.h"
#include "simulator.h"

namespace morvane::sim::testing {

using namespace std::chrono_literals;
using ::morvane::test::eventually;

inline SimulatorConfig loopback_config() {
    SimulatorConfig c;
    c.port = 0;
    c.seed = 11;
    return c;
}

class ClientSimTest : public ::testing::Test {
protected:
    void start(SimulatorConfig config = loopback_config()) {
        sim = std::make_unique<Simulator>(config);
        sim->start();
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(sim->port()); }

    std::unique_ptr<atem::AtemClient> connected_client(atem::ClientOptions options = {}) {
        auto client = std::make_unique<atem::AtemClient>(options);
        client->connect(address());
        // A failed wait is recorded as a test failure, but the client is still returned, so the
        // test goes on with an unconnected client.
        EXPECT_TRUE(client->wait_for_connection(10));
        return client;
    }

    std::unique_ptr<Simulator> sim;
};

}  // namespace morvane::sim::testing
