/*
 * Lookups into the state cache: inputs are found by a linear search over the report-ordered
 * vector, and an ME index is checked against the size of mes, giving null when out of range.
 */
#include "atem/protocol/state.h"

#include <algorithm>

namespace morvane::atem {

const InputProperties* SwitcherState::find_input(uint16_t id) const {
    const auto it = std::find_if(inputs.begin(), inputs.end(), [id](const auto& in) { return in.id == id; });
    return it == inputs.end() ? nullptr : &*it;
}

InputProperties& SwitcherState::input_slot(uint16_t id) {
    const auto it = std::find_if(inputs.begin(), inputs.end(), [id](const auto& in) { return in.id == id; });
    if (it != inputs.end()) return *it;
    // An unknown id is appended last, which keeps report order; the append can move the elements
    // already there.
    InputProperties& added = inputs.emplace_back();
    added.id = id;
    return added;
}

MixEffectState* SwitcherState::me(uint8_t index) { return index < mes.size() ? &mes[index] : nullptr; }

const MixEffectState* SwitcherState::me(uint8_t index) const {
    return index < mes.size() ? &mes[index] : nullptr;
}

}  // namespace morvane::atem
