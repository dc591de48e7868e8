// The main window's menu bar. Each entry's state is set before its signal is connected, so
// building the menu runs no handler.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include <cstddef>
#include <string_view>

#include "app/switcher.h"
#include "control/midi_texts.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"
#include "logging/logger.h"
#include "platform/startup_manager.h"

namespace morvane {

namespace {

// The action is parented to `parent` so that it is deleted with it. The check state is set before
// any signal is connected, so setting it runs no handler.
QAction* checkable_action(const QString& text, bool checked, QObject* parent) {
    auto* action = new QAction(text, parent);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

// at() checks the index. The explicit length is passed because a string_view need not end in a
// null.
QString level_name(std::size_t index) {
    const std::string_view level = Logger::LEVELS.at(index);
    return QString::fromUtf8(level.data(), qsizetype(level.size()));
}

}  // namespace

void MainWindow::_build_menu() {
    QMenuBar* bar = menuBar();

    QMenu* file_menu = bar->addMenu(QStringLiteral("File"));
    // File entries call Application's slots directly; the window adds no logic of its own.
    file_menu->addAction(QStringLiteral("Save"), &app, &Application::save_configuration);
    file_menu->addAction(QStringLiteral("Load"), &app, &Application::load_config_from_file);
    file_menu->addSeparator();
    file_menu->addAction(QStringLiteral("Export Presets..."), &app, &Application::export_presets);
    file_menu->addAction(QStringLiteral("Import Presets..."), &app, &Application::import_presets);
    file_menu->addSeparator();
    // The login entry in the file system is the only record of this setting.
    startup_action = checkable_action(QStringLiteral("Open at startup"), is_open_at_startup(), this);
    file_menu->addAction(startup_action);

    QMenu* view_menu = bar->addMenu(QStringLiteral("View"));
    // Starts checked to match the ring, which is visible from building. Toggling it shows or hides
    // the ring itself, without going through Application.
    show_timer_action = checkable_action(QStringLiteral("Show Timer"), true, this);
    view_menu->addAction(show_timer_action);
    show_console_action = checkable_action(QStringLiteral("Show Console"), false, this);
    view_menu->addAction(show_console_action);
    log_to_file_action = checkable_action(QStringLiteral("Log to File"), false, this);
    view_menu->addAction(log_to_file_action);
    view_menu->addSeparator();
    QMenu* level_menu = view_menu->addMenu(QStringLiteral("Log Level"));
    auto* level_group = new QActionGroup(this);
    // Exclusive, so checking one level unchecks the one before it, as radio buttons do.
    level_group->setExclusive(true);
    for (std::size_t i = 0; i < Logger::LEVELS.size(); ++i) {
        const QString text = level_name(i);
        // INFO starts checked, matched by its text. If LEVELS held no "INFO", no level would start
        // checked.
        QAction* action = checkable_action(text, text == QLatin1String("INFO"), this);
        level_group->addAction(action);
        level_menu->addAction(action);
        level_actions.append(action);
    }

    QMenu* midi_menu = bar->addMenu(QStringLiteral("MIDI"));
    midi_enable_action = checkable_action(QStringLiteral("Enable MIDI"), false, this);
    // The tooltip text comes from midi_enable_tooltip and is converted from std::string as UTF-8.
    midi_enable_action->setToolTip(QString::fromStdString(midi_enable_tooltip()));
    midi_menu->addAction(midi_enable_action);
    midi_menu->addAction(QStringLiteral("Select Port..."), &app, &Application::on_midi_select_port);
    midi_menu->addSeparator();
    midi_menu->addAction(QStringLiteral("CC/Note Assignments..."), &app,
                         &Application::on_midi_cc_assignments);

    QMenu* rest_menu = bar->addMenu(QStringLiteral("REST API"));
    rest_enable_action = checkable_action(QStringLiteral("Enable REST API"), false, this);
    rest_enable_action->setToolTip(
        QStringLiteral("Start a local HTTP server for external control (scripts, Companion, ProPresenter).\n"
                       "Default port: 8765"));
    rest_menu->addAction(rest_enable_action);
    rest_menu->addAction(QStringLiteral("Set Port..."), &app, &Application::on_rest_set_port);
    rest_menu->addSeparator();
    // Display only: it shows the server's address and can never be chosen.
    rest_url_action = new QAction(QStringLiteral("REST API disabled"), this);
    rest_url_action->setEnabled(false);
    rest_menu->addAction(rest_url_action);

    // All signals are connected only after every check state above is in place.
    connect(startup_action, &QAction::toggled, &app, &Application::toggle_open_at_startup);
    connect(show_timer_action, &QAction::toggled, countdown_widget, &QWidget::setVisible);
    connect(show_console_action, &QAction::toggled, &app, &Application::toggle_console);
    connect(log_to_file_action, &QAction::toggled, &app, &Application::toggle_log_to_file);
    connect(midi_enable_action, &QAction::toggled, &app, &Application::on_midi_toggled);
    connect(rest_enable_action, &QAction::toggled, &app, &Application::on_rest_toggled);
    // triggered, not toggled: the configuration sets the check marks without logging a change.
    // Each entry passes its own level name: some desktops add "&" accelerators to menu texts.
    for (qsizetype i = 0; i < level_actions.size(); ++i) {
        // Index i names the same level in level_actions and in LEVELS, because the actions were
        // appended in LEVELS order.
        connect(level_actions[i], &QAction::triggered, &app,
                [this, name = level_name(std::size_t(i))] { app.set_log_level(name); });
    }
}

}  // namespace morvane
