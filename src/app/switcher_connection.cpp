// The connection workflow: the Connect button, the status line through every connection
// state, the heartbeat, the controller's reports and the Scan button.
//
// Each connect attempt gets a number. Reports from the controller (on the network thread) travel
// through the relay tagged with it, and the slots drop any report whose attempt is no longer the current
// one, so a replaced controller's late reports never act on the connection that replaced it.
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <exception>
#include <utility>

#include "app/gui_relay.h"
#include "app/latest_value.h"
#include "app/log_text.h"
#include "app/switcher.h"
#include "atem/atem_controller.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"

namespace morvane {

using LatestLevels = LatestValue<std::vector<atem::AudioLevel>>;

namespace {

QString retry_seconds_text(std::chrono::milliseconds interval) {
    return QString::number(static_cast<double>(interval.count()) / 1000.0);
}

}  // namespace

void Application::toggle_connection() {
    if (_keep_trying && _retry_timer->isActive()) {
        // Waiting between the tries of a --connect start: the button reads "Disconnect".
        _keep_trying = false;
        _retry_timer->stop();
        logger->info("Stopped trying to connect");
        _show_connection_state(QStringLiteral("Disconnected."), QStringLiteral("#ff6b6b"),
                               QStringLiteral("Connect"), true);
        window->countdown_widget->clear();
        stop_timer();
        return;
    }
    if (atem_controller && _client_connected()) {
        disconnect_from_atem();
    } else {
        connect_to_atem();
    }
}

void Application::connect_to_atem() {
    const QString address = _get_ip();
    if (address.trimmed().isEmpty()) {
        window->set_status(QStringLiteral("Enter an IP address."), QStringLiteral("red"));
        return;
    }
    _retry_timer->stop();
    _lost_check_timer->stop();
    // A controller still held here (its client lost the link unnoticed) is replaced, which stops
    // it; the attempt number makes any report of it already on its way stale.
    const quint64 attempt = ++_attempt;
    atem_controller = _options.controller_factory(*logger);
    _show_connection_state(QStringLiteral("Connecting..."), QStringLiteral("orange"),
                           QStringLiteral("Connecting..."), false);

    // The controller reports on the network thread. The reports hold the relay, never the
    // Application, and the controller drops them when it stops.
    const auto report = [relay = _relay, attempt](void (Application::*relay_call)(quint64)) {
        return [relay, attempt, relay_call] {
            relay->with_app([&](Application& app) { (app.*relay_call)(attempt); });
        };
    };
    atem::ControllerCallbacks callbacks;
    callbacks.on_connect_result = [relay = _relay, attempt](bool connected) {
        relay->with_app([&](Application& app) { app._emit_connect_result(attempt, connected); });
    };
    callbacks.on_disconnected = report(&Application::_on_atem_disconnected);
    callbacks.on_reconnected = report(&Application::_on_atem_reconnected);
    callbacks.on_reconnect_failed = report(&Application::_on_atem_reconnect_failed);
    callbacks.on_program_changed = [relay = _relay, attempt] {
        relay->post([attempt](Application& app) {
            if (app._attempt == attempt) {
                app._on_program_changed();
            }
        });
    };
    // Levels come at about 10 a second; while the GUI thread has not yet taken the last ones, newer
    // ones replace them rather than queue behind them.
    callbacks.on_audio_levels = [relay = _relay, attempt, latest = std::make_shared<LatestLevels>()](
                                    std::vector<atem::AudioLevel> levels) {
        if (!latest->put(std::move(levels))) return;
        relay->post([attempt, latest](Application& app) {
            if (attempt == app._attempt && app.atem_controller) app._on_audio_levels(latest->take());
        });
    };
    atem_controller->connect(address.toStdString(), std::move(callbacks));
    _update_levels_wanted(true);
}

void Application::disconnect_from_atem() {
    if (!atem_controller || !atem_controller->switcher()) {
        return;
    }
    _set_connected(false);
    _lost_check_timer->stop();
    atem_controller->disconnect();
    _show_connection_state(QStringLiteral("Disconnected."), QStringLiteral("#ff6b6b"),
                           QStringLiteral("Connect"), true);
    window->countdown_widget->clear();
    atem_controller.reset();
    _burst_remaining = 0;
    _auto_cut_in_progress = false;
    stop_timer();
}

void Application::_on_atem_disconnected(quint64 attempt) {
    emit _sig_disconnected(attempt, QPrivateSignal());
}

void Application::_on_atem_reconnected(quint64 attempt) { emit _sig_reconnected(attempt, QPrivateSignal()); }

void Application::_on_atem_reconnect_failed(quint64 attempt) {
    emit _sig_reconnect_failed(attempt, QPrivateSignal());
}

void Application::_emit_connect_result(quint64 attempt, bool connected) {
    if (connected) {
        emit _sig_connected(attempt, QPrivateSignal());
    } else {
        emit _sig_connect_failed(attempt, QPrivateSignal());
    }
}

void Application::_emit_scan_done(const ScanResults& results) {
    emit _sig_scan_done(results, QPrivateSignal());
}

void Application::_handle_connected(quint64 attempt) {
    if (attempt != _attempt || !atem_controller) {
        return;
    }
    _keep_trying = false;
    _announced_link = _client();
    _set_connected(true);
    _show_connection_state(QStringLiteral("Connected successfully!"), QStringLiteral("green"),
                           QStringLiteral("Disconnect"), true);
    _load_switcher_state();
    logger->info(log_text("ATEM transition: %1 @ %2 frames", window->transition_type_combo->currentText(),
                          window->transition_rate_spin->value()));
    // The address and the switcher's transition settings reach the configuration file.
    save_configuration();
    start_timer();
}

void Application::_handle_connect_failed(quint64 attempt) {
    if (attempt != _attempt || !atem_controller) {
        return;
    }
    _show_connection_state(QStringLiteral("Failed to connect."), QStringLiteral("red"),
                           QStringLiteral("Connect"), true);
    atem_controller.reset();
    _start_retry_if_wanted();
}

void Application::_handle_disconnected(quint64 attempt) {
    if (attempt != _attempt || !atem_controller) {
        return;
    }
    _set_connected(false);
    stop_timer();
    _show_connection_state(QStringLiteral("Connection lost. Reconnecting..."), QStringLiteral("orange"),
                           QStringLiteral("Reconnecting..."), false);
    window->countdown_widget->clear();
    // A loss the controller never saw (the heartbeat's) starts no reconnect cycle, and nothing
    // would ever leave this state should the link be fine; the check notices that.
    _lost_check_timer->start();
}

void Application::_handle_reconnected(quint64 attempt) {
    if (attempt != _attempt || !atem_controller) {
        return;
    }
    _lost_check_timer->stop();
    _announced_link = _client();
    _set_connected(true);
    _show_connection_state(QStringLiteral("Reconnected!"), QStringLiteral("green"),
                           QStringLiteral("Disconnect"), true);
    _load_switcher_state();
    start_timer();
}

void Application::_handle_reconnect_failed(quint64 attempt) {
    if (attempt != _attempt || !atem_controller) {
        return;
    }
    _lost_check_timer->stop();
    _set_connected(false);
    logger->error("Reconnect failed — giving up.");
    stop_timer();
    _show_connection_state(QStringLiteral("Could not reconnect. Press Connect to retry."),
                           QStringLiteral("#ff6b6b"), QStringLiteral("Connect"), true);
    window->countdown_widget->clear();
    atem_controller.reset();
    if (_options.connect_at_start) {
        _keep_trying = true;
        logger->warning(log_text("Still trying: a new connection every %1 s until one succeeds",
                                 retry_seconds_text(_options.retry_interval)));
    }
    _start_retry_if_wanted();
}

void Application::_start_retry_if_wanted() {
    if (!_keep_trying) {
        return;
    }
    _show_connection_state(QStringLiteral("No switcher. Trying again in %1 s...")
                               .arg(retry_seconds_text(_options.retry_interval)),
                           QStringLiteral("orange"), QStringLiteral("Disconnect"), true);
    _retry_timer->start();
}

void Application::_on_lost_check() {
    if (_connected || !atem_controller) {
        return;
    }
    if (_client_connected()) {
        // A link of its own making is the controller's to announce: its report is on the way.
        if (_client() != _announced_link.lock()) {
            return;
        }
        logger->warning("Connection is back without a reconnect");
        _handle_reconnected(_attempt);
        return;
    }
    // The controller has the loss and reconnects; look again later all the same.
    _lost_check_timer->start();
}

void Application::_on_heartbeat() {
    _update_levels_wanted();
    if (!_connected || !atem_controller || _client_connected()) {
        return;
    }
    logger->warning("Heartbeat: connection lost unexpectedly");
    _set_connected(false);
    emit _sig_disconnected(_attempt, QPrivateSignal());
}

void Application::start_scan() {
    window->scan_button->setText(QStringLiteral("..."));
    window->scan_button->setEnabled(false);
    logger->info("Scanning network for ATEM switchers...");
    _options.scanner(
        [relay = _relay](const atem::ScanResult& found) {
            ScanResults results;
            for (const auto& [label, address] : found) {
                results.append({QString::fromStdString(label), QString::fromStdString(address)});
            }
            relay->with_app([&](Application& app) { app._emit_scan_done(results); });
        },
        _options.scan_options);
}

void Application::_handle_scan_done(const ScanResults& results) {
    window->scan_button->setText(QStringLiteral("Scan"));
    window->scan_button->setEnabled(true);
    const QString previous = _get_ip();
    window->ip_entry->clear();
    if (results.isEmpty()) {
        window->ip_entry->setEditText(previous);
        logger->warning("No ATEM switchers found on network");
        return;
    }
    QStringList addresses;
    for (const auto& [label, address] : results) {
        addresses.append(address);
        window->ip_entry->addItem(label, address);
    }
    logger->info(log_text("Found %1 ATEM switcher(s): %2", static_cast<int>(results.size()),
                          addresses.join(QStringLiteral(", "))));
    const int kept = static_cast<int>(addresses.indexOf(previous));
    window->ip_entry->setCurrentIndex(kept >= 0 ? kept : 0);
}

QString Application::_get_ip() const {
    const QString data = window->ip_entry->currentData().toString();
    return data.isEmpty() ? window->ip_entry->currentText() : data;
}

void Application::_show_connection_state(const QString& status, const QString& color,
                                         const QString& button_text, bool button_enabled) {
    window->set_status(status, color);
    window->connect_button->setText(button_text);
    window->connect_button->setEnabled(button_enabled);
}

void Application::_set_connected(bool connected) {
    _connected = connected;
    if (connected) {
        _heartbeat_timer->start();
    } else {
        _heartbeat_timer->stop();
        // Levels from before the loss say nothing about who talks now.
        _speaker.reset();
        _speaker_timer->stop();
        _audio_levels.clear();
        _show_levels();
    }
}

void Application::_load_switcher_state() {
    // Failures here are logged; the connection stands and the window stays usable.
    try {
        std::vector<std::pair<int, QString>> inputs;
        for (const auto& [id, name] : atem_controller->get_program_inputs()) {
            inputs.emplace_back(id, QString::fromStdString(name));
        }
        _read_audio_inputs();
        window->populate_inputs(inputs);
        _live_since = _options.clock();
        _show_speaker_choices();
    } catch (const std::exception& e) {
        logger->error(log_text("Could not read the switcher's inputs: %1", e.what()));
    }
    update_tally();
    try {
        const auto [style, rate] = atem_controller->get_transition_settings();
        window->transition_type_combo->setCurrentText(QString::fromStdString(style));
        window->transition_rate_spin->setValue(rate);
    } catch (const std::exception& e) {
        logger->error(log_text("Could not read the switcher's transition settings: %1", e.what()));
    }
}

std::shared_ptr<atem::AtemClient> Application::_client() const {
    return atem_controller ? atem_controller->switcher() : nullptr;
}

bool Application::_client_connected() const {
    const auto client = _client();
    return client && client->connected();
}

}  // namespace morvane
