/*
 * Builds the simulated switcher's audio mixer from the config and turns it into byte commands. The
 * constructor picks Classic, Fairlight or no mixer and fills `_inputs`. `description()` encodes
 * that list as the initial state, `meters()` encodes one round of levels, and `set_level()` is the
 * only method here that changes levels afterwards. Each `SimAudioInput` keeps its current level
 * and its held peak. `meters()` also derives the master meters from the loudest input.
 */
#include "audio_model.h"

#include <algorithm>

#include "atem/protocol/commands.h"
#include "simulator.h"

namespace morvane::sim {

namespace proto = atem::proto;
using atem::MixerKind;

namespace {

// Port-type codes, copied unchanged into each input's `port_type` and from there into the input
// commands.
constexpr uint16_t PORT_SDI = 1;
constexpr uint16_t PORT_HDMI = 2;
constexpr uint16_t PORT_XLR = 32;
constexpr uint16_t PORT_RCA = 128;
constexpr uint16_t PORT_TS_JACK = 512;
// Per-input source ids: Fairlight inputs carry one of these and Classic inputs none.
// `description()` tells mono inputs from stereo only by a source list of exactly `MONO_SOURCE`.
constexpr int64_t STEREO_SOURCE = -65280;
constexpr int64_t MONO_SOURCE = -256;
// Written as both the supported and the active configuration of a Fairlight input.
constexpr uint8_t CONFIG_MONO = 1;
constexpr uint8_t CONFIG_STEREO = 2;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

template <typename Cmd>
std::vector<uint8_t> framed(const Cmd& cmd) {
    std::vector<uint8_t> out;
    proto::append(out, cmd);
    return out;
}

SimAudioInput make_input(uint16_t id, uint8_t type, uint16_t port, std::vector<int64_t> sources) {
    SimAudioInput in;
    in.input.id = id;
    in.input.type = type;
    in.input.port_type = port;
    in.input.sources = std::move(sources);
    return in;
}

}  // namespace

// Substring match on the model name: any name containing one of these parts is Fairlight, and
// every other name, an empty one included, is Classic. This function never yields None.
MixerKind mixer_of_model(const std::string& model) {
    if (contains(model, "Mini") || contains(model, "Television Studio HD8") ||
        contains(model, "Constellation")) {
        return MixerKind::Fairlight;
    }
    return MixerKind::Classic;
}

AudioModel::AudioModel(const SimulatorConfig& config)
    : _version(config.version), _mixer(config.mixer.value_or(mixer_of_model(config.model))) {
    // With no mixer `_inputs` stays empty, so `description()` and `meters()` return nothing and
    // `set_level()` returns false for every id.
    if (_mixer == MixerKind::None) return;
    const bool fairlight = _mixer == MixerKind::Fairlight;
    // The Minis take HDMI only; the others here are SDI switchers.
    const uint16_t video_port = contains(config.model, "Mini") ? PORT_HDMI : PORT_SDI;
    // Embedded inputs get one stereo source on Fairlight and none on Classic, which sends no
    // per-source commands.
    const std::vector<int64_t> stereo =
        fairlight ? std::vector<int64_t>{STEREO_SOURCE} : std::vector<int64_t>{};
    // Embedded inputs take ids 1 to `config.inputs`; there are none if that count is zero or
    // negative.
    for (int i = 1; i <= config.inputs; ++i) {
        _inputs.push_back(
            make_input(static_cast<uint16_t>(i), atem::audio_type::EMBEDDED, video_port, stereo));
    }
    // Classic ends with two external inputs, 1001 on XLR and 1201 on RCA, both without sources.
    if (!fairlight) {
        _inputs.push_back(make_input(1001, atem::audio_type::EXTERNAL, PORT_XLR, {}));
        _inputs.push_back(make_input(1201, atem::audio_type::EXTERNAL, PORT_RCA, {}));
        return;
    }
    // Mono microphone sockets: two on a Mini, one on the larger Fairlight switchers.
    const int mics = contains(config.model, "Mini") ? 2 : 1;
    // Microphone ids count up from 1301, giving 1301 and 1302 on a Mini and only 1301 elsewhere.
    for (int m = 0; m < mics; ++m) {
        _inputs.push_back(make_input(static_cast<uint16_t>(1301 + m), atem::audio_type::EXTERNAL,
                                     PORT_TS_JACK, {MONO_SOURCE}));
    }
}

std::vector<std::vector<uint8_t>> AudioModel::description() const {
    std::vector<std::vector<uint8_t>> out;
    // The count saturates at 255 because the config command takes a byte, but every input is still
    // sent.
    const auto count = static_cast<uint8_t>(std::min<std::size_t>(_inputs.size(), 255));
    if (_mixer == MixerKind::Classic) {
        out.push_back(framed(proto::AudioMixerConfigCmd{count, 0, 1}));
        uint16_t index = 0;
        for (const auto& in : _inputs) {
            proto::AudioInputCmd c;
            c.id = in.input.id;
            c.type = in.input.type;
            // Embedded inputs use their id as the index, while external ones count 0, 1, … in list
            // order. With four video inputs, 1001 gets index 0 and 1201 gets index 1.
            c.index = in.input.type == atem::audio_type::EMBEDDED ? in.input.id : index++;
            c.port_type = in.input.port_type;
            c.mix_option = in.input.type == atem::audio_type::EMBEDDED ? 2 : 0;  // audio follows video
            out.push_back(framed(c));
        }
    } else if (_mixer == MixerKind::Fairlight) {
        out.push_back(framed(proto::FairlightConfigCmd{count, 0}));
        for (const auto& in : _inputs) {
            // Embedded Fairlight inputs, which carry the stereo source, count as stereo; only the
            // microphones are mono.
            const bool mono = in.input.sources == std::vector<int64_t>{MONO_SOURCE};
            proto::FairlightInputCmd c;
            c.id = in.input.id;
            c.type = in.input.type;
            c.index = in.input.id;
            c.port_type = in.input.port_type;
            c.channels_hint = mono ? 1 : 2;
            c.supported_configurations = mono ? CONFIG_MONO : CONFIG_STEREO;
            c.active_configuration = c.supported_configurations;
            std::vector<uint8_t> cmd;
            // Encoded with `_version` rather than through `framed()`, so this command's layout can
            // depend on the protocol version.
            proto::append_command(cmd, proto::FairlightInputCmd::name, c.encode(_version));
            out.push_back(std::move(cmd));
            // One source command per source, so on Fairlight each embedded input and each
            // microphone yields exactly one.
            for (const int64_t source : in.input.sources) {
                proto::FairlightSourceCmd s;
                s.input = in.input.id;
                s.source = source;
                s.type = mono ? 0 : 1;
                s.supported_mix_options = 7;
                s.mix_option = in.input.type == atem::audio_type::EMBEDDED ? 4 : 2;
                out.push_back(framed(s));
            }
        }
    }
    return out;
}

std::vector<std::vector<uint8_t>> AudioModel::meters() const {
    std::vector<std::vector<uint8_t>> out;
    // The master meters show the loudest current level and the loudest held peak over all inputs;
    // with no inputs both stay at `SILENCE_DB`.
    double loudest = atem::SILENCE_DB;
    double loudest_peak = atem::SILENCE_DB;
    for (const auto& in : _inputs) {
        loudest = std::max(loudest, in.db);
        loudest_peak = std::max(loudest_peak, in.peak_db);
    }
    if (_mixer == MixerKind::Classic) {
        proto::AudioLevelsCmd c;
        const auto raw = proto::classic_level_raw(loudest);
        const auto raw_peak = proto::classic_level_raw(loudest_peak);
        // Left and right get the same value, since the model keeps one level per input rather than
        // per channel.
        c.master = {raw, raw, raw_peak, raw_peak};
        for (const auto& in : _inputs) {
            const auto level = proto::classic_level_raw(in.db);
            const auto peak = proto::classic_level_raw(in.peak_db);
            c.ids.push_back(in.input.id);
            c.inputs.push_back({level, level, peak, peak});
        }
        out.push_back(framed(c));
    } else if (_mixer == MixerKind::Fairlight) {
        proto::FairlightMasterLevelsCmd master;
        master.input_left = master.input_right = master.output_left = master.output_right = master.left =
            master.right = proto::fairlight_level_raw(loudest);
        master.input_peak_left = master.input_peak_right = master.output_peak_left =
            master.output_peak_right = master.peak_left = master.peak_right =
                proto::fairlight_level_raw(loudest_peak);
        out.push_back(framed(master));
        // Inputs whose source list is empty send no level command of their own.
        for (const auto& in : _inputs) {
            for (const int64_t source : in.input.sources) {
                proto::FairlightSourceLevelsCmd c;
                c.source = source;
                c.input = in.input.id;
                c.input_left = c.input_right = c.output_left = c.output_right = c.left = c.right =
                    proto::fairlight_level_raw(in.db);
                c.input_peak_left = c.input_peak_right = c.output_peak_left = c.output_peak_right =
                    c.peak_left = c.peak_right = proto::fairlight_level_raw(in.peak_db);
                out.push_back(framed(c));
            }
        }
    }
    return out;
}

bool AudioModel::set_level(uint16_t id, double db) {
    const auto it =
        std::find_if(_inputs.begin(), _inputs.end(), [id](const auto& in) { return in.input.id == id; });
    // An unknown id changes nothing.
    if (it == _inputs.end()) return false;
    // Levels above 0 are cut to 0, and anything not above `SILENCE_DB` becomes `SILENCE_DB`: 3.5
    // gives 0 and -12 stays -12.
    it->db = db > atem::SILENCE_DB ? std::min(db, 0.0) : atem::SILENCE_DB;  // NaN reads as silence
    // Peaks hold the loudest since the start, as the meters' peak hold does until reset.
    it->peak_db = std::max(it->peak_db, it->db);
    return true;
}

}  // namespace morvane::sim
