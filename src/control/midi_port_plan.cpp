/*
 * Pure decisions with no I/O. choose_midi_port maps a name to an index, and plan_midi_apply checks
 * enabled, then support, then the port list, and fills a MidiApplyPlan with the step and log texts
 * for the caller to carry out.
 */
#include "control/midi_port_plan.h"

#include <algorithm>

namespace morvane {

std::optional<std::size_t> choose_midi_port(const std::vector<std::string>& ports,
                                            const std::string& wanted) {
    if (ports.empty()) return std::nullopt;
    const auto it = std::find(ports.begin(), ports.end(), wanted);
    // An unknown or empty name falls back to index 0, so with any port listed a choice is always
    // made.
    return it == ports.end() ? 0 : static_cast<std::size_t>(it - ports.begin());
}

std::size_t midi_port_preselection(const std::vector<std::string>& ports, const std::string& stored) {
    // An empty list also yields 0, so the caller must check the list before using the index.
    return choose_midi_port(ports, stored).value_or(0);
}

MidiApplyPlan plan_midi_apply(bool enabled, MidiSupport support, const std::vector<std::string>& ports,
                              const std::string& stored_port, MidiPlatform platform) {
    MidiApplyPlan plan;
    if (!enabled) {
        plan.step = MidiApplyPlan::Step::Stop;
        return plan;
    }
    if (support != MidiSupport::Ready) {
        plan.warning = midi_unavailable_warning(support, platform);
        return plan;
    }
    if (ports.empty()) {
        plan.warning = midi_no_devices_warning();
        return plan;
    }
    const bool listed = std::find(ports.begin(), ports.end(), stored_port) != ports.end();
    // An empty stored name means "use the first port" with no warning; a name that is not listed
    // draws a warning, but the start still goes ahead.
    if (!stored_port.empty() && !listed) plan.warning = midi_port_not_found_warning(stored_port, ports);
    plan.step = MidiApplyPlan::Step::Start;
    plan.start_port = stored_port;
    // Names the port choose_midi_port would open: the stored one when listed, otherwise the first.
    plan.success_info = midi_enabled_info(listed ? stored_port : ports.front());
    plan.failure_warning = midi_open_failed_warning();
    return plan;
}

}  // namespace morvane
