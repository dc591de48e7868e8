/*
 * Turns the bytes of one request, fed in pieces of any size, into an HttpRequest or a refusal
 * status, and builds the answers sent back. feed splits the input at LF and keeps a partial line
 * in _pending across calls. It hands each finished line to take_request_line first, then to
 * take_header_line, where the empty line calls end_of_headers; that either completes the request
 * or switches feed to copying exactly the announced number of body bytes. Every step reports
 * through _state, which feed tests before each piece, so the first refusal or drop ends reading.
 * http_answer and error_answer build whole HTTP/1.0 answers whose Content-Length always matches
 * the body.
 */
#include "control/http_request.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace morvane::control {

namespace {

bool is_token_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only ASCII letters and digits count: the u < 0x80 test stops a locale that classes high
    // bytes as alphanumeric from letting them into a token.
    if (std::isalnum(u) != 0 && u < 0x80) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is never a token, so a header line that starts with a colon is refused.
bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Control characters other than tab, and DEL, have no place in a request or header line.
bool has_control_char(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

// Strips only spaces and tabs from both ends; a header value of only blanks becomes empty, which
// still counts as present.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    // Case-insensitive byte-by-byte comparison, used for header names; strings of different
    // lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool all_digits(std::string_view s) {
    // At most ten digits, so a version with a huge number is refused with 400 rather than
    // compared.
    return !s.empty() && s.size() <= 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HTTP/<major>.<minor>": 0 when well formed and supported, else the status to refuse with.
int check_version(std::string_view v) {
    // HTTP/1.1 passes with major 1, minor 1, and HTTP/01.0 passes too, as leading zeros of the
    // major are skipped; HTTP/2.0 gets 505, while HTTP/1, HTTP/1. and http/1.1 get 400.
    if (v.substr(0, 5) != "HTTP/") return 400;
    v.remove_prefix(5);
    const auto dot = v.find('.');
    if (dot == std::string_view::npos) return 400;
    const auto major = v.substr(0, dot);
    if (!all_digits(major) || !all_digits(v.substr(dot + 1))) return 400;
    const auto significant = major.find_first_not_of('0');
    if (significant == std::string_view::npos) return 0;  // HTTP/0.x
    return major.substr(significant) == "1" ? 0 : 505;
}

}  // namespace

// Records the status for error_status() and stops reading; returning the state lets callers write
// return refuse(...).
HttpRequestReader::State HttpRequestReader::refuse(int status) {
    _error_status = status;
    _state = State::Refused;
    return _state;
}

HttpRequestReader::State HttpRequestReader::feed(std::string_view bytes) {
    // Loops until the piece is used up or the state leaves Reading; bytes after a complete request
    // or a refusal are left unread.
    while (!bytes.empty() && _state == State::Reading) {
        if (_stage == Stage::Body) {
            // Copies only what the body still lacks: with _body_length 10, 4 bytes held and a
            // 20-byte piece, take is 6 and the other 14 bytes are ignored.
            const std::size_t take = std::min(_body_length - _request.body.size(), bytes.size());
            _request.body.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (_request.body.size() == _body_length) _state = State::Complete;
            continue;
        }
        const auto end = bytes.find('\n');
        // A piece with no LF is appended whole to _pending; the LF itself is never stored.
        _pending.append(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // Check the size as the line grows, so a line without end cannot use up memory.
        if (_stage == Stage::RequestLine && _pending.size() > _limits.request_line + 1) return refuse(414);
        // Here and in the request-line check above, the + 1 leaves room for the CR that is
        // stripped before the line's own exact check.
        if (_stage == Stage::Headers && _header_bytes + _pending.size() > _limits.header_block + 1) {
            return refuse(431);
        }
        // No LF yet: the partial line waits in _pending for the next feed.
        if (end == std::string_view::npos) break;
        std::string line = std::move(_pending);
        _pending.clear();
        // Both CRLF and a bare LF end a line; only one trailing CR is removed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (_stage == Stage::RequestLine) {
            // The line's returned state is not used here; any refusal shows in _state, which the
            // loop tests next.
            take_request_line(line);
        } else {
            take_header_line(line);
        }
    }
    return _state;
}

HttpRequestReader::State HttpRequestReader::take_request_line(std::string_view line) {
    // A line of exactly request_line bytes plus a CR passed feed's check; this exact test also
    // refuses a line one byte too long that came without a CR.
    if (line.size() > _limits.request_line) return refuse(414);
    if (has_control_char(line)) return refuse(400);
    std::array<std::string_view, 3> words;
    std::size_t count = 0;
    // Splits on runs of spaces and tabs, so extra blanks between or around words are allowed; a
    // fourth word is refused at once.
    for (std::size_t i = 0; i < line.size();) {
        if (is_blank(line[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && !is_blank(line[j])) ++j;
        if (count == words.size()) return refuse(400);
        words[count++] = line.substr(i, j - i);
        i = j;
    }
    // Only the method must be a token; the target is any non-blank word and is not checked here.
    if (count != 3 || !is_token(words[0])) return refuse(400);
    if (const int status = check_version(words[2]); status != 0) return refuse(status);
    _request.method = words[0];
    _request.target = words[1];
    _stage = Stage::Headers;
    return _state;
}

HttpRequestReader::State HttpRequestReader::take_header_line(std::string_view line) {
    if (line.empty()) return end_of_headers();
    // Each line counts two bytes for its line end whether the client sent CRLF or LF, so the limit
    // is the same for both.
    _header_bytes += line.size() + 2;
    // By the short-circuit, _header_count grows only when the byte check passed.
    if (_header_bytes > _limits.header_block || ++_header_count > _limits.header_count) return refuse(431);
    // A line that starts blank would continue the previous one (obsolete folding): refused.
    if (is_blank(line.front()) || has_control_char(line)) return refuse(400);
    const auto colon = line.find(':');
    // A missing colon, or a name with a blank or other non-token character before it, as in "Host
    // :", is refused.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return refuse(400);
    const auto name = line.substr(0, colon);
    // Headers other than these three are checked for form and counted, then ignored.
    if (iequals(name, "Origin")) return keep_once(_request.origin, trim(line.substr(colon + 1)));
    if (iequals(name, "Host")) return keep_once(_request.host, trim(line.substr(colon + 1)));
    if (iequals(name, "Content-Length")) {
        const auto value = trim(line.substr(colon + 1));
        // Repeated Content-Length lines with the same trimmed value are accepted; a different
        // value is only noted here and refused in end_of_headers for a PUT.
        if (!_has_content_length) {
            _has_content_length = true;
            _content_length = value;
        } else if (value != _content_length) {
            _conflicting_length = true;
        }
    }
    return _state;
}

HttpRequestReader::State HttpRequestReader::keep_once(std::optional<std::string>& field,
                                                      std::string_view value) {
    // A set optional means the header was already seen; a second one, even with the same value, is
    // refused.
    if (field) return refuse(400);
    field = std::string(value);
    return _state;
}

HttpRequestReader::State HttpRequestReader::end_of_headers() {
    const auto& method = _request.method;
    // Methods are matched case-sensitively, so "get" is refused with 501, and only now, after all
    // its headers were read.
    if (method != "GET" && method != "POST" && method != "PUT") return refuse(501);
    // GET and POST complete here whatever their Content-Length, and so does a PUT without one: no
    // body is read.
    if (method != "PUT" || !_has_content_length) {
        _state = State::Complete;
        return _state;
    }
    // Conflicting lengths matter only for a PUT; a GET with two values was completed above.
    if (_conflicting_length) return refuse(400);
    // A whole number: an optional sign and decimal digits. Anything else, or a negative length, ends
    // the request without an answer.
    std::string_view digits = _content_length;
    bool negative = false;
    // "+12" reads as 12, "-0" as zero, and "-3" drops the connection.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        _state = State::Dropped;
        return _state;
    }
    // All zeros, with or without a sign, is an empty body and completes at once.
    const auto significant = digits.find_first_not_of('0');
    if (significant == std::string_view::npos) {
        _state = State::Complete;  // zero
        return _state;
    }
    if (negative) {
        _state = State::Dropped;
        return _state;
    }
    digits.remove_prefix(significant);
    std::size_t length = 0;
    for (const char c : digits) {
        // Checking after each digit ends a long digit string early: with the default body limit of
        // 65536, "70000" passes 7, 70, 700 and 7000 and is refused with 413 at 70000.
        length = length * 10 + static_cast<std::size_t>(c - '0');
        if (length > _limits.body) return refuse(413);
    }
    _body_length = length;
    // Switching to Body lets feed take bytes left in the same piece as body within the same call.
    _stage = Stage::Body;
    return _state;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // Any other status gets a generic phrase.
            return "Error";
    }
}

std::string http_answer(int status, std::string_view content_type, std::string_view body) {
    return http_answer(status, content_type, body, {});
}

std::string http_answer(int status, std::string_view content_type, std::string_view body,
                        std::string_view extra_headers) {
    // The status line says HTTP/1.0 whatever version the request named.
    std::string out = "HTTP/1.0 " + std::to_string(status) + " ";
    out += reason_phrase(status);
    out += "\r\nContent-Type: ";
    out += content_type;
    out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // extra_headers goes in as given, before the blank line that ends the header block.
    out += extra_headers;
    out += "\r\n";
    out += body;
    return out;
}

std::string error_answer(int status) {
    // 400 and any status not listed get this text.
    std::string_view text = "Bad request";
    switch (status) {
        case 413:
            text = "Request body too large";
            break;
        case 414:
            text = "Request line too long";
            break;
        case 431:
            text = "Request headers too large";
            break;
        case 501:
            text = "Unsupported method";
            break;
        case 505:
            text = "Unsupported HTTP version";
            break;
        default:
            break;
    }
    // The body is one line of fixed text; nothing of the request goes into it.
    return http_answer(status, "text/plain; charset=utf-8", std::string(text) + "\n");
}

}  // namespace morvane::control
