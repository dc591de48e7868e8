#pragma once
// Finds switchers on the /24 network around the computer's own address: a
// short probe of every host address, 64 at a time, then one full connection
// to each address that answered, to read its model name. All of it runs on
// the network thread, driven by the answers and the timers of
// `ScanOptions::client_options.timers`.

#include "atem/atem_client.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::atem {

inline constexpr double PING_TIMEOUT = 0.5;  // seconds a probe waits for an answer
inline constexpr double FULL_TIMEOUT = 5;    // seconds a model-name read waits for the handshake
inline constexpr int MAX_WORKERS = 64;       // probes running at the same time

// Only connecting a UDP socket to this address picks the route, and with it
// the own address; nothing is ever sent to it. It lies in a documentation
// range (TEST-NET-2), so it is routed through the default route like any
// public address while no real host can own it.
inline constexpr const char* ROUTE_PROBE_ADDRESS = "198.51.100.1";

// (label, address), ascending by address.
using ScanResult = std::vector<std::pair<std::string, std::string>>;

// What a scan may be told besides the defaults; tests use the seams.
struct ScanOptions {
    uint16_t port = 9910;
    double ping_timeout = PING_TIMEOUT;
    double full_timeout = FULL_TIMEOUT;
    int max_workers = MAX_WORKERS;
    ClientOptions client_options{};
    // Called on the network thread with each address about to be probed.
    std::function<void(const std::string&)> on_probe;
};

// Starts the scan and returns at once. `on_complete` is called exactly once,
// on the network thread, with the switchers found (empty when none was found
// or the own network could not be found).
void scan_for_atems(std::function<void(ScanResult)> on_complete, ScanOptions options = {});

// The steps of a scan, each usable on its own.
// The own IPv4 address as dotted text; throws std::system_error when there is no route.
std::string _get_local_ip();
// The /24 host addresses around `own_ip` without it, ascending; throws
// std::invalid_argument when `own_ip` is not dotted IPv4.
std::vector<std::string> _scan_targets(const std::string& own_ip);
// One probe: `done` gets the address back when a switcher answered there.
void ping_ip(const std::string& ip_str, const ScanOptions& options,
             std::function<void(std::optional<std::string>)> done);
// One model-name read: `done` gets the trimmed model name, or the address
// itself when none could be read.
void read_model_name(const std::string& ip_str, const ScanOptions& options,
                     std::function<void(std::string)> done);
// `done` of both is called exactly once, on the network thread.

// The probe, the read and the whole scan waited for, for tools and tests;
// never on the network thread.
std::optional<std::string> _ping_ip(const std::string& ip_str, const ScanOptions& options = {});
std::string _get_model_name(const std::string& ip_str, const ScanOptions& options = {});
ScanResult _scan(const ScanOptions& options = {});

}  // namespace morvane::atem
