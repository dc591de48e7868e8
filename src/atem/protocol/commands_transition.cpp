// Codecs of an ME's transition: style, position and the per-style settings.
#include "atem/protocol/bytes.h"
#include "atem/protocol/commands.h"

namespace morvane::atem::proto {

using detail::read_u16;
using detail::write_u16;

// Reads ME, current style and selection, then next style and selection from bytes 0 to 4. The last
// three bytes of the 8-byte body are unused and encoded as zero.
std::optional<TransitionPropertiesCmd> TransitionPropertiesCmd::decode(Body body, Version) {
    if (body.size() < 8) return std::nullopt;
    return TransitionPropertiesCmd{body[0], body[1], body[2], body[3], body[4]};
}

Bytes TransitionPropertiesCmd::encode() const {
    return {me, style, selection, next_style, next_selection, 0, 0, 0};
}

// An unknown ME is ignored. All four transition fields are copied together, so current and next
// always come from the same report.
void TransitionPropertiesCmd::apply(SwitcherState& s) const {
    auto* m = s.me(me);
    if (!m) return;
    m->style = style;
    m->selection = selection;
    m->next_style = next_style;
    m->next_selection = next_selection;
}

// Byte 3 is skipped; the handle position is a u16 at offset 4.
std::optional<TransitionPositionCmd> TransitionPositionCmd::decode(Body body, Version) {
    if (body.size() < 8) return std::nullopt;
    return TransitionPositionCmd{body[0], body[1] != 0, body[2], read_u16(body, 4)};
}

Bytes TransitionPositionCmd::encode() const {
    Bytes b(8);
    b[0] = me;
    b[1] = in_transition ? 1 : 0;
    b[2] = frames_remaining;
    write_u16(b, 4, handle_position);
    return b;
}

void TransitionPositionCmd::apply(SwitcherState& s) const {
    auto* m = s.me(me);
    if (!m) return;
    m->in_transition = in_transition;
    m->frames_remaining = frames_remaining;
    m->handle_position = handle_position;
}

// The rate is byte 1; bytes 2 and 3 are ignored.
std::optional<MixParamsCmd> MixParamsCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return MixParamsCmd{body[0], body[1]};
}

Bytes MixParamsCmd::encode() const { return {me, rate, 0, 0}; }

void MixParamsCmd::apply(SwitcherState& s) const {
    if (auto* m = s.me(me)) m->mix_rate = rate;
}

// This report carries no mask, unlike SetDipParamsCmd: ME, rate, then the source as a u16 at
// offset 2 in a 4-byte body.
std::optional<DipParamsCmd> DipParamsCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return DipParamsCmd{body[0], body[1], read_u16(body, 2)};
}

Bytes DipParamsCmd::encode() const {
    Bytes b(4);
    b[0] = me;
    b[1] = rate;
    write_u16(b, 2, source);
    return b;
}

void DipParamsCmd::apply(SwitcherState& s) const {
    auto* m = s.me(me);
    if (!m) return;
    m->dip_rate = rate;
    m->dip_source = source;
}

// All wipe settings are decoded so that encode can reproduce them. Bytes 3, 18 and 19 are skipped.
std::optional<WipeParamsCmd> WipeParamsCmd::decode(Body body, Version) {
    if (body.size() < 20) return std::nullopt;
    WipeParamsCmd c;
    c.me = body[0];
    c.rate = body[1];
    c.pattern = body[2];
    c.border_width = read_u16(body, 4);
    c.border_source = read_u16(body, 6);
    c.symmetry = read_u16(body, 8);
    c.border_softness = read_u16(body, 10);
    c.x_position = read_u16(body, 12);
    c.y_position = read_u16(body, 14);
    c.reverse = body[16] != 0;
    c.flip_flop = body[17] != 0;
    return c;
}

Bytes WipeParamsCmd::encode() const {
    Bytes b(20);
    b[0] = me;
    b[1] = rate;
    b[2] = pattern;
    write_u16(b, 4, border_width);
    write_u16(b, 6, border_source);
    write_u16(b, 8, symmetry);
    write_u16(b, 10, border_softness);
    write_u16(b, 12, x_position);
    write_u16(b, 14, y_position);
    b[16] = reverse ? 1 : 0;
    b[17] = flip_flop ? 1 : 0;
    return b;
}

// Only rate and pattern reach the ME state; border, symmetry, position, reverse and flip-flop are
// not kept.
void WipeParamsCmd::apply(SwitcherState& s) const {
    auto* m = s.me(me);
    if (!m) return;
    m->wipe_rate = rate;
    m->wipe_pattern = pattern;
}

}  // namespace morvane::atem::proto
