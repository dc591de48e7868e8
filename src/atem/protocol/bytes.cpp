/*
 * Turns the switcher's fixed-width text fields into strings that are always valid UTF-8, and
 * writes strings back into such fields. Reading cuts the field at its first NUL, then walks it
 * with a UTF-8 validator: each valid sequence is copied whole and each bad byte becomes U+FFFD.
 * Writing zero-fills the whole field, then copies as many bytes as fit, backing off to the start
 * of a character.
 */
#include "atem/protocol/bytes.h"

#include <algorithm>

namespace morvane::atem::proto::detail {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t utf8_sequence_length(std::span<const uint8_t> s, std::size_t i) {
    const uint8_t c = s[i];
    if (c < 0x80) return 1;
    std::size_t len = 0;
    uint32_t min_code = 0;
    uint32_t code = 0;
    // The lead byte fixes the length and the smallest code point that length may encode; for
    // example, C0 80 decodes to 0, which is below 0x80, so it is rejected as overlong.
    if ((c & 0xE0) == 0xC0) {
        len = 2, min_code = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min_code = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, min_code = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the field is invalid.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string read_fixed_string(std::span<const uint8_t> b, std::size_t at, std::size_t width) {
    auto field = b.subspan(at, width);
    const auto nul = std::find(field.begin(), field.end(), uint8_t{0});
    field = field.first(static_cast<std::size_t>(nul - field.begin()));
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size();) {
        const std::size_t len = utf8_sequence_length(field, i);
        if (len == 0) {
            // Only the one offending byte is skipped, so decoding picks up again at the next byte:
            // E2 82 41 gives U+FFFD, U+FFFD, then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(field.data() + i), len);
            i += len;
        }
    }
    return out;
}

void write_fixed_string(std::span<uint8_t> b, std::size_t at, std::size_t width, std::string_view text) {
    // If the text fits exactly, nothing is cut; otherwise, while text[n] is a continuation byte, n
    // steps back. For example, width 4 and "abcé" (61 62 63 C3 A9) back off from 4 to 3 and write
    // "abc".
    std::size_t n = std::min(text.size(), width);
    // Never leave half a character at the end of a full field.
    if (n < text.size()) {
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    }
    // Zeroing first leaves NUL padding after shorter text. A field filled completely has no NUL,
    // which read_fixed_string accepts.
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
              b.begin() + static_cast<std::ptrdiff_t>(at + width), uint8_t{0});
    std::copy_n(text.begin(), n, b.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace morvane::atem::proto::detail
