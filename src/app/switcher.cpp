#include "app/switcher.h"

#include <QTimer>

#include "gui/log_panel.h"
#include "gui/main_window.h"
#include "platform/startup_manager.h"

namespace morvane {

namespace {

QTimer* make_stopped_timer(QObject* owner, const char* name, int interval_ms) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(interval_ms);
    return timer;
}

}  // namespace

Application::Application() : QObject() {
    // Before anything can emit them; queued when emitted from another thread.
    connect(this, &Application::_sig_disconnected, this, &Application::_handle_disconnected,
            Qt::AutoConnection);
    connect(this, &Application::_sig_reconnected, this, &Application::_handle_reconnected,
            Qt::AutoConnection);
    connect(this, &Application::_sig_reconnect_failed, this, &Application::_handle_reconnect_failed,
            Qt::AutoConnection);
    connect(this, &Application::_sig_connected, this, &Application::_handle_connected, Qt::AutoConnection);
    connect(this, &Application::_sig_connect_failed, this, &Application::_handle_connect_failed,
            Qt::AutoConnection);
    connect(this, &Application::_sig_scan_done, this, &Application::_handle_scan_done, Qt::AutoConnection);

    logger = std::make_unique<Logger>();

    config_file = QStringLiteral("switcher_config.json");
    timer_interval = 100;
    _current_interval = 100;
    // checkbox_states through input_warn_labels: the per-input maps start empty.
    countdown = _current_interval;
    _connected = false;
    active_preset = 0;
    _burst_remaining = 0;
    _auto_cut_in_progress = false;
    midi_enabled = false;
    midi_port.clear();
    midi_preset_pc = true;
    midi_organic_cc = 1;
    midi_timer_cc = 7;
    midi_cut_note = 60;
    rest_enabled = false;
    rest_port = 8765;

    // The window reads timer_interval and hands the logger to its console, so it comes after both.
    window = std::make_unique<MainWindow>(*this);

    // Created last and left stopped: only the connection and the countdown start them.
    _tick_timer = make_stopped_timer(this, "_tick_timer", 1000);
    _second_start.reset();
    _display_timer = make_stopped_timer(this, "_display_timer", 16);
    _heartbeat_timer = make_stopped_timer(this, "_heartbeat_timer", 5000);
}

Application::~Application() = default;

void Application::toggle_console(bool visible) {
    if (visible) {
        window->log_panel->show();
        return;
    }
    window->log_panel->hide();
    // Re-fit once the layout has let go of the panel.
    QTimer::singleShot(0, window.get(), &QWidget::adjustSize);
}

void Application::toggle_log_to_file(bool enabled) {
    logger->set_log_to_file(enabled);
    logger->info("Log to file " + std::string(enabled ? "enabled" : "disabled") + " (" + logger->log_file() +
                 ")");
}

void Application::set_log_level(const QString& level) {
    logger->set_min_level(level.toStdString());
    logger->info("Log level set to " + level.toStdString());
}

void Application::toggle_open_at_startup(bool enabled) {
    if (enabled) {
        add_to_startup();
    } else {
        remove_from_startup();
    }
}

void Application::on_close() {
    // In order: save the configuration, stop the countdown, disconnect from the switcher, stop the
    // HTTP server, close the MIDI port. Saving and the three links take their places as they arrive.
    _tick_timer->stop();
    _display_timer->stop();
    _second_start.reset();
    _heartbeat_timer->stop();
}

// The connection workflow fills these slots.
void Application::_handle_disconnected() {}
void Application::_handle_reconnected() {}
void Application::_handle_reconnect_failed() {}
void Application::_handle_connected() {}
void Application::_handle_connect_failed() {}
void Application::_handle_scan_done(const ScanResults& /*results*/) {}

}  // namespace morvane
