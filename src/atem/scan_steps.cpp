// The two questions a scan asks one address, each a small state machine on the
// network thread: does a switcher answer there (a probe that never takes a
// slot), and what is its model name (a full connection, ended at once).
#include "atem/atem_scanner.h"
#include "atem/io_thread.h"
#include "atem/text.h"
#include "atem/transport.h"

#include <algorithm>
#include <exception>

namespace morvane::atem {

namespace {

std::string endpoint_text(const std::string& ip, uint16_t port) {
    return port == 9910 ? ip : ip + ":" + std::to_string(port);
}

Timer::Clock::duration seconds(double value) {
    // Bounded so that the conversion to a duration cannot overflow.
    if (!(value > 0)) value = 0;
    value = std::min(value, 1e6);
    return std::chrono::duration_cast<Timer::Clock::duration>(std::chrono::duration<double>(value));
}

// Runs `work` on the network thread: at once when already there.
void on_network_thread(std::function<void()> work) {
    IoThread& io = IoThread::instance();
    if (io.on_this_thread()) {
        work();
    } else {
        asio::post(io.context(), std::move(work));
    }
}

class Probe : public std::enable_shared_from_this<Probe> {
public:
    Probe(std::string ip, const ScanOptions& options, std::function<void(std::optional<std::string>)> done)
        : _ip(std::move(ip)),
          _options(options.client_options),
          _port(options.port),
          _timeout(seconds(options.ping_timeout)),
          _timers(timers_or_default(options.client_options.timers)),
          _timer(_timers->timer()),
          _done(std::move(done)) {}

    void start() {
        try {
            const Endpoint ep = parse_endpoint(endpoint_text(_ip, _port));
            asio::error_code ec;
            const auto address = asio::ip::make_address_v4(ep.host, ec);
            if (ec) throw AtemError("invalid switcher address");
            std::weak_ptr<Probe> weak = weak_from_this();
            Transport::Events events;
            events.answered = [weak] {
                if (auto self = weak.lock()) {
                    self->_alive = true;
                    // After the transport's own reply, which frees the switcher's slot.
                    asio::post(IoThread::instance().context(), [self] { self->finish(); });
                }
            };
            events.ended = [weak](LinkEnd) {
                if (auto self = weak.lock()) {
                    asio::post(IoThread::instance().context(), [self] { self->finish(); });
                }
            };
            _transport = Transport::create(IoThread::instance().context(), _options, Transport::Mode::probe,
                                           asio::ip::udp::endpoint(address, ep.port), std::move(events));
        } catch (...) {
            // A probe that cannot start finds nothing; told after this call, like any other end.
            asio::post(IoThread::instance().context(), [self = shared_from_this()] { self->finish(); });
            return;
        }
        _timer->start_at(_timers->now() + _timeout, [self = shared_from_this()] { self->finish(); });
        _transport->start();
    }

private:
    void finish() {
        if (!_done) return;
        _timer->cancel();
        if (_transport) _transport->stop(false);
        _transport.reset();
        const auto done = std::move(_done);
        _done = nullptr;
        try {
            done(_alive ? std::optional<std::string>(_ip) : std::nullopt);
        } catch (...) {
            // The scan goes on without this answer.
        }
    }

    const std::string _ip;
    const ClientOptions _options;
    const uint16_t _port;
    const Timer::Clock::duration _timeout;
    const std::shared_ptr<TimerSource> _timers;
    const std::unique_ptr<Timer> _timer;
    std::function<void(std::optional<std::string>)> _done;
    std::shared_ptr<Transport> _transport;
    bool _alive = false;
};

class ModelRead : public std::enable_shared_from_this<ModelRead> {
public:
    ModelRead(std::string ip, const ScanOptions& options, std::function<void(std::string)> done)
        : _ip(std::move(ip)),
          _port(options.port),
          _timeout(seconds(options.full_timeout)),
          _timers(timers_or_default(options.client_options.timers)),
          _timer(_timers->timer()),
          _client(std::make_shared<AtemClient>(options.client_options)),
          _done(std::move(done)) {}

    void start() {
        // The client calls from inside its own handling; the read ends after it.
        auto news = [weak = weak_from_this()] {
            asio::post(IoThread::instance().context(), [weak] {
                if (auto self = weak.lock()) self->finish();
            });
        };
        _client->set_change_listener(news);
        _client->set_end_listener(news);
        try {
            _client->connect(endpoint_text(_ip, _port));
        } catch (...) {
            asio::post(IoThread::instance().context(), [self = shared_from_this()] { self->finish(); });
            return;
        }
        _timer->start_at(_timers->now() + _timeout, [self = shared_from_this()] { self->finish(); });
    }

private:
    // The client's news is either the connection (the model name is in by
    // then) or the end of its link.
    void finish() {
        if (!_done) return;
        _timer->cancel();
        std::string name;
        if (_client->connected()) {
            if (const auto model = _client->model_name()) name = trimmed(*model);
        }
        _client->disconnect();
        const auto done = std::move(_done);
        _done = nullptr;
        try {
            done(name.empty() ? _ip : name);
        } catch (...) {
            // The scan goes on without this name.
        }
    }

    const std::string _ip;
    const uint16_t _port;
    const Timer::Clock::duration _timeout;
    const std::shared_ptr<TimerSource> _timers;
    const std::unique_ptr<Timer> _timer;
    const std::shared_ptr<AtemClient> _client;
    std::function<void(std::string)> _done;
};

}  // namespace

void ping_ip(const std::string& ip_str, const ScanOptions& options,
             std::function<void(std::optional<std::string>)> done) {
    auto probe = std::make_shared<Probe>(ip_str, options, std::move(done));
    on_network_thread([probe] { probe->start(); });
}

void read_model_name(const std::string& ip_str, const ScanOptions& options,
                     std::function<void(std::string)> done) {
    auto read = std::make_shared<ModelRead>(ip_str, options, std::move(done));
    on_network_thread([read] { read->start(); });
}

}  // namespace morvane::atem
