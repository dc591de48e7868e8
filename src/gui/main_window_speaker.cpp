// The rows that follow the speaker: on or off, the threshold and how long to talk, then the wide
// shot. Two short rows rather than one long one, so the window keeps its narrowest width.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/switcher.h"
#include "gui/main_window.h"

namespace morvane {

// Builds the follow-the-speaker controls and returns both rows stacked, for the caller to place.
// Each control is set from app.speaker_settings() before any connect call, so setting those
// starting values sends nothing back to app.
QVBoxLayout* MainWindow::_build_speaker_rows(QWidget* parent) {
    auto* row = new QHBoxLayout();
    follow_speaker_check = new QCheckBox(QStringLiteral("Follow the speaker"), parent);
    follow_speaker_check->setToolTip(
        QStringLiteral("Cut to whoever is talking, from the switcher's own audio levels.\n"
                       "The random cuts go on beside it: they give the listeners' reactions."));
    row->addWidget(follow_speaker_check);

    speaker_threshold_spin = new QSpinBox(parent);
    // Only whole decibels from -100 to 0 are offered, so a stored threshold such as -42.5 is cut
    // to -42 by the cast below.
    speaker_threshold_spin->setRange(-100, 0);
    speaker_threshold_spin->setSuffix(QStringLiteral(" dB"));
    speaker_threshold_spin->setValue(static_cast<int>(app.speaker_settings().threshold_db));
    speaker_threshold_spin->setFixedWidth(72);
    speaker_threshold_spin->setToolTip(
        QStringLiteral("A microphone at or above this level counts as talking.\n"
                       "The mark on each input's level bar shows it."));
    row->addWidget(speaker_threshold_spin);

    row->addWidget(new QLabel(QStringLiteral("for"), parent));
    speaker_attack_spin = new QDoubleSpinBox(parent);
    // The attack runs from 0 to 5 seconds in tenths, and a stored value with more decimals is
    // shown rounded to one place.
    speaker_attack_spin->setRange(0.0, 5.0);
    speaker_attack_spin->setDecimals(1);
    speaker_attack_spin->setSingleStep(0.1);
    speaker_attack_spin->setSuffix(QStringLiteral(" s"));
    speaker_attack_spin->setValue(app.speaker_settings().attack_seconds);
    speaker_attack_spin->setFixedWidth(64);
    speaker_attack_spin->setToolTip(
        QStringLiteral("How long someone must talk before the cut goes to them.\n"
                       "Shorter answers sooner; longer ignores a cough or a short reply."));
    row->addWidget(speaker_attack_spin);
    row->addStretch();

    auto* wide_row = new QHBoxLayout();
    wide_row->addWidget(new QLabel(QStringLiteral("Wide:"), parent));
    wide_shot_combo = new QComboBox(parent);
    wide_shot_combo->setToolTip(QStringLiteral("The shot to cut to while several people talk at once"));
    // Sized for a short name, so a long input name never widens the window; the list shows it whole.
    wide_shot_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    wide_shot_combo->setMinimumContentsLength(14);
    // No input list is known yet, so the list starts with "No wide shot" and, if a wide input is
    // stored, an "Input N" entry for it. A later call with the real inputs replaces both.
    fill_wide_shot_choice({}, app.speaker_settings().wide_input);
    wide_row->addWidget(wide_shot_combo);
    wide_row->addStretch();

    connect(follow_speaker_check, &QCheckBox::toggled, &app, &Application::set_follow_speaker);
    connect(speaker_threshold_spin, &QSpinBox::valueChanged, &app, &Application::set_speaker_threshold);
    connect(speaker_attack_spin, &QDoubleSpinBox::valueChanged, &app, &Application::set_speaker_attack);
    // activated fires only on a user's choice, never on the fill below. The lambda passes the
    // chosen entry's data, which is empty for "No wide shot" and the input id for any other entry.
    connect(wide_shot_combo, &QComboBox::activated, &app,
            [this] { app.choose_wide_shot(wide_shot_combo->currentData()); });
    auto* rows = new QVBoxLayout();
    rows->addLayout(row);
    rows->addLayout(wide_row);
    return rows;
}

// Rebuilds the list from (id, name) pairs. Signals are blocked while it does, so a refill never
// sends a choice back to app.
void MainWindow::fill_wide_shot_choice(const std::vector<std::pair<int, QString>>& inputs,
                                       std::optional<int> chosen) {
    const QSignalBlocker quiet(wide_shot_combo);
    wide_shot_combo->clear();
    wide_shot_combo->addItem(QStringLiteral("No wide shot"));
    bool listed = false;
    for (const auto& [id, name] : inputs) {
        wide_shot_combo->addItem(name, id);  // a combo box shows "&" as it is
        listed = listed || (chosen && *chosen == id);
    }
    // A chosen id that is not among the inputs still gets an entry. For example, chosen 7 with
    // inputs 1 and 2 lists "No wide shot", the two names, then "Input 7".
    if (chosen && !listed) wide_shot_combo->addItem(QStringLiteral("Input %1").arg(*chosen), *chosen);
    // By this point any chosen id has an entry, so findData finds it. With no choice, index 0
    // selects "No wide shot".
    wide_shot_combo->setCurrentIndex(chosen ? wide_shot_combo->findData(*chosen) : 0);
}

}  // namespace morvane
