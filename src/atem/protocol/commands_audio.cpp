// Codecs of the audio mixers' descriptions (which mixer, its inputs and their
// channel strips) and of the level subscription.
#include <algorithm>

#include "atem/protocol/bytes.h"
#include "atem/protocol/commands.h"

namespace morvane::atem::proto {

using detail::read_i16;
using detail::read_i32;
using detail::read_i64;
using detail::read_u16;
using detail::write_i16;
using detail::write_i32;
using detail::write_u16;
using detail::write_u64;

namespace {

// Protocol 2.30 moved the Fairlight input's configuration bytes.
bool fairlight_input_has_levels(Version v) { return !v || v->at_least(2, 30); }

// An input description also tells the mixer, should its config command have been missed.
void describe_input(SwitcherState& s, MixerKind kind, uint16_t id, uint8_t type, uint16_t port_type) {
    // Only a change of mixer kind resets the mixer, so repeated descriptions of the same kind keep
    // what was gathered. When no slot comes back for `id`, only that reset takes effect.
    if (s.mixer != kind) s.reset_mixer(kind);
    if (auto* in = s.audio_input_slot(id)) {
        in->type = type;
        in->port_type = port_type;
    }
}

}  // namespace

std::optional<AudioMixerConfigCmd> AudioMixerConfigCmd::decode(Body body, Version) {
    // Only the three counts are read; encode adds a fourth, zero byte of padding.
    if (body.size() < 3) return std::nullopt;
    return AudioMixerConfigCmd{body[0], body[1], body[2]};
}

Bytes AudioMixerConfigCmd::encode() const { return {inputs, monitors, headphones, 0}; }

// The counts are not kept. Unlike describe_input, this always resets, even when the mixer already
// is Classic.
void AudioMixerConfigCmd::apply(SwitcherState& s) const { s.reset_mixer(MixerKind::Classic); }

std::optional<AudioInputCmd> AudioInputCmd::decode(Body body, Version) {
    // Bytes 3 and 9 of the 16-byte body are padding and are never read.
    if (body.size() < 16) return std::nullopt;
    AudioInputCmd c;
    c.id = read_u16(body, 0);
    c.type = body[2];
    c.index = read_u16(body, 4);
    c.port_type = read_u16(body, 6);
    c.mix_option = body[8];
    c.gain = read_u16(body, 10);
    c.balance = read_i16(body, 12);
    c.supports_rca_to_xlr = body[14] != 0;
    c.rca_to_xlr = body[15] != 0;
    return c;
}

Bytes AudioInputCmd::encode() const {
    Bytes b(16);
    write_u16(b, 0, id);
    b[2] = type;
    write_u16(b, 4, index);
    write_u16(b, 6, port_type);
    b[8] = mix_option;
    write_u16(b, 10, gain);
    write_i16(b, 12, balance);
    b[14] = supports_rca_to_xlr ? 1 : 0;
    b[15] = rca_to_xlr ? 1 : 0;
    return b;
}

void AudioInputCmd::apply(SwitcherState& s) const {
    describe_input(s, MixerKind::Classic, id, type, port_type);
}

std::optional<FairlightConfigCmd> FairlightConfigCmd::decode(Body body, Version) {
    if (body.size() < 2) return std::nullopt;
    return FairlightConfigCmd{body[0], body[1]};
}

Bytes FairlightConfigCmd::encode() const { return {inputs, monitors, 0, 0}; }

void FairlightConfigCmd::apply(SwitcherState& s) const { s.reset_mixer(MixerKind::Fairlight); }

std::optional<FairlightInputCmd> FairlightInputCmd::decode(Body body, Version v) {
    // Thirteen bytes cover both layouts. With no known version the 2.30 layout is assumed; in the
    // older layout byte 10 is skipped.
    if (body.size() < 13) return std::nullopt;
    FairlightInputCmd c;
    c.id = read_u16(body, 0);
    c.type = body[2];
    c.index = read_u16(body, 4);
    c.port_type = read_u16(body, 6);
    if (fairlight_input_has_levels(v)) {
        c.channels_hint = body[8];
        c.supported_configurations = body[9];
        c.active_configuration = body[10];
        c.supported_input_levels = body[11];
        c.active_input_level = body[12];
    } else {
        c.supports_rca_to_xlr = body[8] != 0;
        c.rca_to_xlr = body[9] != 0;
        c.supported_configurations = body[11];
        c.active_configuration = body[12];
    }
    return c;
}

Bytes FairlightInputCmd::encode(Version v) const {
    // Sixteen bytes are written, although decode needs only 13, so bytes 13 to 15 stay zero.
    Bytes b(16);
    write_u16(b, 0, id);
    b[2] = type;
    write_u16(b, 4, index);
    write_u16(b, 6, port_type);
    if (fairlight_input_has_levels(v)) {
        b[8] = channels_hint;
        b[9] = supported_configurations;
        b[10] = active_configuration;
        b[11] = supported_input_levels;
        b[12] = active_input_level;
    } else {
        b[8] = supports_rca_to_xlr ? 1 : 0;
        b[9] = rca_to_xlr ? 1 : 0;
        b[11] = supported_configurations;
        b[12] = active_configuration;
    }
    return b;
}

void FairlightInputCmd::apply(SwitcherState& s) const {
    describe_input(s, MixerKind::Fairlight, id, type, port_type);
}

std::optional<FairlightSourceCmd> FairlightSourceCmd::decode(Body body, Version) {
    // Decode needs 50 bytes while encode writes 52. Bytes 2 to 7 are padding before the 64-bit
    // source at offset 8.
    if (body.size() < 50) return std::nullopt;
    FairlightSourceCmd c;
    c.input = read_u16(body, 0);
    c.source = read_i64(body, 8);
    c.type = body[16];
    c.max_frames_delay = body[17];
    c.frames_delay = body[18];
    c.gain = read_i32(body, 20);
    c.has_stereo_simulation = body[24] != 0;
    c.stereo_simulation = read_i16(body, 26);
    c.eq_bands = body[28];
    c.eq_enabled = body[29] != 0;
    c.eq_gain = read_i32(body, 32);
    c.makeup_gain = read_i32(body, 36);
    c.balance = read_i16(body, 40);
    c.fader_gain = read_i32(body, 44);
    c.supported_mix_options = body[48];
    c.mix_option = body[49];
    return c;
}

Bytes FairlightSourceCmd::encode() const {
    Bytes b(52);
    write_u16(b, 0, input);
    // The cast keeps the two's complement bits, and read_i64 restores them, so -1 travels as eight
    // FF bytes and comes back as -1.
    write_u64(b, 8, static_cast<uint64_t>(source));
    b[16] = type;
    b[17] = max_frames_delay;
    b[18] = frames_delay;
    write_i32(b, 20, gain);
    b[24] = has_stereo_simulation ? 1 : 0;
    write_i16(b, 26, stereo_simulation);
    b[28] = eq_bands;
    b[29] = eq_enabled ? 1 : 0;
    write_i32(b, 32, eq_gain);
    write_i32(b, 36, makeup_gain);
    write_i16(b, 40, balance);
    write_i32(b, 44, fader_gain);
    b[48] = supported_mix_options;
    b[49] = mix_option;
    return b;
}

// Only the strip ids are kept. A repeated id is ignored, and once an input holds MAX_AUDIO_SOURCES
// strips further ones are dropped.
void FairlightSourceCmd::apply(SwitcherState& s) const {
    // A strip of an input never described belongs to nothing we can follow.
    auto* in = s.mixer == MixerKind::Fairlight ? s.find_audio_input(input) : nullptr;
    if (!in) return;
    if (std::find(in->sources.begin(), in->sources.end(), source) != in->sources.end()) return;
    if (in->sources.size() >= MAX_AUDIO_SOURCES) return;
    in->sources.push_back(source);
}

std::optional<FairlightSourceDeleteCmd> FairlightSourceDeleteCmd::decode(Body body, Version) {
    if (body.size() < 16) return std::nullopt;
    return FairlightSourceDeleteCmd{read_u16(body, 0), read_i64(body, 8)};
}

Bytes FairlightSourceDeleteCmd::encode() const {
    Bytes b(16);
    write_u16(b, 0, input);
    write_u64(b, 8, static_cast<uint64_t>(source));
    return b;
}

// The level entry keyed by (input, source) is erased whatever the mixer kind is, and the strip id
// is removed only when the input is known.
void FairlightSourceDeleteCmd::apply(SwitcherState& s) const {
    s.fairlight_levels.erase({input, source});
    if (auto* in = s.find_audio_input(input)) std::erase(in->sources, source);
}

std::optional<SendLevelsCmd> SendLevelsCmd::decode(Body body, Version) {
    if (body.size() < 1) return std::nullopt;
    // Only bit 0 counts: 0x03 enables, while 0x02 disables.
    return SendLevelsCmd{(body[0] & 0x01) != 0};
}

// One flag byte followed by three bytes of zero padding.
Bytes SendLevelsCmd::encode() const { return {static_cast<uint8_t>(enable ? 1 : 0), 0, 0, 0}; }

std::optional<SendFairlightLevelsCmd> SendFairlightLevelsCmd::decode(Body body, Version) {
    if (body.size() < 1) return std::nullopt;
    return SendFairlightLevelsCmd{(body[0] & 0x01) != 0};
}

Bytes SendFairlightLevelsCmd::encode() const { return {static_cast<uint8_t>(enable ? 1 : 0), 0, 0, 0}; }

}  // namespace morvane::atem::proto
