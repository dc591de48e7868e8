#pragma once
// Shared pieces of the switcher-link tests: a logger whose messages can be
// read back, polling helpers, a simulator on a free loopback port and a
// connect that waits for its result.

#include "../support/eventually.h"
#include "atem/atem_controller.h"
#include "logging/logger.h"
#include "simulator.h"

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace morvane::test {

struct Message {
    std::string level;
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
};

// A logger that keeps everything it was given, in order, readable as
// (level, message) pairs.
class CapturedLog {
public:
    CapturedLog() : logger("DEBUG") {
        logger.set_stdout(&_sink);
        logger.set_clock([] { return std::string("00:00:00"); });
    }
    // The sink goes before the logger: nothing may be written to it afterwards.
    ~CapturedLog() { logger.set_stdout(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything logged so far (drains the logger's queue into the record).
    const std::vector<Message>& messages() {
        while (auto entry = logger.take()) {
            // "[00:00:00] [LEVEL] text"
            const auto level_end = entry->line.find("] ", 12);
            _messages.push_back({entry->level, entry->line.substr(level_end + 2)});
        }
        return _messages;
    }

    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& m : messages()) out.push_back(m.text);
        return out;
    }

    int count_starting(const std::string& prefix) {
        int n = 0;
        for (const auto& m : messages()) n += m.text.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    Logger logger;

private:
    std::ostringstream _sink;
    std::vector<Message> _messages;
};

// A started simulator on 127.0.0.1 and an ephemeral port (or the given one).
inline std::unique_ptr<sim::Simulator> start_simulator(sim::SimulatorConfig config = {}, uint16_t port = 0) {
    config.listen_address = "127.0.0.1";
    config.port = port;
    auto simulator = std::make_unique<sim::Simulator>(config);
    simulator->start();
    return simulator;
}

// A loopback port where nothing listens (bound for a moment, then released).
inline uint16_t unused_udp_port() {
    asio::io_context context;
    asio::ip::udp::socket socket(context, {asio::ip::address_v4::loopback(), 0});
    return socket.local_endpoint().port();
}

// Starts a connect and waits until the controller tells how it ended; false
// also when it has not told within `limit`. Its other callbacks are `callbacks`'.
inline bool connect_and_wait(atem::ATEMController& controller, const std::string& address,
                             atem::ControllerCallbacks callbacks = {},
                             std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    // 0: no result yet, 1: connected, 2: failed. Shared: the result may come after the limit.
    auto result = std::make_shared<std::atomic<int>>(0);
    auto told = std::move(callbacks.on_connect_result);
    callbacks.on_connect_result = [result, told](bool connected) {
        if (told) told(connected);
        *result = connected ? 1 : 2;
    };
    controller.connect(address, std::move(callbacks));
    return eventually([&] { return *result != 0; }, limit) && *result == 1;
}

}  // namespace morvane::test
