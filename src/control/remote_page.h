#pragma once
// The browser remote that GET / serves: one page, its style and script inline, nothing fetched from
// anywhere else, so it works on a show network without internet. It polls the read-only routes four
// times a second and sends the same commands as any other client.

#include <string_view>

namespace morvane::control {

// The page, pure ASCII.
std::string_view remote_page();

// Header lines sent with the page: no caching (a newer program serves a newer page), and no framing
// by another site, so a page elsewhere cannot lay invisible buttons over ours.
inline constexpr std::string_view REMOTE_PAGE_HEADERS =
    "Cache-Control: no-store\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
    "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n";

}  // namespace morvane::control
