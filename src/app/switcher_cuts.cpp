// Cut selection and execution: the weighted draw, the switcher commands, what follows a
// programme change, the tally lamps and the warning marks.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include <exception>
#include <set>

#include "app/log_text.h"
#include "app/switcher.h"
#include "engine/switching_rules.h"
#include "atem/atem_controller.h"
#include "atem/transition_styles.h"
#include "gui/main_window.h"
#include "logging/deferred_log.h"

namespace morvane {

namespace {

QString live_text(std::optional<int> live) { return live ? QString::number(*live) : QStringLiteral("None"); }

// The targets checked in an input's never-cut-to line; none when the input has no row.
std::set<int> checked_targets(const std::map<int, std::map<int, QCheckBox*>>& widgets,
                              std::optional<int> id) {
    std::set<int> checked;
    const auto boxes = id ? widgets.find(*id) : widgets.end();
    if (boxes == widgets.end()) {
        return checked;
    }
    for (const auto& [target, box] : boxes->second) {
        if (box->isChecked()) {
            checked.insert(target);
        }
    }
    return checked;
}

}  // namespace

void Application::on_timer_expired() {
    // The lines of this expiry are written once it is done, so the cut's commands reach the
    // network thread without waiting on standard output or the log file.
    DeferredLog lines(*logger);
    lines.info("Timer expired, switching input");
    const std::shared_ptr<atem::AtemClient> client = _client();
    if (!client || !client->connected()) {
        reset_timer();
        return;
    }
    const bool auto_mode = window->switch_mode_combo->currentText() == QLatin1String("Auto");
    // A new preview while an auto transition runs can leave a real switcher's mix frozen half
    // way on air. The programme change that ends the transition restarts the countdown; the
    // restart here covers a transition that never ends (a fader bar left half way).
    if (auto_mode && client->in_transition(0)) {
        lines.warning("A transition is still running on the switcher — no cut this time");
        reset_timer();
        return;
    }
    const std::vector<int> pool = get_selected_inputs();
    if (pool.empty()) {
        lines.warning("No inputs selected — nothing to switch to");
        reset_timer();
        return;
    }
    const std::optional<int> live = _get_current_input();
    const std::set<int> excluded = checked_targets(input_never_cut_widgets, live);
    const std::optional<int> next = rules::draw_next(rules::cut_candidates(pool, excluded), live, _random);
    if (!next) {
        lines.warning("Only one input available after filters — skipping switch");
        reset_timer();
        return;
    }
    lines.debug(log_text("Picked input %1 (current=%2, excluded=%3)", *next, live_text(live),
                         rules::excluded_text(excluded)));
    if (_is_burst_mode()) {
        const rules::BurstStep step = rules::burst_step(_burst_remaining, _get_burst_count());
        _burst_remaining = step.remaining;
        if (step.started) {
            lines.debug(
                log_text("Burst started: %1 shots at %2s each", _get_burst_count(), _get_burst_interval()));
        }
        if (step.completed) {
            lines.debug("Burst complete, returning to main timer");
        }
    }
    _auto_cut_in_progress = true;
    lines.info(log_text("Switching to input %1", *next));
    const auto source = static_cast<uint16_t>(*next);
    try {
        if (auto_mode) {
            const QString style = window->transition_type_combo->currentText();
            const int rate = window->transition_rate_spin->value();
            const uint8_t code = atem::style_code(style.toStdString()).value_or(atem::style::MIX);
            client->set_transition_style(0, code);
            client->set_transition_rate(0, code, static_cast<uint8_t>(rate));
            client->set_preview_input(0, source);
            client->auto_transition(0);
            lines.debug(log_text("Auto-take: %1 @ %2 frames", style, rate));
        } else {
            client->set_program_input(0, source);
        }
        // The client drops commands while its link is down; say so rather than let the cut vanish.
        if (!client->connected()) {
            lines.error(log_text("Cut to input %1 not sent: the switcher link is down", *next));
        }
    } catch (const std::exception& e) {
        lines.error(log_text("Cut to input %1 failed: %2", *next, e.what()));
    }
    if (auto_mode) {
        stop_timer();
    } else {
        reset_timer();
    }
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
    if (!_auto_cut_in_progress) {
        _burst_remaining = 0;
    }
    _auto_cut_in_progress = false;
    reset_timer();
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
