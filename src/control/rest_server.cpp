/*
 * Owns the listener and the thread that runs its loop. Every start first stops the previous
 * server, and stop() shuts the listener down, joins the thread and then destroys the listener.
 */
#include "control/rest_server.h"

#include <system_error>

#include "control/http_listener.h"

namespace morvane::control {

RestServer::RestServer(RestServerSettings settings) : _settings(settings) {}

RestServer::~RestServer() { stop(); }

void RestServer::start(RemoteCommands& app, int port) {
    // This check runs before the narrowing cast, which would otherwise turn 70000 into port 4464.
    if (port < 1 || port > 65535) {
        // Stopped all the same, as after any other failed start.
        stop();
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "not a valid port number");
    }
    _start(app, static_cast<uint16_t>(port));
}

void RestServer::start_on_any_port(RemoteCommands& app) { _start(app, 0); }

void RestServer::_start(RemoteCommands& app, uint16_t port) {
    stop();
    _server = std::make_unique<HttpListener>(app, port, _settings);
    // The thread gets a raw pointer; the listener outlives the thread because stop() joins before
    // reset().
    _thread = std::thread([server = _server.get()] { server->run(); });
}

void RestServer::stop() {
    if (_server) _server->shut_down();
    if (_thread.joinable()) _thread.join();
    _server.reset();
}

uint16_t RestServer::port() const { return _server ? _server->port() : 0; }

}  // namespace morvane::control
