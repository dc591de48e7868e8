#pragma once
// A simulator on an ephemeral loopback port, and clients connected to it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "atem/atem_client.h"
#include "simulator.h"

namespace morvane::sim::testing {

using namespace std::chrono_literals;

inline SimulatorConfig loopback_config() {
    SimulatorConfig c;
    c.port = 0;
    c.seed = 11;
    return c;
}

// Polls `pred` until it holds or `timeout` passes; returns its last value.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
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
        EXPECT_TRUE(client->wait_for_connection(10));
        return client;
    }

    std::unique_ptr<Simulator> sim;
};

}  // namespace morvane::sim::testing
