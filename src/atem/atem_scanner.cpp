/*
 * Searches the host's own /24 network for switchers and hands back a labelled list. The host's
 * IPv4 address comes from a UDP socket connected toward ROUTE_PROBE_ADDRESS. ScanRun then probes
 * every other host number from 1 to 254, with at most `max_workers` probes in flight, and reads
 * each responder's model name one at a time. Every step runs on the shared network thread, and
 * each callback keeps the run alive through shared_from_this. The underscore helpers block on a
 * promise until the asynchronous version answers.
 */
#include "atem/atem_scanner.h"
#include "atem/io_thread.h"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace morvane::atem {

namespace {

asio::ip::address_v4::bytes_type octets_of(const std::string& ip) {
    const auto octets = parse_dotted_quad(ip);
    // Inside the sort comparator or `_scan_targets`, this throw leaves the caller; in `begin` it
    // is caught and the scan ends empty.
    if (!octets) throw std::invalid_argument("not an IPv4 address: " + ip);
    return {(*octets)[0], (*octets)[1], (*octets)[2], (*octets)[3]};
}

// One scan on the network thread: the probes, `max_workers` in flight at a
// time, then the model-name reads one after another, ascending by address.
class ScanRun : public std::enable_shared_from_this<ScanRun> {
public:
    ScanRun(std::function<void(ScanResult)> on_complete, ScanOptions options)
        : _on_complete(std::move(on_complete)), _options(std::move(options)) {}

    void begin() {
        try {
            // If the own address cannot be found, the scan completes at once with an empty result.
            _targets = _scan_targets(_get_local_ip());
        } catch (...) {
            complete();
            return;
        }
        _answers.resize(_targets.size());
        launch_probes();
    }

private:
    void launch_probes() {
        // A `max_workers` of zero or below still lets one probe run.
        const auto workers = static_cast<std::size_t>(std::max(1, _options.max_workers));
        // Each finished probe calls this again, so one freed slot starts the next target. For
        // example, 253 targets with 20 workers keep 20 in flight until `_next` reaches 253.
        while (_running < workers && _next < _targets.size()) {
            const std::size_t i = _next++;
            ++_running;
            if (_options.on_probe) {
                try {
                    _options.on_probe(_targets[i]);
                } catch (...) {
                    // An observer's failure does not stop the scan.
                }
            }
            ping_ip(_targets[i], _options, [self = shared_from_this(), i](std::optional<std::string> answer) {
                self->_answers[i] = std::move(answer);
                --self->_running;
                self->launch_probes();
            });
        }
        // Only the call made after the last probe returns moves on to the names. With no targets,
        // that call is the one from `begin`.
        if (_running == 0 && _next == _targets.size()) read_names();
    }

    void read_names() {
        for (auto& answer : _answers) {
            if (answer) _found.push_back(std::move(*answer));
        }
        _answers.clear();
        // By the four octets as numbers, so that .9 comes before .10.
        std::sort(_found.begin(), _found.end(),
                  [](const std::string& a, const std::string& b) { return octets_of(a) < octets_of(b); });
        read_next_name();
    }

    void read_next_name() {
        // `_result` grows by one entry per name read, so its size is the index of the next
        // address.
        if (_result.size() == _found.size()) {
            complete();
            return;
        }
        const std::string& ip = _found[_result.size()];
        read_model_name(ip, _options, [self = shared_from_this(), ip](std::string name) {
            // Appended piece by piece: GCC 12 at -O2 warns falsely about the chained operator+.
            std::string label = name;
            if (name != ip) label.append(" [").append(ip).append("]");
            self->_result.emplace_back(std::move(label), ip);
            self->read_next_name();
        });
    }

    void complete() {
        // Moving the completion out and clearing it means it runs at most once.
        const auto on_complete = std::move(_on_complete);
        _on_complete = nullptr;
        try {
            if (on_complete) on_complete(std::move(_result));
        } catch (...) {
            // A throwing completion must not end the network thread's other work.
        }
    }

    std::function<void(ScanResult)> _on_complete;
    const ScanOptions _options;
    std::vector<std::string> _targets;
    std::vector<std::optional<std::string>> _answers;  // slot i: the probe of target i
    std::size_t _next = 0;
    std::size_t _running = 0;
    std::vector<std::string> _found;
    ScanResult _result;
};

// Waits for what `start` hands to the callback it is given.
template <typename T, typename Start>
T waited_for(Start&& start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    // The promise is shared so that the callback can still set it after `start` returns. `get`
    // blocks the calling thread until then.
    start([promise](T value) { promise->set_value(std::move(value)); });
    return answer.get();
}

}  // namespace

std::string _get_local_ip() {
    asio::io_context context;
    asio::ip::udp::socket socket(context);
    // The socket closes with its destructor on every path.
    socket.open(asio::ip::udp::v4());
    // Connecting a UDP socket sends nothing; it only makes the system choose a route, and with it
    // the local address.
    socket.connect({asio::ip::make_address_v4(ROUTE_PROBE_ADDRESS), 80});
    const auto local = socket.local_endpoint().address();
    // An unspecified local address means no route was found.
    if (!local.is_v4() || local.is_unspecified()) {
        throw std::system_error(std::make_error_code(std::errc::network_unreachable), "no own IPv4 address");
    }
    return local.to_string();
}

std::optional<std::string> _ping_ip(const std::string& ip_str, const ScanOptions& options) {
    return waited_for<std::optional<std::string>>([&](auto done) { ping_ip(ip_str, options, done); });
}

std::string _get_model_name(const std::string& ip_str, const ScanOptions& options) {
    return waited_for<std::string>([&](auto done) { read_model_name(ip_str, options, done); });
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
    // `scan_for_atems` posts to the network thread and this waits for it, so a call from that
    // thread would never return.
    return waited_for<ScanResult>([&](auto done) { scan_for_atems(done, options); });
}

void scan_for_atems(std::function<void(ScanResult)> on_complete, ScanOptions options) {
    auto run = std::make_shared<ScanRun>(std::move(on_complete), std::move(options));
    asio::post(IoThread::instance().context(), [run] { run->begin(); });
}

}  // namespace morvane::atem
