/*
 * Runs one client's session as a state machine over datagrams, and leaves the socket to the
 * caller. The constructor starts in Accepting, and on_packet reports when the client acknowledges
 * the accept; the caller must then call establish to reach Established and queue the initial
 * state. From then on, send_reliable and pump keep a window of unacknowledged packets, on_packet
 * takes acks, retransmit requests and in-order client packets, and tick drives accept repeats,
 * resends, keep-alives and the timeout. Each method appends what is to be sent to an out vector
 * rather than sending it, and either side's close ends in Closed, after which the caller may drop
 * the session.
 */
#include "session.h"

#include <algorithm>

namespace morvane::sim {

namespace proto = atem::proto;
namespace flags = atem::proto::flags;

namespace {

// A client gap is asked for again only after this long, so that a burst of
// early packets does not trigger a burst of identical requests.
constexpr std::chrono::milliseconds GAP_REQUEST_INTERVAL{30};

// ORs the flag into the datagram's first byte; taking the datagram by value leaves the copy kept
// in _in_flight unmarked, so every resend starts from the original.
Datagram with_retransmission_flag(Datagram d) {
    d[0] |= flags::RETRANSMISSION;
    return d;
}

}  // namespace

// All timers start at construction. _last_received is the id just before the client's first,
// wrapped by the mask: a first id of 1 gives 0, and a first id of 0 gives PACKET_ID_MODULO - 1, so
// next_id of it is 0.
Session::Session(int number, uint16_t client_id, SessionTiming timing, Clock::time_point now)
    : _number(number),
      _client_id(client_id),
      _timing(timing),
      _accept_sent(now),
      _last_reliable_sent(now),
      _last_ack(now),
      _last_received(
          static_cast<uint16_t>((timing.first_client_packet_id + atem::proto::PACKET_ID_MODULO - 1) &
                                (atem::proto::PACKET_ID_MODULO - 1))) {}

// Addressed to the client's own id, since the wire id is used only once the accept is
// acknowledged; the session number goes in the hello so the client learns it.
Datagram Session::accept(bool repeat) const {
    Datagram d = proto::build_hello(_client_id, proto::hello_op::ACCEPTED, static_cast<uint16_t>(_number));
    return repeat ? with_retransmission_flag(std::move(d)) : d;
}

// A header-only packet with no packet id of its own, confirming the client's packet id.
Datagram Session::ack(uint16_t id) const {
    proto::PacketHeader h;
    h.flags = flags::ACK_REPLY;
    h.session_id = wire_id();
    h.ack_id = id;
    return proto::build_packet(h);
}

// A second call does nothing, so the dump cannot go out twice. The dump goes through the same
// queue as later updates, so no update overtakes it, and _last_ack restarts the timeout from this
// moment.
void Session::establish(std::vector<std::vector<uint8_t>> dump_payloads, Clock::time_point now,
                        std::vector<Datagram>& out) {
    if (_phase != Phase::Accepting) return;
    _phase = Phase::Established;
    _last_ack = now;
    for (auto& payload : dump_payloads) _queued.push_back(std::move(payload));
    pump(now, out);
}

// Before establishment or once closing, the payload is silently dropped.
void Session::send_reliable(std::vector<uint8_t> payload, Clock::time_point now, std::vector<Datagram>& out) {
    if (_phase != Phase::Established) return;
    _queued.push_back(std::move(payload));
    pump(now, out);
}

// Sends from the queue until the window is full; each sent datagram is kept with its id for
// resends. With a window of 256 and 300 queued, 256 go out and 44 wait until acks free room.
void Session::pump(Clock::time_point now, std::vector<Datagram>& out) {
    while (!_queued.empty() && _in_flight.size() < _timing.window) {
        proto::PacketHeader h;
        h.flags = flags::ACK_REQUEST;
        h.session_id = wire_id();
        h.packet_id = _next_send_id;
        Datagram d = proto::build_packet(h, _queued.front());
        _queued.pop_front();
        out.push_back(d);
        _in_flight.push_back({_next_send_id, std::move(d), now});
        _next_send_id = proto::next_id(_next_send_id);
        _last_reliable_sent = now;
    }
}

// Acks are cumulative: with 5, 6 and 7 in flight, an ack for 6 removes 5 and 6; an ack for 4
// removes nothing because 5 is newer; an ack for 9 is beyond 7 and ignored.
void Session::on_ack(uint16_t id) {
    if (_in_flight.empty()) return;
    // An ack beyond anything sent is bogus; ignore it rather than drop packets.
    if (proto::id_is_newer(id, _in_flight.back().id)) return;
    while (!_in_flight.empty()) {
        const uint16_t front = _in_flight.front().id;
        if (front != id && !proto::id_is_newer(id, front)) break;
        _in_flight.pop_front();
    }
}

// Resends from the requested packet to the newest; when the id is no longer in flight (already
// acknowledged or never sent) find_if yields end and nothing goes out. Updating last_sent stops
// tick from resending the same packets at once.
void Session::resend_from(uint16_t id, Clock::time_point now, std::vector<Datagram>& out) {
    // A request for 32768 means 0.
    id &= proto::PACKET_ID_MODULO - 1;
    const auto first =
        std::find_if(_in_flight.begin(), _in_flight.end(), [id](const InFlight& f) { return f.id == id; });
    for (auto it = first; it != _in_flight.end(); ++it) {
        out.push_back(with_retransmission_flag(it->datagram));
        it->last_sent = now;
    }
}

Session::Intake Session::on_packet(const proto::Packet& packet, Clock::time_point now,
                                   std::vector<Datagram>& out) {
    Intake r;
    const proto::PacketHeader& h = packet.header;
    if (h.has(flags::HELLO)) {
        if (packet.payload.empty()) return r;
        const uint8_t op = packet.payload[0];
        // A client's CLOSING is answered with CLOSED in any phase but Closed; CLOSED counts only
        // while our own close is pending, and any other hello op is ignored here.
        if (op == proto::hello_op::CLOSING && _phase != Phase::Closed) {
            out.push_back(proto::build_hello(wire_id(), proto::hello_op::CLOSED));
            _phase = Phase::Closed;
            r.closed_by_client = true;
        } else if (op == proto::hello_op::CLOSED && _phase == Phase::Closing) {
            _phase = Phase::Closed;
            r.close_confirmed = true;
        }
        return r;
    }
    switch (_phase) {
        case Phase::Closing:
        case Phase::Closed:
            return r;  // data after a close is ignored
        case Phase::Accepting:
            // Any ack reply counts as acknowledging the accept; the phase stays Accepting until
            // the caller calls establish.
            if (h.has(flags::ACK_REPLY)) {
                r.acknowledged_accept = true;
                _last_ack = now;
            }
            return r;
        case Phase::Established:
            break;
    }

    // Acks are taken before anything else so pump can fill the freed window slots in the same
    // call.
    if (h.has(flags::ACK_REPLY)) {
        _last_ack = now;
        on_ack(h.ack_id);
        pump(now, out);
    }
    if (h.has(flags::RETRANSMIT_REQUEST)) resend_from(h.resend_from, now, out);
    if (h.has(flags::ACK_REQUEST)) {
        // The mask wraps ids into range, so a packet id equal to PACKET_ID_MODULO is read as 0.
        const uint16_t id = h.packet_id & (proto::PACKET_ID_MODULO - 1);
        const uint16_t expected = proto::next_id(_last_received);
        if (id == expected) {
            _last_received = id;
            _gap_requested.reset();
            out.push_back(ack(id));
            // The payload is a span into the packet, so the caller must use it before the packet
            // goes away.
            r.payload = packet.payload;
            r.packet_id = id;
        } else if (proto::id_is_newer(id, _last_received)) {
            // A gap: ask for the first missing packet; the early one is dropped
            // and comes again with the resend.
            if (!_gap_requested || *_gap_requested != expected ||
                now - _gap_requested_at >= GAP_REQUEST_INTERVAL) {
                // Sent only when no request is outstanding, the gap has moved, or 30 ms have
                // passed: after packet 3, packets 5, 6 and 7 each find 4 missing, but only 5 sends
                // a request.
                proto::PacketHeader rq;
                rq.flags = flags::RETRANSMIT_REQUEST;
                rq.session_id = wire_id();
                rq.resend_from = expected;
                out.push_back(proto::build_packet(rq));
                _gap_requested = expected;
                _gap_requested_at = now;
            }
        } else {
            out.push_back(ack(_last_received));  // a duplicate: the client missed our ack
        }
    }
    return r;
}

// Unsent and unacknowledged data is dropped, since it can no longer be delivered; tick repeats the
// CLOSING once.
void Session::begin_close(Clock::time_point now, std::vector<Datagram>& out) {
    if (_phase == Phase::Closing || _phase == Phase::Closed) return;
    _phase = Phase::Closing;
    _in_flight.clear();
    _queued.clear();
    out.push_back(proto::build_hello(wire_id(), proto::hello_op::CLOSING));
    _close_sends = 1;
    _close_sent = now;
}

// With the defaults (200 ms, 10 repeats), the accept is repeated about every 200 ms, and the
// session gives up at about 2.2 s, when the tenth repeat has gone unanswered for another 200 ms.
void Session::tick(Clock::time_point now, std::vector<Datagram>& out, std::string& why) {
    switch (_phase) {
        case Phase::Accepting:
            if (now - _accept_sent < _timing.resend_after) return;
            if (_accept_repeats >= _timing.accept_resends) {
                why = "accept not acknowledged";
                begin_close(now, out);
                return;
            }
            ++_accept_repeats;
            _accept_sent = now;
            out.push_back(accept(true));
            return;
        case Phase::Established:
            // _last_ack moves on every ack reply from the client, so with the default of 5000 ms
            // the session closes after five seconds without one.
            if (now - _last_ack >= _timing.timeout) {
                why = "timed out";
                begin_close(now, out);
                return;
            }
            for (auto& f : _in_flight) {
                if (now - f.last_sent < _timing.resend_after) continue;
                out.push_back(with_retransmission_flag(f.datagram));
                f.last_sent = now;
            }
            // An empty reliable packet whenever nothing went out for the keep-alive time; the
            // client's ack to it is what keeps _last_ack fresh on a quiet session.
            if (_queued.empty() && now - _last_reliable_sent >= _timing.keepalive) {
                send_reliable({}, now, out);
            }
            return;
        // With defaults, CLOSING goes out at 0 and 200 ms, and the session is Closed at 400 ms
        // whether or not the client answered.
        case Phase::Closing:
            if (now - _close_sent < _timing.resend_after) return;
            if (_close_sends < 2) {
                ++_close_sends;
                _close_sent = now;
                out.push_back(proto::build_hello(wire_id(), proto::hello_op::CLOSING));
            } else {
                _phase = Phase::Closed;
            }
            return;
        case Phase::Closed:
            return;
    }
}

}  // namespace morvane::sim
