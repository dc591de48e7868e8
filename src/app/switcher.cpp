#include "app/switcher.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <utility>

#include "app/gui_call_queue.h"
#include "app/gui_relay.h"
#include "app/log_text.h"
#include "app/midi_controller.h"
#include "atem/atem_controller.h"
#include "control/rest_server.h"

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

Application::Application() : Application(ApplicationOptions{}) {}

Application::Application(ApplicationOptions options)
    : QObject(),
      _options(std::move(options)),
      _engine([this](int low, int high) { return _random(low, high); }) {
    if (!_options.controller_factory) {
        _options.controller_factory = [](Logger& log) { return std::make_shared<atem::ATEMController>(log); };
    }
    if (!_options.scanner) {
        _options.scanner = [](std::function<void(atem::ScanResult)> on_complete,
                              const atem::ScanOptions& scan) {
            atem::scan_for_atems(std::move(on_complete), scan);
        };
    }
    _random = _options.random ? _options.random : system_random();
    _gui_calls = new GuiCallQueue(this);
    _relay = std::make_shared<GuiRelay>(*this, *_gui_calls);

    // Before anything can emit them.
    _wire_thread_reports();

    logger = std::make_shared<Logger>();
    _gui_calls->set_overflow_report([this](std::size_t dropped) {
        logger->warning(log_text("Too many events waiting for the window: %1 dropped", int(dropped)));
    });

    config_file = _options.config_path;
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

    rest_server = std::make_unique<control::RestServer>(_options.rest_settings);
    midi_controller = _options.midi_backend
                          ? std::make_unique<MidiController>(_options.midi_backend, *_gui_calls)
                          : std::make_unique<MidiController>(*_gui_calls);
    // Before the configuration can open a port.
    _wire_midi_signals();

    // The window reads timer_interval and hands the logger to its console, so it comes after both.
    window = std::make_unique<MainWindow>(*this);
    load_configuration();
    // The session manager asks for the settings before a logout that may still be cancelled:
    // save them now, and leave the close to the program's real end.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [this] {
            if (!_closed) {
                save_configuration();
            }
        });
    }

    // Created last and left stopped: only the connection and the countdown start them.
    _tick_timer = make_stopped_timer(this, "_tick_timer", 1000);
    _display_timer = make_stopped_timer(this, "_display_timer", 16);
    _heartbeat_timer = make_stopped_timer(this, "_heartbeat_timer", 5000);
    connect(_tick_timer, &QTimer::timeout, this, &Application::_on_tick);
    connect(_display_timer, &QTimer::timeout, this, &Application::_update_countdown_display);
    connect(_heartbeat_timer, &QTimer::timeout, this, &Application::_on_heartbeat);
    _retry_timer =
        make_stopped_timer(this, "_retry_timer", static_cast<int>(_options.retry_interval.count()));
    _retry_timer->setSingleShot(true);
    connect(_retry_timer, &QTimer::timeout, this, &Application::connect_to_atem);
    _lost_check_timer = make_stopped_timer(this, "_lost_check_timer", 5000);
    _lost_check_timer->setSingleShot(true);
    connect(_lost_check_timer, &QTimer::timeout, this, &Application::_on_lost_check);
    // The speaker's attack or the live shot's minimum runs out between two meter reports.
    _speaker_timer = make_stopped_timer(this, "_speaker_timer", 0);
    _speaker_timer->setSingleShot(true);
    _speaker_timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may be 5 % late: 30 ms on an attack
    connect(_speaker_timer, &QTimer::timeout, this, [this] { _on_audio_levels(std::move(_audio_levels)); });

    if (_options.connect_at_start) {
        if (!_options.connect_address.isEmpty()) {
            window->ip_entry->setEditText(_options.connect_address);
        }
        // Once the event loop runs, as if the user had pressed Connect; a failed first attempt is
        // tried again too, for a switcher that starts later than this computer.
        _keep_trying = true;
        QTimer::singleShot(0, this, &Application::toggle_connection);
    }
}

Application::~Application() {
    // Reports of threads still running (a connect attempt, a reconnect loop, a scan) stop here.
    _relay->detach();
    // The server thread and the MIDI input thread reach into this object: both end before any
    // member goes (on_close has stopped them already when the window was closed).
    rest_server->stop();
    midi_controller->stop();
    // A connect attempt still running may keep the logger past the program's end, and with it
    // the lines not yet written.
    logger->flush();
}

void Application::toggle_console(bool visible) {
    if (visible) {
        window->log_panel->show();
        return;
    }
    window->log_panel->hide();
    post_adjust_size(*window);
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
    // HTTP server, close the MIDI port. A failed save is logged and the shutdown goes on. The server's
    // stop is bounded: a status request waiting for this thread gives up when the stop begins.
    save_configuration();
    _closed = true;
    stop_timer();
    disconnect_from_atem();
    _heartbeat_timer->stop();
    _keep_trying = false;
    _retry_timer->stop();
    _lost_check_timer->stop();
    rest_server->stop();
    // Calls the server posted before it stopped would act on a closed program.
    _gui_calls->close();
    midi_controller->stop();
}

}  // namespace morvane
