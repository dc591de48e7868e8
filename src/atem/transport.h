#pragma once
// One session with a switcher over UDP: the hello handshake, the switch to the
// switcher-assigned session id, in-order delivery of the switcher's reliable
// packets, cumulative acks, retransmit requests on gaps, resends of our own
// packets, and loss detection. Lives on the network thread: every member
// function except create() must be called there. Its clock and timers are
// those of `ClientOptions::timers`.

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "atem/atem_client.h"
#include "atem/protocol/packet.h"
#include "atem/timer_source.h"

namespace morvane::atem {

enum class LinkEnd {
    refused,             // the switcher has no free connection slot
    closed_by_switcher,  // it sent a closing request
    timed_out,           // nothing heard for dead_after
    resends_exhausted,   // one of our packets was never acknowledged
    socket_failed,       // the socket keeps failing
    stopped,             // we ended it
};

class Transport : public std::enable_shared_from_this<Transport> {
public:
    enum class Mode {
        session,  // take part: ack the accept, receive the state, send commands
        probe,    // only learn whether a switcher answers; never ack the accept
        offline,  // no socket: datagrams come from inject(), nothing is sent
    };

    // Called on the network thread, never after stop().
    struct Events {
        std::function<void()> answered;                         // any hello answer
        std::function<void()> accepted;                         // session mode: accept acknowledged
        std::function<void(std::span<const uint8_t>)> payload;  // one in-order reliable payload
        std::function<void(LinkEnd)> ended;                     // the link is over (not after stop())
    };

    // Opens a fresh socket (except offline). Throws AtemError when it cannot.
    static std::shared_ptr<Transport> create(asio::io_context& context, const ClientOptions& options,
                                             Mode mode, asio::ip::udp::endpoint peer, Events events);

    void start();
    // Sends commands already framed; several go into one packet where they fit.
    void send_commands(const std::vector<std::vector<uint8_t>>& commands);
    // Ends everything; sends a closing request first when a session is open
    // and `say_goodbye`. Safe twice.
    void stop(bool say_goodbye);
    // A datagram as if it came from the switcher's address.
    void inject(std::span<const uint8_t> datagram);

    bool established() const { return _phase == Phase::established; }

    Transport(asio::io_context& context, const ClientOptions& options, Mode mode,
              asio::ip::udp::endpoint peer, Events events);

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { idle, hello, established, probed, ended };
    struct InFlight {
        uint16_t id;
        std::vector<uint8_t> datagram;
        Clock::time_point sent_at;
        int resends = 0;
    };

    void receive();
    void on_datagram(std::span<const uint8_t> datagram);
    void on_hello(const proto::Packet& packet);
    void on_reliable(uint16_t id, std::span<const uint8_t> payload);
    void on_ack(uint16_t id);
    void on_retransmit_request(uint16_t from);

    void send_hello();
    void arm_hello_timer();
    void arm_dead_timer();
    void want_ack();
    void send_ack_now();
    void request_retransmit(uint16_t from);
    void send_reliable(std::span<const uint8_t> payload);
    void arm_resend_timer();
    void on_resend_timer();
    void transmit(const std::vector<uint8_t>& datagram);
    void end(LinkEnd why);
    void shut();

    const ClientOptions _options;
    const Mode _mode;
    const asio::ip::udp::endpoint _peer;
    Events _events;
    asio::ip::udp::socket _socket;
    asio::ip::udp::endpoint _sender;
    std::vector<uint8_t> _rx;
    const std::shared_ptr<TimerSource> _timers;
    const std::unique_ptr<Timer> _hello_timer;
    const std::unique_ptr<Timer> _ack_timer;
    const std::unique_ptr<Timer> _resend_timer;
    const std::unique_ptr<Timer> _dead_timer;

    Phase _phase = Phase::idle;
    uint16_t _client_session = 0;  // ours, used until the accept is acknowledged
    uint16_t _session = 0;         // the switcher-assigned one, top bit set
    bool _heard_data = false;      // a packet under the assigned id arrived
    uint16_t _last_received = 0;   // last in-order reliable id of the switcher
    uint16_t _next_send = 1;
    int _unacked = 0;
    bool _ack_timer_armed = false;
    bool _resend_timer_armed = false;
    int _hellos_sent = 0;
    int _receive_errors = 0;
    Clock::time_point _first_receive_error;
    Clock::time_point _last_heard;
    std::optional<uint16_t> _requested_from;  // last retransmit request, rate-limited
    Clock::time_point _requested_at;
    std::deque<InFlight> _in_flight;
};

}  // namespace morvane::atem
