#pragma once
// The routes of the HTTP control interface: reads one parsed request, answers it in JSON and hands
// the command it carries to the GUI thread. Commands are answered as soon as they are posted, so a
// 200 says the request was well formed, not what the command did.
//
// Runs on the server's thread. GET /status asks the GUI thread for a snapshot and waits at most
// `status_timeout`, or until `abort` is set (the server being stopped); without a snapshot it answers
// 503 {"error": "Status unavailable"}.
//
// POST /hold and POST /resume are the exception to answering at once: they post the command, then
// read the hold state on the GUI thread (bounded the same way), so their 200 {"status": "ok",
// "hold": b} says the command has run there; b is the state after it. Without that read they
// answer 503 {"error": "Hold not confirmed"} (the command stays posted and still runs).
// GET /hold answers {"hold": b}, or 503 {"error": "Hold state unavailable"}.
//
// Before any route, request_origin.h judges the request's Origin and Host: a refused request gets
// 403 {"error": "Forbidden"}, runs nothing, and leaves one WARNING line in the log (rate-limited).
//
// For the browser remote: GET / serves the page itself; GET /inputs answers
// [{"id": 1, "name": "Camera 1", "enabled": true, "live": false}, ...] and GET /countdown
// {"countdown": 12, "length": 20, "running": true, "hold": false}, both read on the GUI thread like
// the status (503 when they cannot be had).
//
// Following the speaker: GET /audio answers {"follow": true, "threshold": -30.0, "levels": {"1": -18.5,
// "2": null}, "speaker": 1} (levels in dBFS per input, null where the switcher sends none; speaker
// null when nobody is talking or following is off; 503 {"error": "Audio unavailable"}); PUT
// /audio/follow {"enabled": true} switches it, answering {"status": "ok", "enabled": true}.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "control/http_request.h"
#include "control/json_writer.h"
#include "control/remote_commands.h"
#include "control/request_origin.h"

namespace morvane::control {

// The path a request target names: the part before "?" or "#", cut at a ";" in its last segment;
// an absolute-form target ("http://host:8765/status") counts by its path, and a target that starts
// with "//" names a host with an empty path. Nothing is percent-decoded.
std::string_view request_path(std::string_view target);

// A whole number as paths carry it: an optional sign and decimal digits, nothing else. Values beyond
// the range of long long are held at its ends, which every caller treats as out of range.
std::optional<long long> whole_number(std::string_view text);

class ApiHandler {
public:
    // Commands posted but not yet run on the GUI thread. Beyond this many, a new command waits
    // (at most `status_timeout`) until the GUI thread has caught up, so a flood of commands cannot
    // bury the GUI thread's own work under an unbounded queue.
    static constexpr int MAX_PENDING_COMMANDS = 64;

    ApiHandler(RemoteCommands& app, std::chrono::milliseconds status_timeout, const std::atomic<bool>* abort,
               HostNames names = {});

    // The whole answer to send, or nothing when the request ends without an answer.
    std::optional<std::string> handle(const HttpRequest& request);

    // Commands posted and not yet run (for tests and the flood check).
    int pending_commands() const { return _pending->load(); }

private:
    std::optional<std::string> do_GET(std::string_view path);
    std::optional<std::string> do_POST(std::string_view path);
    std::optional<std::string> do_PUT(std::string_view path, std::string_view body);
    std::optional<std::string> _set_hold(bool held);
    void _log_refusal(const HttpRequest& request, std::string_view reason);

    static std::string _send_json(int status, const JsonObjectText& data);
    static std::string _error(int status, std::string_view text);
    void _post(std::function<void(RemoteCommands&)> command);

    RemoteCommands& _app;
    std::chrono::milliseconds _status_timeout;
    const std::atomic<bool>* _abort;
    HostNames _names;
    LogRateLimit _refusal_log;
    std::shared_ptr<std::atomic<int>> _pending = std::make_shared<std::atomic<int>>(0);
};

}  // namespace morvane::control
