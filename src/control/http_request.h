#pragma once
// A strict reader for the HTTP/1.0 requests of the control server, fed the bytes as they arrive.
//
// It reads the request line and the header block (lines end in CRLF or a bare LF), refuses what is
// malformed or too large with the server's own error status, refuses methods other than GET, POST and
// PUT with 501, and for a PUT reads exactly Content-Length bytes of body. Of the other headers only
// Origin and Host are kept (for request_origin.h); a second Origin or Host is refused, so a request
// cannot show one value to that check and another to whoever reads it next. A request body that is
// not announced by Content-Length (chunked, for instance) is not read. Nothing of the request is ever
// copied into an error answer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::control {

struct HttpLimits {
    std::size_t request_line = 8 * 1024;
    std::size_t header_block = 32 * 1024;  // all header lines together
    std::size_t header_count = 100;
    std::size_t body = 64 * 1024;
};

struct HttpRequest {
    std::string method;                   // "GET", "POST" or "PUT"
    std::string target;                   // as sent, not decoded
    std::string body;                     // PUT only: the Content-Length bytes
    std::optional<std::string> origin{};  // trimmed; nothing when the header is absent
    std::optional<std::string> host{};
};

class HttpRequestReader {
public:
    enum class State {
        Reading,   // needs more bytes
        Complete,  // request() is ready
        Refused,   // answer with error_status() and close
        Dropped,   // close without an answer (a PUT whose Content-Length is not a whole number)
    };

    explicit HttpRequestReader(HttpLimits limits = {}) : _limits(limits) {}

    // Takes the next bytes; once the state is no longer Reading, further bytes are ignored.
    State feed(std::string_view bytes);

    State state() const { return _state; }
    const HttpRequest& request() const { return _request; }
    int error_status() const { return _error_status; }

private:
    enum class Stage { RequestLine, Headers, Body };

    State refuse(int status);
    State take_request_line(std::string_view line);
    State take_header_line(std::string_view line);
    State end_of_headers();
    State keep_once(std::optional<std::string>& field, std::string_view value);

    HttpLimits _limits;
    State _state = State::Reading;
    Stage _stage = Stage::RequestLine;
    std::string _pending;  // bytes of the line being read
    std::size_t _header_bytes = 0;
    std::size_t _header_count = 0;
    std::string _content_length;  // first Content-Length value, trimmed
    bool _has_content_length = false;
    bool _conflicting_length = false;
    std::size_t _body_length = 0;
    HttpRequest _request;
    int _error_status = 0;
};

// The standard reason phrase of each status this server sends.
std::string_view reason_phrase(int status);

// One whole answer: the HTTP/1.0 status line, Content-Type and Content-Length, and the body.
std::string http_answer(int status, std::string_view content_type, std::string_view body);

// The same with further header lines, each ending in CRLF.
std::string http_answer(int status, std::string_view content_type, std::string_view body,
                        std::string_view extra_headers);

// The server's own answer to a refused request: a short plain-text body, not JSON.
std::string error_answer(int status);

}  // namespace morvane::control
