/*
 * Keeps the simulated switcher's state for its sources and M/E 1 and turns each change into framed
 * update commands plus readable event lines, both collected in an Updates. Client commands are
 * decoded in handle_client_command and routed to the same setters an operator uses, so both paths
 * share one validation. Each setter checks its value, logs and returns on a bad one, and otherwise
 * writes _state and appends the matching command. start_auto begins an auto transition, and
 * repeated calls to frame() count frames_remaining down and swap programme and preview at the end.
 * initial_dump reads the same state to build what a newly joined client is sent.
 */
#include "switcher_model.h"

#include "sources.h"

#include <algorithm>

namespace morvane::sim {

namespace proto = atem::proto;

namespace {

// Real switchers accept rates of 1..250 frames.
bool valid_rate(unsigned rate) { return rate >= 1 && rate <= 250; }
// Styles are accepted up to stinger's number; set_next_style rejects anything higher.
constexpr uint8_t MAX_STYLE = atem::style::STINGER;
// Wipe patterns 0..17 are accepted; 18 and above are ignored with an event line.
constexpr uint8_t MAX_WIPE_PATTERN = 17;
// Handle position at the end of a transition; frame() scales progress onto 0..10000.
constexpr uint16_t FULL_POSITION = 10000;

// Encodes one command into a fresh buffer, so each element pushed to Updates::commands holds
// exactly one framed command.
template <typename Cmd>
std::vector<uint8_t> framed(const Cmd& cmd) {
    std::vector<uint8_t> out;
    proto::append(out, cmd);
    return out;
}

}  // namespace

SwitcherModel::SwitcherModel(const SimulatorConfig& config) : _config(config), _audio(config) {
    // An empty configured source list falls back to the defaults. Programme and preview are taken
    // as configured, without checking them against the list.
    _state.sources = config.sources.empty() ? default_sources(config) : config.sources;
    _state.program = config.program;
    _state.preview = config.preview;
}

double SwitcherModel::frame_rate() const { return proto::frame_rate(_config.video_mode); }

std::vector<std::vector<uint8_t>> SwitcherModel::initial_dump() const {
    std::vector<std::vector<uint8_t>> out;
    out.push_back(framed(proto::VersionCmd{_config.version}));
    out.push_back(framed(proto::ProductIdCmd{_config.model, _config.model_code}));

    // Its encode() takes the configured protocol version, so it is framed with append_command
    // rather than through framed().
    proto::TopologyCmd top;
    top.mes = 1;
    // The count field is one byte, so a list longer than 255 is reported as 255, while every
    // source is still sent below.
    top.sources = static_cast<uint8_t>(std::min<std::size_t>(_state.sources.size(), 255));
    top.downstream_keyers = 2;
    top.auxes = 1;
    top.media_players = 2;
    top.multiviewers = 1;
    std::vector<uint8_t> top_cmd;
    proto::append_command(top_cmd, proto::TopologyCmd::name, top.encode(_config.version));
    out.push_back(std::move(top_cmd));

    out.push_back(framed(proto::MeConfigCmd{0, 1}));
    out.push_back(framed(proto::VideoModeCmd{_config.video_mode}));
    for (const auto& source : _state.sources) out.push_back(framed(proto::InputPropertiesCmd{source}));
    out.push_back(framed(proto::ProgramInputCmd{0, _state.program}));
    out.push_back(framed(proto::PreviewInputCmd{0, _state.preview}));

    // A scratch Updates lets the dump reuse the appenders that live updates use, so both report
    // the transition the same way.
    Updates transition;
    append_transition_properties(transition);
    append_transition_position(transition);
    for (auto& c : transition.commands) out.push_back(std::move(c));
    out.push_back(framed(proto::MixParamsCmd{0, _state.mix_rate}));
    out.push_back(framed(proto::DipParamsCmd{0, _state.dip_rate, _state.dip_source}));
    proto::WipeParamsCmd wipe;
    wipe.rate = _state.wipe_rate;
    wipe.pattern = _state.wipe_pattern;
    out.push_back(framed(wipe));
    for (auto& c : _audio.description()) out.push_back(std::move(c));
    // Sent last, after the audio description, to mark the end of the dump.
    out.push_back(framed(proto::InitCompleteCmd{}));
    return out;
}

// Programme and preview need a source with this id whose me1_fill() is true; an id absent from the
// list fails as well.
bool SwitcherModel::is_bus_source(uint16_t id) const {
    return std::any_of(_state.sources.begin(), _state.sources.end(),
                       [id](const atem::InputProperties& p) { return p.id == id && p.me1_fill(); });
}

uint8_t SwitcherModel::rate_of(uint8_t style) const {
    switch (style) {
        case atem::style::DIP:
            return _state.dip_rate;
        case atem::style::WIPE:
            return _state.wipe_rate;
        default:
            // Mix, and DVE / stinger, whose own settings this switcher does not model.
            return _state.mix_rate;
    }
}

void SwitcherModel::append_transition_properties(Updates& out) const {
    proto::TransitionPropertiesCmd cmd;
    cmd.style = _state.style;
    cmd.next_style = _state.next_style;
    out.commands.push_back(framed(cmd));
}

void SwitcherModel::append_transition_position(Updates& out) const {
    proto::TransitionPositionCmd cmd;
    cmd.in_transition = _state.in_transition;
    // When idle, the position reports the full rate of the current style as frames remaining, e.g.
    // 25 for an idle mix at rate 25. During a transition it reports the countdown.
    cmd.frames_remaining = _state.in_transition ? _state.frames_remaining : rate_of(_state.style);
    cmd.handle_position = _state.handle_position;
    out.commands.push_back(framed(cmd));
}

void SwitcherModel::handle_client_command(const proto::RawCommand& raw, Updates& out) {
    // Only M/E 0 exists. Any other index logs an event with the 1-based number, so me 1 is
    // reported as "M/E 2", and tells the caller to drop the command.
    const auto wrong_me = [&](uint8_t me) {
        if (me == 0) return false;
        out.events.push_back("ignored " + std::string(raw.name) + " for M/E " + std::to_string(me + 1));
        return true;
    };
    // Used as "return undecodable();": returning its void result leaves the function right after
    // logging.
    const auto undecodable = [&] { out.events.push_back("ignored malformed " + std::string(raw.name)); };
    const std::optional<atem::ProtocolVersion> v = _config.version;

    if (raw.name == proto::SetProgramInputCmd::name) {
        const auto c = proto::SetProgramInputCmd::decode(raw.body, v);
        if (!c) return undecodable();
        if (!wrong_me(c->me)) set_program(c->source, out);
    } else if (raw.name == proto::SetPreviewInputCmd::name) {
        const auto c = proto::SetPreviewInputCmd::decode(raw.body, v);
        if (!c) return undecodable();
        if (!wrong_me(c->me)) set_preview(c->source, out);
    } else if (raw.name == proto::CutCmd::name) {
        const auto c = proto::CutCmd::decode(raw.body, v);
        if (!c) return undecodable();
        if (!wrong_me(c->me)) cut(out);
    } else if (raw.name == proto::AutoTransitionCmd::name) {
        const auto c = proto::AutoTransitionCmd::decode(raw.body, v);
        if (!c) return undecodable();
        if (!wrong_me(c->me)) start_auto(out);
    } else if (raw.name == proto::SetTransitionStyleCmd::name) {
        const auto c = proto::SetTransitionStyleCmd::decode(raw.body, v);
        if (!c) return undecodable();
        if (wrong_me(c->me)) return;
        // The key-selection bits are not modelled; background stays selected.
        if (c->mask & 0x01) set_next_style(c->next_style, out);
    } else if (raw.name == proto::SetMixRateCmd::name) {
        const auto c = proto::SetMixRateCmd::decode(raw.body, v);
        if (!c) return undecodable();
        if (!wrong_me(c->me)) set_rate(atem::style::MIX, c->rate, out);
    } else if (raw.name == proto::SetDipParamsCmd::name) {
        const auto c = proto::SetDipParamsCmd::decode(raw.body, v);
        if (!c) return undecodable();
        if (wrong_me(c->me)) return;
        // Dip and wipe messages carry a mask, so one message may set rate, source or pattern alone
        // or together. Each set bit is applied and validated on its own, so a bad rate does not
        // stop a good source.
        if (c->mask & 0x01) set_rate(atem::style::DIP, c->rate, out);
        if (c->mask & 0x02) set_dip_source(c->source, out);
    } else if (raw.name == proto::SetWipeParamsCmd::name) {
        const auto c = proto::SetWipeParamsCmd::decode(raw.body, v);
        if (!c) return undecodable();
        if (wrong_me(c->me)) return;
        if (c->mask & 0x001) set_rate(atem::style::WIPE, c->rate, out);
        if (c->mask & 0x002) set_wipe_pattern(c->pattern, out);
    } else {
        out.events.push_back("ignored unknown command " + std::string(raw.name));
    }
}

void SwitcherModel::set_program(uint16_t source, Updates& out) {
    if (!is_bus_source(source)) {
        out.events.push_back("ignored program " + std::to_string(source) + ": no such source on M/E 1");
        return;
    }
    _state.program = source;
    out.commands.push_back(framed(proto::ProgramInputCmd{0, source}));
    out.events.push_back("program now " + std::to_string(source));
}

void SwitcherModel::set_preview(uint16_t source, Updates& out) {
    if (!is_bus_source(source)) {
        out.events.push_back("ignored preview " + std::to_string(source) + ": no such source on M/E 1");
        return;
    }
    _state.preview = source;
    out.commands.push_back(framed(proto::PreviewInputCmd{0, source}));
    out.events.push_back("preview now " + std::to_string(source));
}

void SwitcherModel::cut(Updates& out) {
    // A cut during an auto transition finishes it at once.
    const bool was_in_transition = _state.in_transition;
    _state.in_transition = false;
    _state.frames_remaining = 0;
    _state.handle_position = 0;
    // The cut swaps the buses whatever the current style, and sends both inputs even though only
    // their order changed.
    std::swap(_state.program, _state.preview);
    out.commands.push_back(framed(proto::ProgramInputCmd{0, _state.program}));
    out.commands.push_back(framed(proto::PreviewInputCmd{0, _state.preview}));
    // Position goes out only if a transition was interrupted; an idle cut leaves the reported
    // position as it was.
    if (was_in_transition) append_transition_position(out);
    out.events.push_back("cut: program now " + std::to_string(_state.program) + ", preview " +
                         std::to_string(_state.preview));
}

void SwitcherModel::start_auto(Updates& out) {
    if (_state.in_transition) {
        out.events.push_back("ignored auto: a transition is running");
        return;
    }
    // A style chosen while idle is already current (see set_next_style); this catches a next style
    // set during the previous transition.
    if (_state.style != _state.next_style) {
        _state.style = _state.next_style;
        append_transition_properties(out);
    }
    _state.in_transition = true;
    // Counts down from the rate of the style just made current, e.g. 30 for a dip at rate 30.
    _state.frames_remaining = rate_of(_state.style);
    _state.handle_position = 0;
    // Real switchers first repeat the (unchanged) preview, then report the position.
    out.commands.push_back(framed(proto::PreviewInputCmd{0, _state.preview}));
    append_transition_position(out);
    out.transition_started = true;
    out.events.push_back("auto " + style_name(_state.style) + " " + std::to_string(_state.frames_remaining) +
                         " frames: " + std::to_string(_state.program) + " -> " +
                         std::to_string(_state.preview));
}

void SwitcherModel::frame(Updates& out) {
    if (!_state.in_transition) return;
    // The rate is read afresh each frame, so a rate changed mid-transition alters the position
    // shown but not frames_remaining.
    const unsigned rate = rate_of(_state.style);
    if (_state.frames_remaining > 0) --_state.frames_remaining;
    // A rate of zero also ends the transition at once, which keeps the division below from
    // dividing by zero.
    if (_state.frames_remaining == 0 || rate == 0) {
        _state.in_transition = false;
        _state.handle_position = 0;
        std::swap(_state.program, _state.preview);
        out.commands.push_back(framed(proto::ProgramInputCmd{0, _state.program}));
        out.commands.push_back(framed(proto::PreviewInputCmd{0, _state.preview}));
        append_transition_position(out);
        out.events.push_back("auto done: program now " + std::to_string(_state.program) + ", preview " +
                             std::to_string(_state.preview));
        return;
    }
    // For example, a mix at rate 25 starts with 25 frames remaining; after the first frame 24
    // remain, done is 1 and the position is 1 * 10000 / 25 = 400. The min makes done 0 when
    // frames_remaining exceeds a rate lowered in the meantime.
    const unsigned done = rate - std::min<unsigned>(rate, _state.frames_remaining);
    _state.handle_position = static_cast<uint16_t>(done * FULL_POSITION / rate);
    append_transition_position(out);
}

void SwitcherModel::set_next_style(uint8_t style, Updates& out) {
    if (style > MAX_STYLE) {
        out.events.push_back("ignored transition style " + std::to_string(style));
        return;
    }
    _state.next_style = style;
    // Idle switchers report the current style equal to the next one.
    if (!_state.in_transition) _state.style = style;
    append_transition_properties(out);
    out.events.push_back("transition style now " + style_name(style));
}

void SwitcherModel::set_rate(uint8_t style, uint8_t rate, Updates& out) {
    if (!valid_rate(rate)) {
        out.events.push_back("ignored " + style_name(style) + " rate " + std::to_string(rate));
        return;
    }
    // valid_rate is checked before the style, so a bad rate for DVE is logged as a bad rate, and a
    // valid one for DVE or stinger is ignored below.
    switch (style) {
        case atem::style::MIX:
            _state.mix_rate = rate;
            out.commands.push_back(framed(proto::MixParamsCmd{0, rate}));
            break;
        case atem::style::DIP:
            _state.dip_rate = rate;
            // Dip and wipe messages carry their other parameter too, so the unchanged dip source
            // or wipe pattern is resent with the new rate.
            out.commands.push_back(framed(proto::DipParamsCmd{0, rate, _state.dip_source}));
            break;
        case atem::style::WIPE: {
            _state.wipe_rate = rate;
            proto::WipeParamsCmd wipe;
            wipe.rate = rate;
            wipe.pattern = _state.wipe_pattern;
            out.commands.push_back(framed(wipe));
            break;
        }
        default:
            out.events.push_back("ignored rate for style " + style_name(style));
            return;
    }
    out.events.push_back(style_name(style) + " rate now " + std::to_string(rate));
}

void SwitcherModel::set_dip_source(uint16_t source, Updates& out) {
    // Unlike programme and preview, any listed source may be the dip source, whether or not
    // me1_fill() holds for it.
    const bool known = std::any_of(_state.sources.begin(), _state.sources.end(),
                                   [source](const atem::InputProperties& p) { return p.id == source; });
    if (!known) {
        out.events.push_back("ignored dip source " + std::to_string(source));
        return;
    }
    _state.dip_source = source;
    out.commands.push_back(framed(proto::DipParamsCmd{0, _state.dip_rate, source}));
    out.events.push_back("dip source now " + std::to_string(source));
}

void SwitcherModel::set_wipe_pattern(uint8_t pattern, Updates& out) {
    if (pattern > MAX_WIPE_PATTERN) {
        out.events.push_back("ignored wipe pattern " + std::to_string(pattern));
        return;
    }
    _state.wipe_pattern = pattern;
    proto::WipeParamsCmd wipe;
    wipe.rate = _state.wipe_rate;
    wipe.pattern = pattern;
    out.commands.push_back(framed(wipe));
    out.events.push_back("wipe pattern now " + std::to_string(pattern));
}

bool SwitcherModel::set_audio_level(uint16_t id, double db, Updates& out) {
    // On success nothing is appended to out here.
    if (!_audio.set_level(id, db)) {
        out.events.push_back("ignored level of unknown audio input " + std::to_string(id));
        return false;
    }
    return true;
}

bool SwitcherModel::rename(uint16_t id, const std::string& long_name, const std::string& short_name,
                           Updates& out) {
    const auto it = std::find_if(_state.sources.begin(), _state.sources.end(),
                                 [id](const atem::InputProperties& p) { return p.id == id; });
    if (it == _state.sources.end()) {
        out.events.push_back("ignored rename of unknown source " + std::to_string(id));
        return false;
    }
    it->long_name = long_name;
    // An empty short name is derived from the long one, so "Stage Left" becomes "Stag".
    it->short_name = short_name.empty() ? derive_short_name(long_name) : short_name;
    it->names_are_default = false;
    // The whole InputProperties of the source is resent, so clients replace both names at once.
    out.commands.push_back(framed(proto::InputPropertiesCmd{*it}));
    out.events.push_back("input " + std::to_string(id) + " renamed to \"" + it->long_name + "\" (" +
                         it->short_name + ")");
    return true;
}

}  // namespace morvane::sim
