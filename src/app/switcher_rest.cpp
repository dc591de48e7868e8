// The HTTP control interface in the running program: starting and stopping the server as the
// settings say, and the REST API menu.
#include <QAction>

#include <exception>

#include "app/log_text.h"
#include "app/switcher.h"
#include "control/rest_server.h"
#include "gui/main_window.h"

namespace morvane {

void Application::_set_rest_url_text(bool enabled) {
    window->rest_url_action->setText(enabled ? QStringLiteral("URL: http://localhost:%1").arg(rest_port)
                                             : QStringLiteral("REST API disabled"));
}

void Application::_apply_rest_config() {
    if (!rest_enabled) {
        rest_server->stop();
        return;
    }
    try {
        rest_server->start(*this, rest_port);
        logger->info(log_text("REST API listening on http://localhost:%1", rest_port));
    } catch (const std::exception& e) {
        logger->error(log_text("REST API failed to start: %1", e.what()));
    }
}

void Application::on_rest_toggled(bool enabled) {
    rest_enabled = enabled;
    _set_rest_url_text(enabled);
    _apply_rest_config();
    save_configuration();
}

void Application::on_rest_set_port() {
    const std::optional<int> port = _options.dialogs.integer(
        window.get(), QStringLiteral("REST API Port"),
        QStringLiteral("TCP port for REST API (requires restart to take effect):"), rest_port, 1024, 65535);
    // The dialog ran an event loop: the program may have been closed meanwhile.
    if (!port || _closed) return;
    rest_port = *port;
    _set_rest_url_text(true);
    // Read now, not before the dialog: the API may have been switched meanwhile.
    if (rest_enabled) {
        try {
            rest_server->start(*this, rest_port);
            logger->info(log_text("REST API restarted on port %1", rest_port));
        } catch (const std::exception& e) {
            logger->error(log_text("REST API failed to restart: %1", e.what()));
        }
    }
    save_configuration();
}

}  // namespace morvane
