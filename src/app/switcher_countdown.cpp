// The countdown between automatic cuts: its length, its ticks and the ring's smooth refresh.
// The rules themselves live in switching_rules; here they meet the controls.
#include <QComboBox>
#include <QDial>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "app/log_text.h"
#include "app/switcher.h"
#include "engine/switching_rules.h"
#include "atem/atem_controller.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"

namespace morvane {

namespace {

// A number field's text; blank or not a number is "not set". Qt's trim also takes the
// Unicode blanks that the rule's own trim leaves.
std::optional<int> field_value(const QLineEdit* field) {
    if (field == nullptr) {
        return std::nullopt;
    }
    return rules::parse_int(field->text().trimmed().toStdString());
}

template <typename Map>
std::optional<int> field_of(const Map& fields, std::optional<int> id) {
    if (!id) {
        return std::nullopt;
    }
    const auto it = fields.find(*id);
    return it == fields.end() ? std::nullopt : field_value(it->second);
}

}  // namespace

void Application::start_timer() {
    if (const auto value = field_value(window->timer_entry)) {
        timer_interval = *value;
    } else {
        logger->warning(log_text("Invalid timer value, using %1s", timer_interval));
    }
    _burst_remaining = 0;
    _auto_cut_in_progress = false;
    if (!_hold.allow_start()) {
        _show_held_countdown();
        return;
    }
    const std::optional<int> live = _get_current_input();
    _current_interval = _get_organic_interval(_get_dwell_for_current_input(), live);
    countdown = _current_interval;
    _run_countdown();
}

void Application::reset_timer() {
    if (!_hold.allow_start()) {
        _show_held_countdown();
        return;
    }
    const std::optional<int> live = _get_current_input();
    const int base = _burst_remaining > 0 ? _get_burst_interval() : _get_dwell_for_current_input();
    _current_interval = _get_organic_interval(base, live);
    countdown = _current_interval;
    _run_countdown();
}

void Application::_run_countdown() {
    _tick_timer->stop();
    _display_timer->stop();
    _second_start = _options.clock();
    _display_timer->start();
    _tick_timer->start();
}

void Application::stop_timer() {
    _tick_timer->stop();
    _display_timer->stop();
    _second_start.reset();
    _hold.stopped();
}

// While held a start or restart leaves the figure where it was held; after a lost link cleared
// the ring, a reconnect shows that figure again, dimmed.
void Application::_show_held_countdown() {
    if (!window->countdown_widget->active()) {
        window->countdown_widget->set_progress(countdown, _current_interval);
    }
}

void Application::on_timer_interval_changed() {
    const auto value = field_value(window->timer_entry);
    if (!value || *value == timer_interval) {
        return;
    }
    timer_interval = *value;
    logger->info(log_text("Timer interval updated to %1s", timer_interval));
    if (_tick_timer->isActive()) {
        reset_timer();
    }
}

void Application::_on_tick() {
    if (!_hold.may_tick()) {
        return;  // a tick already on its way when the hold came: the hold wins
    }
    countdown -= 1;
    _second_start = _options.clock();
    if (countdown <= 0) {
        _tick_timer->stop();
        _display_timer->stop();
        window->countdown_widget->set_progress(0.0, _current_interval);
        on_timer_expired();
    }
}

void Application::_update_countdown_display() {
    if (!_second_start) {
        return;
    }
    const double elapsed = _options.clock() - *_second_start;
    const double shown = std::max(0.0, countdown - std::min(elapsed, 1.0));
    window->countdown_widget->set_progress(shown, _current_interval);
}

std::optional<int> Application::_get_current_input() const {
    try {
        const auto client = _client();
        if (!client) {
            return std::nullopt;
        }
        if (const auto source = client->program_input(0)) {
            return static_cast<int>(*source);
        }
    } catch (const std::exception&) {
        // No live input, as when the client has none to report.
    }
    return std::nullopt;
}

int Application::_get_dwell_for_current_input() const {
    const std::optional<int> live = _get_current_input();
    if (!live) {
        return timer_interval;
    }
    const auto row = std::find_if(checkboxes.begin(), checkboxes.end(),
                                  [&](const InputRow& r) { return r.value == *live; });
    if (row == checkboxes.end()) {
        return timer_interval;
    }
    return field_value(row->dwell_edit).value_or(timer_interval);
}

int Application::_get_organic_interval(int base, std::optional<int> source_input) const {
    const int organic = window->organic_dial != nullptr ? window->organic_dial->value() : 0;
    return rules::organic_interval(base, organic, field_of(input_min_edits, source_input),
                                   field_of(input_max_edits, source_input), _random);
}

bool Application::_is_burst_mode() const {
    return window->timer_mode_combo != nullptr &&
           window->timer_mode_combo->currentText() == QLatin1String("Burst");
}

int Application::_get_burst_count() const {
    return window->burst_count_spin != nullptr ? window->burst_count_spin->value() : 3;
}

int Application::_get_burst_interval() const {
    return rules::burst_interval(field_value(window->burst_interval_edit));
}

}  // namespace morvane
