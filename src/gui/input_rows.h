#pragma once
// The "Program Inputs" rows: one per input of the switcher, with its tally lamp, expand button,
// enable checkbox, priority slider, warning mark and a collapsible panel of dwell, minimum,
// maximum and never-cut-to settings.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QWidget;

namespace morvane {

class Application;
class LevelMeter;

struct InputRow {
    int value = 0;  // input id
    QString name;   // as the switcher gives it (the check box shows it with "&" doubled)
    QCheckBox* cb = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* dwell_edit = nullptr;
    QLabel* tally = nullptr;
    LevelMeter* meter = nullptr;  // its microphone's level
};

// The microphone choice of an input row: "Own audio" (the input's embedded audio, no data), then
// each audio input of the switcher with its id as data.
void fill_microphone_choice(QComboBox& combo, const std::vector<std::pair<int, QString>>& audio_inputs,
                            std::optional<int> chosen);

inline const QString TALLY_LIT_STYLE = QStringLiteral("background-color: #cc2222; border-radius: 6px;");
inline const QString TALLY_UNLIT_STYLE = QStringLiteral("background-color: #444444; border-radius: 6px;");

// Empties `grid` (deferred deletion of its widgets) and builds one row per (id, name) in order,
// filling the controller's `checkboxes` and widget maps from its stored per-input maps.
// `window` is re-fitted when a row is expanded or collapsed.
void build_input_rows(Application& app, QGridLayout& grid, QWidget& window,
                      const std::vector<std::pair<int, QString>>& inputs);

// Re-fits `window` once the layout has taken a change of visibility into account.
void post_adjust_size(QWidget& window);

}  // namespace morvane
