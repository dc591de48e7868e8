// Codecs of the level meters both mixers send while levels are wanted, and the
// conversions of their raw values to dBFS.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "atem/protocol/bytes.h"
#include "atem/protocol/commands.h"

namespace morvane::atem::proto {

using detail::read_i16;
using detail::read_i64;
using detail::read_u16;
using detail::read_u32;
using detail::write_i16;
using detail::write_u16;
using detail::write_u32;
using detail::write_u64;

namespace {

// Full scale for the classic mixer's u32 meters, so raw 0x400000 is half scale, about -6.02 dBFS.
constexpr double CLASSIC_FULL_SCALE = 8388608.0;  // 0x800000 = 0 dBFS
// Fairlight meters are i16 hundredths of a dB, so raw -600 is -6.00 dBFS.
constexpr double FAIRLIGHT_STEPS_PER_DB = 100.0;
constexpr std::size_t CLASSIC_HEADER = 36;  // two counts, master and monitor meters
constexpr std::size_t CLASSIC_METER = 16;

// Meters start after the header and one u16 id per input, rounded up to a multiple of 4. Example:
// count 3 gives 36 + 6 = 42, which rounds to 44.
std::size_t classic_meters_at(std::size_t count) { return (CLASSIC_HEADER + 2 * count + 3) / 4 * 4; }

void read_meter(Body b, std::size_t at, ClassicMeter& m) {
    m.left = read_u32(b, at);
    m.right = read_u32(b, at + 4);
    m.left_peak = read_u32(b, at + 8);
    m.right_peak = read_u32(b, at + 12);
}

void write_meter(Bytes& b, std::size_t at, const ClassicMeter& m) {
    write_u32(b, at, m.left);
    write_u32(b, at + 4, m.right);
    write_u32(b, at + 8, m.left_peak);
    write_u32(b, at + 12, m.right_peak);
}

// The i16 meters of FMLv (after its source id and index) and of FDLv, in wire order.
constexpr int16_t FairlightSourceLevelsCmd::*SOURCE_METERS[] = {
    &FairlightSourceLevelsCmd::input_left,
    &FairlightSourceLevelsCmd::input_right,
    &FairlightSourceLevelsCmd::input_peak_left,
    &FairlightSourceLevelsCmd::input_peak_right,
    &FairlightSourceLevelsCmd::expander_reduction,
    &FairlightSourceLevelsCmd::compressor_reduction,
    &FairlightSourceLevelsCmd::limiter_reduction,
    &FairlightSourceLevelsCmd::output_left,
    &FairlightSourceLevelsCmd::output_right,
    &FairlightSourceLevelsCmd::output_peak_left,
    &FairlightSourceLevelsCmd::output_peak_right,
    &FairlightSourceLevelsCmd::left,
    &FairlightSourceLevelsCmd::right,
    &FairlightSourceLevelsCmd::peak_left,
    &FairlightSourceLevelsCmd::peak_right,
};
// Byte offset of the first i16 meter in FMLv: an i64 source at 0 and a u16 input at 8 come before
// it, and 15 meters end the body at 40.
constexpr std::size_t SOURCE_METERS_AT = 10;

constexpr int16_t FairlightMasterLevelsCmd::*MASTER_METERS[] = {
    &FairlightMasterLevelsCmd::input_left,
    &FairlightMasterLevelsCmd::input_right,
    &FairlightMasterLevelsCmd::input_peak_left,
    &FairlightMasterLevelsCmd::input_peak_right,
    &FairlightMasterLevelsCmd::compressor_reduction,
    &FairlightMasterLevelsCmd::limiter_reduction,
    &FairlightMasterLevelsCmd::output_left,
    &FairlightMasterLevelsCmd::output_right,
    &FairlightMasterLevelsCmd::output_peak_left,
    &FairlightMasterLevelsCmd::output_peak_right,
    &FairlightMasterLevelsCmd::left,
    &FairlightMasterLevelsCmd::right,
    &FairlightMasterLevelsCmd::peak_left,
    &FairlightMasterLevelsCmd::peak_right,
};

// Reads one i16 per member pointer, 2 bytes apart starting at at, so the order of the table is the
// wire order.
template <typename Cmd, std::size_t N>
void read_meters(Body b, std::size_t at, Cmd& c, int16_t Cmd::*const (&fields)[N]) {
    for (std::size_t i = 0; i < N; ++i) c.*fields[i] = read_i16(b, at + 2 * i);
}

template <typename Cmd, std::size_t N>
void write_meters(Bytes& b, std::size_t at, const Cmd& c, int16_t Cmd::*const (&fields)[N]) {
    for (std::size_t i = 0; i < N; ++i) write_i16(b, at + 2 * i, c.*fields[i]);
}

}  // namespace

// Zero returns SILENCE_DB directly because log10(0) would be -inf. Other values are floored at
// SILENCE_DB, and the full-scale raw value maps to 0 dB.
double classic_level_db(uint32_t raw) {
    if (raw == 0) return SILENCE_DB;
    return std::max(SILENCE_DB, 20.0 * std::log10(raw / CLASSIC_FULL_SCALE));
}

// The negated comparison also sends NaN to 0. Levels above 0 dB are capped at full scale, and
// -6.02 dB gives about 0x400000.
uint32_t classic_level_raw(double db) {
    if (!(db > SILENCE_DB)) return 0;
    return static_cast<uint32_t>(std::lround(CLASSIC_FULL_SCALE * std::pow(10.0, std::min(db, 0.0) / 20.0)));
}

// Positive raw values clamp to 0 dB and very negative ones to SILENCE_DB.
double fairlight_level_db(int16_t raw) { return std::clamp(raw / FAIRLIGHT_STEPS_PER_DB, SILENCE_DB, 0.0); }

// Inverse of fairlight_level_db for in-range values: -6.0 dB gives -600, and anything above 0 dB
// gives 0.
int16_t fairlight_level_raw(double db) {
    if (!(db > SILENCE_DB)) db = SILENCE_DB;  // NaN and -inf as well
    return static_cast<int16_t>(std::lround(std::min(db, 0.0) * FAIRLIGHT_STEPS_PER_DB));
}

// Example: count 2 puts ids at 36 and 38 and meters at 40 and 56, so the body must hold at least
// 72 bytes. The second count at offset 2 is not read.
std::optional<AudioLevelsCmd> AudioLevelsCmd::decode(Body body, Version) {
    if (body.size() < CLASSIC_HEADER) return std::nullopt;
    const std::size_t count = read_u16(body, 0);
    const std::size_t meters_at = classic_meters_at(count);
    // The counts are bounded by the body itself, so no count makes us allocate more than it holds.
    if (body.size() < meters_at + CLASSIC_METER * count) return std::nullopt;
    AudioLevelsCmd c;
    // Master and monitor meters sit at fixed offsets 4 and 20, 16 bytes each, filling the 36-byte
    // header with the two counts.
    read_meter(body, 4, c.master);
    read_meter(body, 20, c.monitor);
    c.ids.reserve(count);
    c.inputs.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        c.ids.push_back(read_u16(body, CLASSIC_HEADER + 2 * i));
        read_meter(body, meters_at + CLASSIC_METER * i, c.inputs[i]);
    }
    return c;
}

// Only as many inputs as there are both ids and meters are written, and the same count fills both
// count fields.
Bytes AudioLevelsCmd::encode() const {
    const std::size_t count = std::min(ids.size(), inputs.size());
    const std::size_t meters_at = classic_meters_at(count);
    Bytes b(meters_at + CLASSIC_METER * count);
    write_u16(b, 0, static_cast<uint16_t>(count));
    write_u16(b, 2, static_cast<uint16_t>(count));
    write_meter(b, 4, master);
    write_meter(b, 20, monitor);
    for (std::size_t i = 0; i < count; ++i) {
        write_u16(b, CLASSIC_HEADER + 2 * i, ids[i]);
        write_meter(b, meters_at + CLASSIC_METER * i, inputs[i]);
    }
    return b;
}

// Ignored unless the state uses the classic mixer. Each level is taken from the louder of left and
// right, and ids that are not known audio inputs are skipped instead of being added.
void AudioLevelsCmd::apply(SwitcherState& s) const {
    if (s.mixer != MixerKind::Classic) return;
    s.master_level = classic_level_db(std::max(master.left, master.right));
    for (std::size_t i = 0; i < ids.size() && i < inputs.size(); ++i) {
        if (!s.find_audio_input(ids[i])) continue;
        s.classic_levels[ids[i]] = classic_level_db(std::max(inputs[i].left, inputs[i].right));
    }
}

std::optional<FairlightSourceLevelsCmd> FairlightSourceLevelsCmd::decode(Body body, Version) {
    if (body.size() < 40) return std::nullopt;
    FairlightSourceLevelsCmd c;
    c.source = read_i64(body, 0);
    c.input = read_u16(body, 8);
    read_meters(body, SOURCE_METERS_AT, c, SOURCE_METERS);
    return c;
}

Bytes FairlightSourceLevelsCmd::encode() const {
    Bytes b(40);
    write_u64(b, 0, static_cast<uint64_t>(source));
    write_u16(b, 8, input);
    write_meters(b, SOURCE_METERS_AT, *this, SOURCE_METERS);
    return b;
}

// Levels are kept per (input, source) pair. An existing pair is always updated; a new pair is
// refused once its input already has MAX_AUDIO_SOURCES entries.
void FairlightSourceLevelsCmd::apply(SwitcherState& s) const {
    if (s.mixer != MixerKind::Fairlight || !s.find_audio_input(input)) return;
    const std::pair<uint16_t, int64_t> key{input, source};
    if (!s.fairlight_levels.contains(key)) {
        // With the map ordered by input first, every key for this input lies between these two
        // bounds, whatever its source value.
        const auto first = s.fairlight_levels.lower_bound({input, std::numeric_limits<int64_t>::min()});
        const auto last = s.fairlight_levels.upper_bound({input, std::numeric_limits<int64_t>::max()});
        if (static_cast<std::size_t>(std::distance(first, last)) >= MAX_AUDIO_SOURCES) return;
    }
    // Before dynamics and fader, so a pulled-down fader does not hide a speaker.
    s.fairlight_levels[key] = fairlight_level_db(std::max(input_left, input_right));
}

// 14 i16 meters from offset 0 make the 28-byte body.
std::optional<FairlightMasterLevelsCmd> FairlightMasterLevelsCmd::decode(Body body, Version) {
    if (body.size() < 28) return std::nullopt;
    FairlightMasterLevelsCmd c;
    read_meters(body, 0, c, MASTER_METERS);
    return c;
}

Bytes FairlightMasterLevelsCmd::encode() const {
    Bytes b(28);
    write_meters(b, 0, *this, MASTER_METERS);
    return b;
}

// Only the louder of the final left and right meters is kept, and only when the state uses the
// Fairlight mixer.
void FairlightMasterLevelsCmd::apply(SwitcherState& s) const {
    if (s.mixer == MixerKind::Fairlight) s.master_level = fairlight_level_db(std::max(left, right));
}

}  // namespace morvane::atem::proto
