#pragma once
// The one top-level window. Its controls are the live store of the active preset: the engine
// reads them when it needs a value, so the window keeps no settings of its own.

#include <QList>
#include <QMainWindow>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;
class QComboBox;
class QDial;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QSpinBox;
class QDoubleSpinBox;
class QWidget;

namespace morvane {

class Application;
class CountdownWidget;
class LogPanel;
class PresetTabBar;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(Application& app_controller);

    // `color` is any style-sheet colour: a name or a hex code.
    void set_status(const QString& text, const QString& color);

    // Rebuilds the input rows from (input id, name) pairs; see gui/input_rows.h.
    void populate_inputs(const std::vector<std::pair<int, QString>>& inputs);
    // Offers "No wide shot" and the inputs, keeping `chosen` (even when the switcher lacks it).
    void fill_wide_shot_choice(const std::vector<std::pair<int, QString>>& inputs, std::optional<int> chosen);

    Application& app;

    QComboBox* ip_entry = nullptr;
    QPushButton* scan_button = nullptr;
    QPushButton* connect_button = nullptr;
    QLabel* status_label = nullptr;
    PresetTabBar* preset_tab_bar = nullptr;
    QLineEdit* timer_entry = nullptr;
    QDial* organic_dial = nullptr;
    QComboBox* timer_mode_combo = nullptr;
    QWidget* burst_settings_widget = nullptr;
    QSpinBox* burst_count_spin = nullptr;
    QLineEdit* burst_interval_edit = nullptr;
    QComboBox* switch_mode_combo = nullptr;
    QComboBox* transition_type_combo = nullptr;
    QSpinBox* transition_rate_spin = nullptr;
    QGroupBox* checkbox_group = nullptr;
    QGridLayout* checkbox_layout = nullptr;
    CountdownWidget* countdown_widget = nullptr;
    // F8 anywhere in the window holds or resumes the automatic cuts, as a click on the ring does.
    QShortcut* hold_shortcut = nullptr;
    LogPanel* log_panel = nullptr;
    // Following the speaker, under the ring.
    QCheckBox* follow_speaker_check = nullptr;
    QSpinBox* speaker_threshold_spin = nullptr;
    QDoubleSpinBox* speaker_attack_spin = nullptr;
    QComboBox* wide_shot_combo = nullptr;

    QAction* startup_action = nullptr;
    QAction* show_timer_action = nullptr;
    QAction* show_console_action = nullptr;
    QAction* log_to_file_action = nullptr;
    QList<QAction*> level_actions;
    QAction* midi_enable_action = nullptr;
    QAction* rest_enable_action = nullptr;
    QAction* rest_url_action = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The meters need levels only while the window is on screen.
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _set_icon();
    void _build_ui();
    void _build_menu();
    QVBoxLayout* _build_speaker_rows(QWidget* parent);

    void _on_timer_mode_changed(const QString& mode);
    void _on_switch_mode_changed(const QString& mode);
};

}  // namespace morvane
