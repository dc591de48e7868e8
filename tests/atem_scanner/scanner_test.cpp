// The scanner's pieces that stay on loopback: the addresses a scan covers,
// one probe, and the model-name read. The whole scan runs only inside network
// namespaces (scan_netns_test.sh), never on the machine's own networks.

#include "../atem_controller/test_support.h"
#include "../support/manual_timers.h"
#include "atem/atem_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace morvane::atem {
namespace {

using namespace std::chrono_literals;

// The own address is always dropped. An own address ending in .255 or .0 is not a host of the /24,
// so nothing is dropped and .1 to .254 all remain.
TEST(ScanTargets, CoverTheSlash24AroundTheOwnAddressWithoutIt) {
    struct Case {
        const char* own;
        std::size_t count;
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{"192.168.1.20", 253, "192.168.1.1", "192.168.1.254"},
                          Case{"10.78.5.1", 253, "10.78.5.2", "10.78.5.254"},
                          Case{"10.78.5.254", 253, "10.78.5.1", "10.78.5.253"},
                          // In a /16 the own address can end in .255 or .0; all 254 hosts remain.
                          Case{"10.78.5.255", 254, "10.78.5.1", "10.78.5.254"},
                          Case{"172.16.9.0", 254, "172.16.9.1", "172.16.9.254"}}) {
        const auto targets = _scan_targets(c.own);
        EXPECT_EQ(targets.size(), c.count) << c.own;
        EXPECT_EQ(targets.front(), c.first) << c.own;
        EXPECT_EQ(targets.back(), c.last) << c.own;
        EXPECT_EQ(std::count(targets.begin(), targets.end(), std::string(c.own)), 0) << c.own;
    }
    // Targets are in numeric order: index 8 is .9 and index 9 is .10, which string order would
    // swap. Index 19 is .21 because the own .20 is skipped.
    const auto targets = _scan_targets("192.168.1.20");
    EXPECT_EQ(targets[8], "192.168.1.9");
    EXPECT_EQ(targets[9], "192.168.1.10");  // ascending by number
    EXPECT_EQ(targets[19], "192.168.1.21");
    // Each non-dotted-quad form throws invalid_argument: too few or too many parts, an octet above
    // 255, hex notation, a hostname and IPv6.
    for (const char* bad :
         {"", "192.168.1", "10.1", "192.168.1.300", "1.2.3.4.5", "0x7f.0.0.1", "host.local", "::1"}) {
        EXPECT_THROW(_scan_targets(bad), std::invalid_argument) << bad;
    }
}

// Points a scan step at the given loopback port, with full_timeout set to 0.5 for these tests.
ScanOptions on_port(uint16_t port) {
    ScanOptions options;
    options.port = port;
    options.full_timeout = 0.5;
    return options;
}

// A simulator with max_clients 0 still answers a probe, so a full switcher counts as found. An
// unused port and text that is not an address both give nullopt.
TEST(ScannerSteps, ProbeFindsSwitchersIncludingFullOnes) {
    auto open = test::start_simulator();
    sim::SimulatorConfig full_config;
    full_config.max_clients = 0;
    auto full = test::start_simulator(full_config);
    const uint16_t nowhere = test::unused_udp_port();

    EXPECT_EQ(_ping_ip("127.0.0.1", on_port(open->port())), "127.0.0.1");
    EXPECT_EQ(_ping_ip("127.0.0.1", on_port(full->port())), "127.0.0.1");
    EXPECT_EQ(_ping_ip("127.0.0.1", on_port(nowhere)), std::nullopt);
    EXPECT_EQ(_ping_ip("not-an-address", on_port(open->port())), std::nullopt);
    // A probe takes no slot of the switcher.
    EXPECT_EQ(open->client_count(), 0);
}

TEST(ScannerSteps, ModelNameIsTrimmedOrTheAddress) {
    struct Case {
        const char* name;
        std::optional<std::string> model;  // none: nothing listens
        int max_clients;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"plain name", "ATEM Mini Pro", 5, "ATEM Mini Pro"},
        {"spaces around", "  ATEM Mini Pro \t", 5, "ATEM Mini Pro"},
        {"blank name", "   ", 5, "127.0.0.1"},
        {"empty name", "", 5, "127.0.0.1"},
        {"full switcher", "ATEM Mini Pro", 0, "127.0.0.1"},
        {"nothing there", std::nullopt, 0, "127.0.0.1"},
    };
    // A simulator is started only when the case names a model; otherwise the port stays unused, so
    // nothing answers.
    for (const Case& c : cases) {
        std::unique_ptr<sim::Simulator> simulator;
        uint16_t port = test::unused_udp_port();
        if (c.model) {
            sim::SimulatorConfig config;
            config.model = *c.model;
            config.max_clients = c.max_clients;
            simulator = test::start_simulator(config);
            port = simulator->port();
        }
        // Whitespace around the name is trimmed. A blank or empty name, a full switcher and no
        // answer all fall back to the address.
        EXPECT_EQ(_get_model_name("127.0.0.1", on_port(port)), c.expected) << c.name;
        if (simulator) {
            // The read ends its session.
            EXPECT_TRUE(test::eventually([&] { return simulator->client_count() == 0; }, 2s)) << c.name;
        }
    }
}

TEST(ScannerSteps, NoAnswerEndsTheProbeAfterHalfASecondAndTheReadAfterFive) {
    // ManualTimers replace real time, so each advance() fires the deadlines that have come due,
    // with no waiting.
    auto timers = std::make_shared<test::ManualTimers>();
    ScanOptions options;
    options.port = test::unused_udp_port();
    options.client_options.timers = timers;

    std::atomic<int> probes{0};
    std::optional<std::string> answer = "none yet";
    ping_ip("127.0.0.1", options, [&](std::optional<std::string> found) {
        answer = std::move(found);
        ++probes;
    });
    // 499 ms passes with no result; the probe reports nullopt at exactly 500 ms.
    timers->advance(499ms);
    EXPECT_EQ(probes, 0);
    timers->advance(1ms);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(answer, std::nullopt);

    std::atomic<int> reads{0};
    std::string name;
    read_model_name("127.0.0.1", options, [&](std::string read) {
        name = std::move(read);
        ++reads;
    });
    // The model-name read gives up at exactly 5000 ms and reports the address as the name.
    timers->advance(4999ms);
    EXPECT_EQ(reads, 0);
    timers->advance(1ms);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(name, "127.0.0.1");

    // Jumping well past both deadlines checks that neither callback runs again and that no timer
    // is left armed.
    timers->advance(60s);
    EXPECT_EQ(probes, 1) << "told exactly once";
    EXPECT_EQ(reads, 1) << "told exactly once";
    EXPECT_EQ(timers->armed(), 0u);
}

}  // namespace
}  // namespace morvane::atem
