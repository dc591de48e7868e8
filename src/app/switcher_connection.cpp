// The connection workflow: the Connect button, the status line through every connection
// state, the heartbeat, the controller's reports and the Scan button.
#include "app/switcher.h"

namespace morvane {

void Application::toggle_connection() {}
void Application::connect_to_atem() {}
void Application::disconnect_from_atem() {}
void Application::start_scan() {}
QString Application::_get_ip() const { return {}; }
void Application::_on_heartbeat() {}
void Application::_on_atem_disconnected(quint64 /*attempt*/) {}
void Application::_on_atem_reconnected(quint64 /*attempt*/) {}
void Application::_on_atem_reconnect_failed(quint64 /*attempt*/) {}
void Application::_emit_connect_result(quint64 /*attempt*/, bool /*connected*/) {}
void Application::_emit_scan_done(const ScanResults& /*results*/) {}
void Application::_handle_disconnected(quint64 /*attempt*/) {}
void Application::_handle_reconnected(quint64 /*attempt*/) {}
void Application::_handle_reconnect_failed(quint64 /*attempt*/) {}
void Application::_handle_connected(quint64 /*attempt*/) {}
void Application::_handle_connect_failed(quint64 /*attempt*/) {}
void Application::_handle_scan_done(const ScanResults& /*results*/) {}
void Application::_show_connection_state(const QString& /*status*/, const QString& /*color*/,
                                         const QString& /*button_text*/, bool /*button_enabled*/) {}
void Application::_set_connected(bool /*connected*/) {}
void Application::_load_switcher_state() {}
void Application::_start_retry_if_wanted() {}
std::shared_ptr<atem::AtemClient> Application::_client() const { return {}; }
bool Application::_client_connected() const { return false; }

}  // namespace morvane
