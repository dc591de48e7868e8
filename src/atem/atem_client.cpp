/*
 * Keeps one link to a switcher over UDP and mirrors the switcher's state for callers on any
 * thread. AtemClient forwards each call to a shared Impl. start() checks the address, stops the
 * old link, bumps the generation and creates a Transport whose callbacks carry that generation and
 * a weak pointer, then starts it on the network thread. Those callbacks apply incoming commands to
 * the state under the mutex, work out the connected flag, wake waiters and call listeners after
 * the lock is released. Setters frame commands into an outbox that a single posted flush sends in
 * one batch.
 */
#include "atem/atem_client.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "atem/io_thread.h"
#include "atem/protocol/commands.h"
#include "atem/transport.h"

namespace morvane::atem {

namespace {

// These texts become the refusal in on_ended, and wait_for_connection throws it when a link ended
// without ever connecting.
constexpr const char* REFUSED_TEXT = "the switcher accepts no more connections";
constexpr const char* CLOSED_TEXT = "the switcher closed the session";

// none means no link was ever started; a probe only waits for an answer (alive), while a session
// waits for the full connected state.
enum class Role { none, session, probe };

}  // namespace

// Everything the network thread and the callers' threads share sits behind
// `mutex`; the transport itself is only touched on the network thread.
struct AtemClient::Impl : std::enable_shared_from_this<Impl> {
    // io is the reference returned by IoThread::instance(), and every transport and flush is
    // posted to its context.
    explicit Impl(ClientOptions o) : options(o), io(IoThread::instance()) {}

    const ClientOptions options;
    IoThread& io;

    mutable std::mutex mutex;
    std::condition_variable changed;
    SwitcherState state;
    Role role = Role::none;
    uint64_t generation = 0;  // bumped per link, so late calls of an old one are ignored
    // Set by the transport's accepted event; connected also needs ended false and
    // state.init_complete, as on_payload works out.
    bool accepted = false;
    bool connected = false;
    // Set on any answer from the switcher; this is all a probe waits for.
    bool alive = false;
    // Set when the link ends or when a started link is stopped, so waiters return before their
    // time-out.
    bool ended = false;
    std::optional<LinkEnd> end_reason;
    std::optional<std::string> refusal;
    std::function<void()> listener;
    std::function<void()> end_listener;
    std::function<void()> levels_listener;
    bool levels_wanted = false;  // the owner's wish, told to every session once connected
    std::shared_ptr<Transport> transport;
    // Framed commands waiting for the next flush; cleared on stop and on end, so nothing queued
    // for one link reaches the next.
    std::vector<std::vector<uint8_t>> outbox;
    // Keeps at most one flush posted at a time, however many commands are queued before it runs.
    bool flush_posted = false;

    void start(const std::string& address, Role new_role);
    void stop_link();
    Transport::Events events_for(uint64_t gen);
    void on_payload(uint64_t gen, std::span<const uint8_t> payload);
    void on_ended(uint64_t gen, LinkEnd why);
    void notify(const std::function<void()>& call) {
        if (call) call();
    }
    void queue(std::string_view name, const std::vector<uint8_t>& body);
    // Tells the switcher the wish for levels, in its mixer's command; nothing without a mixer.
    void send_levels_wish(MixerKind mixer, bool wanted);
    void flush();
};

// Each callback holds only a weak pointer, so a transport that outlives the Impl calls nothing.
// Each also compares its generation under the mutex, so events from a replaced link change no
// state.
Transport::Events AtemClient::Impl::events_for(uint64_t gen) {
    std::weak_ptr<Impl> weak = weak_from_this();
    Transport::Events e;
    e.answered = [weak, gen] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex);
            if (gen != self->generation) return;
            self->alive = true;
            self->changed.notify_all();
        }
    };
    e.accepted = [weak, gen] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex);
            if (gen != self->generation) return;
            self->accepted = true;
        }
    };
    e.payload = [weak, gen](std::span<const uint8_t> payload) {
        if (auto self = weak.lock()) self->on_payload(gen, payload);
    };
    e.ended = [weak, gen](LinkEnd why) {
        if (auto self = weak.lock()) self->on_ended(gen, why);
    };
    return e;
}

// Listeners are copied under the lock and called after it is released, so a listener may call back
// into the client, which takes the same mutex. For example, a payload that completes init on an
// accepted link turns connected from false to true: waiters are woken, the change listener runs,
// and a stored levels wish is sent.
void AtemClient::Impl::on_payload(uint64_t gen, std::span<const uint8_t> payload) {
    std::function<void()> call;
    std::function<void()> levels_call;
    std::optional<MixerKind> ask_levels;
    {
        std::lock_guard lock(mutex);
        if (gen != generation) return;
        bool program_changed = false;
        bool levels = false;
        for (const auto& cmd : proto::split_commands(payload)) {
            const auto result = proto::apply_command(state, cmd);
            program_changed |= result.program_changed;
            levels |= result.levels;
        }
        const bool now_connected = accepted && !ended && state.init_complete;
        const bool flag_changed = now_connected != connected;
        connected = now_connected;
        if (flag_changed) changed.notify_all();
        // A program change alone is reported only while connected; a change of the connected flag
        // is always reported.
        if (flag_changed || (program_changed && connected)) call = listener;
        if (levels && connected) levels_call = levels_listener;
        // A session starts with levels off: a wish made earlier is told now.
        if (flag_changed && connected && levels_wanted) ask_levels = state.mixer;
    }
    notify(call);
    // queue requires connected, which is already true by this point, so the wish is not dropped.
    if (ask_levels) send_levels_wish(*ask_levels, true);
    notify(levels_call);
}

// Only the Classic and Fairlight mixers have a levels command; any other kind sends nothing.
void AtemClient::Impl::send_levels_wish(MixerKind mixer, bool wanted) {
    if (mixer == MixerKind::Classic) queue(proto::SendLevelsCmd::name, proto::SendLevelsCmd{wanted}.encode());
    if (mixer == MixerKind::Fairlight) {
        queue(proto::SendFairlightLevelsCmd::name, proto::SendFairlightLevelsCmd{wanted}.encode());
    }
}

// The end listener runs for every end of the current link, but the change listener runs only if
// the link had been connected. The transport reference is dropped here, so later queue calls are
// ignored.
void AtemClient::Impl::on_ended(uint64_t gen, LinkEnd why) {
    std::function<void()> call;
    std::function<void()> end_call;
    {
        std::lock_guard lock(mutex);
        if (gen != generation) return;
        end_call = end_listener;
        ended = true;
        end_reason = why;
        if (why == LinkEnd::refused) refusal = REFUSED_TEXT;
        if (why == LinkEnd::closed_by_switcher) refusal = CLOSED_TEXT;
        if (connected) call = listener;
        connected = false;
        transport.reset();
        outbox.clear();
        changed.notify_all();
    }
    notify(call);
    notify(end_call);
}

// The address is checked before the old link is stopped, so a bad address throws and leaves the
// running link untouched. Only an IPv4 literal is accepted.
void AtemClient::Impl::start(const std::string& address, Role new_role) {
    const Endpoint ep = parse_endpoint(address);
    asio::error_code ec;
    const auto ip = asio::ip::make_address_v4(ep.host, ec);
    if (ec) throw AtemError("invalid switcher address \"" + ep.host + "\": " + ec.message());
    stop_link();

    uint64_t gen;
    {
        std::lock_guard lock(mutex);
        // stop_link has already bumped the generation once; this bump marks the new link.
        gen = ++generation;
        state = SwitcherState{};
        role = new_role;
        accepted = connected = alive = ended = false;
        end_reason.reset();
        refusal.reset();
    }
    std::shared_ptr<Transport> t;
    try {
        t = Transport::create(io.context(), options,
                              new_role == Role::probe ? Transport::Mode::probe : Transport::Mode::session,
                              asio::ip::udp::endpoint(ip, ep.port), events_for(gen));
    } catch (...) {
        // On a failed create, ended makes a waiter return at once instead of waiting out its
        // time-out.
        std::lock_guard lock(mutex);
        if (gen == generation) ended = true;  // a later wait must not sit out its time-out
        throw;
    }
    {
        std::lock_guard lock(mutex);
        // If the generation moved on, t is dropped before it is ever started.
        if (gen != generation) return;  // a disconnect() raced us; stay stopped
        transport = t;
    }
    // The transport is created on the caller's thread but started on the network thread, the only
    // thread that touches it.
    asio::post(io.context(), [t] { t->start(); });
}

// run_sync is called after the lock is released, because the transport's callbacks take the same
// mutex. ended is set only when a link had been started, so a fresh client's state stays
// unchanged.
void AtemClient::Impl::stop_link() {
    std::shared_ptr<Transport> t;
    {
        std::lock_guard lock(mutex);
        ++generation;  // whatever the old link still reports is ignored
        t = std::move(transport);
        transport.reset();
        connected = false;
        if (role != Role::none) ended = true;
        outbox.clear();
        changed.notify_all();
    }
    // stop(true) runs on the network thread, and this call returns only after it has finished.
    if (t) io.run_sync([&t] { t->stop(true); });
}

// The command is framed before the lock is taken. It is silently dropped while not connected, so
// setters do nothing until the session is up.
void AtemClient::Impl::queue(std::string_view name, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> framed;
    proto::append_command(framed, name, body);
    bool post = false;
    {
        std::lock_guard lock(mutex);
        if (!connected || !transport) return;
        outbox.push_back(std::move(framed));
        post = !flush_posted;
        flush_posted = true;
    }
    // Commands queued before the network thread gets to this go out together.
    if (post) {
        asio::post(io.context(), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->flush();
        });
    }
}

// Clearing flush_posted in the same locked step as the swap means a command queued after the swap
// posts a new flush instead of being stranded.
void AtemClient::Impl::flush() {
    std::vector<std::vector<uint8_t>> commands;
    std::shared_ptr<Transport> t;
    {
        std::lock_guard lock(mutex);
        flush_posted = false;
        commands.swap(outbox);
        t = transport;
    }
    if (t && !commands.empty()) t->send_commands(commands);
}

// ---- the public face ----

AtemClient::AtemClient(ClientOptions options) : _impl(std::make_shared<Impl>(options)) {}

// Stops the link synchronously. Callbacks and posted flushes hold only weak pointers, so they do
// nothing once the Impl is gone.
AtemClient::~AtemClient() { disconnect(); }

void AtemClient::connect(const std::string& address) { _impl->start(address, Role::session); }

void AtemClient::probe(const std::string& address) { _impl->start(address, Role::probe); }

void AtemClient::disconnect() { _impl->stop_link(); }

// A probe returns whether the switcher answered. A session that ended with a refusal and never
// connected throws that refusal; otherwise it returns connected. With no role, it returns false at
// once.
bool AtemClient::wait_for_connection(double timeout_seconds) {
    // Bounded so that the conversion to a duration cannot overflow.
    if (!(timeout_seconds > 0)) timeout_seconds = 0;
    // !(x > 0) also catches NaN, turning it into 0; 1e6 seconds is the upper bound.
    timeout_seconds = std::min(timeout_seconds, 1e6);
    const auto timeout = std::chrono::duration<double>(timeout_seconds);
    std::unique_lock lock(_impl->mutex);
    const auto done = [&] {
        // The predicate is checked under the lock on each wake, so a change made before the wait
        // began is not missed.
        if (_impl->role == Role::none || _impl->connected || _impl->ended) return true;
        return _impl->role == Role::probe && _impl->alive;
    };
    _impl->changed.wait_for(lock, timeout, done);
    if (_impl->role == Role::probe) return _impl->alive;
    if (_impl->ended && _impl->refusal && !_impl->connected) throw AtemError(*_impl->refusal);
    return _impl->connected;
}

bool AtemClient::connected() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->connected;
}

bool AtemClient::switcher_alive() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->alive;
}

std::optional<std::string> AtemClient::refusal_reason() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->refusal;
}

std::optional<std::string> AtemClient::model_name() const {
    std::lock_guard lock(_impl->mutex);
    // An empty product name means no name has arrived yet, and it is reported as nullopt.
    if (_impl->state.product_name.empty()) return std::nullopt;
    return _impl->state.product_name;
}

std::optional<ProtocolVersion> AtemClient::protocol_version() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->state.version;
}

std::optional<uint16_t> AtemClient::program_input(uint8_t me) const {
    std::lock_guard lock(_impl->mutex);
    const auto* m = _impl->state.me(me);
    // When state holds no entry for the given index, the result is nullopt instead of a value.
    return m ? m->program : std::nullopt;
}

std::optional<uint16_t> AtemClient::preview_input(uint8_t me) const {
    std::lock_guard lock(_impl->mutex);
    const auto* m = _impl->state.me(me);
    return m ? m->preview : std::nullopt;
}

std::optional<uint8_t> AtemClient::transition_style(uint8_t me) const {
    std::lock_guard lock(_impl->mutex);
    const auto* m = _impl->state.me(me);
    return m ? m->next_style : std::nullopt;
}

std::optional<uint8_t> AtemClient::transition_rate(uint8_t me, uint8_t style) const {
    std::lock_guard lock(_impl->mutex);
    const auto* m = _impl->state.me(me);
    if (!m) return std::nullopt;
    // Only the mix, dip and wipe styles carry a rate; any other style gives nullopt.
    switch (style) {
        case style::MIX:
            return m->mix_rate;
        case style::DIP:
            return m->dip_rate;
        case style::WIPE:
            return m->wipe_rate;
        default:
            return std::nullopt;
    }
}

bool AtemClient::in_transition(uint8_t me) const {
    std::lock_guard lock(_impl->mutex);
    const auto* m = _impl->state.me(me);
    return m && m->in_transition;
}

std::vector<InputProperties> AtemClient::input_properties() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->state.inputs;
}

std::optional<uint8_t> AtemClient::video_mode() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->state.video_mode;
}

SwitcherState AtemClient::state() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->state;
}

MixerKind AtemClient::mixer() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->state.mixer;
}

std::vector<AudioInput> AtemClient::audio_inputs() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->state.audio_inputs;
}

std::vector<AudioLevel> AtemClient::audio_levels() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->state.audio_levels();
}

// The wish is always stored. If not yet connected, on_payload sends it when the session comes up;
// a session starts with levels off, so a stored false needs no sending.
void AtemClient::set_levels_wanted(bool wanted) {
    MixerKind mixer;
    {
        std::lock_guard lock(_impl->mutex);
        _impl->levels_wanted = wanted;
        if (!_impl->connected) return;  // told when the session is up
        mixer = _impl->state.mixer;
    }
    _impl->send_levels_wish(mixer, wanted);
}

void AtemClient::set_program_input(uint8_t me, uint16_t source) {
    _impl->queue(proto::SetProgramInputCmd::name, proto::SetProgramInputCmd{me, source}.encode());
}

void AtemClient::set_preview_input(uint8_t me, uint16_t source) {
    _impl->queue(proto::SetPreviewInputCmd::name, proto::SetPreviewInputCmd{me, source}.encode());
}

void AtemClient::set_transition_style(uint8_t me, uint8_t style) {
    proto::SetTransitionStyleCmd cmd;
    cmd.mask = 0x01;
    cmd.me = me;
    cmd.next_style = style;
    _impl->queue(cmd.name, cmd.encode());
}

void AtemClient::set_mix_rate(uint8_t me, uint8_t rate) {
    _impl->queue(proto::SetMixRateCmd::name, proto::SetMixRateCmd{me, rate}.encode());
}

void AtemClient::set_dip_rate(uint8_t me, uint8_t rate) {
    proto::SetDipParamsCmd cmd;
    cmd.mask = 0x01;
    cmd.me = me;
    cmd.rate = rate;
    _impl->queue(cmd.name, cmd.encode());
}

void AtemClient::set_wipe_rate(uint8_t me, uint8_t rate) {
    proto::SetWipeParamsCmd cmd;
    cmd.mask = 0x0001;
    cmd.me = me;
    cmd.rate = rate;
    _impl->queue(cmd.name, cmd.encode());
}

// Any style other than dip or wipe, unknown ones included, sets the mix rate.
void AtemClient::set_transition_rate(uint8_t me, uint8_t style, uint8_t rate) {
    if (style == style::DIP) {
        set_dip_rate(me, rate);
    } else if (style == style::WIPE) {
        set_wipe_rate(me, rate);
    } else {
        set_mix_rate(me, rate);
    }
}

void AtemClient::auto_transition(uint8_t me) {
    _impl->queue(proto::AutoTransitionCmd::name, proto::AutoTransitionCmd{me}.encode());
}

void AtemClient::cut(uint8_t me) { _impl->queue(proto::CutCmd::name, proto::CutCmd{me}.encode()); }

// Listeners are called without the mutex held, on the thread that delivers transport events.
void AtemClient::set_change_listener(std::function<void()> listener) {
    std::lock_guard lock(_impl->mutex);
    _impl->listener = std::move(listener);
}

void AtemClient::set_end_listener(std::function<void()> listener) {
    std::lock_guard lock(_impl->mutex);
    _impl->end_listener = std::move(listener);
}

void AtemClient::set_levels_listener(std::function<void()> listener) {
    std::lock_guard lock(_impl->mutex);
    _impl->levels_listener = std::move(listener);
}

// With no link started, this creates an offline session transport for a new generation. It posts
// start first and then runs inject on the same context, so datagrams pass through the normal
// payload path.
void AtemClient::inject_datagram_for_test(const std::vector<uint8_t>& datagram) {
    std::shared_ptr<Transport> t;
    {
        std::lock_guard lock(_impl->mutex);
        if (!_impl->transport && _impl->role == Role::none) {
            const uint64_t gen = ++_impl->generation;
            _impl->role = Role::session;
            _impl->transport = Transport::create(_impl->io.context(), _impl->options,
                                                 Transport::Mode::offline, {}, _impl->events_for(gen));
            auto fresh = _impl->transport;
            asio::post(_impl->io.context(), [fresh] { fresh->start(); });
        }
        t = _impl->transport;
    }
    if (t) _impl->io.run_sync([&] { t->inject(datagram); });
}

}  // namespace morvane::atem
