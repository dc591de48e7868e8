#pragma once
// A client of one ATEM switcher over UDP (port 9910): session handshake,
// acknowledgements, resends, keep-alive and loss detection run in the
// background on a shared network thread; reads come from the client's own
// state cache and are safe from any thread; commands are queued for reliable
// delivery and never block or throw.
//
// Every connect attempt and model-name read makes its own client, all served by
// the same network thread.

#include "atem/protocol/state.h"
#include "atem/timer_source.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::atem {

// A failure a caller can report to the user; what() is a readable reason.
class AtemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Timing of the link. The defaults are what real switchers expect; tests may
// shorten them.
struct ClientOptions {
    std::chrono::milliseconds dead_after{5000};     // nothing received this long: link lost
    std::chrono::milliseconds resend_after{60};     // unacked packet resent after this
    int max_resends = 10;                           // then the link counts as lost
    std::chrono::milliseconds hello_interval{250};  // unanswered hello repeated
    std::chrono::milliseconds ack_delay{5};         // acks are batched this long at most (0: not at all)
    // Id of our first reliable packet; tests start near 32767 to cross the wrap.
    uint16_t first_packet_id = 1;
    // The link's clock and timers; null for the network thread's own. Tests
    // give one whose time they move on.
    std::shared_ptr<TimerSource> timers;
};

class AtemClient {
public:
    explicit AtemClient(ClientOptions options = {});
    ~AtemClient();  // disconnects
    AtemClient(const AtemClient&) = delete;
    AtemClient& operator=(const AtemClient&) = delete;

    // Address text: dotted IPv4, optionally ":port" (default 9910).
    // Throws AtemError when the address cannot be used. Returns at once; the
    // handshake and the initial state arrive in the background.
    void connect(const std::string& address);

    // Sends a hello and learns whether a switcher answers, without taking part
    // in a session (the accept is never acknowledged; the slot is closed).
    void probe(const std::string& address);

    // Blocks up to `timeout_seconds`, returning true as soon as connected().
    // After connect(): throws AtemError when the switcher refused the session
    // ("full") or closed it, and returns false at once when the link was lost
    // otherwise (it is not retried). After probe(): returns switcher_alive()
    // once an answer came or the time ran out; it never throws.
    bool wait_for_connection(double timeout_seconds);

    // True from the arrival of the complete initial state until the link is
    // lost or disconnect() is called.
    bool connected() const;
    // After probe(): a switcher answered (accepting or full).
    bool switcher_alive() const;
    // Why the switcher refused or ended the session, if it did.
    std::optional<std::string> refusal_reason() const;

    std::optional<std::string> model_name() const;
    std::optional<ProtocolVersion> protocol_version() const;

    // Ends the session (telling the switcher, so its slot frees at once) and
    // all background work; safe in every state and twice. No listener call
    // follows it, and none is made for the flag it clears.
    void disconnect();

    // Reads from the state cache; nullopt until the switcher reported a value.
    std::optional<uint16_t> program_input(uint8_t me = 0) const;
    std::optional<uint16_t> preview_input(uint8_t me = 0) const;
    std::optional<uint8_t> transition_style(uint8_t me = 0) const;            // next transition's style
    std::optional<uint8_t> transition_rate(uint8_t me, uint8_t style) const;  // MIX, DIP or WIPE
    bool in_transition(uint8_t me = 0) const;
    std::vector<InputProperties> input_properties() const;  // in the switcher's order
    std::optional<uint8_t> video_mode() const;
    SwitcherState state() const;  // a copy of the whole cache
    MixerKind mixer() const;
    std::vector<AudioInput> audio_inputs() const;  // in the switcher's order
    // The latest level of every audio input that has reported one, in the
    // order of audio_inputs().
    std::vector<AudioLevel> audio_levels() const;

    // Commands; dropped silently while not connected.
    void set_program_input(uint8_t me, uint16_t source);
    void set_preview_input(uint8_t me, uint16_t source);
    void set_transition_style(uint8_t me, uint8_t style);
    void set_mix_rate(uint8_t me, uint8_t rate);
    void set_dip_rate(uint8_t me, uint8_t rate);
    void set_wipe_rate(uint8_t me, uint8_t rate);
    // The rate of one style (MIX, DIP or WIPE; any other code sets the mix rate).
    void set_transition_rate(uint8_t me, uint8_t style, uint8_t rate);
    void auto_transition(uint8_t me);
    void cut(uint8_t me);
    // Asks the switcher to send levels (SALN or SFLN, by its mixer) or to stop.
    // Remembered: sent once connected if asked earlier; a new session starts
    // with levels off, so a reconnecting owner asks again (this client also
    // tells each of its own later sessions). Nothing goes to a switcher
    // without a mixer.
    void set_levels_wanted(bool wanted);

    // Called on the network thread whenever a programme source changes while
    // connected, or the connected flag changes by itself. Must return at once
    // and must not wait for another thread; it may read the client and send
    // commands. Replaces an earlier listener.
    void set_change_listener(std::function<void()> listener);
    // Called on the network thread when the link of the last connect() or
    // probe() ends by itself (refused, closed by the switcher, lost), whether
    // it was connected or not; after the change listener's call for the same
    // end. The same rules; never after disconnect().
    void set_end_listener(std::function<void()> listener);
    // Called on the network thread after a datagram that carried levels has
    // been applied (about 10 times a second while levels are wanted). The same
    // rules as the change listener.
    void set_levels_listener(std::function<void()> listener);

    // Test and diagnostics seam: feed one datagram as if it came from the
    // switcher (used by the fuzz target and by parsers of captures). Before any
    // connect() the client works offline: as if its hello had gone out, any
    // hello answer counts as addressed to it, and nothing is sent. Returns once
    // the datagram has been handled.
    void inject_datagram_for_test(const std::vector<uint8_t>& datagram);

    struct Impl;

private:
    std::shared_ptr<Impl> _impl;
};

// Parses "a.b.c.d[:port]"; throws AtemError with a readable reason otherwise.
struct Endpoint {
    std::string host;
    uint16_t port = 9910;
};
Endpoint parse_endpoint(const std::string& address);

// Exactly four decimal numbers from 0 to 255 separated by dots, nothing else. Written
// out rather than left to the socket library, whose parser on Windows also takes
// shorthand such as "192.168.1" or "10.1".
std::optional<std::array<uint8_t, 4>> parse_dotted_quad(std::string_view text);

}  // namespace morvane::atem
