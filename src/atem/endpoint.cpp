// The switcher address as the user types it.
#include <charconv>

#include "atem/atem_client.h"
#include "atem/text.h"

namespace morvane::atem {

namespace {

// A decimal number of 1 to `max_digits` digits, nothing else.
std::optional<unsigned> parse_number(std::string_view s, std::size_t max_digits) {
    // The digit cap keeps the value far inside unsigned range, so from_chars cannot overflow here;
    // leading zeros pass, so "007" reads as 7.
    if (s.empty() || s.size() > max_digits) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars stops at the first non-digit, so comparing `end` with the text's end rejects
    // trailing text such as "12a" or "5:6".
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

Endpoint parse_endpoint(const std::string& address) {
    const std::string_view text = trimmed(address);
    const auto fail = [&](const std::string& why) -> AtemError {
        return AtemError("invalid switcher address \"" + std::string(text) + "\": " + why);
    };
    if (text.empty()) throw fail("the address is empty");

    std::string_view host = text;
    Endpoint ep;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const auto port = parse_number(text.substr(colon + 1), 5);
        // Five digits let "99999" through the parser, so the range check still rejects it, and it
        // also rejects "0".
        if (!port || *port == 0 || *port > 65535) throw fail("the port must be a number from 1 to 65535");
        ep.port = static_cast<uint16_t>(*port);
    }

    const auto octets = parse_dotted_quad(host);
    if (!octets) throw fail("expected four numbers from 0 to 255 separated by dots");
    if ((*octets)[0] == 0) throw fail("not a host address");
    // From 224 upward covers the multicast range 224–239 and 240–255, which holds the broadcast
    // address.
    if ((*octets)[0] >= 224) throw fail("multicast and broadcast addresses cannot reach a switcher");
    ep.host = std::string(host);
    return ep;
}

// The first three parts end at the next dot and the fourth runs to the end of the text, so
// "1.2.3.4.5" fails because its last part "4.5" is not a number; empty parts such as "1..2.3" fail
// too.
std::optional<std::array<uint8_t, 4>> parse_dotted_quad(std::string_view text) {
    std::array<uint8_t, 4> octets{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < octets.size(); ++i) {
        const auto dot = i < 3 ? text.find('.', at) : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        const auto octet = parse_number(text.substr(at, dot - at), 3);
        if (!octet || *octet > 255) return std::nullopt;
        octets[i] = static_cast<uint8_t>(*octet);
        at = dot + 1;
    }
    return octets;
}

}  // namespace morvane::atem
