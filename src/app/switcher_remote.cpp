// The commands remote control (MIDI and HTTP) gives the controller, and the status it reads. Each
// command works the same live control a user would, so a remote change looks in the window exactly
// like one made by hand.
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/gui_call_queue.h"
#include "app/switcher.h"
#include "gui/main_window.h"
#include "gui/preset_tab_bar.h"

namespace morvane {

void Application::switch_preset(int n) {
    if (n < 0 || n >= window->preset_tab_bar->count()) return;
    // A change of the current tab runs on_preset_changed, which applies the preset and saves.
    window->preset_tab_bar->setCurrentIndex(n);
}

void Application::force_cut() { on_timer_expired(); }

void Application::set_timer_value(int seconds) {
    window->timer_entry->setText(QString::number(seconds));
    on_timer_interval_changed();
}

void Application::set_organic(int value) { window->organic_dial->setValue(std::clamp(value, 0, 10)); }

void Application::set_input_enabled(int input_id, bool enabled) {
    const auto row = std::find_if(checkboxes.begin(), checkboxes.end(),
                                  [input_id](const InputRow& r) { return r.value == input_id; });
    if (row != checkboxes.end()) row->cb->setChecked(enabled);
}

void Application::set_mode(const std::string& mode) {
    QComboBox* combo = window->switch_mode_combo;
    const int index =
        combo->findText(QString::fromStdString(mode), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) combo->setCurrentIndex(index);
}

void Application::post_to_gui(std::function<void()> call) { _gui_calls->post(std::move(call)); }

std::optional<StatusSnapshot> Application::get_status(std::chrono::milliseconds timeout,
                                                      const std::atomic<bool>* abort) {
    // Read on the GUI thread between two of its operations: one consistent set, no shared reads.
    return _gui_calls->ask<StatusSnapshot>([this] { return _status_now(); }, timeout, abort);
}

StatusSnapshot Application::_status_now() const {
    StatusSnapshot s;
    s.connected = _connected;
    s.active_preset = active_preset;
    s.preset_name = window->preset_tab_bar->preset_name(active_preset).toStdString();
    s.current_input = _get_current_input();
    s.timer_interval = timer_interval;
    s.countdown = countdown;
    s.switch_mode = window->switch_mode_combo->currentText().toStdString();
    s.organic = window->organic_dial->value();
    for (const InputRow& row : checkboxes) {
        if (row.cb->isChecked()) s.enabled_inputs.push_back(row.value);
    }
    return s;
}

std::optional<std::vector<InputState>> Application::get_inputs(std::chrono::milliseconds timeout,
                                                               const std::atomic<bool>* abort) {
    return _gui_calls->ask<std::vector<InputState>>(
        [this] {
            const std::optional<int> live = _get_current_input();
            std::vector<InputState> inputs;
            for (const InputRow& row : checkboxes) {
                inputs.push_back({row.value, row.name.toStdString(), row.cb->isChecked(), live == row.value});
            }
            return inputs;
        },
        timeout, abort);
}

std::optional<CountdownState> Application::get_countdown(std::chrono::milliseconds timeout,
                                                         const std::atomic<bool>* abort) {
    return _gui_calls->ask<CountdownState>(
        [this] {
            return CountdownState{countdown, _current_interval, _tick_timer->isActive(), _engine.held()};
        },
        timeout, abort);
}

void Application::log_warning(const std::string& message) { logger->warning(message); }

}  // namespace morvane
