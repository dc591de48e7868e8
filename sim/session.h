#pragma once
// One client's session as a switcher keeps it: the accept handshake, reliable
// delivery of our packets (ids, window, resends, keep-alives), in-order intake
// of the client's packets (acks, re-acks, retransmit requests for gaps) and the
// close handshake. Pure logic on datagrams; the caller owns the socket and
// matches datagrams to sessions.

#include "atem/protocol/packet.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::sim {

using Datagram = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct SessionTiming {
    std::chrono::milliseconds keepalive{500};
    std::chrono::milliseconds timeout{5000};
    std::chrono::milliseconds resend_after{200};
    int accept_resends = 10;
    std::size_t window = 256;
    uint16_t first_client_packet_id = 1;
};

class Session {
public:
    enum class Phase { Accepting, Established, Closing, Closed };

    Session(int number, uint16_t client_id, SessionTiming timing, Clock::time_point now);

    int number() const { return _number; }
    uint16_t client_id() const { return _client_id; }
    // The id both sides use once the accept is acknowledged.
    uint16_t wire_id() const { return static_cast<uint16_t>(0x8000 | _number); }
    Phase phase() const { return _phase; }
    bool holds_slot() const { return _phase == Phase::Accepting || _phase == Phase::Established; }
    Clock::time_point last_heard() const { return _last_ack; }
    uint16_t last_received_id() const { return _last_received; }
    uint16_t next_send_id() const { return _next_send_id; }
    std::size_t unacked() const { return _in_flight.size() + _queued.size(); }

    // The accept; a repeat (timer-driven) carries the retransmission flag.
    Datagram accept(bool repeat) const;

    // The client acknowledged the accept: the initial state goes out.
    void establish(std::vector<std::vector<uint8_t>> dump_payloads, Clock::time_point now,
                   std::vector<Datagram>& out);
    // Queues one reliable packet (sent at once while the window allows).
    void send_reliable(std::vector<uint8_t> payload, Clock::time_point now, std::vector<Datagram>& out);

    struct Intake {
        std::optional<std::span<const uint8_t>> payload;  // an in-order reliable payload to carry out
        uint16_t packet_id = 0;
        bool acknowledged_accept = false;  // the session just became established
        bool closed_by_client = false;
        bool close_confirmed = false;  // the client answered our closing request
    };
    // A datagram already matched to this session (by id and address).
    Intake on_packet(const atem::proto::Packet& packet, Clock::time_point now, std::vector<Datagram>& out);

    // Resends, keep-alives, accept repeats and the timeout. `why` is set when
    // the session starts closing on its own.
    void tick(Clock::time_point now, std::vector<Datagram>& out, std::string& why);
    void begin_close(Clock::time_point now, std::vector<Datagram>& out);

private:
    struct InFlight {
        uint16_t id;
        Datagram datagram;
        Clock::time_point last_sent;
    };

    Datagram ack(uint16_t id) const;
    void pump(Clock::time_point now, std::vector<Datagram>& out);
    void on_ack(uint16_t id);
    void resend_from(uint16_t id, Clock::time_point now, std::vector<Datagram>& out);

    int _number;
    uint16_t _client_id;
    SessionTiming _timing;
    Phase _phase = Phase::Accepting;

    Clock::time_point _accept_sent;
    int _accept_repeats = 0;
    Clock::time_point _close_sent;
    int _close_sends = 0;

    uint16_t _next_send_id = 1;
    std::deque<InFlight> _in_flight;
    std::deque<std::vector<uint8_t>> _queued;
    Clock::time_point _last_reliable_sent;
    Clock::time_point _last_ack;

    uint16_t _last_received;  // the id before the client's first
    std::optional<uint16_t> _gap_requested;
    Clock::time_point _gap_requested_at;
};

}  // namespace morvane::sim
