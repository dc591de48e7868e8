// Codecs of what a client asks of the switcher. The simulator decodes them;
// the client encodes them.
#include "atem/protocol/bytes.h"
#include "atem/protocol/commands.h"

namespace morvane::atem::proto {

using detail::read_u16;
using detail::write_u16;

namespace {

// Builds the 4-byte body shared by the programme and preview requests: the ME in byte 0, byte 1
// left zero, and the source as a u16 at offset 2.
Bytes me_and_source(uint8_t me, uint16_t source) {
    Bytes b(4);
    b[0] = me;
    write_u16(b, 2, source);
    return b;
}

}  // namespace

// The body must hold at least 4 bytes; anything after them is ignored, and the same layout is
// written back by me_and_source.
std::optional<SetProgramInputCmd> SetProgramInputCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return SetProgramInputCmd{body[0], read_u16(body, 2)};
}

Bytes SetProgramInputCmd::encode() const { return me_and_source(me, source); }

std::optional<SetPreviewInputCmd> SetPreviewInputCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return SetPreviewInputCmd{body[0], read_u16(body, 2)};
}

Bytes SetPreviewInputCmd::encode() const { return me_and_source(me, source); }

// Only the ME in byte 0 is read, but a body shorter than 4 bytes is still rejected, matching the 4
// bytes that encode writes.
std::optional<CutCmd> CutCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return CutCmd{body[0]};
}

Bytes CutCmd::encode() const { return {me, 0, 0, 0}; }

std::optional<AutoTransitionCmd> AutoTransitionCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return AutoTransitionCmd{body[0]};
}

Bytes AutoTransitionCmd::encode() const { return {me, 0, 0, 0}; }

// The mask comes before the ME here, unlike the switcher's transition report, so the fields are
// read in the order mask, ME, next style, next selection.
std::optional<SetTransitionStyleCmd> SetTransitionStyleCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return SetTransitionStyleCmd{body[0], body[1], body[2], body[3]};
}

Bytes SetTransitionStyleCmd::encode() const { return {mask, me, next_style, next_selection}; }

std::optional<SetMixRateCmd> SetMixRateCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return SetMixRateCmd{body[0], body[1]};
}

Bytes SetMixRateCmd::encode() const { return {me, rate, 0, 0}; }

// Layout: mask, ME and rate in bytes 0 to 2, byte 3 unused, source as a u16 at offset 4, 8 bytes
// in all.
std::optional<SetDipParamsCmd> SetDipParamsCmd::decode(Body body, Version) {
    if (body.size() < 8) return std::nullopt;
    return SetDipParamsCmd{body[0], body[1], body[2], read_u16(body, 4)};
}

Bytes SetDipParamsCmd::encode() const {
    Bytes b(8);
    b[0] = mask;
    b[1] = me;
    b[2] = rate;
    write_u16(b, 4, source);
    return b;
}

// The mask is a u16 at offset 0, followed by the ME, rate and pattern; the 20-byte minimum covers
// bytes that this codec neither reads nor sets.
std::optional<SetWipeParamsCmd> SetWipeParamsCmd::decode(Body body, Version) {
    if (body.size() < 20) return std::nullopt;
    return SetWipeParamsCmd{read_u16(body, 0), body[2], body[3], body[4]};
}

// Bytes 5 to 19 stay zero, so only mask, ME, rate and pattern are ever sent.
Bytes SetWipeParamsCmd::encode() const {
    Bytes b(20);
    write_u16(b, 0, mask);
    b[2] = me;
    b[3] = rate;
    b[4] = pattern;
    return b;
}

}  // namespace morvane::atem::proto
