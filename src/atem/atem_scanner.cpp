#include "atem/atem_scanner.h"
#include "atem/text.h"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace morvane::atem {

namespace {

std::string endpoint_text(const std::string& ip, uint16_t port) {
    return port == 9910 ? ip : ip + ":" + std::to_string(port);
}

asio::ip::address_v4::bytes_type octets_of(const std::string& ip) {
    const auto octets = parse_dotted_quad(ip);
    if (!octets) throw std::invalid_argument("not an IPv4 address: " + ip);
    return {(*octets)[0], (*octets)[1], (*octets)[2], (*octets)[3]};
}

// Runs `probe` for every target on up to `workers` threads; slot i of the
// result holds what the probe of target i gave. Fewer workers start when the
// system refuses more threads; none at all leaves every slot empty.
std::vector<std::optional<std::string>> probe_all(const std::vector<std::string>& targets, int workers,
                                                  const ScanOptions& options) {
    std::vector<std::optional<std::string>> found(targets.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < targets.size(); i = next++) {
            if (options.on_probe) options.on_probe(targets[i]);
            found[i] = _ping_ip(targets[i], options);
        }
    };
    std::vector<std::thread> pool;
    const auto wanted = static_cast<std::size_t>(std::max(1, workers));
    pool.reserve(std::min(wanted, targets.size()));
    for (std::size_t i = 0; i < wanted && i < targets.size(); ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the workers already running share the rest
        }
    }
    for (std::thread& worker : pool) worker.join();
    return found;
}

}  // namespace

std::string _get_local_ip() {
    asio::io_context context;
    asio::ip::udp::socket socket(context);
    // The socket closes with its destructor on every path.
    socket.open(asio::ip::udp::v4());
    socket.connect({asio::ip::make_address_v4(ROUTE_PROBE_ADDRESS), 80});
    const auto local = socket.local_endpoint().address();
    if (!local.is_v4() || local.is_unspecified()) {
        throw std::system_error(std::make_error_code(std::errc::network_unreachable), "no own IPv4 address");
    }
    return local.to_string();
}

std::optional<std::string> _ping_ip(const std::string& ip_str, const ScanOptions& options) {
    try {
        AtemClient client(options.client_options);
        client.probe(endpoint_text(ip_str, options.port));
        client.wait_for_connection(options.ping_timeout);
        const bool alive = client.switcher_alive();
        client.disconnect();
        if (alive) return ip_str;
    } catch (...) {
        // A probe that fails finds nothing.
    }
    return std::nullopt;
}

std::string _get_model_name(const std::string& ip_str, const ScanOptions& options) {
    std::string name;
    try {
        AtemClient client(options.client_options);
        client.connect(endpoint_text(ip_str, options.port));
        const bool connected = client.wait_for_connection(options.full_timeout);
        if (connected) {
            if (const auto model = client.model_name()) name = trimmed(*model);
        }
        client.disconnect();
    } catch (...) {
        name.clear();
    }
    return name.empty() ? ip_str : name;
}

std::vector<std::string> _scan_targets(const std::string& own_ip) {
    const auto own = octets_of(own_ip);
    std::vector<std::string> targets;
    targets.reserve(253);
    for (int host = 1; host <= 254; ++host) {
        if (host == own[3]) continue;
        asio::ip::address_v4::bytes_type octets = own;
        octets[3] = static_cast<unsigned char>(host);
        targets.push_back(asio::ip::address_v4(octets).to_string());
    }
    return targets;
}

ScanResult _scan(const ScanOptions& options) {
    std::vector<std::string> targets;
    try {
        targets = _scan_targets(_get_local_ip());
    } catch (...) {
        return {};
    }

    std::vector<std::string> found;
    for (auto& answer : probe_all(targets, options.max_workers, options)) {
        if (answer) found.push_back(std::move(*answer));
    }
    // By the four octets as numbers, so that .9 comes before .10.
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b) { return octets_of(a) < octets_of(b); });

    ScanResult result;
    for (const std::string& ip : found) {
        const std::string name = _get_model_name(ip, options);
        result.emplace_back(name == ip ? ip : name + " [" + ip + "]", ip);
    }
    return result;
}

void scan_for_atems(std::function<void(ScanResult)> on_complete, ScanOptions options) {
    auto body = [on_complete, options = std::move(options)] {
        ScanResult result;
        try {
            result = _scan(options);
        } catch (...) {
            result.clear();  // the scan reports nothing but its list
        }
        try {
            if (on_complete) on_complete(std::move(result));
        } catch (...) {
            // A throwing completion must not end the process from this thread.
        }
    };
    try {
        std::thread(body).detach();
    } catch (const std::system_error&) {
        // No scan thread: the caller still hears that the scan is over.
        if (on_complete) on_complete({});
    }
}

}  // namespace morvane::atem
