// Splitting payloads into commands, framing outgoing commands, and routing a
// switcher command to its codec.
#include <algorithm>
#include <stdexcept>

#include "atem/protocol/bytes.h"
#include "atem/protocol/commands.h"

namespace morvane::atem::proto {

// The returned names and bodies are views into payload, so payload must outlive them. A length
// below the header size, which could otherwise loop forever on zero, or one running past the
// payload ends the scan, and the commands before it are still returned.
std::vector<RawCommand> split_commands(std::span<const uint8_t> payload) {
    std::vector<RawCommand> out;
    std::size_t at = 0;
    // The length check keeps at no greater than the payload size, so this subtraction cannot wrap.
    while (payload.size() - at >= COMMAND_HEADER_SIZE) {
        const std::size_t length = detail::read_u16(payload, at);
        if (length < COMMAND_HEADER_SIZE || length > payload.size() - at) break;
        const auto* name = reinterpret_cast<const char*>(payload.data() + at + 4);
        out.push_back({std::string_view(name, 4),
                       payload.subspan(at + COMMAND_HEADER_SIZE, length - COMMAND_HEADER_SIZE)});
        // Example: a 12-byte command at offset 0 gives a 4-byte body after an 8-byte header if
        // COMMAND_HEADER_SIZE is 8, and the next command starts at 12.
        at += length;
    }
    return out;
}

// Appends one framed command: the u16 total length, the four-character name at offset 4, then the
// body. Bad names and oversized bodies throw before payload is touched.
void append_command(std::vector<uint8_t>& payload, std::string_view name, std::span<const uint8_t> body) {
    if (name.size() != 4) throw std::invalid_argument("command names have four characters");
    const std::size_t length = COMMAND_HEADER_SIZE + body.size();
    if (length > 0xFFFF) throw std::length_error("command body too long");
    const std::size_t at = payload.size();
    // resize zero-fills the new bytes, so any header bytes between the length and the name are
    // sent as zero.
    payload.resize(at + length);
    detail::write_u16(payload, at, static_cast<uint16_t>(length));
    std::copy(name.begin(), name.end(), payload.begin() + static_cast<std::ptrdiff_t>(at + 4));
    std::copy(body.begin(), body.end(),
              payload.begin() + static_cast<std::ptrdiff_t>(at + COMMAND_HEADER_SIZE));
}

namespace {

// Marks the name as known even if decoding fails; applied is set only when the body decodes, so a
// short body leaves the state untouched.
template <typename Cmd>
ApplyResult decode_and_apply(SwitcherState& state, Body body) {
    ApplyResult result;
    result.known = true;
    if (const auto cmd = Cmd::decode(body, state.version)) {
        cmd->apply(state);
        result.applied = true;
    }
    return result;
}

using Handler = ApplyResult (*)(SwitcherState&, Body);
// One entry per switcher command name. may_change_program asks apply_command to snapshot programme
// sources before and after. carries_levels marks meter commands so callers can tell level updates
// apart.
struct Route {
    std::string_view name;
    Handler handler;
    bool may_change_program;  // compare programme sources around it
    bool carries_levels = false;
};

// Searched linearly by name. The three entries with may_change_program set are the ones whose
// apply can alter programme sources or the ME list: version resets the whole state, topology
// resizes the MEs, and programme input sets one.
constexpr Route ROUTES[] = {
    {VersionCmd::name, &decode_and_apply<VersionCmd>, true},
    {ProductIdCmd::name, &decode_and_apply<ProductIdCmd>, false},
    {TopologyCmd::name, &decode_and_apply<TopologyCmd>, true},
    {MeConfigCmd::name, &decode_and_apply<MeConfigCmd>, false},
    {VideoModeCmd::name, &decode_and_apply<VideoModeCmd>, false},
    {InputPropertiesCmd::name, &decode_and_apply<InputPropertiesCmd>, false},
    {ProgramInputCmd::name, &decode_and_apply<ProgramInputCmd>, true},
    {PreviewInputCmd::name, &decode_and_apply<PreviewInputCmd>, false},
    {TransitionPropertiesCmd::name, &decode_and_apply<TransitionPropertiesCmd>, false},
    {TransitionPositionCmd::name, &decode_and_apply<TransitionPositionCmd>, false},
    {MixParamsCmd::name, &decode_and_apply<MixParamsCmd>, false},
    {DipParamsCmd::name, &decode_and_apply<DipParamsCmd>, false},
    {WipeParamsCmd::name, &decode_and_apply<WipeParamsCmd>, false},
    {InitCompleteCmd::name, &decode_and_apply<InitCompleteCmd>, false},
    {AudioMixerConfigCmd::name, &decode_and_apply<AudioMixerConfigCmd>, false},
    {AudioInputCmd::name, &decode_and_apply<AudioInputCmd>, false},
    {FairlightConfigCmd::name, &decode_and_apply<FairlightConfigCmd>, false},
    {FairlightInputCmd::name, &decode_and_apply<FairlightInputCmd>, false},
    {FairlightSourceCmd::name, &decode_and_apply<FairlightSourceCmd>, false},
    {FairlightSourceDeleteCmd::name, &decode_and_apply<FairlightSourceDeleteCmd>, false},
    {AudioLevelsCmd::name, &decode_and_apply<AudioLevelsCmd>, false, true},
    {FairlightSourceLevelsCmd::name, &decode_and_apply<FairlightSourceLevelsCmd>, false, true},
    {FairlightMasterLevelsCmd::name, &decode_and_apply<FairlightMasterLevelsCmd>, false, true},
};

// Snapshot of each ME's programme source in ME order. Comparing two snapshots also catches a
// change in the number of MEs, such as a topology going from two MEs to one.
std::vector<std::optional<uint16_t>> programs_of(const SwitcherState& state) {
    std::vector<std::optional<uint16_t>> out;
    out.reserve(state.mes.size());
    for (const auto& me : state.mes) out.push_back(me.program);
    return out;
}

}  // namespace

ApplyResult apply_command(SwitcherState& state, const RawCommand& cmd) {
    const auto route = std::find_if(std::begin(ROUTES), std::end(ROUTES),
                                    [&](const Route& r) { return r.name == cmd.name; });
    // An unknown name returns a default ApplyResult without touching the state.
    if (route == std::end(ROUTES)) return {};
    // Routes that cannot change programme skip the snapshot. Only these set init_complete and
    // levels, which is enough because no programme-changing route is the init-complete or a level
    // command.
    if (!route->may_change_program) {
        ApplyResult result = route->handler(state, cmd.body);
        result.init_complete = result.applied && cmd.name == InitCompleteCmd::name;
        result.levels = result.applied && route->carries_levels;
        return result;
    }
    const auto before = programs_of(state);
    ApplyResult result = route->handler(state, cmd.body);
    // A command that decodes but leaves every programme source as it was reports no change.
    result.program_changed = result.applied && programs_of(state) != before;
    return result;
}

}  // namespace morvane::atem::proto
