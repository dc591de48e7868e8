// The row that follows the speaker: on or off, the threshold and the wide shot.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "app/switcher.h"
#include "gui/main_window.h"

namespace morvane {

QHBoxLayout* MainWindow::_build_speaker_row(QWidget* parent) {
    auto* row = new QHBoxLayout();
    follow_speaker_check = new QCheckBox(QStringLiteral("Follow the speaker"), parent);
    follow_speaker_check->setToolTip(
        QStringLiteral("Cut to whoever is talking, from the switcher's own audio levels.\n"
                       "The random cuts go on beside it: they give the listeners' reactions."));
    row->addWidget(follow_speaker_check);

    speaker_threshold_spin = new QSpinBox(parent);
    speaker_threshold_spin->setRange(-100, 0);
    speaker_threshold_spin->setSuffix(QStringLiteral(" dB"));
    speaker_threshold_spin->setValue(static_cast<int>(app.speaker_settings().threshold_db));
    speaker_threshold_spin->setFixedWidth(72);
    speaker_threshold_spin->setToolTip(
        QStringLiteral("A microphone at or above this level counts as talking.\n"
                       "The mark on each input's level bar shows it."));
    row->addWidget(speaker_threshold_spin);

    row->addWidget(new QLabel(QStringLiteral("Wide:"), parent));
    wide_shot_combo = new QComboBox(parent);
    wide_shot_combo->setToolTip(QStringLiteral("The shot to cut to while several people talk at once"));
    fill_wide_shot_choice({}, app.speaker_settings().wide_input);
    row->addWidget(wide_shot_combo);
    row->addStretch();

    connect(follow_speaker_check, &QCheckBox::toggled, &app, &Application::set_follow_speaker);
    connect(speaker_threshold_spin, &QSpinBox::valueChanged, &app, &Application::set_speaker_threshold);
    connect(wide_shot_combo, &QComboBox::activated, &app,
            [this] { app.choose_wide_shot(wide_shot_combo->currentData()); });
    return row;
}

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
    if (chosen && !listed) wide_shot_combo->addItem(QStringLiteral("Input %1").arg(*chosen), *chosen);
    wide_shot_combo->setCurrentIndex(chosen ? wide_shot_combo->findData(*chosen) : 0);
}

}  // namespace morvane
