/*
 * Implements the reliable UDP link to a switcher. start sends hellos until an accept arrives;
 * after that, reliable payloads are delivered strictly in id order and acknowledged. Outgoing
 * commands are packed into reliable packets, which are kept in _in_flight until acknowledged, and
 * resends, retransmit requests and a dead timer cover loss. Every receive and timer callback runs
 * on the io context and keeps the transport alive through shared_from_this. Probe mode stops at
 * the hello answer and frees the slot with a closing hello, while offline mode opens no socket and
 * gets datagrams only through inject; every way out passes through shut.
 */
#include "atem/transport.h"
#include "atem/udp_socket.h"

#include <algorithm>
#include <random>

namespace morvane::atem {

namespace {

using namespace proto;

// Each packet has room for 1416 - 12 = 1404 payload bytes.
constexpr std::size_t MAX_SEND_PAYLOAD = MAX_SEND_PACKET_SIZE - HEADER_SIZE;
// Acknowledge at once once this many reliable packets wait for an ack.
constexpr int ACK_AT_ONCE_AFTER = 16;
// A probe repeats its hello this often at most.
constexpr int PROBE_HELLOS = 3;
// Far more packets than a healthy link ever has unacknowledged.
constexpr std::size_t MAX_IN_FLIGHT = 1024;
// Receive failures within a second after which the socket counts as broken.
constexpr int MAX_RECEIVE_ERRORS = 100;
// The accept carries the assigned session without this bit; it is set here, so an established
// _session always has it.
constexpr uint16_t ASSIGNED_SESSION_BIT = 0x8000;
// 0x7FFF folds ids read from the wire to 15 bits.
constexpr uint16_t ID_MASK = PACKET_ID_MODULO - 1;

// A client session lies in 1..32767, never 0 and never with the top bit, so it cannot equal an
// assigned session.
uint16_t random_client_session() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(1, ID_MASK)(generator));
}

std::vector<uint8_t> header_only(uint8_t flags, uint16_t session, uint16_t ack_id = 0,
                                 uint16_t resend_from = 0) {
    PacketHeader h;
    h.flags = flags;
    h.session_id = session;
    h.ack_id = ack_id;
    h.resend_from = resend_from;
    return build_packet(h);
}

}  // namespace

std::shared_ptr<Transport> Transport::create(asio::io_context& context, const ClientOptions& options,
                                             Mode mode, asio::ip::udp::endpoint peer, Events events) {
    auto t = std::make_shared<Transport>(context, options, mode, peer, std::move(events));
    // An offline transport has no socket, so transmit does nothing and datagrams arrive only
    // through inject.
    if (mode == Mode::offline) return t;
    asio::error_code ec;
    t->_socket.open(asio::ip::udp::v4(), ec);
    // Binding to port 0 lets the system pick the local port.
    if (!ec) t->_socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), ec);
    // An open or bind failure throws, so a returned non-offline transport has an open socket.
    if (ec) throw AtemError("cannot open a network socket: " + ec.message());
    ignore_port_unreachable(t->_socket);
    return t;
}

// The 2048-byte receive buffer is larger than MAX_PACKET_SIZE. Outgoing ids start at
// first_packet_id folded to 15 bits, so 32769 becomes 1.
Transport::Transport(asio::io_context& context, const ClientOptions& options, Mode mode,
                     asio::ip::udp::endpoint peer, Events events)
    : _options(options),
      _mode(mode),
      _peer(peer),
      _events(std::move(events)),
      _socket(context),
      _rx(2048),
      _timers(timers_or_default(options.timers)),
      _hello_timer(_timers->timer()),
      _ack_timer(_timers->timer()),
      _resend_timer(_timers->timer()),
      _dead_timer(_timers->timer()),
      _next_send(options.first_packet_id & ID_MASK) {}

void Transport::start() {
    // Only the first call does anything; a later one, or a call after the end, returns at once.
    if (_phase != Phase::idle) return;
    _phase = Phase::hello;
    _client_session = random_client_session();
    if (_mode == Mode::offline) return;
    // The receive loop is armed before the first hello goes out.
    receive();
    send_hello();
    arm_hello_timer();
}

// ---- receiving ----

void Transport::receive() {
    // Each completion arms exactly one new receive, so only one is pending at a time.
    _socket.async_receive_from(
        asio::buffer(_rx), _sender, [self = shared_from_this()](asio::error_code ec, std::size_t size) {
            // Closing the socket in shut completes the pending receive with operation_aborted.
            if (self->_phase == Phase::ended || ec == asio::error::operation_aborted) return;
            if (ec) {
                // Windows reports an ICMP "port unreachable" as a receive error; the
                // socket is still fine, so only a burst of failures ends the link.
                const auto now = self->_timers->now();
                // Errors are counted in one-second windows that start at the first error. For
                // example, 100 failures within a second end the link, but a pause longer than a
                // second starts the count again at 1.
                if (now - self->_first_receive_error > std::chrono::seconds(1)) {
                    self->_first_receive_error = now;
                    self->_receive_errors = 0;
                }
                if (++self->_receive_errors >= MAX_RECEIVE_ERRORS) {
                    self->end(LinkEnd::socket_failed);
                    return;
                }
            } else {
                // Any good datagram clears the error count.
                self->_receive_errors = 0;
                // Datagrams from any other address or port are dropped.
                if (self->_sender == self->_peer) {
                    self->on_datagram(std::span<const uint8_t>(self->_rx.data(), size));
                }
            }
            if (self->_phase != Phase::ended) self->receive();
        });
}

void Transport::inject(std::span<const uint8_t> datagram) {
    // Injected datagrams are ignored before start and after the end.
    if (_phase == Phase::ended || _phase == Phase::idle) return;
    on_datagram(datagram);
}

void Transport::on_datagram(std::span<const uint8_t> datagram) {
    const auto packet = parse_packet(datagram);
    // Datagrams that are too short or whose length field does not match are dropped without
    // notice.
    if (!packet) return;
    const PacketHeader& h = packet->header;
    if (h.has(flags::HELLO)) {
        on_hello(*packet);
        return;
    }
    // Until the accept arrives, only hello packets matter.
    if (_phase != Phase::established) return;
    if (h.session_id != _session) {
        // Some switchers number the session differently in the accept than on
        // their packets; like other clients, follow the packets, but only until
        // the first one has been taken.
        if (_heard_data || (h.session_id & ASSIGNED_SESSION_BIT) == 0) return;
        _session = h.session_id;
    }
    _heard_data = true;
    // Any packet of the session counts as a sign of life for the dead timer.
    _last_heard = _timers->now();
    if (h.has(flags::ACK_REPLY)) on_ack(h.ack_id & ID_MASK);
    // A single packet can carry an ack, a retransmit request and a reliable payload; they are
    // handled in that order, the later ones only while the link is still established.
    if (_phase == Phase::established && h.has(flags::RETRANSMIT_REQUEST)) {
        on_retransmit_request(h.resend_from & ID_MASK);
    }
    if (_phase == Phase::established && h.has(flags::ACK_REQUEST)) {
        on_reliable(h.packet_id & ID_MASK, packet->payload);
    }
}

void Transport::on_hello(const Packet& packet) {
    // The payload must hold at least the opcode and the assigned-session bytes at offsets 2 and 3.
    if (packet.payload.size() < 4) return;
    const PacketHeader& h = packet.header;
    const uint8_t opcode = packet.payload[0];
    // For example, bytes 2 and 3 of 0x00 0x05 give 0x8005; this is computed for every opcode.
    const uint16_t assigned =
        static_cast<uint16_t>(ASSIGNED_SESSION_BIT | ((packet.payload[2] << 8) | packet.payload[3]));
    // Offline, every hello counts as addressed to us; otherwise it must name the client session
    // or, once established, the assigned one.
    const bool to_client_id = _mode == Mode::offline || h.session_id == _client_session;
    const bool to_session = _phase == Phase::established && h.session_id == _session;
    if (!to_client_id && !to_session) return;

    switch (_phase) {
        case Phase::hello:
            if (!to_client_id) return;
            if (opcode == hello_op::ACCEPTED) {
                // The answered callback may stop the transport, which the phase check after it
                // detects.
                if (_events.answered) _events.answered();
                if (_phase != Phase::hello) return;
                if (_mode == Mode::probe) {
                    // Never acknowledge: that would start the state dump. Free the slot instead.
                    _phase = Phase::probed;
                    transmit(build_hello(assigned, hello_op::CLOSING));
                    return;
                }
                // The accept is acknowledged under the client session with the accept's own packet
                // id; only after that does _session switch to the assigned one.
                transmit(header_only(flags::ACK_REPLY, h.session_id, h.packet_id));
                _session = assigned;
                _phase = Phase::established;
                _last_received = 0;  // the accept's id; the state dump starts at 1
                _last_heard = _timers->now();
                // The dead timer runs from the moment of the accept.
                arm_dead_timer();
                if (_events.accepted) _events.accepted();
            } else if (opcode == hello_op::REJECTED) {
                if (_events.answered) _events.answered();
                if (_phase != Phase::hello) return;
                if (_mode == Mode::probe) {
                    _phase = Phase::probed;
                } else {
                    end(LinkEnd::refused);
                }
            } else if (opcode == hello_op::CLOSING) {
                // A closing during the handshake is answered with closed; a probe does not end
                // here and waits for its timeout instead.
                transmit(build_hello(h.session_id, hello_op::CLOSED));
                if (_mode != Mode::probe) end(LinkEnd::closed_by_switcher);
            }
            return;
        case Phase::established:
            // Any hello addressed to us counts as a sign of life.
            _last_heard = _timers->now();
            if (opcode == hello_op::ACCEPTED && to_client_id) {
                // Our ack of the accept got lost; the switcher repeats the accept.
                transmit(header_only(flags::ACK_REPLY, h.session_id, h.packet_id));
            } else if (opcode == hello_op::CLOSING) {
                transmit(build_hello(h.session_id, hello_op::CLOSED));
                end(LinkEnd::closed_by_switcher);
            }
            return;
        case Phase::probed:
            // Each accept repeated after the probe gets another closing hello, and each closing
            // gets a closed.
            if (opcode == hello_op::ACCEPTED) {
                transmit(build_hello(assigned, hello_op::CLOSING));
            } else if (opcode == hello_op::CLOSING) {
                transmit(build_hello(h.session_id, hello_op::CLOSED));
            }
            return;
        case Phase::idle:
        case Phase::ended:
            return;
    }
}

void Transport::on_reliable(uint16_t id, std::span<const uint8_t> payload) {
    // For example, with _last_received at 7: id 8 is delivered, id 10 asks for a resend from 8,
    // and id 5 or 7 only renews the ack.
    if (id == next_id(_last_received)) {
        _last_received = id;
        // Clearing the pending request lets the next gap be asked for at once.
        _requested_from.reset();
        // An empty payload advances the id without a callback.
        if (!payload.empty() && _events.payload) {
            _events.payload(payload);
            if (_phase != Phase::established) return;  // stopped from inside the callback
        }
        want_ack();
    } else if (id_is_newer(id, _last_received)) {
        // Only the next id is taken; ask for what is missing and keep waiting.
        request_retransmit(next_id(_last_received));
    } else {
        want_ack();  // a repeat: our ack may have been lost
    }
}

// Acks are cumulative and _in_flight is in send order, so packets are dropped from the front while
// their id is not newer than the ack; for example, ack 5 with 3, 4, 5 and 6 in flight leaves 6.
void Transport::on_ack(uint16_t id) {
    while (!_in_flight.empty() && !id_is_newer(_in_flight.front().id, id)) _in_flight.pop_front();
}

void Transport::on_retransmit_request(uint16_t from) {
    const auto it =
        std::find_if(_in_flight.begin(), _in_flight.end(), [from](const auto& f) { return f.id == from; });
    // We hold every packet the switcher has not acknowledged, so a request for
    // one we do not hold is stale (a late or repeated datagram asking for what
    // has arrived since) or names an id not sent yet: nothing to resend. Ending
    // the link here would drop a healthy session on any reordering network.
    if (it == _in_flight.end()) return;
    const auto now = _timers->now();
    // Everything from the requested id on is resent, its resend clock restarts, and its resend
    // count stays as it was.
    for (auto f = it; f != _in_flight.end(); ++f) {
        f->datagram[0] |= flags::RETRANSMISSION;
        f->sent_at = now;
        transmit(f->datagram);
    }
}

// ---- sending ----

void Transport::send_hello() {
    // The count caps a probe's hellos.
    ++_hellos_sent;
    transmit(build_hello(_client_session, hello_op::OPEN));
}

void Transport::arm_hello_timer() {
    // The chain stops once the phase leaves hello; a probe sends at most PROBE_HELLOS (3) hellos
    // and then waits for its own timeout.
    _hello_timer->start_at(_timers->now() + _options.hello_interval, [self = shared_from_this()] {
        if (self->_phase != Phase::hello) return;
        if (self->_mode == Mode::probe && self->_hellos_sent >= PROBE_HELLOS) return;
        self->send_hello();
        self->arm_hello_timer();
    });
}

void Transport::arm_dead_timer() {
    // The timer aims at the last sign of life plus dead_after; if life was heard in the meantime,
    // it re-arms from the newer time instead of ending.
    _dead_timer->start_at(_last_heard + _options.dead_after, [self = shared_from_this()] {
        if (self->_phase != Phase::established) return;
        if (self->_timers->now() - self->_last_heard >= self->_options.dead_after) {
            self->end(LinkEnd::timed_out);
        } else {
            self->arm_dead_timer();
        }
    });
}

void Transport::want_ack() {
    // No batching asked for: every packet is acknowledged as it arrives.
    if (++_unacked >= ACK_AT_ONCE_AFTER || _options.ack_delay.count() <= 0) {
        send_ack_now();
        return;
    }
    // One armed timer covers a whole batch; packets that arrive meanwhile only raise the count.
    if (_ack_timer_armed) return;
    _ack_timer_armed = true;
    _ack_timer->start_at(_timers->now() + _options.ack_delay, [self = shared_from_this()] {
        self->_ack_timer_armed = false;
        if (self->_phase != Phase::established) return;
        // If an immediate ack has already reset the count, the firing timer sends nothing.
        if (self->_unacked > 0) self->send_ack_now();
    });
}

void Transport::send_ack_now() {
    _unacked = 0;
    // The ack names only the last in-order id, which covers everything up to it.
    transmit(header_only(flags::ACK_REPLY, _session, _last_received));
}

void Transport::request_retransmit(uint16_t from) {
    const auto now = _timers->now();
    // A repeated request for the same id is held back until resend_after has passed since the last
    // one.
    if (_requested_from == from && now - _requested_at < _options.resend_after) return;
    _requested_from = from;
    _requested_at = now;
    transmit(header_only(flags::RETRANSMIT_REQUEST, _session, 0, from));
}

void Transport::send_commands(const std::vector<std::vector<uint8_t>>& commands) {
    if (_phase != Phase::established) return;
    std::vector<uint8_t> payload;
    for (const auto& cmd : commands) {
        // A single command larger than a packet's payload room is dropped.
        if (cmd.size() > MAX_SEND_PAYLOAD) continue;
        // Commands are never split; for example, with 1400 bytes gathered, a 10-byte command
        // starts a new packet because 1410 exceeds 1404.
        if (payload.size() + cmd.size() > MAX_SEND_PAYLOAD) {
            send_reliable(payload);
            // send_reliable ends the link when too many packets are in flight.
            if (_phase != Phase::established) return;
            payload.clear();
        }
        payload.insert(payload.end(), cmd.begin(), cmd.end());
    }
    if (!payload.empty()) send_reliable(payload);
}

void Transport::send_reliable(std::span<const uint8_t> payload) {
    // With 1024 packets unacknowledged, the link is given up.
    if (_in_flight.size() >= MAX_IN_FLIGHT) {
        end(LinkEnd::resends_exhausted);
        return;
    }
    PacketHeader h;
    h.flags = flags::ACK_REQUEST;
    h.session_id = _session;
    h.packet_id = _next_send;
    // The id wraps from 32767 back to 0.
    _next_send = next_id(_next_send);
    InFlight f{h.packet_id, build_packet(h, payload), _timers->now()};
    transmit(f.datagram);
    _in_flight.push_back(std::move(f));
    arm_resend_timer();
}

void Transport::arm_resend_timer() {
    // Only one resend timer runs, aimed at the earliest send time; after retransmit requests that
    // need not be the front packet.
    if (_resend_timer_armed || _in_flight.empty()) return;
    const auto oldest = std::min_element(_in_flight.begin(), _in_flight.end(),
                                         [](const auto& a, const auto& b) { return a.sent_at < b.sent_at; });
    _resend_timer_armed = true;
    _resend_timer->start_at(oldest->sent_at + _options.resend_after, [self = shared_from_this()] {
        self->_resend_timer_armed = false;
        if (self->_phase != Phase::established) return;
        self->on_resend_timer();
    });
}

void Transport::on_resend_timer() {
    const auto now = _timers->now();
    for (auto& f : _in_flight) {
        // Only packets whose last send is at least resend_after old are sent again.
        if (now - f.sent_at < _options.resend_after) continue;
        // A packet already resent max_resends times ends the link instead of going out once more.
        if (f.resends >= _options.max_resends) {
            end(LinkEnd::resends_exhausted);
            return;
        }
        ++f.resends;
        f.datagram[0] |= flags::RETRANSMISSION;
        f.sent_at = now;
        transmit(f.datagram);
    }
    // The timer re-arms for the packets that remain.
    arm_resend_timer();
}

void Transport::transmit(const std::vector<uint8_t>& datagram) {
    // After shut has closed the socket, nothing more is sent.
    if (_mode == Mode::offline || !_socket.is_open()) return;
    asio::error_code ec;
    // A failed send is like a lost datagram: resends and loss detection deal with it.
    _socket.send_to(asio::buffer(datagram), _peer, 0, ec);
}

// ---- ending ----

void Transport::stop(bool say_goodbye) {
    if (_phase == Phase::ended) return;
    // The goodbye goes out only on an established link; unlike end, stop reports no ended event.
    if (say_goodbye && _phase == Phase::established) transmit(build_hello(_session, hello_op::CLOSING));
    shut();
}

void Transport::end(LinkEnd why) {
    if (_phase == Phase::ended) return;
    // The transport is shut before the callback runs, so a callback that calls stop or end again
    // returns at once.
    shut();
    if (_events.ended) _events.ended(why);
}

void Transport::shut() {
    // Setting the phase first lets a receive handler or timer callback that is still queued see
    // the end and return.
    _phase = Phase::ended;
    _hello_timer->cancel();
    _ack_timer->cancel();
    _resend_timer->cancel();
    _dead_timer->cancel();
    _ack_timer_armed = false;
    _resend_timer_armed = false;
    asio::error_code ec;
    _socket.close(ec);
    // Packets that were never acknowledged are discarded.
    _in_flight.clear();
}

}  // namespace morvane::atem
