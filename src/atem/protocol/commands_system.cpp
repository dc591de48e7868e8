// Codecs of what the switcher reports about itself: version, product,
// topology, ME configuration, video mode, and the end of the initial state.
#include "atem/protocol/bytes.h"
#include "atem/protocol/commands.h"

namespace morvane::atem::proto {

using detail::read_u16;
using detail::write_u16;

namespace {

// Protocol 2.30 inserted a multiviewer count into the topology.
bool topology_has_multiviewers(Version v) { return !v || v->at_least(2, 30); }

std::size_t topology_body_size(Version v) {
    if (topology_has_multiviewers(v)) return 28;
    if (v->at_least(2, 27)) return 24;
    return 20;
}

}  // namespace

std::optional<VersionCmd> VersionCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return VersionCmd{{read_u16(body, 0), read_u16(body, 2)}};
}

Bytes VersionCmd::encode() const {
    Bytes b(4);
    write_u16(b, 0, version.major);
    write_u16(b, 2, version.minor);
    return b;
}

void VersionCmd::apply(SwitcherState& s) const {
    s = SwitcherState{};
    s.version = version;
}

std::optional<ProductIdCmd> ProductIdCmd::decode(Body body, Version) {
    if (body.size() < 44) return std::nullopt;
    return ProductIdCmd{detail::read_fixed_string(body, 0, 40), body[40]};
}

Bytes ProductIdCmd::encode() const {
    Bytes b(44);
    detail::write_fixed_string(b, 0, 40, product_name);
    b[40] = model;
    return b;
}

void ProductIdCmd::apply(SwitcherState& s) const {
    s.product_name = product_name;
    s.model = model;
}

std::optional<TopologyCmd> TopologyCmd::decode(Body body, Version v) {
    // Only the leading counts are read, so later firmware that grows the
    // command keeps working; the minimum is what those counts need.
    const bool multiviewers = topology_has_multiviewers(v);
    if (body.size() < (multiviewers ? 7u : 6u)) return std::nullopt;
    TopologyCmd c;
    c.mes = body[0];
    c.sources = body[1];
    c.downstream_keyers = body[2];
    c.auxes = body[3];
    c.mix_minus_outputs = body[4];
    c.media_players = body[5];
    c.multiviewers = multiviewers ? body[6] : 0;
    return c;
}

Bytes TopologyCmd::encode(Version v) const {
    Bytes b(topology_body_size(v));
    b[0] = mes;
    b[1] = sources;
    b[2] = downstream_keyers;
    b[3] = auxes;
    b[4] = mix_minus_outputs;
    b[5] = media_players;
    if (topology_has_multiviewers(v)) b[6] = multiviewers;
    return b;
}

void TopologyCmd::apply(SwitcherState& s) const {
    s.num_mes = mes;
    s.num_sources = sources;
    s.mes.resize(mes);
}

std::optional<MeConfigCmd> MeConfigCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return MeConfigCmd{body[0], body[1]};
}

Bytes MeConfigCmd::encode() const { return {me, keyers, 0, 0}; }

void MeConfigCmd::apply(SwitcherState&) const {}  // keyers are of no use to us

std::optional<VideoModeCmd> VideoModeCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return VideoModeCmd{body[0]};
}

Bytes VideoModeCmd::encode() const { return {mode, 0, 0, 0}; }

void VideoModeCmd::apply(SwitcherState& s) const { s.video_mode = mode; }

double frame_rate(uint8_t video_mode) {
    switch (video_mode) {
        case 0:
        case 2:
        case 7:
        case 11:
        case 17:
        case 23:
            return 29.97;
        case 1:
        case 3:
        case 6:
        case 10:
        case 16:
        case 22:
            return 25.0;
        case 4:
        case 12:
        case 18:
        case 24:
            return 50.0;
        case 5:
        case 13:
        case 19:
        case 25:
            return 59.94;
        case 8:
        case 14:
        case 20:
            return 23.976;
        case 9:
        case 15:
        case 21:
            return 24.0;
        case 26:
            return 30.0;
        case 27:
            return 60.0;
        default:
            return 25.0;
    }
}

// Real switchers fill the body with a 1 and leftovers; nothing in it matters.
std::optional<InitCompleteCmd> InitCompleteCmd::decode(Body, Version) { return InitCompleteCmd{}; }

Bytes InitCompleteCmd::encode() const { return {1, 0, 0, 0}; }

void InitCompleteCmd::apply(SwitcherState& s) const { s.init_complete = true; }

}  // namespace morvane::atem::proto
