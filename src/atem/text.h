#pragma once
// Small text helpers shared by the switcher-link code.

#include <array>
#include <string_view>

namespace morvane::atem {

namespace detail {

// UTF-8 forms of the Unicode White_Space code points, and NUL, which switchers
// leave in fixed-width name fields.
inline constexpr std::array<std::string_view, 26> BLANKS{
    std::string_view{"\0", 1},
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    " ",
    "\xC2\x85",      // U+0085 next line
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE1\x9A\x80",  // U+1680 ogham space mark
    "\xE2\x80\x80",  // U+2000 .. U+200A: en quad .. hair space
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xE2\x80\xAF",  // U+202F narrow no-break space
    "\xE2\x81\x9F",  // U+205F medium mathematical space
    "\xE3\x80\x80",  // U+3000 ideographic space
};

// Length of the blank that `text` starts (or ends) with; 0 when none.
inline std::size_t blank_prefix(std::string_view text) {
    for (const std::string_view blank : BLANKS) {
        if (text.starts_with(blank)) return blank.size();
    }
    return 0;
}
inline std::size_t blank_suffix(std::string_view text) {
    for (const std::string_view blank : BLANKS) {
        if (text.ends_with(blank)) return blank.size();
    }
    return 0;
}

}  // namespace detail

// UTF-8 `text` without surrounding white space (any Unicode White_Space code
// point, and NUL). Every blank is a whole UTF-8 sequence whose first byte is
// never a continuation byte, so trimming never cuts a character in two; bytes
// that are not valid UTF-8 are kept as they are.
inline std::string_view trimmed(std::string_view text) {
    while (const std::size_t n = detail::blank_prefix(text)) text.remove_prefix(n);
    while (const std::size_t n = detail::blank_suffix(text)) text.remove_suffix(n);
    return text;
}

}  // namespace morvane::atem
