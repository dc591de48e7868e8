// The adapter between the window and the cut engine: the controls read into values, the
// engine's figures mirrored in the controller's members, and its actions carried out on the
// countdown's timers, the ring and the log.
#include <QComboBox>
#include <QDial>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "app/control_values.h"
#include "app/switcher.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"

namespace morvane {

// Each engine call must be paired with _engine_out before _engine_in runs again: this copy
// overwrites the engine's state with the members, so a change the engine made and nobody copied
// back would be lost.
CutEngine& Application::_engine_in() {
    CutEngineState& state = _engine.state();
    state.timer_interval = timer_interval;
    state.current_interval = _current_interval;
    state.countdown = countdown;
    state.burst_remaining = _burst_remaining;
    state.auto_cut_in_progress = _auto_cut_in_progress;
    // Running is derived from the tick timer and never stored; before the timer exists it reads as
    // not running.
    state.running = _tick_timer != nullptr && _tick_timer->isActive();
    return _engine;
}

// Running is not copied back: the timers change only through _carry_out.
void Application::_engine_out() {
    const CutEngineState& state = _engine.state();
    timer_interval = state.timer_interval;
    _current_interval = state.current_interval;
    countdown = state.countdown;
    _burst_remaining = state.burst_remaining;
    _auto_cut_in_progress = state.auto_cut_in_progress;
}

// Every missing control leaves its setting at the CutSettings default. Transition style and rate
// are read only in Auto mode.
CutSettings Application::_cut_settings(std::optional<int> live) const {
    const MainWindow& w = *window;
    CutSettings settings;
    settings.timer_field = seconds_field(w.timer_entry);
    settings.organic = w.organic_dial != nullptr ? w.organic_dial->value() : 0;
    settings.burst_mode = _is_burst_mode();
    settings.burst_count = _get_burst_count();
    if (w.burst_interval_edit != nullptr) {
        settings.burst_interval_field =
            rules::parse_int(w.burst_interval_edit->text().trimmed().toStdString());
    }
    settings.auto_mode =
        w.switch_mode_combo != nullptr && w.switch_mode_combo->currentText() == QLatin1String("Auto");
    if (settings.auto_mode && w.transition_type_combo != nullptr) {
        settings.transition_style = w.transition_type_combo->currentText().toStdString();
    }
    if (settings.auto_mode && w.transition_rate_spin != nullptr) {
        settings.transition_rate = w.transition_rate_spin->value();
    }
    settings.inputs.reserve(checkboxes.size());
    for (const InputRow& row : checkboxes) {
        InputSettings input;
        input.id = row.value;
        input.enabled = row.cb->isChecked();
        input.weight = row.slider->value();
        // Only the live input's row gets dwell, minimum, maximum and never-cut targets; the other
        // rows carry id, enabled state and weight. With rows 1, 2 and 3 and input 2 live, only row
        // 2 carries a dwell.
        if (!live || row.value != *live) {
            settings.inputs.push_back(input);
            continue;
        }
        input.dwell = seconds_field(row.dwell_edit);
        if (const auto min = input_min_edits.find(row.value); min != input_min_edits.end()) {
            input.min = seconds_field(min->second);
        }
        if (const auto max = input_max_edits.find(row.value); max != input_max_edits.end()) {
            input.max = seconds_field(max->second);
        }
        input.never_cut_to = checked_targets(input_never_cut_widgets, row.value);
        settings.inputs.push_back(std::move(input));
    }
    return settings;
}

// The countdown step runs first, then the held mark, then the log lines, so the lines are logged
// after the ring and timers are updated.
void Application::_carry_out(const CutActions& actions) {
    switch (actions.countdown) {
        case CountdownStep::Keep:
            break;
        case CountdownStep::Run:
            _run_countdown();
            break;
        case CountdownStep::Stop:
            // Stop halts both timers and leaves the ring as drawn.
            _tick_timer->stop();
            _display_timer->stop();
            break;
        case CountdownStep::Freeze:
            // Stopped before anything else, so no tick queued behind this call can expire.
            _tick_timer->stop();
            _display_timer->stop();
            // The whole seconds left, as the status answer gives them.
            if (window->countdown_widget->active()) {
                window->countdown_widget->set_progress(countdown, _current_interval);
            }
            break;
        case CountdownStep::ShowHeld:
            _show_held_countdown();
            break;
    }
    if (actions.held) {
        window->countdown_widget->set_held(*actions.held);
    }
    _log_lines(actions.lines);
}

// Lines are logged in the order given, each through the logger method matching its level.
void Application::_log_lines(const std::vector<LogLine>& lines) const {
    for (const LogLine& line : lines) {
        switch (line.level) {
            case LogLevel::Debug:
                logger->debug(line.text);
                break;
            case LogLevel::Info:
                logger->info(line.text);
                break;
            case LogLevel::Warning:
                logger->warning(line.text);
                break;
            case LogLevel::Error:
                logger->error(line.text);
                break;
        }
    }
}

}  // namespace morvane
