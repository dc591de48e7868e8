/*
 * Builds the compact JSON object text the header describes. Each JsonObjectText member call goes
 * through next(), which appends the separator, the quoted name and ": " to the single growing
 * buffer and returns it, so the value lands right after. Strings are decoded from UTF-8 one code
 * point at a time by next_code_point and written back by append_code_point as ASCII with escapes.
 * str() adds the closing brace to a copy, so the buffer never holds it.
 */
#include "control/json_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::control {

namespace {

void append_u_escape(std::string& out, unsigned unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xFu];
}

void append_code_point(std::string& out, char32_t cp) {
    switch (cp) {
        case U'"':
            out += "\\\"";
            return;
        case U'\\':
            out += "\\\\";
            return;
        case U'\b':
            out += "\\b";
            return;
        case U'\f':
            out += "\\f";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (cp >= 0x20 && cp <= 0x7E) {
        out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
        // Worked example: U+1F600 gives v = 0xF600, then 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200
        // = 0xDE00.
        const char32_t v = cp - 0x10000;
        append_u_escape(out, 0xD800 + (v >> 10));
        append_u_escape(out, 0xDC00 + (v & 0x3FF));
    } else {
        append_u_escape(out, cp);
    }
}

// Decodes one UTF-8 sequence at `i`; malformed input yields U+FFFD and moves on by one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c < 0x80) {
        ++i;
        return c;
    }
    // Lead bytes 0xC0 and 0xC1 are left out because they could only encode ASCII in overlong form;
    // 0xF5 and above would lie beyond U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1Fu;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0Fu;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07u;
        min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Counts the bytes after `i`; for example, with size 3, i = 1 and extra = 2, only 1 byte
    // follows, so the sequence is truncated.
    if (s.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const uint8_t t = b(i + static_cast<std::size_t>(k));
        if ((t & 0xC0u) != 0x80u) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (t & 0x3Fu);
    }
    // Catches overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates, and F4 90.. beyond
    // U+10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        // Only the lead byte is consumed; a continuation byte then falls into the lone-byte
        // branch, so each leftover byte also becomes U+FFFD.
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t i = 0;
    while (i < utf8.size()) append_code_point(out, next_code_point(utf8, i));
    out += '"';
}

std::string& JsonObjectText::next(std::string_view name) {
    // _text starts as "{", so the ", " separator is written only from the second member on.
    if (_text.size() > 1) _text += ", ";
    append_json_string(_text, name);
    _text += ": ";
    return _text;
}

JsonObjectText& JsonObjectText::text(std::string_view name, std::string_view utf8_value) {
    append_json_string(next(name), utf8_value);
    return *this;
}

JsonObjectText& JsonObjectText::integer(std::string_view name, long long value) {
    next(name) += std::to_string(value);
    return *this;
}

JsonObjectText& JsonObjectText::boolean(std::string_view name, bool value) {
    next(name) += value ? "true" : "false";
    return *this;
}

JsonObjectText& JsonObjectText::integer_or_null(std::string_view name, const std::optional<int>& value) {
    next(name) += value ? std::to_string(*value) : "null";
    return *this;
}

JsonObjectText& JsonObjectText::integers(std::string_view name, const std::vector<int>& values) {
    std::string& out = next(name);
    out += '[';
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) out += ", ";
        out += std::to_string(values[k]);
    }
    out += ']';
    return *this;
}

JsonObjectText& JsonObjectText::decibels(std::string_view name, const std::optional<double>& value) {
    std::string& out = next(name);
    if (!value || !std::isfinite(*value)) {
        out += "null";
        return *this;
    }
    // Fixed point with one decimal, the same in every locale; -0.0 reads as 0.0.
    const long long tenths = std::llround(std::clamp(*value, -1e12, 1e12) * 10.0);
    if (tenths < 0) out += '-';
    // Sign and magnitude are written apart because -5 / 10 is 0, which would lose the sign of
    // -0.5.
    const long long magnitude = tenths < 0 ? -tenths : tenths;
    out += std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
    return *this;
}

JsonObjectText& JsonObjectText::object(std::string_view name, const JsonObjectText& value) {
    // The inner text is copied verbatim, already closed by str(), with no escaping.
    next(name) += value.str();
    return *this;
}

}  // namespace morvane::control
