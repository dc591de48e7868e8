#include "control/rest_server.h"

#include "control/http_listener.h"

namespace morvane::control {

RestServer::RestServer(RestServerSettings settings) : _settings(settings) {}

RestServer::~RestServer() { stop(); }

void RestServer::start(RemoteCommands& app, int port) {
    stop();
    _server = std::make_unique<HttpListener>(app, port, _settings);
    _thread = std::thread([server = _server.get()] { server->run(); });
}

void RestServer::stop() {
    if (_server) _server->shut_down();
    if (_thread.joinable()) _thread.join();
    _server.reset();
}

uint16_t RestServer::port() const { return _server ? _server->port() : 0; }

}  // namespace morvane::control
