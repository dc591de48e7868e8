/*
 * Serves the HTTP control routes. handle checks Origin and Host, reduces the target to a path and
 * dispatches by method to do_GET, do_POST or do_PUT. Reads call RemoteCommands getters that wait
 * up to `_status_timeout` or until `_abort` is set. Writes validate the request, queue a lambda
 * for the GUI thread through _post and answer without waiting for it to run. Each queued lambda
 * holds the shared pending counter, which lets _post slow down while the GUI thread is behind.
 * request_path and whole_number are standalone parsers used for routing.
 */
#include "control/api_handler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>
#include <utility>

#include "control/json_body.h"
#include "control/remote_page.h"

namespace morvane::control {

namespace {

// These are the characters a URI scheme may hold after its first letter.
bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// A JSON number, or true and false as 1 and 0.
std::optional<double> as_number(const JsonValue* v) {
    if (v == nullptr) return std::nullopt;
    // Booleans count as numbers, so {"value": true} on /organic sets 1.
    if (v->type == JsonValue::Type::Boolean) return v->boolean ? 1.0 : 0.0;
    if (v->type == JsonValue::Type::Number) return v->number;
    return std::nullopt;
}

// The flag comes from parse_json_body for numbers written as non-finite literals.
bool is_non_finite_literal(const JsonValue* v) {
    return v != nullptr && v->type == JsonValue::Type::Number && v->non_finite_literal;
}

}  // namespace

std::string_view request_path(std::string_view target) {
    const auto colon = target.find(':');
    // The colon must follow a letter-led run of scheme characters, so an origin-form target like
    // "/a:b" is left whole.
    if (colon != std::string_view::npos && colon > 0 &&
        ((target[0] >= 'a' && target[0] <= 'z') || (target[0] >= 'A' && target[0] <= 'Z')) &&
        std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
        target.remove_prefix(colon + 1);
    }
    if (target.substr(0, 2) == "//") {
        const auto path_start = target.find_first_of("/?#", 2);
        // "//host" with no "/", "?" or "#" gives an empty path, which no route matches, so it gets
        // 404.
        target = path_start == std::string_view::npos ? std::string_view() : target.substr(path_start);
    }
    target = target.substr(0, target.find_first_of("?#"));
    const auto last_slash = target.rfind('/');
    // The ";" is searched for only from the last slash, so "/a;b/c;d" gives "/a;b/c".
    const auto semicolon = target.find(';', last_slash == std::string_view::npos ? 0 : last_slash);
    return target.substr(0, semicolon);
}

// A lone "+" or "-", an empty string or any non-digit gives nothing; "-0" gives 0.
std::optional<long long> whole_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Overflow is caught before multiplying. Once at LLONG_MAX the value stays there, and a
        // negative sign then gives -LLONG_MAX, which is beyond every caller's range.
        value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

ApiHandler::ApiHandler(RemoteCommands& app, std::chrono::milliseconds status_timeout,
                       const std::atomic<bool>* abort, HostNames names)
    : _app(app), _status_timeout(status_timeout), _abort(abort), _names(std::move(names)) {}

std::optional<std::string> ApiHandler::handle(const HttpRequest& request) {
    // The views point into the request's own strings and live only for this call.
    const auto header = [](const std::optional<std::string>& value) {
        return value ? std::optional<std::string_view>(*value) : std::nullopt;
    };
    const OriginVerdict verdict = check_origin(header(request.origin), header(request.host), _names);
    // A refused request is logged and answered 403 before its path is even read.
    if (!verdict.served) {
        _log_refusal(request, verdict.reason);
        return _error(403, "Forbidden");
    }
    const auto path = request_path(request.target);
    if (request.method == "GET") return do_GET(path);
    if (request.method == "POST") return do_POST(path);
    if (request.method == "PUT") return do_PUT(path, request.body);
    // Unknown methods are answered through error_answer rather than the JSON _error.
    return error_answer(501);
}

std::string ApiHandler::_send_json(int status, const JsonObjectText& data) {
    return http_answer(status, "application/json", data.str());
}

std::string ApiHandler::_error(int status, std::string_view text) {
    return _send_json(status, JsonObjectText().text("error", text));
}

void ApiHandler::_log_refusal(const HttpRequest& request, std::string_view reason) {
    int unlogged = 0;
    // Lines the limiter holds back are not written; the count it reports is added to the next line
    // that gets through.
    if (!_refusal_log.allow(LogRateLimit::Clock::now(), &unlogged)) return;
    // Every client-supplied part goes through log_safe before it joins the log line.
    std::string line = "HTTP request refused (" + std::string(reason) + "): " + log_safe(request.method, 10) +
                       " " + log_safe(request_path(request.target)) +
                       ", Origin: " + (request.origin ? log_safe(*request.origin) : "none") +
                       ", Host: " + (request.host ? log_safe(*request.host) : "none");
    if (unlogged > 0) line += " (" + std::to_string(unlogged) + " more refused before, not logged)";
    _app.log_warning(line);
}

void ApiHandler::_post(std::function<void(RemoteCommands&)> command) {
    const auto deadline = std::chrono::steady_clock::now() + _status_timeout;
    // The loop polls every millisecond and ends at the deadline or on abort. The command is then
    // posted whatever the count, so the limit delays commands but never drops one.
    while (_pending->load() >= MAX_PENDING_COMMANDS && !_abort->load() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The increment comes before posting, so the lambda's decrement cannot run first and leave the
    // count below its true value.
    ++*_pending;
    // The lambda holds its own shared_ptr to the counter, so the counter stays valid whenever the
    // GUI thread runs it.
    _app.post_to_gui([&app = _app, pending = _pending, command = std::move(command)] {
        --*pending;
        command(app);
    });
}

std::optional<std::string> ApiHandler::do_GET(std::string_view path) {
    if (path == "/") {
        return http_answer(200, "text/html; charset=utf-8", remote_page(), REMOTE_PAGE_HEADERS);
    }
    if (path == "/inputs") {
        const auto inputs = _app.get_inputs(_status_timeout, _abort);
        if (!inputs) return _error(503, "Inputs unavailable");
        // The array is built by hand: a separator goes before every element after the first, and
        // an empty list gives "[]".
        std::string body = "[";
        for (const InputState& input : *inputs) {
            if (body.size() > 1) body += ", ";
            body += JsonObjectText()
                        .integer("id", input.id)
                        .text("name", input.name)
                        .boolean("enabled", input.enabled)
                        .boolean("live", input.live)
                        .str();
        }
        return http_answer(200, "application/json", body + "]");
    }
    if (path == "/countdown") {
        const auto c = _app.get_countdown(_status_timeout, _abort);
        if (!c) return _error(503, "Countdown unavailable");
        return _send_json(200, JsonObjectText()
                                   .integer("countdown", c->countdown)
                                   .integer("length", c->length)
                                   .boolean("running", c->running)
                                   .boolean("hold", c->held));
    }
    if (path == "/hold") {
        const auto held = _app.get_hold(_status_timeout, _abort);
        if (!held) return _error(503, "Hold state unavailable");
        return _send_json(200, JsonObjectText().boolean("hold", *held));
    }
    if (path == "/audio") {
        const auto audio = _app.get_audio(_status_timeout, _abort);
        if (!audio) return _error(503, "Audio unavailable");
        JsonObjectText levels;
        // Input ids become member names, so input 1 is "1".
        for (const auto& [input, db] : audio->levels) levels.decibels(std::to_string(input), db);
        return _send_json(200, JsonObjectText()
                                   .boolean("follow", audio->follow)
                                   .decibels("threshold", audio->threshold)
                                   .object("levels", levels)
                                   .integer_or_null("speaker", audio->speaker));
    }
    // Any path not matched above and not /status gets 404.
    if (path != "/status") return _error(404, "Not found");
    const auto s = _app.get_status(_status_timeout, _abort);
    if (!s) return _error(503, "Status unavailable");
    return _send_json(200, JsonObjectText()
                               .boolean("connected", s->connected)
                               .integer("active_preset", s->active_preset)
                               .text("preset_name", s->preset_name)
                               .integer_or_null("current_input", s->current_input)
                               .integer("timer_interval", s->timer_interval)
                               .integer("countdown", s->countdown)
                               .text("switch_mode", s->switch_mode)
                               .integer("organic", s->organic)
                               .integers("enabled_inputs", s->enabled_inputs));
}

std::optional<std::string> ApiHandler::do_POST(std::string_view path) {
    if (path == "/cut") {
        _post([](RemoteCommands& app) { app.force_cut(); });
        return _send_json(200, JsonObjectText().text("status", "ok"));
    }
    if (path == "/hold" || path == "/resume") {
        return _set_hold(path == "/hold");
    }
    constexpr std::string_view PRESET = "/preset/";
    if (path.substr(0, PRESET.size()) == PRESET) {
        // "/preset/2" and "/preset/+2" give 2; "/preset/x" or "/preset/" is Invalid, and 4 or -1
        // fails the range check below.
        const auto n = whole_number(path.substr(PRESET.size()));
        if (!n) return _error(400, "Invalid preset");
        if (*n < 0 || *n > 3) return _error(400, "Preset must be 0-3");
        const int preset = static_cast<int>(*n);
        // The preset is captured by value because the lambda runs on the GUI thread after this
        // call has returned.
        _post([preset](RemoteCommands& app) { app.switch_preset(preset); });
        return _send_json(200, JsonObjectText().text("status", "ok").integer("preset", preset));
    }
    return _error(404, "Not found");
}

std::optional<std::string> ApiHandler::_set_hold(bool held) {
    _post([held](RemoteCommands& app) { app.set_hold(held, HoldSource::Http); });
    // The read runs on the GUI thread after the command just posted: a 200 says the command has
    // run, so no expiry can cut after a hold has been answered.
    const auto now_held = _app.get_hold(_status_timeout, _abort);
    // On timeout the posted command is not withdrawn.
    if (!now_held) return _error(503, "Hold not confirmed");
    return _send_json(200, JsonObjectText().text("status", "ok").boolean("hold", *now_held));
}

std::optional<std::string> ApiHandler::do_PUT(std::string_view path, std::string_view body) {
    JsonValue data;
    data.type = JsonValue::Type::Object;  // an empty body reads as {}
    if (!body.empty()) {
        auto parsed = parse_json_body(body);
        if (const auto* error = std::get_if<BodyError>(&parsed)) {
            // Bad encoding ends the request with no answer; any other parse failure is answered
            // 400.
            if (*error == BodyError::BadEncoding) return std::nullopt;
            return _error(400, "Invalid JSON");
        }
        data = std::move(std::get<JsonValue>(parsed));
    }
    // On the routes below, a body that parses to something other than an object, such as [] or 5,
    // gets no answer.
    const bool is_object = data.type == JsonValue::Type::Object;

    if (path == "/timer") {
        if (!is_object) return std::nullopt;
        const JsonValue* member = data.member(U"value");
        const auto v = as_number(member);
        // A missing value, 0 or 0.5 fails; 1.9 passes and is truncated to 1, and true counts as 1.
        if (!v || *v < 1) return _error(400, "value must be >= 1");
        // NaN and Infinity pass the check above but have no whole-number value.
        if (is_non_finite_literal(member)) return std::nullopt;
        const double whole = std::trunc(*v);
        // A value too large for int, such as 1e10, gets the same message as one that is too small.
        if (!(whole <= INT_MAX)) return _error(400, "value must be >= 1");
        const int seconds = static_cast<int>(whole);
        _post([seconds](RemoteCommands& app) { app.set_timer_value(seconds); });
        return _send_json(200, JsonObjectText().text("status", "ok").integer("value", seconds));
    }
    if (path == "/organic") {
        if (!is_object) return std::nullopt;
        const auto v = as_number(data.member(U"value"));
        // The negated check also rejects NaN. 9.9 passes and truncates to 9, and 10.5 fails.
        if (!v || !(*v >= 0 && *v <= 10)) return _error(400, "value must be 0-10");
        const int organic = static_cast<int>(std::trunc(*v));
        _post([organic](RemoteCommands& app) { app.set_organic(organic); });
        return _send_json(200, JsonObjectText().text("status", "ok").integer("value", organic));
    }
    if (path == "/mode") {
        if (!is_object) return std::nullopt;
        const JsonValue* mode = data.member(U"mode");
        const bool valid = mode != nullptr && mode->type == JsonValue::Type::String &&
                           (mode->string == U"Cut" || mode->string == U"Auto");
        if (!valid) return _error(400, "mode must be 'Cut' or 'Auto'");
        // The answer and the command use a narrow string taken from the matched literal, not a
        // conversion of the parsed string.
        std::string text = mode->string == U"Cut" ? "Cut" : "Auto";
        _post([text](RemoteCommands& app) { app.set_mode(text); });
        return _send_json(200, JsonObjectText().text("status", "ok").text("mode", text));
    }
    if (path == "/audio/follow") {
        if (!is_object) return std::nullopt;
        const JsonValue* enabled = data.member(U"enabled");
        // Unlike /timer and /organic, 1 and 0 are not accepted here; only true and false are.
        if (enabled == nullptr || enabled->type != JsonValue::Type::Boolean) {
            return _error(400, "enabled must be a boolean");
        }
        const bool on = enabled->boolean;
        _post([on](RemoteCommands& app) { app.set_follow_speaker(on); });
        return _send_json(200, JsonObjectText().text("status", "ok").boolean("enabled", on));
    }
    constexpr std::string_view INPUT = "/input/";
    constexpr std::string_view ENABLED = "/enabled";
    // The route is matched by prefix and suffix. The id comes from the first segment after
    // "/input/", so "/input/3/enabled" gives 3, and "/input/enabled" fails as an invalid id.
    if (path.substr(0, INPUT.size()) == INPUT && path.size() >= ENABLED.size() &&
        path.substr(path.size() - ENABLED.size()) == ENABLED) {
        const auto rest = path.substr(INPUT.size());
        const auto id = whole_number(rest.substr(0, rest.find('/')));
        // The id is checked against the int range before the cast; negative ids such as -5 pass.
        // This check runs before the object check, so a bad id gets 400 even when the body is not
        // an object.
        if (!id || *id < INT_MIN || *id > INT_MAX) return _error(400, "Invalid input id");
        if (!is_object) return std::nullopt;
        const JsonValue* enabled = data.member(U"enabled");
        if (enabled == nullptr || enabled->type != JsonValue::Type::Boolean) {
            return _error(400, "enabled must be a boolean");
        }
        const int input = static_cast<int>(*id);
        const bool on = enabled->boolean;
        _post([input, on](RemoteCommands& app) { app.set_input_enabled(input, on); });
        return _send_json(
            200, JsonObjectText().text("status", "ok").integer("input", input).boolean("enabled", on));
    }
    return _error(404, "Not found");
}

}  // namespace morvane::control
