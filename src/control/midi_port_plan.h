#pragma once
// The decisions around the MIDI port: which port a name opens, which item the port dialog
// preselects, and what applying the MIDI settings does and logs.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "control/midi_texts.h"

namespace morvane {

// The first port named exactly `wanted`; otherwise the first port; nothing when there is none.
std::optional<std::size_t> choose_midi_port(const std::vector<std::string>& ports, const std::string& wanted);

// The item "Select Port..." preselects: the stored port when listed, else the first.
std::size_t midi_port_preselection(const std::vector<std::string>& ports, const std::string& stored);

// What applying the MIDI settings does. The caller carries it out in this order: stop the port
// when `step` is Stop; log `warning` when set; when `step` is Start, start with `start_port`
// and log `success_info` or `failure_warning`. The stored port name is never changed.
struct MidiApplyPlan {
    enum class Step { Stop, Keep, Start };
    Step step = Step::Keep;
    std::optional<std::string> warning;
    std::string start_port;
    std::string success_info;
    std::string failure_warning;

    bool operator==(const MidiApplyPlan&) const = default;
};

// `ports` is only looked at when MIDI is enabled and usable. When MIDI cannot be used or no
// port is listed, an open port is kept.
MidiApplyPlan plan_midi_apply(bool enabled, MidiSupport support, const std::vector<std::string>& ports,
                              const std::string& stored_port,
                              MidiPlatform platform = current_midi_platform());

}  // namespace morvane
