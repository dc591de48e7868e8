// Codecs of the sources: input properties and the programme / preview buses.
#include "atem/protocol/bytes.h"
#include "atem/protocol/commands.h"

namespace morvane::atem::proto {

using detail::read_u16;
using detail::write_u16;

// Layout: id at 0, a 20-byte long name at 2, a 4-byte short name at 22, the default-names flag at
// 26, two u16 port fields at 28 and 30, then single bytes at 32, 34 and 35. Bytes 27 and 33 are
// skipped.
std::optional<InputPropertiesCmd> InputPropertiesCmd::decode(Body body, Version) {
    if (body.size() < 36) return std::nullopt;
    InputPropertiesCmd c;
    InputProperties& p = c.props;
    p.id = read_u16(body, 0);
    p.long_name = detail::read_fixed_string(body, 2, 20);
    p.short_name = detail::read_fixed_string(body, 22, 4);
    p.names_are_default = body[26] != 0;
    p.available_external_ports = read_u16(body, 28);
    p.external_port_type = read_u16(body, 30);
    p.port_type = body[32];
    p.source_availability = body[34];
    p.me_availability = body[35];
    return c;
}

Bytes InputPropertiesCmd::encode() const {
    Bytes b(36);
    write_u16(b, 0, props.id);
    detail::write_fixed_string(b, 2, 20, props.long_name);
    detail::write_fixed_string(b, 22, 4, props.short_name);
    b[26] = props.names_are_default ? 1 : 0;
    write_u16(b, 28, props.available_external_ports);
    write_u16(b, 30, props.external_port_type);
    b[32] = props.port_type;
    b[34] = props.source_availability;
    b[35] = props.me_availability;
    return b;
}

void InputPropertiesCmd::apply(SwitcherState& s) const {
    // Once the input list holds MAX_INPUTS, properties for new ids are dropped, while ids already
    // present keep being updated.
    if (!s.find_input(props.id) && s.inputs.size() >= MAX_INPUTS) return;
    s.input_slot(props.id) = props;
}

// 4-byte body: ME in byte 0 and the source as a u16 at offset 2.
std::optional<ProgramInputCmd> ProgramInputCmd::decode(Body body, Version) {
    if (body.size() < 4) return std::nullopt;
    return ProgramInputCmd{body[0], read_u16(body, 2)};
}

Bytes ProgramInputCmd::encode() const {
    Bytes b(4);
    b[0] = me;
    write_u16(b, 2, source);
    return b;
}

// An ME number outside the known MEs is ignored, so programme changes arriving before topology are
// lost.
void ProgramInputCmd::apply(SwitcherState& s) const {
    if (auto* m = s.me(me)) m->program = source;
}

// Unlike programme input, this report is 8 bytes; only the ME and the source at offset 2 are read,
// and encode leaves bytes 4 to 7 zero.
std::optional<PreviewInputCmd> PreviewInputCmd::decode(Body body, Version) {
    if (body.size() < 8) return std::nullopt;
    return PreviewInputCmd{body[0], read_u16(body, 2)};
}

Bytes PreviewInputCmd::encode() const {
    Bytes b(8);
    b[0] = me;
    write_u16(b, 2, source);
    return b;
}

void PreviewInputCmd::apply(SwitcherState& s) const {
    if (auto* m = s.me(me)) m->preview = source;
}

}  // namespace morvane::atem::proto
