#pragma once
// The client's cache of the switcher's state. Only the command codecs
// (commands.h, apply()) change it; the client reads it under its own lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::atem {

// Transition styles as the protocol numbers them.
namespace style {
inline constexpr uint8_t MIX = 0;
inline constexpr uint8_t DIP = 1;
inline constexpr uint8_t WIPE = 2;
inline constexpr uint8_t DVE = 3;
inline constexpr uint8_t STINGER = 4;
}  // namespace style

struct ProtocolVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    bool at_least(uint16_t maj, uint16_t min) const { return major > maj || (major == maj && minor >= min); }
    friend bool operator==(const ProtocolVersion&, const ProtocolVersion&) = default;
};

// Internal port type 0 marks a physical (external) input.
inline constexpr uint8_t PORT_EXTERNAL = 0;
inline constexpr uint16_t EXTERNAL_PORT_INTERNAL = 0x0100;
inline constexpr uint8_t ME_AVAILABILITY_ME1 = 0x01;

struct InputProperties {
    uint16_t id = 0;
    std::string long_name;
    std::string short_name;
    bool names_are_default = true;
    uint16_t available_external_ports = 0;
    uint16_t external_port_type = 0;    // current external port type bits
    uint8_t port_type = PORT_EXTERNAL;  // internal port type: 0 external, 1 black, ...
    uint8_t source_availability = 0;
    uint8_t me_availability = 0;

    bool is_external() const { return port_type == PORT_EXTERNAL; }
    bool me1_fill() const { return (me_availability & ME_AVAILABILITY_ME1) != 0; }
    friend bool operator==(const InputProperties&, const InputProperties&) = default;
};

struct MixEffectState {
    std::optional<uint16_t> program;
    std::optional<uint16_t> preview;
    std::optional<uint8_t> style;       // current transition style
    std::optional<uint8_t> next_style;  // style of the next transition (what we read and set)
    uint8_t selection = 1;
    uint8_t next_selection = 1;
    bool in_transition = false;
    uint8_t frames_remaining = 0;
    uint16_t handle_position = 0;
    std::optional<uint8_t> mix_rate;
    std::optional<uint8_t> dip_rate;
    uint16_t dip_source = 0;
    std::optional<uint8_t> wipe_rate;
    uint8_t wipe_pattern = 0;
};

// The audio mixer a switcher has; its kind decides which commands describe the
// inputs, subscribe to levels and carry them.
enum class MixerKind : uint8_t { None, Classic, Fairlight };
// "none", "classic" or "fairlight", as tools and the simulator show it.
const char* mixer_name(MixerKind kind);

// Audio input types as both mixers number them.
namespace audio_type {
inline constexpr uint8_t EMBEDDED = 0;  // the audio of a video input
inline constexpr uint8_t MEDIA_PLAYER = 1;
inline constexpr uint8_t EXTERNAL = 2;  // a mic, XLR, RCA or TRS socket of its own
inline constexpr uint8_t MADI = 4;
}  // namespace audio_type

// Silence, and the floor every level is clamped to (the Fairlight meters' own range).
inline constexpr double SILENCE_DB = -100.0;

struct AudioInput {
    uint16_t id = 0;  // classic: audio source id; Fairlight: input index
    uint8_t type = audio_type::EMBEDDED;
    uint16_t port_type = 0;        // external port type bits (1 SDI, 2 HDMI, 32 XLR, 512 TS jack, ...)
    std::vector<int64_t> sources;  // Fairlight: the source ids its FASPs announced; empty on classic
    // The video input this audio belongs to: a video input's own audio, or a
    // media player's clip; nothing for a socket of its own.
    std::optional<uint16_t> video_input() const;
    friend bool operator==(const AudioInput&, const AudioInput&) = default;
};

// The latest level of one audio input: the loudest of its channels and, on
// Fairlight, of its sources, measured before dynamics and fader.
struct AudioLevel {
    uint16_t id = 0;
    double db = SILENCE_DB;
    friend bool operator==(const AudioLevel&, const AudioLevel&) = default;
};

// More sources than any switcher has; a stream of made-up ids stops growing
// the cache here.
inline constexpr std::size_t MAX_INPUTS = 1024;
// Channel strips one Fairlight input may carry; real ones have one or two.
inline constexpr std::size_t MAX_AUDIO_SOURCES = 8;

struct SwitcherState {
    std::optional<ProtocolVersion> version;
    std::string product_name;
    uint8_t model = 0;
    uint8_t num_mes = 0;
    uint16_t num_sources = 0;
    std::optional<uint8_t> video_mode;
    std::vector<InputProperties> inputs;  // in the order the switcher reported them
    std::vector<MixEffectState> mes;      // sized by the topology
    bool init_complete = false;           // InCm seen: the initial state has arrived
    MixerKind mixer = MixerKind::None;
    std::vector<AudioInput> audio_inputs;  // in the order the switcher described them
    // The latest levels in dBFS, kept only for described inputs: classic by
    // audio id; Fairlight by (input index, source id), combined when read.
    std::map<uint16_t, double> classic_levels;
    std::map<std::pair<uint16_t, int64_t>, double> fairlight_levels;
    std::optional<double> master_level;  // programme out; not an input, never followed

    const InputProperties* find_input(uint16_t id) const;
    InputProperties& input_slot(uint16_t id);  // finds or appends, keeping report order
    MixEffectState* me(uint8_t index);         // nullptr for an ME the topology lacks
    const MixEffectState* me(uint8_t index) const;
    AudioInput* find_audio_input(uint16_t id);
    // Finds or appends (keeping report order); null once MAX_INPUTS are known.
    AudioInput* audio_input_slot(uint16_t id);
    // One level per audio input that has reported one, in audio_inputs order.
    std::vector<AudioLevel> audio_levels() const;
    // A new mixer description: the inputs and levels of an earlier one go.
    void reset_mixer(MixerKind kind);
};

}  // namespace morvane::atem
