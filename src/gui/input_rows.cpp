/*
 * Builds the controller's grid of input rows. Each input takes two grid rows: a line of tally,
 * expand button, enable box, priority slider with its value, warning mark and level meter, and a
 * hidden panel with dwell, minimum and maximum fields, never-cut-to boxes and the microphone
 * choice. build_input_rows empties the grid and the Application's widget maps, builds each row
 * from the Application's stored values, and registers the widgets back into those maps. A second
 * pass adds the never-cut-to boxes, which need every input's name, and the warnings are refreshed
 * once everything exists.
 */
#include "gui/input_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "app/switcher.h"
#include "gui/level_meter.h"
#include "gui/literal_text.h"

namespace morvane {

namespace {

// The controls of one row and of its panel, made before any is placed or wired.
struct RowWidgets {
    // Raw pointers to widgets parented in Qt's object tree; the grid and the Application's maps
    // keep them, this struct only carries them out of make_row.
    QLabel* tally = nullptr;
    QPushButton* expand_btn = nullptr;
    QCheckBox* cb = nullptr;
    QSlider* slider = nullptr;
    QLabel* val_label = nullptr;
    QLabel* warn_label = nullptr;
    QWidget* expand_widget = nullptr;
    QLineEdit* dwell_edit = nullptr;
    QLineEdit* min_edit = nullptr;
    QLineEdit* max_edit = nullptr;
    QHBoxLayout* never_cut_line = nullptr;
    LevelMeter* meter = nullptr;
    QComboBox* microphone = nullptr;
};

template <typename Map>
QString stored_text(const Map& stored, int id) {
    const auto it = stored.find(id);
    return it == stored.end() ? QString() : QString::number(it->second);
}

QLabel* tip_label(const QString& text, const QString& tip, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setToolTip(tip);
    return label;
}

QLineEdit* time_field(const QString& text, const QString& tip, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setPlaceholderText(QStringLiteral("–"));
    field->setFixedWidth(48);
    field->setToolTip(tip);
    return field;
}

// One row's widgets with their initial values from the controller's stored maps.
RowWidgets make_row(const Application& app, int id, const QString& name, QWidget* parent) {
    RowWidgets w;
    w.tally = new QLabel(parent);
    w.tally->setFixedSize(12, 12);
    w.tally->setStyleSheet(TALLY_UNLIT_STYLE);
    w.tally->setToolTip(QStringLiteral("Tally indicator — red when this input is live on program"));

    w.expand_btn = new QPushButton(QStringLiteral("▶"), parent);
    w.expand_btn->setFlat(true);
    w.expand_btn->setFixedSize(18, 18);
    w.expand_btn->setStyleSheet(QStringLiteral("font-size: 8px; padding: 0;"));
    w.expand_btn->setToolTip(
        QStringLiteral("Expand to show per-input settings (dwell, min/max, never cut to)"));

    w.cb = new QCheckBox(shown_literally(name), parent);
    const auto enabled = app.checkbox_states.find(id);
    // An input missing from the stored states starts enabled.
    w.cb->setChecked(enabled == app.checkbox_states.end() || enabled->second);

    w.slider = new QSlider(Qt::Horizontal, parent);
    w.slider->setFixedHeight(28);
    w.slider->setRange(1, 10);
    w.slider->setTickPosition(QSlider::TicksBelow);
    w.slider->setTickInterval(1);
    const auto priority = app.priority_states.find(id);
    // An input with no stored priority starts at 5, the middle of the slider's range.
    w.slider->setValue(priority == app.priority_states.end() ? 5 : priority->second);
    w.slider->setToolTip(
        QStringLiteral("Priority weight (1–10). Higher = more likely to be selected.\n"
                       "e.g. priority 8 is picked 8× as often as priority 1."));

    w.val_label = new QLabel(QString::number(w.slider->value()), parent);
    w.val_label->setFixedWidth(16);
    w.val_label->setAlignment(Qt::AlignCenter);

    w.warn_label = new QLabel(QStringLiteral("⚠"), parent);
    w.warn_label->setStyleSheet(QStringLiteral("color: #ff4444; font-size: 14px;"));
    w.warn_label->setToolTip(
        QStringLiteral("No valid cut targets: all other enabled inputs are excluded by Never Cut To"));
    // Starts hidden; only _update_input_warnings shows it.
    w.warn_label->hide();

    w.expand_widget = new QWidget(parent);
    auto* panel = new QVBoxLayout(w.expand_widget);
    panel->setContentsMargins(28, 2, 4, 6);
    panel->setSpacing(4);

    auto* times = new QHBoxLayout();
    times->addWidget(tip_label(
        QStringLiteral("Dwell:"),
        QStringLiteral("Per-input dwell override (seconds). Blank = use global timer."), w.expand_widget));
    w.dwell_edit = time_field(stored_text(app.dwell_times, id),
                              QStringLiteral("Override the global timer for this input only (seconds).\n"
                                             "Leave blank to use the global Timer Interval."),
                              w.expand_widget);
    times->addWidget(w.dwell_edit);
    times->addSpacing(8);
    times->addWidget(
        tip_label(QStringLiteral("Min:"),
                  QStringLiteral("Hard minimum dwell time (seconds), applied after Organic variance."),
                  w.expand_widget));
    w.min_edit = time_field(stored_text(app.min_times, id),
                            QStringLiteral("Minimum dwell time in seconds.\n"
                                           "The countdown will never be shorter than this, even with high "
                                           "Organic variance."),
                            w.expand_widget);
    times->addWidget(w.min_edit);
    times->addSpacing(8);
    times->addWidget(
        tip_label(QStringLiteral("Max:"),
                  QStringLiteral("Hard maximum dwell time (seconds), applied after Organic variance."),
                  w.expand_widget));
    w.max_edit =
        time_field(stored_text(app.max_times, id),
                   QStringLiteral("Maximum dwell time in seconds.\n"
                                  "The countdown will never exceed this, even with high Organic variance."),
                   w.expand_widget);
    times->addWidget(w.max_edit);
    times->addStretch();
    panel->addLayout(times);

    w.never_cut_line = new QHBoxLayout();
    w.never_cut_line->addWidget(tip_label(
        QStringLiteral("Never cut to:"),
        QStringLiteral("Inputs this camera should never cut to directly.\n"
                       "Checked inputs are excluded from random selection when this camera is live.\n"
                       "If all options are excluded, the constraint is ignored as a fallback."),
        w.expand_widget));
    panel->addLayout(w.never_cut_line);

    auto* microphone_line = new QHBoxLayout();
    microphone_line->addWidget(
        tip_label(QStringLiteral("Microphone:"),
                  QStringLiteral("Whose level tells that this camera's person is talking.\n"
                                 "Own audio = the audio that comes with this input."),
                  w.expand_widget));
    w.microphone = new QComboBox(w.expand_widget);
    const auto chosen = app.microphones.find(id);
    // With no stored microphone the choice is nullopt, which selects "Own audio".
    fill_microphone_choice(
        *w.microphone, app.microphone_choices,
        chosen == app.microphones.end() ? std::nullopt : std::optional<int>(chosen->second));
    microphone_line->addWidget(w.microphone);
    microphone_line->addStretch();
    panel->addLayout(microphone_line);
    w.expand_widget->hide();

    w.meter = new LevelMeter(parent);
    // The meter starts with the threshold of the current speaker settings.
    w.meter->set_threshold(app.speaker_settings().threshold_db);
    return w;
}

void empty_grid(QGridLayout& grid) {
    // takeAt(0) is called again each time because removing an item shifts the rest down. Widgets
    // are hidden at once but deleted later, through the event loop, so a widget whose signal is
    // being handled is not destroyed under it. Deleting the item frees only the layout item.
    while (QLayoutItem* item = grid.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace

void build_input_rows(Application& app, QGridLayout& grid, QWidget& window,
                      const std::vector<std::pair<int, QString>>& inputs) {
    // The maps are cleared so they hold no pointers to the widgets just scheduled for deletion.
    empty_grid(grid);
    app.checkboxes.clear();
    app.input_min_edits.clear();
    app.input_max_edits.clear();
    app.input_never_cut_widgets.clear();
    app.input_warn_labels.clear();
    app.input_microphone_combos.clear();
    // Column 3, the slider, takes any spare width.
    grid.setColumnStretch(3, 1);

    QWidget* parent = grid.parentWidget();
    std::vector<QHBoxLayout*> never_cut_lines;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const int id = inputs[i].first;
        const QString& name = inputs[i].second;
        const RowWidgets w = make_row(app, id, name, parent);
        // Each input owns two grid rows, so input i is at row 2i and its panel at 2i + 1, spanning
        // all seven columns.
        const int row = 2 * static_cast<int>(i);
        grid.addWidget(w.tally, row, 0, Qt::AlignVCenter);
        grid.addWidget(w.expand_btn, row, 1, Qt::AlignVCenter);
        grid.addWidget(w.cb, row, 2);
        grid.addWidget(w.slider, row, 3);
        grid.addWidget(w.val_label, row, 4);
        grid.addWidget(w.warn_label, row, 5, Qt::AlignVCenter);
        grid.addWidget(w.meter, row, 6, Qt::AlignVCenter);
        grid.addWidget(w.expand_widget, row + 1, 0, 1, 7);

        // Wired after every initial value is set, so building runs no handler.
        QObject::connect(w.slider, &QSlider::valueChanged, w.val_label,
                         [label = w.val_label](int v) { label->setText(QString::number(v)); });
        // Enabling or disabling an input changes which rows carry the warning mark, so every
        // toggle recomputes them all.
        QObject::connect(w.cb, &QCheckBox::stateChanged, &app, &Application::_update_input_warnings);
        QObject::connect(w.expand_btn, &QPushButton::clicked, w.expand_widget,
                         [panel = w.expand_widget, button = w.expand_btn, &window] {
                             const bool was_hidden = panel->isHidden();
                             panel->setVisible(was_hidden);
                             button->setText(was_hidden ? QStringLiteral("▼") : QStringLiteral("▶"));
                             // The window is resized through the event loop rather than at once.
                             post_adjust_size(window);
                         });

        // activated is emitted only for a user's choice, so filling the combo never calls
        // choose_microphone. The "Own audio" entry carries no data, so its currentData is an empty
        // QVariant.
        QObject::connect(w.microphone, &QComboBox::activated, &app, [&app, id, combo = w.microphone] {
            app.choose_microphone(id, combo->currentData());
        });
        // The row is appended in the order of `inputs`.
        app.checkboxes.push_back({id, name, w.cb, w.slider, w.dwell_edit, w.tally, w.meter});
        app.input_microphone_combos[id] = w.microphone;
        app.input_min_edits[id] = w.min_edit;
        app.input_max_edits[id] = w.max_edit;
        app.input_warn_labels[id] = w.warn_label;
        // Each id gets an empty inner map here, so an input with no other inputs to list still has
        // an entry.
        app.input_never_cut_widgets[id] = {};
        never_cut_lines.push_back(w.never_cut_line);
    }

    // The never-cut-to boxes are made in a second pass because each panel lists every other input
    // by name. A box is checked when its target is in the input's stored list.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const int id = inputs[i].first;
        const auto stored = app.never_cut_to.find(id);
        for (const auto& [target, name] : inputs) {
            if (target == id) {
                continue;
            }
            auto* box = new QCheckBox(shown_literally(name), parent);
            box->setChecked(stored != app.never_cut_to.end() &&
                            std::find(stored->second.begin(), stored->second.end(), target) !=
                                stored->second.end());
            QObject::connect(box, &QCheckBox::stateChanged, &app, &Application::_update_input_warnings);
            // The line sits inside the panel's layout, so adding the box reparents it to the panel
            // and it is deleted with the panel when the grid is next emptied.
            never_cut_lines[i]->addWidget(box);
            app.input_never_cut_widgets[id][target] = box;
        }
        // The stretch keeps the boxes packed to the left.
        never_cut_lines[i]->addStretch();
    }

    // The connections react only to later changes, so the marks for the initial states are
    // computed here, once every row and box exists.
    app._update_input_warnings();
}

void fill_microphone_choice(QComboBox& combo, const std::vector<std::pair<int, QString>>& audio_inputs,
                            std::optional<int> chosen) {
    // The items are rebuilt from scratch: "Own audio" at index 0 with no data, then each audio
    // input with its id as data.
    combo.clear();
    combo.addItem(QStringLiteral("Own audio"));
    bool listed = false;
    for (const auto& [audio_id, label] : audio_inputs) {
        combo.addItem(label, audio_id);
        listed = listed || (chosen && *chosen == audio_id);
    }
    // A choice saved with another switcher stays as it is until the user changes it.
    if (chosen && !listed) combo.addItem(QStringLiteral("Audio %1").arg(*chosen), *chosen);
    combo.setCurrentIndex(chosen ? combo.findData(*chosen) : 0);
}

// A zero-delay single shot runs adjustSize on the window's next pass of the event loop; it is
// dropped if the window is gone by then.
void post_adjust_size(QWidget& window) { QTimer::singleShot(0, &window, &QWidget::adjustSize); }

}  // namespace morvane
