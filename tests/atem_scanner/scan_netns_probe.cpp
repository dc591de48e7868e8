// The whole scan, run by scan_netns_test.sh inside the network namespaces it
// builds (never registered as a test of its own). Namespace "routed": own
// address 10.77.3.20 in a /16 with a default route, switchers at 10.77.3.9
// (named) and 10.77.3.10 (blank name), decoys at 10.77.4.9 (outside the /24)
// and 10.88.0.9 (on a second interface). Namespace "noroute": loopback only.

#include "atem/atem_scanner.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

namespace morvane::atem {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string mode() {
    const char* value = std::getenv("MORVANE_SCAN_NETNS");
    return value ? value : "";
}

// True only inside a network namespace other than the one the script runs
// in (which it passes as MORVANE_SCAN_HOST_NETNS, e.g. "net:[4026531833]").
bool in_private_namespace() {
    const char* host = std::getenv("MORVANE_SCAN_HOST_NETNS");
    char own[64] = {};
    const auto length = readlink("/proc/self/ns/net", own, sizeof own - 1);
    return host && *host && length > 0 && std::string(own) != host;
}

struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    ScanResult result;
    std::vector<std::string> probed;
};

// Runs scan_for_atems and waits for its completion; gives the seconds taken.
double scan(Completion& done) {
    ScanOptions options;
    options.on_probe = [&done](const std::string& ip) {
        std::lock_guard lock(done.mutex);
        done.probed.push_back(ip);
    };
    const auto started = Clock::now();
    scan_for_atems(
        [&done](ScanResult result) {
            {
                std::lock_guard lock(done.mutex);
                ++done.calls;
                done.result = std::move(result);
            }
            done.cv.notify_all();
        },
        options);
    std::unique_lock lock(done.mutex);
    done.cv.wait_for(lock, 60s, [&] { return done.calls > 0; });
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // A second completion would come right after the first.
    done.cv.wait_for(lock, 500ms, [&] { return done.calls > 1; });
    return seconds;
}

class ScanInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (mode().empty()) GTEST_SKIP() << "run by scan_netns_test.sh inside its namespaces only";
        // Never scan the machine's real networks.
        ASSERT_TRUE(in_private_namespace()) << "refusing to scan outside a test namespace";
    }
};

TEST_F(ScanInNamespace, RoutedFindsBothSwitchersInOrder) {
    if (mode() != "routed") GTEST_SKIP();
    const std::string own = _get_local_ip();
    ASSERT_EQ(own, "10.77.3.20") << "not the namespace the script built; no scan";

    Completion done;
    const double seconds = scan(done);
    std::cout << "[          ] scan of 10.77.3.0/24 with two switchers: " << seconds << " s\n";
    ASSERT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, (ScanResult{{"ATEM Television Studio HD [10.77.3.9]", "10.77.3.9"},
                                       {"10.77.3.10", "10.77.3.10"}}));

    // Every host address of the /24 but the own one, each once; nothing else.
    auto probed = done.probed;
    std::sort(probed.begin(), probed.end());
    EXPECT_EQ(probed.size(), 253u);
    EXPECT_EQ(std::set<std::string>(probed.begin(), probed.end()).size(), 253u);
    auto expected = _scan_targets(own);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(probed, expected);
    EXPECT_EQ(std::count(probed.begin(), probed.end(), "10.77.3.20"), 0);
}

TEST_F(ScanInNamespace, WithoutARouteTheResultIsEmptyAtOnce) {
    if (mode() != "noroute") GTEST_SKIP();
    EXPECT_ANY_THROW(_get_local_ip());
    Completion done;
    const double seconds = scan(done);
    std::cout << "[          ] scan without a route: " << seconds * 1000 << " ms\n";
    EXPECT_EQ(done.calls, 1);
    EXPECT_TRUE(done.result.empty());
    EXPECT_TRUE(done.probed.empty());
}

}  // namespace
}  // namespace morvane::atem
