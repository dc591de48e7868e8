// Cut selection and execution: the weighted draw, the switcher commands, what follows a
// programme change, the tally lamps and the warning marks.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include <exception>
#include <set>

#include "app/control_values.h"
#include "app/switcher.h"
#include "atem/atem_controller.h"
#include "atem/transition_styles.h"
#include "engine/switching_rules.h"
#include "gui/main_window.h"

namespace morvane {

void Application::on_timer_expired() {
    const std::shared_ptr<atem::AtemClient> client = _client();
    LinkView link;
    link.connected = client && client->connected();
    link.live = _get_current_input();
    const CutSettings settings = _cut_settings(link.live);
    link.in_transition = link.connected && settings.auto_mode && client->in_transition(0);
    CutActions actions = _engine_in().expire(_options.clock(), settings, link);
    _engine_out();
    // The expiry's lines go first, so the switcher's answer to the cut is never logged before
    // them; logging only stamps and queues a line (the logger's writer thread does the writing),
    // so the cut's commands still reach the network thread without waiting on the output.
    _log_lines(actions.lines);
    actions.lines.clear();
    std::vector<LogLine> lines;
    if (actions.command) {
        lines = _send_cut(*client, *actions.command);
    }
    _carry_out(actions);
    _log_lines(lines);
}

std::vector<LogLine> Application::_send_cut(atem::AtemClient& client, const CutCommand& cut) {
    const auto source = static_cast<uint16_t>(cut.input);
    CutOutcome outcome = CutOutcome::Sent;
    std::string failure;
    try {
        if (cut.auto_take) {
            const uint8_t code = atem::style_code(cut.style).value_or(atem::style::MIX);
            client.set_transition_style(0, code);
            client.set_transition_rate(0, code, static_cast<uint8_t>(cut.rate));
            client.set_preview_input(0, source);
            client.auto_transition(0);
        } else {
            client.set_program_input(0, source);
        }
        if (!client.connected()) {
            outcome = CutOutcome::LinkDown;
        }
    } catch (const std::exception& e) {
        outcome = CutOutcome::Failed;
        failure = e.what();
    }
    return CutEngine::cut_outcome(cut, outcome, failure);
}

std::vector<int> Application::get_selected_inputs() const {
    std::vector<rules::InputChoice> rows;
    rows.reserve(checkboxes.size());
    for (const InputRow& row : checkboxes) {
        rows.push_back({row.value, row.cb->isChecked(), row.slider->value()});
    }
    return rules::weighted_pool(rows);
}

void Application::_on_program_changed() {
    _live_since = _options.clock();
    const std::optional<int> live = _get_current_input();
    const CutActions actions = _engine_in().program_changed(_options.clock(), _cut_settings(live), live);
    _engine_out();
    _carry_out(actions);
    update_tally();
}

void Application::update_tally() {
    if (checkboxes.empty()) {
        return;
    }
    const std::optional<int> live = _get_current_input();
    for (const InputRow& row : checkboxes) {
        row.tally->setStyleSheet(live && row.value == *live ? TALLY_LIT_STYLE : TALLY_UNLIT_STYLE);
    }
}

void Application::_update_input_warnings() {
    std::vector<int> enabled;
    for (const InputRow& row : checkboxes) {
        if (row.cb->isChecked()) {
            enabled.push_back(row.value);
        }
    }
    for (const InputRow& row : checkboxes) {
        const auto mark = input_warn_labels.find(row.value);
        if (mark == input_warn_labels.end()) {
            continue;
        }
        mark->second->setVisible(
            rules::warning_shown(row.value, enabled, checked_targets(input_never_cut_widgets, row.value)));
    }
}

}  // namespace morvane
