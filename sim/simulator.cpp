// The simulator's network side: one UDP socket and its timers on a thread of
// their own, the table of client sessions, fault injection, and the public
// interface, which hands every change to that thread.
#include "simulator.h"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "atem/protocol/commands.h"
#include "atem/protocol/packet.h"
#include "atem/udp_socket.h"
#include "session.h"
#include "switcher_model.h"
#include "talk_script.h"

namespace morvane::sim {

namespace proto = atem::proto;
using asio::ip::udp;

namespace {

// Sessions are ticked every 10 ms, so resends, keep-alives and timeouts may fire up to one tick
// late.
constexpr std::chrono::milliseconds TICK{10};
// Real switchers fill their packets to about this many payload bytes.
constexpr std::size_t PAYLOAD_LIMIT = 1408;
// A session whose client hellos again this soon is still alive: the hello is
// a stray duplicate, not a reconnect.
constexpr std::chrono::milliseconds STRAY_HELLO_WINDOW{1000};
// When the received log reaches 1048576 entries its older half is erased, so it never grows past
// that; the level logs use the same scheme with 65536.
constexpr std::size_t RECEIVED_LOG_LIMIT = 1u << 20;
// Meters go out about ten times a second, in packets of at most 1400 bytes
// with their header, as the Fairlight switchers send them.
constexpr std::chrono::milliseconds LEVELS_PERIOD{100};
// The header is subtracted so the whole datagram, not just the payload, stays within 1400 bytes.
constexpr std::size_t LEVELS_PAYLOAD_LIMIT = 1400 - proto::HEADER_SIZE;
constexpr std::size_t LEVEL_LOG_LIMIT = 1u << 16;

std::string to_text(const udp::endpoint& e) {
    return e.address().to_string() + ":" + std::to_string(e.port());
}

// Packs framed commands into payloads of whole commands.
std::vector<std::vector<uint8_t>> pack(const std::vector<std::vector<uint8_t>>& commands,
                                       std::size_t limit = PAYLOAD_LIMIT) {
    // Greedy packing in order: with a limit of 1408 and commands of 1000, 500 and 300 bytes, the
    // payloads are 1000 and 800 bytes. A command larger than the limit still goes, alone in its
    // payload; no commands give no payloads.
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint8_t> current;
    for (const auto& c : commands) {
        if (!current.empty() && current.size() + c.size() > limit) {
            payloads.push_back(std::move(current));
            current.clear();
        }
        current.insert(current.end(), c.begin(), c.end());
    }
    if (!current.empty()) payloads.push_back(std::move(current));
    return payloads;
}

}  // namespace

// Holds everything the network thread touches; apart from the lifecycle fields, the sink and the
// receive buffer, it is guarded by one mutex.
struct Simulator::Impl {
    struct Client {
        Session session;
        udp::endpoint remote;
        bool levels = false;  // asked for meters
    };

    struct LevelChange {
        uint16_t id;
        double before;
        double after;
        Clock::time_point at;
    };

    // A non-zero seed gives the same sequence of fault draws each run; 0 draws a seed from
    // std::random_device.
    explicit Impl(const SimulatorConfig& c)
        : config(c), model(c), rng(c.seed != 0 ? c.seed : std::random_device{}()) {}

    // ---- thread hand-over ----

    template <typename F>
    void run(F fn) {
        {
            // From another thread while running, fn is posted to the network thread and the caller
            // waits; on that thread itself, or when not running, fn runs at once, since posting
            // from the network thread and waiting would wait for itself. Holding life_mutex while
            // posting keeps stop from slipping in between the check and the post.
            std::unique_lock life(life_mutex);
            if (running && std::this_thread::get_id() != io_id.load()) {
                auto done = std::make_shared<std::promise<void>>();
                auto finished = done->get_future();
                asio::post(io, [this, fn = std::move(fn), done]() mutable {
                    {
                        std::lock_guard lock(mutex);
                        fn();
                    }
                    // Events are handed to the sink outside the mutex, so a sink that calls the
                    // simulator's getters does not deadlock.
                    flush_events();
                    done->set_value();
                });
                life.unlock();
                // Returns also when the simulator stops first (broken promise).
                finished.wait();
                return;
            }
        }
        {
            std::lock_guard lock(mutex);
            fn();
        }
        flush_events();
    }

    // The lines are swapped out under the mutex and the sink copied under its own lock, so
    // set_event_sink may run meanwhile; with no sink set, the lines are lost.
    void flush_events() {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(mutex);
            lines.swap(pending_events);
        }
        if (lines.empty()) return;
        EventSink s;
        {
            std::lock_guard lock(sink_mutex);
            s = sink;
        }
        if (!s) return;
        for (const auto& line : lines) s(line);
    }

    // Callers hold the mutex; the line waits until the next flush_events.
    void event(std::string line) { pending_events.push_back(std::move(line)); }

    // ---- lifecycle ----

    void start() {
        std::lock_guard life(life_mutex);
        // A stopped simulator cannot start again, since its io_context was stopped and its thread
        // joined.
        if (running || stopped) throw std::logic_error("the simulator starts only once");
        udp::endpoint where;
        try {
            where = udp::endpoint(asio::ip::make_address(config.listen_address), config.port);
            socket.open(where.protocol());
            socket.bind(where);
        } catch (const std::exception& e) {
            asio::error_code ignored;
            socket.close(ignored);
            throw std::runtime_error("cannot listen on " + config.listen_address + ":" +
                                     std::to_string(config.port) + ": " + e.what());
        }
        asio::error_code ignored;
        // Buffer sizes of 1 MiB are asked for; a refusal is ignored and the system defaults stay.
        socket.set_option(asio::socket_base::receive_buffer_size(1 << 20), ignored);
        socket.set_option(asio::socket_base::send_buffer_size(1 << 20), ignored);
        atem::ignore_port_unreachable(socket);
        {
            std::lock_guard lock(mutex);
            // Stored under the mutex because port() and address() read it from other threads.
            bound = socket.local_endpoint();
        }
        running = true;
        // The first receive and tick are queued before the thread starts, and io_id is set only
        // from inside the thread; until then a run() call from another thread posts and waits,
        // which is still correct.
        receive();
        arm_tick();
        thread = std::thread([this] {
            io_id.store(std::this_thread::get_id());
            io.run();
        });
    }

    void stop() {
        {
            std::lock_guard life(life_mutex);
            if (!running) return;
            running = false;
            stopped = true;
        }
        // The socket and timers are closed on the network thread, the only thread that uses them;
        // the pending handlers then end with operation_aborted.
        asio::post(io, [this] {
            asio::error_code ignored;
            socket.close(ignored);
            tick_timer.cancel();
            frame_timer.cancel();
            levels_timer.cancel();
            talk_timer.cancel();
            io.stop();
        });
        thread.join();
        // Hand-overs posted before the stop still run, so their callers return.
        io.restart();
        io.poll();
    }

    // ---- socket ----

    void receive() {
        // One receive is outstanding at a time; the shared rx buffer is copied into a Datagram
        // before the next receive is queued.
        socket.async_receive_from(
            asio::buffer(rx), rx_from, [this](const asio::error_code& ec, std::size_t n) {
                if (ec == asio::error::operation_aborted || !socket.is_open()) return;
                if (!ec) {
                    const auto at = Clock::now();
                    {
                        std::lock_guard lock(mutex);
                        incoming(Datagram(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(n)), rx_from,
                                 at);
                    }
                    flush_events();
                }
                // Errors such as an ICMP "port unreachable" for an earlier send
                // (reported on Windows) do not end the reading.
                receive();
            });
    }

    // A percentage of 0 or less draws nothing, so it leaves the random sequence untouched; 100 or
    // more is always true, since the draw is below 100; 5 comes true about once in twenty.
    bool chance(double percent) {
        if (percent <= 0) return false;
        return std::uniform_real_distribution<double>(0, 100)(rng) < percent;
    }

    bool is_silent(Clock::time_point now) const { return now < silent_until; }

    // Draws the faults for one datagram: nullopt when it is lost, else how
    // many copies go and whether it is held back.
    struct Fate {
        int copies = 1;
        bool held_back = false;
    };
    // Draws in this order; a lost datagram draws no further, so the duplicate and reorder counters
    // count only datagrams that survived.
    std::optional<Fate> fate() {
        if (chance(loss_percent)) {
            ++faults.dropped;
            return std::nullopt;
        }
        Fate f;
        if (chance(duplicate_percent)) {
            ++faults.duplicated;
            f.copies = 2;
        }
        if (chance(reorder_percent)) {
            ++faults.reordered;
            f.held_back = true;
        }
        return f;
    }

    // Silence and faults act on incoming datagrams too. A held-back datagram is processed 1 to 20
    // ms later with its original receive time, after datagrams that arrived behind it, which is
    // what reorders it; copies are processed back to back.
    void incoming(Datagram data, const udp::endpoint& from, Clock::time_point at) {
        if (is_silent(at)) return;
        const auto f = fate();
        if (!f) return;
        const int copies = f->copies;
        if (f->held_back) {
            // The handler captures the shared_ptr, which keeps the timer alive until it fires.
            auto timer = std::make_shared<asio::steady_timer>(io, hold_back());
            timer->async_wait(
                [this, timer, data = std::move(data), from, at, copies](const asio::error_code& ec) {
                    if (ec) return;
                    {
                        std::lock_guard lock(mutex);
                        for (int i = 0; i < copies; ++i) process(data, from, at);
                    }
                    flush_events();
                });
            return;
        }
        for (int i = 0; i < copies; ++i) process(data, from, at);
    }

    std::chrono::milliseconds hold_back() {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 20)(rng));
    }

    // The fixed delay applies to every outgoing datagram, and a held-back one gets 1 to 20 ms more
    // on top. Silence is checked again when a delayed send fires, so silence that begins in
    // between also stops it.
    void transmit(const Datagram& d, const udp::endpoint& to) {
        if (is_silent(Clock::now())) return;
        const auto f = fate();
        if (!f) return;
        const int copies = f->copies;
        auto wait = delay;
        if (f->held_back) wait += hold_back();
        if (wait.count() == 0) {
            for (int i = 0; i < copies; ++i) send_now(d, to);
            return;
        }
        auto timer = std::make_shared<asio::steady_timer>(io, wait);
        // Timer handlers do not run under the mutex, so this one takes it itself, unlike the
        // callers of transmit, which already hold it.
        timer->async_wait([this, timer, d, to, copies](const asio::error_code& ec) {
            if (ec) return;
            std::lock_guard lock(mutex);
            if (is_silent(Clock::now())) return;
            for (int i = 0; i < copies; ++i) send_now(d, to);
        });
    }

    // A send error is discarded, so to the session a failed send looks like a lost datagram.
    void send_now(const Datagram& d, const udp::endpoint& to) {
        asio::error_code ignored;
        socket.send_to(asio::buffer(d), to, 0, ignored);
    }

    // Clearing out lets the caller reuse one vector for client after client.
    void send_all(std::vector<Datagram>& out, const udp::endpoint& to) {
        for (const auto& d : out) transmit(d, to);
        out.clear();
    }

    // ---- sessions ----

    SessionTiming timing() const {
        // The window is at least 1; with a window of 0, pump would never send anything.
        return {config.keepalive,
                config.session_timeout,
                config.resend_after,
                config.accept_resends,
                std::max<std::size_t>(1, config.send_window),
                config.first_client_packet_id};
    }

    // Closing and Closed sessions stay in the map but do not count against max_clients.
    int slots_used() const {
        int n = 0;
        for (const auto& [number, c] : clients) n += c.session.holds_slot() ? 1 : 0;
        return n;
    }

    // Numbers cycle through 1 to 0x7FFF and skip those still in the map, closing sessions
    // included: after 0x7FFF, next_number becomes 1. The result is 0 only when every number is
    // taken.
    int allocate_number() {
        for (int tries = 0; tries < 0x7FFF; ++tries) {
            const int n = next_number;
            next_number = next_number % 0x7FFF + 1;
            if (!clients.contains(n)) return n;
        }
        return 0;
    }

    // Matches by address and id: the client uses our wire id once established, but its own id
    // while the accept is pending. Closed sessions never match.
    Client* find(uint16_t session_id, const udp::endpoint& from) {
        for (auto& [number, c] : clients) {
            if (c.remote != from || c.session.phase() == Session::Phase::Closed) continue;
            if (c.session.wire_id() == session_id) return &c;
            if (c.session.phase() == Session::Phase::Accepting && c.session.client_id() == session_id)
                return &c;
        }
        return nullptr;
    }

    // A repeated hello during the accept gets the accept again, unflagged. For an established
    // session, a hello heard within a second of its last ack is a stray; an older one replaces the
    // session without a close handshake, and the new hello then faces the same refusal and
    // capacity checks as any other.
    void on_hello(uint16_t client_id, const udp::endpoint& from, Clock::time_point now) {
        for (auto it = clients.begin(); it != clients.end(); ++it) {
            Client& c = it->second;
            if (c.remote != from || c.session.client_id() != client_id || !c.session.holds_slot()) continue;
            if (c.session.phase() == Session::Phase::Accepting) {
                transmit(c.session.accept(false), from);
                return;
            }
            if (now - c.session.last_heard() < STRAY_HELLO_WINDOW) return;
            event("client " + std::to_string(it->first) + " replaced by a new hello from " + to_text(from));
            clients.erase(it);
            break;
        }
        if (refuse || slots_used() >= config.max_clients) {
            transmit(proto::build_hello(client_id, proto::hello_op::REJECTED), from);
            event("refused " + to_text(from) + ": " + (refuse ? "refusing" : "full"));
            return;
        }
        const int number = allocate_number();
        // With every number taken, the hello gets no answer at all.
        if (number == 0) return;
        auto [it, added] = clients.emplace(number, Client{Session(number, client_id, timing(), now), from});
        transmit(it->second.session.accept(false), from);
    }

    std::vector<std::vector<uint8_t>> dump_payloads() const { return pack(model.initial_dump()); }

    // An open hello is routed before the session lookup, since the client has no session yet.
    void process(const Datagram& data, const udp::endpoint& from, Clock::time_point at) {
        // Switchers never take packets beyond this size.
        if (data.size() > proto::MAX_PACKET_SIZE) return;
        const auto packet = proto::parse_packet(data);
        if (!packet) return;
        const auto& h = packet->header;
        if (h.has(proto::flags::HELLO) && !packet->payload.empty() &&
            packet->payload[0] == proto::hello_op::OPEN) {
            on_hello(h.session_id, from, at);
            return;
        }
        Client* c = find(h.session_id, from);
        if (!c) return;
        const int number = c->session.number();
        std::vector<Datagram> out;
        const auto intake = c->session.on_packet(*packet, at, out);
        // The session's own replies go out first, so the ack for the accept precedes the dump that
        // establish queues.
        send_all(out, c->remote);
        if (intake.acknowledged_accept) {
            c->session.establish(dump_payloads(), Clock::now(), out);
            send_all(out, c->remote);
            event("client " + std::to_string(number) + " connected from " + to_text(from));
        }
        if (intake.closed_by_client) event("client " + std::to_string(number) + " closed the session");
        if (!intake.payload) return;

        Updates updates;
        for (const auto& cmd : proto::split_commands(*intake.payload)) {
            // The log is trimmed before each append, so it stays under RECEIVED_LOG_LIMIT.
            if (received.size() >= RECEIVED_LOG_LIMIT) {
                received.erase(received.begin(), received.begin() + RECEIVED_LOG_LIMIT / 2);
            }
            received.push_back(ReceivedCommand{number, intake.packet_id, std::string(cmd.name),
                                               std::vector<uint8_t>(cmd.body.begin(), cmd.body.end()), at});
            // Level subscriptions are handled here; every other command goes to the model, and the
            // updates from all commands in the payload go out together in one broadcast.
            if (!subscribe(*c, cmd, updates)) model.handle_client_command(cmd, updates);
        }
        broadcast(updates);
    }

    // SALN / SFLN: levels on or off for this session. False for other commands.
    bool subscribe(Client& c, const proto::RawCommand& cmd, Updates& updates) {
        // Returns true even for an ignored or malformed subscription, so the model never sees
        // these two commands; a request that does not change the client's setting gives no event.
        const bool classic = cmd.name == proto::SendLevelsCmd::name;
        if (!classic && cmd.name != proto::SendFairlightLevelsCmd::name) return false;
        const auto want = classic ? atem::MixerKind::Classic : atem::MixerKind::Fairlight;
        const std::string who = "client " + std::to_string(c.session.number());
        if (model.audio().mixer() != want) {
            updates.events.push_back("ignored " + std::string(cmd.name) + ": not this switcher's mixer");
            return true;
        }
        const auto on = proto::SendLevelsCmd::decode(cmd.body, config.version);
        if (!on) {
            updates.events.push_back("ignored malformed " + std::string(cmd.name));
            return true;
        }
        if (c.levels == on->enable) return true;
        c.levels = on->enable;
        updates.events.push_back(who + (c.levels ? " wants levels" : " stopped levels"));
        // Only the first subscriber starts the meter timer; levels_armed stops a second timer
        // chain from starting.
        if (c.levels && !levels_armed) arm_levels(Clock::now());
        return true;
    }

    // The same packed payloads go to every established client, including the one whose command
    // caused them. last_update_sent moves only when commands were sent, and a started transition
    // starts the frame clock.
    void broadcast(Updates& updates) {
        if (!updates.commands.empty()) {
            const auto payloads = pack(updates.commands);
            const auto now = Clock::now();
            last_update_sent = now;
            std::vector<Datagram> out;
            for (auto& [number, c] : clients) {
                if (c.session.phase() != Session::Phase::Established) continue;
                for (const auto& p : payloads) c.session.send_reliable(p, now, out);
                send_all(out, c.remote);
            }
        }
        for (auto& e : updates.events) event(std::move(e));
        if (updates.transition_started) arm_frame();
    }

    // ---- timers ----

    void arm_tick() {
        // Re-armed after each tick, so the period is 10 ms plus the time the tick takes;
        // cancelling the timer ends the chain.
        tick_timer.expires_after(TICK);
        tick_timer.async_wait([this](const asio::error_code& ec) {
            if (ec) return;
            {
                std::lock_guard lock(mutex);
                tick();
            }
            flush_events();
            arm_tick();
        });
    }

    // The end of silence is noticed within one tick and reported once. A session that reaches
    // Closed, in its tick or earlier in on_packet, is erased in this pass.
    void tick() {
        const auto now = Clock::now();
        if (was_silent && !is_silent(now)) {
            was_silent = false;
            event("talking again");
        }
        std::vector<Datagram> out;
        for (auto it = clients.begin(); it != clients.end();) {
            Client& c = it->second;
            std::string why;
            c.session.tick(now, out, why);
            send_all(out, c.remote);
            if (!why.empty()) event("client " + std::to_string(it->first) + " dropped (" + why + ")");
            it = c.session.phase() == Session::Phase::Closed ? clients.erase(it) : std::next(it);
        }
    }

    bool any_wants_levels() const {
        return std::any_of(clients.begin(), clients.end(), [](const auto& kv) {
            return kv.second.levels && kv.second.session.phase() == Session::Phase::Established;
        });
    }

    // Once no established client wants levels, the chain ends with levels_armed false, and the
    // next subscription starts it again.
    void arm_levels(Clock::time_point from) {
        levels_armed = true;
        next_levels = from + LEVELS_PERIOD;
        levels_timer.expires_at(next_levels);
        levels_timer.async_wait([this](const asio::error_code& ec) {
            if (ec) return;
            std::lock_guard lock(mutex);
            levels_armed = false;
            if (!any_wants_levels()) return;
            // If the handler runs on time (deadline 1000 ms, run at 1002), the next deadline is
            // 1100; if it runs at 1350, max gives 1250, so it fires again at once and then at
            // 1450, skipping the missed reports rather than sending a burst.
            send_levels();
            // On a fixed grid, so that the rate does not drift under load.
            arm_levels(std::max(next_levels, Clock::now() - LEVELS_PERIOD));
        });
    }

    // The meters are packed to fit 1400-byte datagrams and go as reliable packets to subscribed,
    // established clients only; the time is logged for levels_sent_after.
    void send_levels() {
        const auto payloads = pack(model.audio().meters(), LEVELS_PAYLOAD_LIMIT);
        const auto now = Clock::now();
        // Trimming keeps the oldest-first order, which the lower_bound in levels_sent_after relies
        // on.
        if (levels_sent.size() >= LEVEL_LOG_LIMIT) {
            levels_sent.erase(levels_sent.begin(), levels_sent.begin() + LEVEL_LOG_LIMIT / 2);
        }
        levels_sent.push_back(now);
        std::vector<Datagram> out;
        for (auto& [number, c] : clients) {
            if (!c.levels || c.session.phase() != Session::Phase::Established) continue;
            for (const auto& p : payloads) c.session.send_reliable(p, now, out);
            send_all(out, c.remote);
        }
    }

    void set_level(uint16_t id, double db) {
        const double before = level_of(id);
        Updates u;
        // When the model refuses the level, its updates still go out, but nothing is logged.
        if (!model.set_audio_level(id, db, u)) {
            broadcast(u);
            return;
        }
        const double after = level_of(id);
        if (level_log.size() >= LEVEL_LOG_LIMIT) {
            level_log.erase(level_log.begin(), level_log.begin() + LEVEL_LOG_LIMIT / 2);
        }
        // Logged even when the level did not change; an event is printed only on a change, e.g.
        // "audio 3 level now -20.0 dB", or "silence" at or below SILENCE_DB.
        level_log.push_back({id, before, after, Clock::now()});
        if (before == after) return;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", after);
        event("audio " + std::to_string(id) + " level now " +
              (after <= atem::SILENCE_DB ? "silence" : text + std::string(" dB")));
    }

    // An unknown id reads as silence.
    double level_of(uint16_t id) const {
        for (const auto& in : model.audio().inputs()) {
            if (in.input.id == id) return in.db;
        }
        return atem::SILENCE_DB;
    }

    // A new script replaces a running one; cancelling the timer ends the old script's pending
    // step.
    void play_talk(std::vector<TalkStep> steps) {
        talk_timer.cancel();
        talk = std::move(steps);
        talk_next = 0;
        talk_start = Clock::now();
        event("talk script of " + std::to_string(talk.size()) + " steps started");
        next_talk_step();
    }

    void next_talk_step() {
        // Steps due together are played together; the timer waits for the next time.
        const auto now = Clock::now();
        // With steps at 0, 0 and 1.5 s, the first two are played at once and the timer is set for
        // the third.
        while (talk_next < talk.size() && talk_start + talk[talk_next].at <= now) {
            set_level(talk[talk_next].input, talk[talk_next].db);
            ++talk_next;
        }
        if (talk_next >= talk.size()) {
            if (!talk.empty()) event("talk script done");
            talk.clear();
            return;
        }
        // Deadlines count from talk_start, so a late timer does not push back the later steps.
        talk_timer.expires_at(talk_start + talk[talk_next].at);
        talk_timer.async_wait([this](const asio::error_code& ec) {
            if (ec) return;
            {
                std::lock_guard lock(mutex);
                next_talk_step();
            }
            flush_events();
        });
    }

    // A model rate of 0 or less falls back to 25 frames a second, a 40 ms period; 50 gives 20 ms.
    std::chrono::steady_clock::duration frame_period() const {
        const double rate = model.frame_rate() > 0 ? model.frame_rate() : 25.0;
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / rate));
    }

    // Each started transition restarts the frame clock; setting a new expiry cancels any wait
    // already pending.
    void arm_frame() {
        next_frame = Clock::now() + frame_period();
        wait_frame();
    }

    // Each frame advances the model and broadcasts its updates; the chain ends when the transition
    // does, until arm_frame starts it again.
    void wait_frame() {
        frame_timer.expires_at(next_frame);
        frame_timer.async_wait([this](const asio::error_code& ec) {
            if (ec) return;
            {
                std::lock_guard lock(mutex);
                Updates updates;
                model.frame(updates);
                broadcast(updates);
                if (model.state().in_transition) {
                    // Deadlines on a fixed grid, so that the frame clock does not drift.
                    next_frame += frame_period();
                    wait_frame();
                }
            }
            flush_events();
        });
    }

    SimulatorConfig config;
    // Declared before the socket and timers, so it is built before them and destroyed after them.
    asio::io_context io;
    udp::socket socket{io};
    asio::steady_timer tick_timer{io};
    asio::steady_timer frame_timer{io};
    asio::steady_timer levels_timer{io};
    asio::steady_timer talk_timer{io};
    std::thread thread;
    // Atomic, because the network thread writes it while callers of run read it.
    std::atomic<std::thread::id> io_id{};

    std::mutex life_mutex;
    // stopped stays true after stop, which is what makes a second start throw.
    bool running = false;  // guarded by life_mutex
    bool stopped = false;

    mutable std::mutex mutex;  // guards everything below
    SwitcherModel model;
    std::map<int, Client> clients;
    int next_number = 1;
    std::mt19937 rng;
    double loss_percent = 0;
    double duplicate_percent = 0;
    double reorder_percent = 0;
    FaultCounts faults;
    std::chrono::milliseconds delay{0};
    // The default time point lies in the past, so the simulator starts out talking.
    Clock::time_point silent_until{};
    bool was_silent = false;
    bool refuse = false;
    std::vector<ReceivedCommand> received;
    std::optional<Clock::time_point> last_update_sent;
    std::vector<std::string> pending_events;
    udp::endpoint bound;
    Clock::time_point next_frame{};
    bool levels_armed = false;
    Clock::time_point next_levels{};
    std::vector<LevelChange> level_log;
    std::vector<Clock::time_point> levels_sent;  // when each meter report went out
    std::vector<TalkStep> talk;
    std::size_t talk_next = 0;
    Clock::time_point talk_start{};

    std::mutex sink_mutex;
    EventSink sink;

    // Touched by the network thread only.
    std::array<uint8_t, 2048> rx{};
    udp::endpoint rx_from;
};

// ---- public interface ----

Simulator::Simulator(SimulatorConfig config)
    : _config(std::move(config)), _impl(std::make_shared<Impl>(_config)) {}

// stop returns at once when not running, so destroying a simulator that never started is fine.
Simulator::~Simulator() { stop(); }

void Simulator::start() { _impl->start(); }
void Simulator::stop() { _impl->stop(); }

bool Simulator::running() const {
    std::lock_guard life(_impl->life_mutex);
    return _impl->running;
}

// Before start, the bound endpoint is default-constructed and its port is 0.
uint16_t Simulator::port() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->bound.port();
}

std::string Simulator::address() const {
    std::lock_guard lock(_impl->mutex);
    return to_text(_impl->bound);
}

void Simulator::set_event_sink(EventSink sink) {
    std::lock_guard lock(_impl->sink_mutex);
    _impl->sink = std::move(sink);
}

SimulatorState Simulator::state() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->model.state();
}

// Each getter takes its own snapshot, so two calls in a row may see different states.
uint16_t Simulator::program() const { return state().program; }
uint16_t Simulator::preview() const { return state().preview; }
uint8_t Simulator::transition_style() const { return state().next_style; }
bool Simulator::in_transition() const { return state().in_transition; }

// Any style other than dip and wipe reads the mix rate.
uint8_t Simulator::transition_rate(uint8_t style) const {
    const auto s = state();
    switch (style) {
        case atem::style::DIP:
            return s.dip_rate;
        case atem::style::WIPE:
            return s.wipe_rate;
        default:
            return s.mix_rate;
    }
}

// Counts established sessions only; clients still being accepted or closing are left out.
int Simulator::client_count() const {
    std::lock_guard lock(_impl->mutex);
    int n = 0;
    for (const auto& [number, c] : _impl->clients) n += c.session.phase() == Session::Phase::Established;
    return n;
}

std::vector<ReceivedCommand> Simulator::received_commands() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->received;
}

std::size_t Simulator::received_count() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->received.size();
}

void Simulator::clear_received_commands() {
    std::lock_guard lock(_impl->mutex);
    _impl->received.clear();
}

std::optional<std::chrono::steady_clock::time_point> Simulator::last_update_sent_at() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->last_update_sent;
}

// Like every operator and setter below, this runs on the network thread under the mutex, and
// returns once done and its events have reached the sink.
void Simulator::operator_cut(uint16_t source) {
    _impl->run([this, source] {
        Updates u;
        _impl->model.set_program(source, u);
        _impl->broadcast(u);
    });
}

void Simulator::operator_preview(uint16_t source) {
    _impl->run([this, source] {
        Updates u;
        _impl->model.set_preview(source, u);
        _impl->broadcast(u);
    });
}

void Simulator::operator_style(uint8_t style) {
    _impl->run([this, style] {
        Updates u;
        _impl->model.set_next_style(style, u);
        _impl->broadcast(u);
    });
}

void Simulator::operator_rate(uint8_t style, uint8_t rate) {
    _impl->run([this, style, rate] {
        Updates u;
        _impl->model.set_rate(style, rate, u);
        _impl->broadcast(u);
    });
}

void Simulator::operator_auto() {
    _impl->run([this] {
        Updates u;
        _impl->model.start_auto(u);
        _impl->broadcast(u);
    });
}

void Simulator::rename_input(uint16_t id, const std::string& long_name, const std::string& short_name) {
    _impl->run([this, id, long_name, short_name] {
        Updates u;
        _impl->model.rename(id, long_name, short_name, u);
        _impl->broadcast(u);
    });
}

// The percentage is not clamped: 0 or less never drops, 100 or more always drops.
void Simulator::set_loss_percent(double percent) {
    _impl->run([this, percent] {
        _impl->loss_percent = percent;
        _impl->event("loss now " + std::to_string(percent) + "%");
    });
}

void Simulator::set_duplicate_percent(double percent) {
    _impl->run([this, percent] {
        _impl->duplicate_percent = percent;
        _impl->event("duplication now " + std::to_string(percent) + "%");
    });
}

void Simulator::set_reorder_percent(double percent) {
    _impl->run([this, percent] {
        _impl->reorder_percent = percent;
        _impl->event("reordering now " + std::to_string(percent) + "%");
    });
}

// A negative delay is clamped to 0.
void Simulator::set_delay(std::chrono::milliseconds delay) {
    _impl->run([this, delay] {
        _impl->delay = std::max(delay, std::chrono::milliseconds(0));
        _impl->event("delay now " + std::to_string(_impl->delay.count()) + " ms");
    });
}

// Silence stops traffic both ways, so a long one lets sessions time out. A duration of 0 or less
// ends silence at once, without a "talking again" event.
void Simulator::go_silent(std::chrono::milliseconds duration) {
    _impl->run([this, duration] {
        _impl->silent_until = Clock::now() + duration;
        _impl->was_silent = duration.count() > 0;
        if (_impl->was_silent) _impl->event("silent for " + std::to_string(duration.count()) + " ms");
    });
}

bool Simulator::silent() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->is_silent(Clock::now());
}

FaultCounts Simulator::fault_counts() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->faults;
}

// Sessions are dropped without a close handshake, so their clients' next packets find no session.
// A next_number of 5 becomes (5 + 256) % 32767 + 1 = 262.
void Simulator::restart() {
    _impl->run([this] {
        _impl->clients.clear();
        // Numbers go on from a new base, so that no old session id is reused soon.
        _impl->next_number = (_impl->next_number + 0x100) % 0x7FFF + 1;
        _impl->event("restarted: all sessions forgotten");
    });
}

void Simulator::set_refuse(bool refuse) {
    _impl->run([this, refuse] {
        _impl->refuse = refuse;
        _impl->event(refuse ? "refusing new clients" : "accepting new clients");
    });
}

atem::MixerKind Simulator::mixer() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->model.audio().mixer();
}

std::vector<SimAudioInput> Simulator::audio_inputs() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->model.audio().inputs();
}

void Simulator::set_audio_level(uint16_t id, double db) {
    _impl->run([this, id, db] { _impl->set_level(id, db); });
}

// Parsed on the caller's thread, so a bad script throws here before any state changes.
void Simulator::play_talk_script(const std::vector<std::string>& lines) {
    auto steps = parse_talk_script(lines);
    _impl->run([this, steps = std::move(steps)]() mutable { _impl->play_talk(std::move(steps)); });
}

bool Simulator::talk_playing() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->talk_next < _impl->talk.size();
}

// Finds the latest change that crossed up to db: a change from -60 to -20 matches db -30, as
// before < db and after >= db.
std::optional<std::chrono::steady_clock::time_point> Simulator::level_set_at(uint16_t id, double db) const {
    std::lock_guard lock(_impl->mutex);
    const auto& log = _impl->level_log;
    const auto it = std::find_if(log.rbegin(), log.rend(),
                                 [&](const auto& c) { return c.id == id && c.before < db && c.after >= db; });
    if (it == log.rend()) return std::nullopt;
    return it->at;
}

// The first meter report at or after `at`, found by binary search over the report times.
std::optional<std::chrono::steady_clock::time_point> Simulator::levels_sent_after(
    std::chrono::steady_clock::time_point at) const {
    std::lock_guard lock(_impl->mutex);
    const auto& sent = _impl->levels_sent;
    const auto it = std::lower_bound(sent.begin(), sent.end(), at);
    if (it == sent.end()) return std::nullopt;
    return *it;
}

int Simulator::level_clients() const {
    std::lock_guard lock(_impl->mutex);
    int n = 0;
    for (const auto& [number, c] : _impl->clients) {
        n += c.levels && c.session.phase() == Session::Phase::Established;
    }
    return n;
}

// Queues count empty reliable packets for each client; sessions not established drop them, and
// those beyond the window wait in the queue.
void Simulator::pump_packets(int count) {
    _impl->run([this, count] {
        const auto now = Clock::now();
        std::vector<Datagram> out;
        for (auto& [number, c] : _impl->clients) {
            for (int i = 0; i < count; ++i) c.session.send_reliable({}, now, out);
            _impl->send_all(out, c.remote);
        }
    });
}

}  // namespace morvane::sim
