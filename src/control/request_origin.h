#pragma once
// Who may drive the HTTP control interface, judged from a request's Origin and Host headers.
//
// A web page in a browser on the show's network can reach the server too: its script may send a
// "simple" cross-origin POST (a form, or fetch with a text body), which the browser delivers without
// asking. Such a request carries the page's Origin, so a web origin other than the server's own is
// refused, and so is "null" (which any page can produce from a sandboxed frame). Show-control
// software and curl send no Origin at all, and HTML plug-ins running from local files send
// "file://": both are served.
//
// DNS rebinding makes an attacker's name point at this computer, so that the page becomes
// same-origin. Its requests then name the attacker's host in Host: a Host that is not an IP address,
// "localhost", this computer's own host name or a name the user added is refused. A request without
// Host (plain HTTP/1.0 clients) is served.
//
// Qt-free, and free of the HTTP reader, so it also builds into the Windows core.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::control {

// The names this computer answers to besides IP addresses and "localhost".
struct HostNames {
    // The system's host name, as the system gives it; it is also accepted with any domain after
    // its first label, or with that label alone ("studio-pc" for "studio-pc.example.org").
    std::string host_name;
    // Further names the user addresses the computer by (--http-host), matched exactly.
    std::vector<std::string> extra;
};

struct OriginVerdict {
    bool served = true;
    std::string_view reason;  // why it was refused; empty when served
};

// The headers' values as sent (trimmed), nothing when the header is absent.
OriginVerdict check_origin(std::optional<std::string_view> origin, std::optional<std::string_view> host,
                           const HostNames& names);

// Keeps a flood of refused requests from filling the log: at most `burst` lines per `window`;
// the requests not logged are counted and reported with the next line that is.
class LogRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogRateLimit(int burst = 10, std::chrono::seconds window = std::chrono::seconds(10))
        : _burst(burst), _window(window) {}

    // Whether to write a line for the event at `now`; when it is, `suppressed` says how many
    // events since the previous line went unlogged.
    bool allow(Clock::time_point now, int* suppressed);

private:
    int _burst;
    std::chrono::seconds _window;
    Clock::time_point _window_start{};
    int _lines_in_window = 0;
    int _suppressed = 0;
};

// Header text made safe for one log line: printable ASCII only, at most `max` characters.
std::string log_safe(std::string_view text, std::size_t max = 80);

}  // namespace morvane::control
