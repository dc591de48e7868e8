/*
 * Turns the raw bytes of a request body into a JsonValue tree in two passes. decode_json_text
 * picks UTF-32, UTF-16 or UTF-8 from a byte order mark or from where zero bytes fall among the
 * first four, decoding into a u32string of code points or failing with BodyError::BadEncoding.
 * Parser then walks that string once by recursive descent, with _pos as its only state and nesting
 * bounded by MAX_JSON_DEPTH, building objects as parallel names and items vectors. parse_json_body
 * joins the two: an encoding error is returned as is, any parse failure becomes BadJson. Besides
 * standard JSON, the parser takes NaN, Infinity and -Infinity and keeps unpaired surrogates.
 */
#include "control/json_body.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace morvane::control {

// Searches from the last member back, so when an object repeats a key the last value wins; nullptr
// when the key is absent.
const JsonValue* JsonValue::member(std::u32string_view key) const {
    for (std::size_t i = names.size(); i-- > 0;) {
        if (names[i] == key) return &items[i];
    }
    return nullptr;
}

namespace {

using Decoded = std::variant<std::u32string, BodyError>;

uint8_t byte_at(std::string_view b, std::size_t i) { return static_cast<uint8_t>(b[i]); }

// UTF-8 as the standard table has it, except that encoded surrogates (ED A0..BF xx) pass as code
// points of their own.
Decoded decode_utf8(std::string_view b) {
    std::u32string out;
    // Each byte yields at most one code point, so the reserve is an upper bound.
    out.reserve(b.size());
    std::size_t i = 0;
    while (i < b.size()) {
        const uint8_t c = byte_at(b, i);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        // lo and hi bound only the first continuation byte: at least A0 after E0 and at least 90
        // after F0 refuse overlong forms, at most 8F after F4 keeps results at or below 0x10FFFF.
        uint8_t lo = 0x80;
        uint8_t hi = 0xBF;
        // C0 and C1 start no sequence, as they could only encode ASCII in two bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0Fu;
            if (c == 0xE0) lo = 0xA0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07u;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // 80..BF as a first byte, a stray continuation, and F5..FF are refused.
            return BodyError::BadEncoding;
        }
        // The lead byte needs extra bytes after it: an E2 two bytes from the end has b.size() - i
        // == 2 <= 2 and fails.
        if (b.size() - i <= static_cast<std::size_t>(extra)) return BodyError::BadEncoding;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t t = byte_at(b, i + static_cast<std::size_t>(k));
            if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return BodyError::BadEncoding;
            // E2 82 AC starts with cp 2, becomes 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C =
            // 0x20AC.
            cp = (cp << 6) | (t & 0x3Fu);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// UTF-16 in either byte order; pairs are joined, lone surrogates kept.
Decoded decode_utf16(std::string_view b, bool big_endian) {
    // An odd byte count cannot be whole 16-bit units.
    if (b.size() % 2 != 0) return BodyError::BadEncoding;
    std::u32string out;
    out.reserve(b.size() / 2);
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = byte_at(b, i);
        const auto z = byte_at(b, i + 1);
        // Assembles one 16-bit value from bytes i and i + 1 in the chosen order.
        return big_endian ? (char32_t{a} << 8 | z) : (char32_t{z} << 8 | a);
    };
    for (std::size_t i = 0; i < b.size(); i += 2) {
        const char32_t u = unit(i);
        // A high surrogate joins a following low one only when a whole next unit exists: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; otherwise each surrogate is pushed as it
        // is.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
            const char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                // With the loop's own step of 2 this passes over both units.
                i += 2;
                continue;
            }
        }
        out.push_back(u);
    }
    return out;
}

Decoded decode_utf32(std::string_view b, bool big_endian) {
    if (b.size() % 4 != 0) return BodyError::BadEncoding;
    std::u32string out;
    out.reserve(b.size() / 4);
    for (std::size_t i = 0; i < b.size(); i += 4) {
        char32_t cp = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Big-endian reads bytes i to i + 3 in order, little-endian from i + 3 down.
            const std::size_t at = big_endian ? i + k : i + 3 - k;
            cp = (cp << 8) | byte_at(b, at);
        }
        // Values past 0x10FFFF are refused; surrogate values pass, as in the other decoders.
        if (cp > 0x10FFFF) return BodyError::BadEncoding;
        out.push_back(cp);
    }
    return out;
}

bool starts_with(std::string_view b, std::string_view prefix) { return b.substr(0, prefix.size()) == prefix; }

class Parser {
public:
    // Holds a reference: the text must outlive the parser, as it does in parse_json_body, where it
    // lives in the variant.
    explicit Parser(const std::u32string& text) : _text(text) {}

    std::optional<JsonValue> document() {
        skip_space();
        auto value = parse_value(0);
        if (!value) return std::nullopt;
        skip_space();
        // Anything but white space after the value, such as a second value, fails the whole
        // document.
        if (_pos != _text.size()) return std::nullopt;
        return value;
    }

private:
    const std::u32string& _text;
    std::size_t _pos = 0;

    bool at_end() const { return _pos >= _text.size(); }
    // Returns 0 at the end, which matches no case in parse_value, so a truncated text falls
    // through to parse_number and fails.
    char32_t peek() const { return at_end() ? 0 : _text[_pos]; }

    void skip_space() {
        while (!at_end()) {
            const char32_t c = _text[_pos];
            if (c != U' ' && c != U'\t' && c != U'\n' && c != U'\r') break;
            ++_pos;
        }
    }

    bool take_word(std::u32string_view word) {
        // A word near the end only fails to match, as compare takes just the characters that
        // remain.
        if (_text.compare(_pos, word.size(), word) != 0) return false;
        _pos += word.size();
        return true;
    }

    static JsonValue number(double v, bool literal) {
        JsonValue out;
        out.type = JsonValue::Type::Number;
        out.number = v;
        out.non_finite_literal = literal;
        return out;
    }

    std::optional<JsonValue> parse_value(int depth) {
        // depth counts the containers above: the top value is 0 and each array item or member
        // value one more, so deeper nesting fails instead of recursing further.
        if (depth > MAX_JSON_DEPTH) return std::nullopt;
        JsonValue out;
        switch (peek()) {
            case U'{':
                return parse_object(depth);
            case U'[':
                return parse_array(depth);
            case U'"': {
                auto s = parse_string();
                if (!s) return std::nullopt;
                out.type = JsonValue::Type::String;
                out.string = std::move(*s);
                return out;
            }
            default:
                break;
        }
        // take_word matches a prefix, so "truex" reads true and leaves x for the caller, where it
        // fails as an unexpected character.
        const bool is_true = take_word(U"true");
        if (is_true || take_word(U"false")) {
            out.type = JsonValue::Type::Boolean;
            out.boolean = is_true;
            return out;
        }
        // null returns the value as default-constructed.
        if (take_word(U"null")) return out;
        if (take_word(U"NaN")) return number(std::numeric_limits<double>::quiet_NaN(), true);
        if (take_word(U"Infinity")) return number(std::numeric_limits<double>::infinity(), true);
        if (take_word(U"-Infinity")) return number(-std::numeric_limits<double>::infinity(), true);
        return parse_number();
    }

    // The members of an object or the items of an array: `item` reads one, after white space.
    template <typename Item>
    bool parse_list(char32_t close, Item&& item) {
        ++_pos;  // the opening bracket
        skip_space();
        if (peek() == close) {
            ++_pos;
            return true;
        }
        for (;;) {
            skip_space();
            // After a comma an item is required, so a trailing comma as in [1,] fails: the array's
            // item reads ] as a number, the object's wants a quote.
            if (!item()) return false;
            skip_space();
            if (peek() == U',') {
                ++_pos;
                continue;
            }
            if (peek() != close) return false;
            ++_pos;
            return true;
        }
    }

    std::optional<JsonValue> parse_object(int depth) {
        JsonValue out;
        out.type = JsonValue::Type::Object;
        const bool ok = parse_list(U'}', [&] {
            if (peek() != U'"') return false;
            auto key = parse_string();
            if (!key) return false;
            skip_space();
            if (peek() != U':') return false;
            ++_pos;
            skip_space();
            auto value = parse_value(depth + 1);
            if (!value) return false;
            // Keys are appended in order with duplicates kept; member() resolves them to the last.
            out.names.push_back(std::move(*key));
            out.items.push_back(std::move(*value));
            return true;
        });
        if (!ok) return std::nullopt;
        return out;
    }

    std::optional<JsonValue> parse_array(int depth) {
        JsonValue out;
        out.type = JsonValue::Type::Array;
        const bool ok = parse_list(U']', [&] {
            auto value = parse_value(depth + 1);
            if (!value) return false;
            out.items.push_back(std::move(*value));
            return true;
        });
        if (!ok) return std::nullopt;
        return out;
    }

    std::optional<char32_t> hex4() {
        // Needs four characters left; on a bad digit _pos is left part way, which only the
        // surrogate lookahead below relies on undoing.
        if (_pos + 4 > _text.size()) return std::nullopt;
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char32_t c = _text[_pos++];
            v <<= 4;
            if (c >= U'0' && c <= U'9') {
                v |= c - U'0';
            } else if (c >= U'a' && c <= U'f') {
                v |= c - U'a' + 10;
            } else if (c >= U'A' && c <= U'F') {
                v |= c - U'A' + 10;
            } else {
                return std::nullopt;
            }
        }
        return v;
    }

    std::optional<std::u32string> parse_string() {
        ++_pos;  // opening quote
        std::u32string out;
        for (;;) {
            if (at_end()) return std::nullopt;
            const char32_t c = _text[_pos++];
            if (c == U'"') return out;
            // Raw control characters must be escaped; any other code point from the decoder,
            // surrogates included, is kept.
            if (c < 0x20) return std::nullopt;
            if (c != U'\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) return std::nullopt;
            const char32_t e = _text[_pos++];
            switch (e) {
                case U'"':
                case U'\\':
                case U'/':
                    out.push_back(e);
                    break;
                case U'b':
                    out.push_back(U'\b');
                    break;
                case U'f':
                    out.push_back(U'\f');
                    break;
                case U'n':
                    out.push_back(U'\n');
                    break;
                case U'r':
                    out.push_back(U'\r');
                    break;
                case U't':
                    out.push_back(U'\t');
                    break;
                case U'u': {
                    auto unit = hex4();
                    if (!unit) return std::nullopt;
                    char32_t cp = *unit;
                    // A high surrogate followed by an escaped low one makes one character.
                    if (cp >= 0xD800 && cp <= 0xDBFF && _text.compare(_pos, 2, U"\\u") == 0) {
                        const std::size_t keep = _pos;
                        _pos += 2;
                        auto low = hex4();
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            // Not a low surrogate: back to the backslash, so that escape is read
                            // again as a character of its own and the high one stays lone.
                            _pos = keep;
                        }
                    }
                    out.push_back(cp);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }

    bool digit_at(std::size_t i) const { return i < _text.size() && _text[i] >= U'0' && _text[i] <= U'9'; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?
    std::optional<JsonValue> parse_number() {
        const std::size_t start = _pos;
        // A leading plus is not taken, so +1 fails.
        if (peek() == U'-') ++_pos;
        if (!digit_at(_pos)) return std::nullopt;
        // A leading zero takes no further digits: in 012 only the 0 is read and the 1 then fails
        // at the caller.
        if (_text[_pos] == U'0') {
            ++_pos;
        } else {
            while (digit_at(_pos)) ++_pos;
        }
        // A point or exponent marker without a digit after it is left unread, so 1. and 1e fail at
        // the caller.
        if (peek() == U'.' && digit_at(_pos + 1)) {
            ++_pos;
            while (digit_at(_pos)) ++_pos;
        }
        if (peek() == U'e' || peek() == U'E') {
            std::size_t e = _pos + 1;
            if (e < _text.size() && (_text[e] == U'+' || _text[e] == U'-')) ++e;
            if (digit_at(e)) {
                _pos = e;
                while (digit_at(_pos)) ++_pos;
            }
        }
        // The literal is pure ASCII here; from_chars reads it without regard to the locale.
        std::string ascii(_text.begin() + static_cast<std::ptrdiff_t>(start),
                          _text.begin() + static_cast<std::ptrdiff_t>(_pos));
        double v = 0.0;
        const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
        if (ec == std::errc::result_out_of_range) {
            // from_chars reports both overflow and underflow as result_out_of_range, so overflows
            // picks between infinity and zero; the sign is put back after.
            v = overflows(ascii) ? std::numeric_limits<double>::infinity() : 0.0;
            if (ascii.front() == '-') v = -v;
        } else if (ec != std::errc() || end != ascii.data() + ascii.size()) {
            return std::nullopt;
        }
        return number(v, false);
    }

    // For a literal out of the double's range: true when it is too large, false when too small.
    // Decides by the decimal position of its first significant digit.
    static bool overflows(std::string_view literal) {
        long long position = 0;  // power of ten of the first significant digit
        bool found = false;
        long long before_point = 0;
        // For 0.00012e-400 the zeros move fraction_index to 3, the 1 sets position -4, the 2
        // changes nothing, and -4 + -400 < 0 means too small; for 123.4e400 the 1 sets 0, the 2
        // and 3 make before_point 2, and 2 + 400 > 0 means too large.
        std::size_t i = literal.front() == '-' ? 1 : 0;
        bool in_fraction = false;
        long long fraction_index = 0;
        for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
            const char c = literal[i];
            if (c == '.') {
                in_fraction = true;
                continue;
            }
            if (in_fraction) ++fraction_index;
            if (!found && c != '0') {
                found = true;
                position = in_fraction ? -fraction_index : 0;
                before_point = 0;
            } else if (found && !in_fraction) {
                ++before_point;
            }
        }
        position += before_point;
        long long exponent = 0;
        if (i < literal.size()) {
            ++i;
            bool negative = false;
            if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
            for (; i < literal.size(); ++i) {
                // The cap of a billion keeps a long exponent digit string from overflowing long
                // long.
                exponent = std::min<long long>(exponent * 10 + (literal[i] - '0'), 1'000'000'000);
            }
            if (negative) exponent = -exponent;
        }
        return position + exponent > 0;
    }
};

}  // namespace

std::variant<std::u32string, BodyError> decode_json_text(std::string_view b) {
    using namespace std::string_view_literals;
    // The four-byte marks are tried first, since the little-endian UTF-32 mark begins with the
    // little-endian UTF-16 one.
    if (starts_with(b, "\x00\x00\xFE\xFF"sv)) return decode_utf32(b.substr(4), true);
    if (starts_with(b, "\xFF\xFE\x00\x00"sv)) return decode_utf32(b.substr(4), false);
    if (starts_with(b, "\xFE\xFF"sv)) return decode_utf16(b.substr(2), true);
    if (starts_with(b, "\xFF\xFE"sv)) return decode_utf16(b.substr(2), false);
    if (starts_with(b, "\xEF\xBB\xBF"sv)) return decode_utf8(b.substr(3));
    // Without a mark, the zero bytes among the first four tell the encoding, as JSON text starts
    // with two ASCII characters.
    if (b.size() >= 4) {
        // 00 xx is big-endian UTF-16 and 00 00 big-endian UTF-32; xx 00 yy 00 is little-endian
        // UTF-16 and xx 00 00 00 little-endian UTF-32.
        if (b[0] == 0) return b[1] != 0 ? decode_utf16(b, true) : decode_utf32(b, true);
        if (b[1] == 0) return (b[2] != 0 || b[3] != 0) ? decode_utf16(b, false) : decode_utf32(b, false);
    } else if (b.size() == 2) {
        // Two bytes with a zero can only be one ASCII character in UTF-16.
        if (b[0] == 0) return decode_utf16(b, true);
        if (b[1] == 0) return decode_utf16(b, false);
    }
    // Everything else is read as UTF-8: one or three bytes, or four or more without a zero in the
    // first two.
    return decode_utf8(b);
}

BodyResult parse_json_body(std::string_view bytes) {
    auto text = decode_json_text(bytes);
    // Encoding errors pass through unchanged.
    if (auto* error = std::get_if<BodyError>(&text)) return *error;
    auto value = Parser(std::get<std::u32string>(text)).document();
    if (!value) return BodyError::BadJson;
    return std::move(*value);
}

}  // namespace morvane::control
