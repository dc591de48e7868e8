// Presets in the running program: a preset is taken from the live controls and written back to
// them; the configuration file is read at start and after File > Load and written when it is
// saved; the presets file is exported and imported.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "app/control_values.h"
#include "app/switcher.h"
#include "engine/switching_rules.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"
#include "gui/preset_tab_bar.h"

namespace morvane {

namespace {

const QString FILE_FILTERS = QStringLiteral("JSON files (*.json);;All files (*.*)");

std::string utf8(const QString& text) { return text.toStdString(); }
QString from_utf8(const std::string& text) { return QString::fromStdString(text); }
std::filesystem::path to_path(const QString& path) { return path_from_utf8(utf8(path)); }

// The burst interval field: its trimmed text when that reads as a whole number, else not set.
std::optional<int> field_number(const QLineEdit* field) {
    return rules::parse_int(utf8(field->text().trimmed()));
}

QString number_text(const InputMap<int>& map, int id) {
    const auto found = map.find(id);
    return found == map.end() ? QString() : QString::number(found->second);
}

// Every seconds field that holds a whole number, by input id.
InputMap<int> _read_int_edits(const std::map<int, QLineEdit*>& edits) {
    InputMap<int> values;
    for (const auto& [id, edit] : edits) {
        if (const auto value = seconds_field(edit)) {
            values[id] = *value;
        }
    }
    return values;
}

// Each tab shows its preset's name (a preset without one, its position). With the bar's
// signals blocked: no preset change runs.
void show_preset_names(PresetTabBar& bar, const std::vector<Preset>& presets) {
    const QSignalBlocker quiet(&bar);
    for (int i = 0; i < int(presets.size()) && i < bar.count(); ++i) {
        const Preset& preset = presets[i];
        bar.set_preset_name(
            i, preset.name.empty() ? QStringLiteral("Preset %1").arg(i + 1) : from_utf8(preset.name));
    }
}

}  // namespace

Preset Application::_collect_preset() const {
    const MainWindow& w = *window;
    Preset p;
    p.timer_interval = seconds_field(w.timer_entry).value_or(timer_interval);
    if (!checkboxes.empty()) {
        for (const InputRow& row : checkboxes) {
            p.checkbox_states[row.value] = row.cb->isChecked();
            p.priority_states[row.value] = row.slider->value();
            if (const auto dwell = seconds_field(row.dwell_edit)) {
                p.dwell_times[row.value] = *dwell;
            }
        }
        p.min_times = _read_int_edits(input_min_edits);
        p.max_times = _read_int_edits(input_max_edits);
        // Targets in row order, which is ascending id like the map.
        for (const auto& [source, targets] : input_never_cut_widgets) {
            std::vector<int> checked;
            for (const auto& [target, box] : targets) {
                if (box->isChecked()) {
                    checked.push_back(target);
                }
            }
            if (!checked.empty()) {
                p.never_cut_to[source] = std::move(checked);
            }
        }
    } else {
        // No switcher has listed inputs in this run: the maps of the preset applied last.
        p.checkbox_states = checkbox_states;
        p.priority_states = priority_states;
        p.dwell_times = dwell_times;
        p.min_times = min_times;
        p.max_times = max_times;
        p.never_cut_to = never_cut_to;
    }
    // Unlike the engine's reading of the same field, no lower bound: 0 is kept as 0.
    p.burst_interval = field_number(w.burst_interval_edit).value_or(3);
    p.name = utf8(w.preset_tab_bar->preset_name(active_preset));
    p.organic = w.organic_dial->value();
    p.timer_mode = utf8(w.timer_mode_combo->currentText());
    p.burst_count = w.burst_count_spin->value();
    p.switch_mode = utf8(w.switch_mode_combo->currentText());
    p.transition_type = utf8(w.transition_type_combo->currentText());
    p.transition_rate = w.transition_rate_spin->value();
    p.follow_speaker = speaker_choices.follow;
    p.speaker_threshold = speaker_choices.threshold;
    p.speaker_attack = speaker_choices.attack;
    p.wide_shot_input = speaker_choices.wide_input;
    if (microphones_set || !microphones.empty()) {
        p.microphones = microphones;
    }
    return p;
}

void Application::_apply_preset(const Preset& preset) {
    MainWindow& w = *window;
    // setText does not emit editingFinished, so the timer field's handler stays out of this.
    w.timer_entry->setText(QString::number(preset.timer_interval));
    timer_interval = preset.timer_interval;
    _current_interval = preset.timer_interval;
    countdown = preset.timer_interval;

    checkbox_states = preset.checkbox_states;
    priority_states = preset.priority_states;
    dwell_times = preset.dwell_times;
    min_times = preset.min_times;
    max_times = preset.max_times;
    never_cut_to = preset.never_cut_to;

    for (const InputRow& row : checkboxes) {
        const auto state = checkbox_states.find(row.value);
        row.cb->setChecked(state == checkbox_states.end() || state->second);
        const auto priority = priority_states.find(row.value);
        row.slider->setValue(priority == priority_states.end() ? 5 : priority->second);
        row.dwell_edit->setText(number_text(dwell_times, row.value));
    }
    for (const auto& [id, edit] : input_min_edits) {
        edit->setText(number_text(min_times, id));
    }
    for (const auto& [id, edit] : input_max_edits) {
        edit->setText(number_text(max_times, id));
    }
    for (const auto& [source, targets] : input_never_cut_widgets) {
        const auto stored = never_cut_to.find(source);
        for (const auto& [target, box] : targets) {
            box->setChecked(stored != never_cut_to.end() &&
                            std::find(stored->second.begin(), stored->second.end(), target) !=
                                stored->second.end());
        }
    }
    _update_input_warnings();

    w.organic_dial->setValue(preset.organic);
    // A list keeps its entry when given a text it does not hold; the burst controls follow the
    // entry the list ends up on.
    w.timer_mode_combo->setCurrentText(from_utf8(preset.timer_mode));
    w.burst_count_spin->setValue(preset.burst_count);
    w.burst_interval_edit->setText(QString::number(preset.burst_interval));
    w.burst_settings_widget->setVisible(w.timer_mode_combo->currentText() == QLatin1String("Burst"));

    _burst_remaining = 0;
    _auto_cut_in_progress = false;

    w.switch_mode_combo->setCurrentText(from_utf8(preset.switch_mode));
    w.transition_type_combo->setCurrentText(from_utf8(preset.transition_type));
    w.transition_rate_spin->setValue(preset.transition_rate);

    speaker_choices = {preset.follow_speaker, preset.speaker_threshold, preset.speaker_attack,
                       preset.wide_shot_input};
    microphones_set = preset.microphones.has_value();
    microphones = preset.microphones.value_or(InputMap<int>{});
    for (const auto& [id, combo] : input_microphone_combos) {
        const auto chosen = microphones.find(id);
        fill_microphone_choice(
            *combo, microphone_choices,
            chosen == microphones.end() ? std::nullopt : std::optional<int>(chosen->second));
    }
    _show_speaker_choices();
    _show_levels();

    // During construction the timers do not exist yet: nothing runs, nothing restarts.
    if (_tick_timer != nullptr && _tick_timer->isActive()) {
        reset_timer();
    }
}

void Application::on_preset_changed(int index) {
    if (index == active_preset || index < 0 || index >= int(presets.size())) {
        return;
    }
    presets[active_preset] = _collect_preset();
    active_preset = index;
    _apply_preset(presets[index]);
    save_configuration();
}

void Application::load_configuration() {
    const AppConfig config = load_config(to_path(config_file));
    presets = config.presets;
    active_preset = config.active_preset;

    MainWindow& w = *window;
    show_preset_names(*w.preset_tab_bar, presets);
    {
        const QSignalBlocker quiet(w.preset_tab_bar);
        w.preset_tab_bar->setCurrentIndex(active_preset);
    }
    w.ip_entry->setEditText(from_utf8(config.ip_address));
    _apply_preset(presets[active_preset]);

    logger->set_log_to_file(config.log_to_file);
    logger->set_min_level(config.log_level);
    // Its handler runs (and logs) only when the state changes.
    w.log_to_file_action->setChecked(config.log_to_file);
    const QString level = from_utf8(config.log_level);
    for (QAction* action : w.level_actions) {
        action->setChecked(action->text() == level);
    }
    w.show_timer_action->setChecked(config.show_timer);
    w.countdown_widget->setVisible(config.show_timer);
    w.show_console_action->setChecked(config.show_console);
    toggle_console(config.show_console);

    midi_enabled = config.midi_enabled;
    midi_port = from_utf8(config.midi_port);
    midi_preset_pc = config.midi_preset_pc;
    midi_organic_cc = config.midi_organic_cc;
    midi_timer_cc = config.midi_timer_cc;
    midi_cut_note = config.midi_cut_note;
    rest_enabled = config.rest_enabled;
    rest_port = config.rest_port;
    {
        // Their handlers would reconfigure and save.
        const QSignalBlocker quiet_midi(w.midi_enable_action);
        const QSignalBlocker quiet_rest(w.rest_enable_action);
        w.midi_enable_action->setChecked(midi_enabled);
        w.rest_enable_action->setChecked(rest_enabled);
    }
    w.rest_url_action->setText(rest_enabled ? QStringLiteral("URL: http://localhost:%1").arg(rest_port)
                                            : QStringLiteral("REST API disabled"));
    // The port and the server as the settings now say: a load with either enabled reopens it.
    _apply_midi_config();
    _apply_rest_config();
}

void Application::save_configuration() {
    presets[active_preset] = _collect_preset();
    const MainWindow& w = *window;
    GlobalSettings settings;
    settings.ip_address = utf8(_get_ip());
    settings.active_preset = active_preset;
    settings.log_to_file = logger->log_to_file();
    settings.log_level = logger->min_level();
    settings.show_timer = w.show_timer_action->isChecked();
    settings.show_console = w.show_console_action->isChecked();
    settings.midi_enabled = midi_enabled;
    settings.midi_port = utf8(midi_port);
    settings.midi_preset_pc = midi_preset_pc;
    settings.midi_organic_cc = midi_organic_cc;
    settings.midi_timer_cc = midi_timer_cc;
    settings.midi_cut_note = midi_cut_note;
    settings.rest_enabled = rest_enabled;
    settings.rest_port = rest_port;
    // A save runs from menu commands, tab changes and the window's close: a failure is logged
    // and never ends the program or the shutdown.
    try {
        const SaveOutcome outcome = save_config(to_path(config_file), presets, settings);
        if (outcome.kept_aside) {
            logger->warning("Could not read " + utf8(config_file) + " as a configuration; kept it as " +
                            path_to_utf8(*outcome.kept_aside) + " before replacing it");
        }
    } catch (const std::exception& e) {
        logger->error(std::string("Failed to save configuration: ") + e.what());
    }
}

void Application::load_config_from_file() {
    const QString chosen =
        _options.dialogs.open_file(window.get(), QStringLiteral("Load Config"), QString(), FILE_FILTERS);
    // The dialog ran an event loop: the program may have been closed meanwhile.
    if (chosen.isEmpty() || _closed) {
        return;
    }
    config_file = chosen;
    load_configuration();
}

void Application::export_presets() {
    presets[active_preset] = _collect_preset();
    const QString filename = _options.dialogs.save_file(window.get(), QStringLiteral("Export Presets"),
                                                        QStringLiteral("presets.json"), FILE_FILTERS);
    if (filename.isEmpty() || _closed) {
        return;
    }
    // The controls, or the active preset, may have changed while the dialog was open.
    presets[active_preset] = _collect_preset();
    try {
        save_presets_only(to_path(filename), presets);
    } catch (const std::exception& e) {
        logger->error(std::string("Failed to export presets: ") + e.what());
        return;
    }
    logger->info("Presets exported to " + utf8(filename));
}

void Application::import_presets() {
    const QString filename =
        _options.dialogs.open_file(window.get(), QStringLiteral("Import Presets"), QString(), FILE_FILTERS);
    if (filename.isEmpty() || _closed) {
        return;
    }
    std::vector<Preset> imported;
    try {
        imported = load_presets_only(to_path(filename));
    } catch (const std::exception& e) {
        logger->error(std::string("Failed to import presets: ") + e.what());
        return;
    }
    presets = std::move(imported);
    show_preset_names(*window->preset_tab_bar, presets);
    _apply_preset(presets[active_preset]);
    save_configuration();
    logger->info("Presets imported from " + utf8(filename));
}

}  // namespace morvane
