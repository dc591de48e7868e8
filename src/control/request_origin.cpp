/*
 * Decides from a request's Host and Origin headers whether an HTTP control request is served, and
 * bounds how refusals are logged. check_origin first brings Host into one form with
 * parse_authority and accepts it only as "localhost", a bracketed IPv6 address, a dotted IPv4
 * literal or one of the computer's names. It then brings the Origin's authority into the same form
 * and requires the same host and port. LogRateLimit and log_safe keep the resulting log lines few
 * and printable.
 */
#include "control/request_origin.h"

#include <algorithm>
#include <asio/ip/address_v6.hpp>
#include <cctype>
#include <system_error>
#include <utility>

namespace morvane::control {

namespace {

// One form for a Host or origin authority, so that "Example.COM.:080" and "example.com:80" compare
// equal: the dot goes, the name is lowered and the port's leading zero is stripped.
struct Authority {
    std::string host;  // lower case, IPv6 with its brackets, no trailing dot
    std::string port;  // decimal without leading zeros; "80" when none is given
};

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
           c == '_';
}

// "host", "host:port", "[v6]" or "[v6]:port", as Host carries it and as an origin ends.
std::optional<Authority> parse_authority(std::string_view text) {
    Authority a;
    std::string_view port;
    // A bracketed host must parse as an IPv6 address; anything after the bracket must be a colon
    // and a port, so "[::1]x" is refused.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto inside = text.substr(1, close - 1);
        std::error_code ec;
        (void)asio::ip::make_address_v6(std::string(inside), ec);
        if (ec) return std::nullopt;
        a.host = "[" + lower(inside) + "]";
        const auto rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else {
        const auto colon = text.find(':');
        auto name = text.substr(0, colon);
        if (colon != std::string_view::npos) port = text.substr(colon + 1);
        // One trailing dot is dropped before the character check, so a lone "." leaves an empty
        // name and is refused.
        if (!name.empty() && name.back() == '.') name.remove_suffix(1);
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char)) return std::nullopt;
        a.host = lower(name);
    }
    // The port has at most five digits, then loses its leading zeros ("00" becomes "0"); an empty
    // port, as in "host:", becomes "80".
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    a.port = port.empty() ? "80" : std::string(port);
    return a;
}

bool is_ipv4_literal(std::string_view s) {
    int parts = 0;
    while (true) {
        const auto dot = s.find('.');
        const auto part = s.substr(0, dot);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)) return false;
        if (std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return parts == 4;
}

std::string without_trailing_dot(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// With host name "Studio-PC.example.org." the full name is "studio-pc.example.org" and the label
// "studio-pc", so "studio-pc", "studio-pc.example.org" and "studio-pc.lan" all match. An empty
// host name matches nothing, which leaves only the extra names, matched exactly after lower-casing
// and dropping a trailing dot.
bool is_own_name(const std::string& host, const HostNames& names) {
    const std::string full = without_trailing_dot(lower(names.host_name));
    if (!full.empty()) {
        const std::string label = full.substr(0, full.find('.'));
        if (host == full || host == label || host.rfind(label + ".", 0) == 0) return true;
    }
    return std::any_of(names.extra.begin(), names.extra.end(),
                       [&](const std::string& extra) { return host == without_trailing_dot(lower(extra)); });
}

constexpr OriginVerdict refused(std::string_view reason) { return {false, reason}; }

}  // namespace

OriginVerdict check_origin(std::optional<std::string_view> origin, std::optional<std::string_view> host,
                           const HostNames& names) {
    std::optional<Authority> addressed;
    if (host) {
        addressed = parse_authority(*host);
        if (!addressed) return refused("malformed Host");
        // parse_authority never yields an empty host, so front() always has a character; a
        // bracketed host has already parsed as IPv6.
        const bool allowed = addressed->host == "localhost" || addressed->host.front() == '[' ||
                             is_ipv4_literal(addressed->host) || is_own_name(addressed->host, names);
        if (!allowed) return refused("Host is not this computer");
    }
    if (!origin || *origin == "file://") return {};
    if (*origin == "null") return refused("Origin null");
    constexpr std::string_view HTTP = "http://";
    // The scheme is compared without regard to case; an origin shorter than the prefix fails the
    // comparison.
    if (lower(origin->substr(0, HTTP.size())) != HTTP) return refused("Origin of another site");
    const auto from = parse_authority(origin->substr(HTTP.size()));
    if (!from) return refused("Origin of another site");
    // An Origin that names a host can only be matched against a Host, so without Host it is
    // refused.
    if (!addressed) return refused("Origin without Host");
    if (from->host != addressed->host || from->port != addressed->port) {
        return refused("Origin of another site");
    }
    return {};
}

// The window restarts when nothing has been logged in it yet or when it has elapsed, so the first
// event after a quiet spell opens a fresh window at `now`. With burst 10, events 11 onwards in a
// window only raise the count; the next allowed line takes that count and resets it. `suppressed`
// is written only when true is returned.
bool LogRateLimit::allow(Clock::time_point now, int* suppressed) {
    if (_lines_in_window == 0 || now - _window_start >= _window) {
        _window_start = now;
        _lines_in_window = 0;
    }
    if (_lines_in_window >= _burst) {
        ++_suppressed;
        return false;
    }
    ++_lines_in_window;
    *suppressed = std::exchange(_suppressed, 0);
    return true;
}

// Each byte outside 0x20–0x7E becomes '?', which covers tabs and every byte of a UTF-8 character;
// text cut at `max` bytes gets "...", so the result has at most max + 3 characters.
std::string log_safe(std::string_view text, std::size_t max) {
    std::string out;
    for (const char c : text.substr(0, max)) {
        const auto u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7F ? c : '?';
    }
    if (text.size() > max) out += "...";
    return out;
}

}  // namespace morvane::control
