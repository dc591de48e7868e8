#pragma once
// An ATEM switcher on a UDP socket, faithful enough that atem-connection and
// our own client accept it: session handshake, the initial state dump,
// keep-alives, acks, resends, timeouts, and mix-effect block 1 with its
// programme/preview buses, transition styles, rates and auto transitions.
//
// Runs its socket and timers on one thread of its own. Every public method may
// be called from any thread (also from the event sink); mutators return once
// the change has been made and its updates have been sent.

#include "atem/protocol/state.h"
#include "audio_model.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::sim {

struct SimulatorConfig {
    std::string listen_address = "127.0.0.1";
    uint16_t port = 9910;  // 0: an ephemeral port (tests), read it back with Simulator::port()
    std::string model = "ATEM Television Studio HD";
    uint8_t model_code = 8;
    atem::ProtocolVersion version{2, 30};
    int inputs = 4;                         // external inputs 1..inputs ("Camera n")
    std::map<uint16_t, std::string> names;  // user-set long names of external inputs
    // When not empty, replaces the generated source list (external inputs and
    // internal sources) as it is; see default_sources().
    std::vector<atem::InputProperties> sources;
    int max_clients = 5;     // further hellos are answered "full" (opcode 0x03)
    uint8_t video_mode = 6;  // 1080i50: 25 frames per second
    uint16_t program = 1;
    uint16_t preview = 2;
    std::chrono::milliseconds keepalive{500};         // empty reliable packet after this much quiet
    std::chrono::milliseconds session_timeout{5000};  // no ack from a client this long: session dropped
    std::chrono::milliseconds resend_after{200};      // unacked packets resent after this
    int accept_resends = 10;                          // unacked accept repeated this often, then closed
    std::size_t send_window = 256;                    // unacked reliable packets in flight per client
    // The id a client's first reliable packet carries (1 on the wire; tests
    // that start a client near 32767 to cross the wrap set the same here).
    uint16_t first_client_packet_id = 1;
    uint32_t seed = 0;  // fault-injection randomness; 0 = random
    // The audio mixer; unset: the one the real model has (see mixer_of_model).
    std::optional<atem::MixerKind> mixer;
};

// The source list a configuration produces (external inputs plus the internal
// sources of a one-M/E switcher: black, bars, colours, media players, masks,
// clean feeds, aux, programme and preview outputs).
std::vector<atem::InputProperties> default_sources(const SimulatorConfig& config);

// One client command the simulator carried out (or rejected), in arrival order.
struct ReceivedCommand {
    int client = 0;          // session number
    uint16_t packet_id = 0;  // the client packet it came in
    std::string name;        // e.g. "CPvI"
    std::vector<uint8_t> body;
    std::chrono::steady_clock::time_point received_at;  // when its datagram was read
};

// What fault injection has done so far (datagrams, both directions).
struct FaultCounts {
    uint64_t dropped = 0;
    uint64_t duplicated = 0;
    uint64_t reordered = 0;
};

struct SimulatorState {
    uint16_t program = 0;
    uint16_t preview = 0;
    uint8_t style = 0;       // current transition style
    uint8_t next_style = 0;  // style of the next transition (what CTTp sets)
    uint8_t mix_rate = 25;
    uint8_t dip_rate = 25;
    uint16_t dip_source = 2001;
    uint8_t wipe_rate = 25;
    uint8_t wipe_pattern = 0;
    bool in_transition = false;
    uint8_t frames_remaining = 0;
    uint16_t handle_position = 0;
    std::vector<atem::InputProperties> sources;
};

class Simulator {
public:
    using EventSink = std::function<void(const std::string&)>;

    explicit Simulator(SimulatorConfig config = {});
    ~Simulator();  // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds and starts the network thread. Throws std::runtime_error (with the
    // address in its text) when the address cannot be bound.
    void start();
    // Closes the socket and ends the thread; sessions vanish without a close.
    // Not from the event sink (it runs on the thread being ended).
    void stop();
    bool running() const;
    uint16_t port() const;        // the bound port (after start)
    std::string address() const;  // "127.0.0.1:9910"

    // Readable lines ("client 1 connected from 127.0.0.1:54321", "program now 3"),
    // delivered on the simulator's thread, one at a time.
    void set_event_sink(EventSink sink);

    // ---- state ----
    SimulatorState state() const;
    uint16_t program() const;
    uint16_t preview() const;
    uint8_t transition_style() const;  // next style
    uint8_t transition_rate(uint8_t style) const;
    bool in_transition() const;
    int client_count() const;  // established sessions (accept acknowledged, not closed)
    const SimulatorConfig& config() const { return _config; }

    // Commands received from clients, in processing order.
    std::vector<ReceivedCommand> received_commands() const;
    std::size_t received_count() const;  // cheap, for polling
    void clear_received_commands();
    // When the newest state update was handed to the socket (taken just before
    // its first sendto, so a receiver cannot see it earlier).
    std::optional<std::chrono::steady_clock::time_point> last_update_sent_at() const;

    // ---- the operator at the switcher's own panel (broadcast to every client) ----
    void operator_cut(uint16_t source);  // puts source on programme at once
    void operator_preview(uint16_t source);
    void operator_style(uint8_t style);
    void operator_rate(uint8_t style, uint8_t rate);  // MIX, DIP or WIPE
    void operator_auto();
    void rename_input(uint16_t id, const std::string& long_name, const std::string& short_name = {});

    // ---- faults ----
    void set_loss_percent(double percent);            // both directions
    void set_duplicate_percent(double percent);       // both directions
    void set_reorder_percent(double percent);         // both directions: held back 1..20 ms
    void set_delay(std::chrono::milliseconds delay);  // every outgoing datagram
    // Neither sends nor reads anything for `duration` (timers keep running, as
    // on a switcher whose cable was pulled), then carries on.
    void go_silent(std::chrono::milliseconds duration);
    bool silent() const;
    FaultCounts fault_counts() const;
    // ---- audio ----
    atem::MixerKind mixer() const;
    std::vector<SimAudioInput> audio_inputs() const;  // in the order the initial state describes them
    // What the meters of one audio input show from now on (clamped to SILENCE_DB..0);
    // an unknown id is ignored with an event line.
    void set_audio_level(uint16_t id, double db);
    // Plays a talk script (see talk_script.h) on the simulator's thread, timed
    // from now; replaces one still playing. Throws std::invalid_argument for a bad script.
    void play_talk_script(const std::vector<std::string>& lines);
    bool talk_playing() const;
    // When the level of `id` last rose from below `db` to `db` or more (by
    // set_audio_level or a script step), for measuring how soon a cut follows.
    std::optional<std::chrono::steady_clock::time_point> level_set_at(uint16_t id, double db) const;
    // Sessions that asked for levels and have not stopped them.
    int level_clients() const;
    // The first meter report handed to the socket at or after `at`: the one that carried a
    // level set then.
    std::optional<std::chrono::steady_clock::time_point> levels_sent_after(
        std::chrono::steady_clock::time_point at) const;

    // A reboot: every session is forgotten without a close, session numbers
    // continue from a new base; clients must notice and reconnect. The
    // switcher state (programme, names...) survives.
    void restart();
    void set_refuse(bool refuse);  // answer every hello "full"
    // Queues `count` empty reliable packets to every client (flow-controlled
    // by the send window): drives packet ids quickly, e.g. past 32767.
    void pump_packets(int count);

    struct Impl;

private:
    SimulatorConfig _config;
    std::shared_ptr<Impl> _impl;
};

// "mix", "dip", "wipe", "dve", "stinger" or the number.
std::string style_name(uint8_t style);

}  // namespace morvane::sim
