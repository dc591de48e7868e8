#pragma once
// Small text helpers shared by the switcher-link code.

#include <string_view>

namespace morvane::atem {

// `text` without surrounding white space (and NULs, which switchers leave in
// fixed-width name fields).
inline std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks{" \t\n\r\f\v\0", 7};
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace morvane::atem
