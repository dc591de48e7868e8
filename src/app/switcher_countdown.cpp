// The countdown between automatic cuts: its length, its ticks and the ring's smooth refresh.
// The cut engine decides; here it meets the controls and the timers.
#include <QComboBox>
#include <QDial>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "app/control_values.h"
#include "app/switcher.h"
#include "atem/atem_controller.h"
#include "engine/switching_rules.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"

namespace morvane {

namespace {

template <typename Map>
std::optional<int> field_of(const Map& fields, std::optional<int> id) {
    if (!id) {
        return std::nullopt;
    }
    const auto it = fields.find(*id);
    return it == fields.end() ? std::nullopt : seconds_field(it->second);
}

}  // namespace

// The live input is read first so the settings carry its own dwell, minimum, maximum and never-cut
// targets. _engine_in pushes the members into the engine's state and _engine_out copies its
// changes back before _carry_out runs, so the ring and timers see the new countdown and interval.
void Application::start_timer() {
    const std::optional<int> live = _get_current_input();
    const CutActions actions = _engine_in().start(_options.clock(), _cut_settings(live), live);
    _engine_out();
    _carry_out(actions);
}

void Application::reset_timer() {
    const std::optional<int> live = _get_current_input();
    const CutActions actions = _engine_in().restart(_options.clock(), _cut_settings(live), live);
    _engine_out();
    _carry_out(actions);
}

// Each timer is stopped and started again, so both run their full period from this moment instead
// of finishing a period already under way.
void Application::_run_countdown() {
    _tick_timer->stop();
    _display_timer->stop();
    _display_timer->start();
    _tick_timer->start();
}

void Application::stop_timer() {
    const CutActions actions = _engine_in().stop();
    _engine_out();
    _carry_out(actions);
}

// While held a start or restart leaves the figure where it was held; after a lost link cleared
// the ring, a reconnect shows that figure again, dimmed.
void Application::_show_held_countdown() {
    // An active ring keeps what it already shows; only an inactive one is redrawn with the held
    // figure.
    if (!window->countdown_widget->active()) {
        window->countdown_widget->set_progress(countdown, _current_interval);
    }
}

void Application::on_timer_interval_changed() {
    const std::optional<int> live = _get_current_input();
    const CutActions actions = _engine_in().interval_changed(_options.clock(), _cut_settings(live), live);
    _engine_out();
    _carry_out(actions);
}

// A tick that does not expire only updates the engine's figures. On expiry both timers stop before
// the ring is set to zero and on_timer_expired runs, so neither fires again during the cut unless
// an action restarts them.
void Application::_on_tick() {
    const CutActions actions = _engine_in().tick(_options.clock());
    _engine_out();
    if (!actions.expired) {
        return;
    }
    _tick_timer->stop();
    _display_timer->stop();
    window->countdown_widget->set_progress(0.0, _current_interval);
    on_timer_expired();
}

// When the engine gives no figure to show, the ring stays as last drawn. The level meters are
// redrawn on this refresh only while _meters_behind is set.
void Application::_update_countdown_display() {
    if (const auto shown = _engine_in().shown(_options.clock())) {
        window->countdown_widget->set_progress(*shown, _current_interval);
    }
    if (_meters_behind) {
        _show_levels();
    }
}

// Any exception from the client is caught and reads as no live input, the same as having no client
// or no programme source on mix effect 0.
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

// Three cases fall back to timer_interval: no live input, a live input with no row, or a dwell
// field without whole seconds. With live input 3 and its dwell field holding 12, the result is 12;
// an empty field gives timer_interval.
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
    return seconds_field(row->dwell_edit).value_or(timer_interval);
}

// A missing organic dial counts as 0. The minimum and maximum come from the source input's own
// fields and are empty when it has none.
int Application::_get_organic_interval(int base, std::optional<int> source_input) const {
    const int organic = window->organic_dial != nullptr ? window->organic_dial->value() : 0;
    return rules::organic_interval(base, organic, field_of(input_min_edits, source_input),
                                   field_of(input_max_edits, source_input), _random);
}

// Burst only on the exact entry text "Burst"; a missing list means not burst.
bool Application::_is_burst_mode() const {
    return window->timer_mode_combo != nullptr &&
           window->timer_mode_combo->currentText() == QLatin1String("Burst");
}

// 3 bursts when the spin box does not exist.
int Application::_get_burst_count() const {
    return window->burst_count_spin != nullptr ? window->burst_count_spin->value() : 3;
}

// A missing field or text that is not a whole number passes no value, and rules::burst_interval
// settles the interval.
int Application::_get_burst_interval() const {
    const QLineEdit* field = window->burst_interval_edit;
    return rules::burst_interval(field != nullptr ? rules::parse_int(field->text().trimmed().toStdString())
                                                  : std::nullopt);
}

}  // namespace morvane
