#pragma once
// Command framing inside a payload, and one small codec per command.
//
// Each codec has: its 4-character `name`; `decode(body, version)` that reads
// the command body (the bytes after the 8-byte command header) and fails with
// nullopt when the body is too short or invalid; `encode()` that writes the body
// with zeroed padding; and, for what a switcher sends, `apply(state)` that
// changes the client's state cache. The simulator uses the same codecs in the
// other direction, so both ends agree byte for byte.

#include "atem/protocol/state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::atem::proto {

inline constexpr std::size_t COMMAND_HEADER_SIZE = 8;

struct RawCommand {
    std::string_view name;          // 4 characters, points into the payload
    std::span<const uint8_t> body;  // bytes after the command header
};

// Splits a payload into commands. Stops at the first malformed length (fewer
// than 8 bytes left, a length below 8 or beyond the payload); never reads past
// the payload.
std::vector<RawCommand> split_commands(std::span<const uint8_t> payload);

// Appends one framed command (length, two zero bytes, name, body).
void append_command(std::vector<uint8_t>& payload, std::string_view name, std::span<const uint8_t> body);

template <typename Cmd>
void append(std::vector<uint8_t>& payload, const Cmd& cmd) {
    const auto body = cmd.encode();
    append_command(payload, Cmd::name, body);
}

using Version = std::optional<ProtocolVersion>;
using Body = std::span<const uint8_t>;
using Bytes = std::vector<uint8_t>;

// ---- switcher -> client ----

struct VersionCmd {  // _ver
    static constexpr std::string_view name = "_ver";
    ProtocolVersion version;
    static std::optional<VersionCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;  // starts a fresh state
};

struct ProductIdCmd {  // _pin
    static constexpr std::string_view name = "_pin";
    std::string product_name;  // up to 40 bytes
    uint8_t model = 0;
    static std::optional<ProductIdCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct TopologyCmd {  // _top; layout depends on the protocol version
    static constexpr std::string_view name = "_top";
    uint8_t mes = 1;
    uint8_t sources = 0;
    uint8_t downstream_keyers = 0;
    uint8_t auxes = 0;
    uint8_t mix_minus_outputs = 0;
    uint8_t media_players = 0;
    uint8_t multiviewers = 0;  // only on the wire from 2.30 on
    static std::optional<TopologyCmd> decode(Body body, Version v);
    Bytes encode(Version v) const;
    Bytes encode() const { return encode(std::nullopt); }
    void apply(SwitcherState& s) const;
};

struct MeConfigCmd {  // _MeC
    static constexpr std::string_view name = "_MeC";
    uint8_t me = 0;
    uint8_t keyers = 0;
    static std::optional<MeConfigCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct VideoModeCmd {  // VidM
    static constexpr std::string_view name = "VidM";
    uint8_t mode = 0;
    static std::optional<VideoModeCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};
// Frames per second of a video mode number (25 for unknown modes).
double frame_rate(uint8_t video_mode);

struct InputPropertiesCmd {  // InPr
    static constexpr std::string_view name = "InPr";
    InputProperties props;
    static std::optional<InputPropertiesCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct ProgramInputCmd {  // PrgI
    static constexpr std::string_view name = "PrgI";
    uint8_t me = 0;
    uint16_t source = 0;
    static std::optional<ProgramInputCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct PreviewInputCmd {  // PrvI
    static constexpr std::string_view name = "PrvI";
    uint8_t me = 0;
    uint16_t source = 0;
    static std::optional<PreviewInputCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct TransitionPropertiesCmd {  // TrSS
    static constexpr std::string_view name = "TrSS";
    uint8_t me = 0;
    uint8_t style = 0;
    uint8_t selection = 1;
    uint8_t next_style = 0;
    uint8_t next_selection = 1;
    static std::optional<TransitionPropertiesCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct TransitionPositionCmd {  // TrPs
    static constexpr std::string_view name = "TrPs";
    uint8_t me = 0;
    bool in_transition = false;
    uint8_t frames_remaining = 0;
    uint16_t handle_position = 0;  // 0..10000
    static std::optional<TransitionPositionCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct MixParamsCmd {  // TMxP
    static constexpr std::string_view name = "TMxP";
    uint8_t me = 0;
    uint8_t rate = 25;
    static std::optional<MixParamsCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct DipParamsCmd {  // TDpP
    static constexpr std::string_view name = "TDpP";
    uint8_t me = 0;
    uint8_t rate = 25;
    uint16_t source = 2001;
    static std::optional<DipParamsCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct WipeParamsCmd {  // TWpP
    static constexpr std::string_view name = "TWpP";
    uint8_t me = 0;
    uint8_t rate = 25;
    uint8_t pattern = 0;
    uint16_t border_width = 0;
    uint16_t border_source = 0;
    uint16_t symmetry = 5000;
    uint16_t border_softness = 0;
    uint16_t x_position = 5000;
    uint16_t y_position = 5000;
    bool reverse = false;
    bool flip_flop = false;
    static std::optional<WipeParamsCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct InitCompleteCmd {  // InCm: the initial state has been sent in full
    static constexpr std::string_view name = "InCm";
    static std::optional<InitCompleteCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

// ---- audio (switcher -> client) ----

// Level conversions. Classic meters are linear with 0x800000 at 0 dBFS;
// Fairlight meters are hundredths of a dB. Both read as dBFS no lower than
// SILENCE_DB (raw 0 on a classic meter).
double classic_level_db(uint32_t raw);
uint32_t classic_level_raw(double db);
double fairlight_level_db(int16_t raw);
int16_t fairlight_level_raw(double db);

struct AudioMixerConfigCmd {  // _AMC: the switcher has the classic mixer
    static constexpr std::string_view name = "_AMC";
    uint8_t inputs = 0;
    uint8_t monitors = 0;
    uint8_t headphones = 0;
    static std::optional<AudioMixerConfigCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct AudioInputCmd {  // AMIP: one classic audio input
    static constexpr std::string_view name = "AMIP";
    uint16_t id = 0;
    uint8_t type = audio_type::EMBEDDED;
    uint16_t index = 0;  // within its type
    uint16_t port_type = 0;
    uint8_t mix_option = 0;  // 0 off, 1 on, 2 audio follows video
    uint16_t gain = 32768;   // 32768 = 0 dB
    int16_t balance = 0;
    bool supports_rca_to_xlr = false;
    bool rca_to_xlr = false;
    static std::optional<AudioInputCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct FairlightConfigCmd {  // _FAC: the switcher has the Fairlight mixer
    static constexpr std::string_view name = "_FAC";
    uint8_t inputs = 0;
    uint8_t monitors = 0;
    static std::optional<FairlightConfigCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct FairlightInputCmd {  // FAIP; bytes 8..12 moved in protocol 2.30
    static constexpr std::string_view name = "FAIP";
    uint16_t id = 0;  // input index
    uint8_t type = audio_type::EMBEDDED;
    uint16_t index = 0;  // within its type
    uint16_t port_type = 0;
    bool supports_rca_to_xlr = false;  // before 2.30 only
    bool rca_to_xlr = false;           // before 2.30 only
    uint8_t channels_hint = 0;         // 2.30 on: 2 stereo-capable, 1 mono mic
    uint8_t supported_configurations = 0;
    uint8_t active_configuration = 0;
    uint8_t supported_input_levels = 0;  // 2.30 on
    uint8_t active_input_level = 0;      // 2.30 on
    static std::optional<FairlightInputCmd> decode(Body body, Version v);
    Bytes encode(Version v) const;
    Bytes encode() const { return encode(std::nullopt); }
    void apply(SwitcherState& s) const;
};

struct FairlightSourceCmd {  // FASP: one channel strip of a Fairlight input
    static constexpr std::string_view name = "FASP";
    uint16_t input = 0;
    int64_t source = 0;
    uint8_t type = 0;  // 0 mono, 1 stereo
    uint8_t max_frames_delay = 0;
    uint8_t frames_delay = 0;
    int32_t gain = 0;  // hundredths of a dB, as the rest
    bool has_stereo_simulation = false;
    int16_t stereo_simulation = 0;
    uint8_t eq_bands = 0;
    bool eq_enabled = false;
    int32_t eq_gain = 0;
    int32_t makeup_gain = 0;
    int16_t balance = 0;
    int32_t fader_gain = 0;
    uint8_t supported_mix_options = 0;
    uint8_t mix_option = 0;
    static std::optional<FairlightSourceCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct FairlightSourceDeleteCmd {  // FASD
    static constexpr std::string_view name = "FASD";
    uint16_t input = 0;
    int64_t source = 0;
    static std::optional<FairlightSourceDeleteCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct ClassicMeter {  // raw linear values
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t left_peak = 0;
    uint32_t right_peak = 0;
};

struct AudioLevelsCmd {  // AMLv: every classic input's meter at once
    static constexpr std::string_view name = "AMLv";
    ClassicMeter master;
    ClassicMeter monitor;
    std::vector<uint16_t> ids;
    std::vector<ClassicMeter> inputs;  // as many as ids
    static std::optional<AudioLevelsCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct FairlightSourceLevelsCmd {  // FMLv: one source's meters, hundredths of a dB
    static constexpr std::string_view name = "FMLv";
    int64_t source = 0;
    uint16_t input = 0;
    int16_t input_left = 0;  // before dynamics and fader: what a speaker is told by
    int16_t input_right = 0;
    int16_t input_peak_left = 0;
    int16_t input_peak_right = 0;
    int16_t expander_reduction = 0;
    int16_t compressor_reduction = 0;
    int16_t limiter_reduction = 0;
    int16_t output_left = 0;
    int16_t output_right = 0;
    int16_t output_peak_left = 0;
    int16_t output_peak_right = 0;
    int16_t left = 0;  // after the fader
    int16_t right = 0;
    int16_t peak_left = 0;
    int16_t peak_right = 0;
    static std::optional<FairlightSourceLevelsCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

struct FairlightMasterLevelsCmd {  // FDLv: programme out, hundredths of a dB
    static constexpr std::string_view name = "FDLv";
    int16_t input_left = 0;
    int16_t input_right = 0;
    int16_t input_peak_left = 0;
    int16_t input_peak_right = 0;
    int16_t compressor_reduction = 0;
    int16_t limiter_reduction = 0;
    int16_t output_left = 0;
    int16_t output_right = 0;
    int16_t output_peak_left = 0;
    int16_t output_peak_right = 0;
    int16_t left = 0;
    int16_t right = 0;
    int16_t peak_left = 0;
    int16_t peak_right = 0;
    static std::optional<FairlightMasterLevelsCmd> decode(Body body, Version v);
    Bytes encode() const;
    void apply(SwitcherState& s) const;
};

// Decodes one switcher command by name and applies it; unknown names and
// undecodable bodies are skipped. Returns true when the state changed kind
// matters to listeners (programme source of any ME, connection-relevant data).
struct ApplyResult {
    bool known = false;            // the name is one we decode
    bool applied = false;          // decoded and applied
    bool program_changed = false;  // an ME's programme source changed
    bool init_complete = false;    // this was InCm
    bool levels = false;           // audio levels were applied
};
ApplyResult apply_command(SwitcherState& state, const RawCommand& cmd);

// ---- client -> switcher ----

struct SetProgramInputCmd {  // CPgI
    static constexpr std::string_view name = "CPgI";
    uint8_t me = 0;
    uint16_t source = 0;
    static std::optional<SetProgramInputCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct SetPreviewInputCmd {  // CPvI
    static constexpr std::string_view name = "CPvI";
    uint8_t me = 0;
    uint16_t source = 0;
    static std::optional<SetPreviewInputCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct CutCmd {  // DCut
    static constexpr std::string_view name = "DCut";
    uint8_t me = 0;
    static std::optional<CutCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct AutoTransitionCmd {  // DAut
    static constexpr std::string_view name = "DAut";
    uint8_t me = 0;
    static std::optional<AutoTransitionCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct SetTransitionStyleCmd {  // CTTp
    static constexpr std::string_view name = "CTTp";
    uint8_t mask = 0x01;  // 0x01 next style, 0x02 next selection
    uint8_t me = 0;
    uint8_t next_style = 0;
    uint8_t next_selection = 0;
    static std::optional<SetTransitionStyleCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct SetMixRateCmd {  // CTMx (no mask)
    static constexpr std::string_view name = "CTMx";
    uint8_t me = 0;
    uint8_t rate = 25;
    static std::optional<SetMixRateCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct SetDipParamsCmd {  // CTDp
    static constexpr std::string_view name = "CTDp";
    uint8_t mask = 0x01;  // 0x01 rate, 0x02 source
    uint8_t me = 0;
    uint8_t rate = 25;
    uint16_t source = 0;
    static std::optional<SetDipParamsCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct SetWipeParamsCmd {  // CTWp; only the rate is used here, the rest is zero on the wire
    static constexpr std::string_view name = "CTWp";
    uint16_t mask = 0x0001;  // 0x001 rate, 0x002 pattern, ...
    uint8_t me = 0;
    uint8_t rate = 25;
    uint8_t pattern = 0;
    static std::optional<SetWipeParamsCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct SendLevelsCmd {  // SALN: classic levels on or off
    static constexpr std::string_view name = "SALN";
    bool enable = false;
    static std::optional<SendLevelsCmd> decode(Body body, Version v);
    Bytes encode() const;
};

struct SendFairlightLevelsCmd {  // SFLN: Fairlight levels on or off
    static constexpr std::string_view name = "SFLN";
    bool enable = false;
    static std::optional<SendFairlightLevelsCmd> decode(Body body, Version v);
    Bytes encode() const;
};

}  // namespace morvane::atem::proto
