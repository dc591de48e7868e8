#pragma once
// Reads the JSON body of a PUT request: tells UTF-8, UTF-16 and UTF-32 apart by the pattern of zero
// bytes at its start (RFC 4627, a byte-order mark allowed), decodes it, and parses the text. Besides
// standard JSON the literals NaN, Infinity and -Infinity are read as numbers, because scripts written
// in languages whose JSON writers emit them are among our callers.
//
// Strings keep lone surrogates (written as \ud800 or encoded on their own) as code points, so that a
// body is refused only for what it really breaks.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvane::control {

struct JsonValue {
    enum class Type { Null, Boolean, Number, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    // Numbers: the value as a double (±infinity when the literal is beyond its range), and whether
    // it was written as NaN, Infinity or -Infinity.
    double number = 0.0;
    bool non_finite_literal = false;
    std::u32string string;
    // Array items; for an object, the member values, names[i] being the name of items[i] (text
    // order, repeated names kept).
    std::vector<JsonValue> items;
    std::vector<std::u32string> names;

    // The member called `key`; the last one when a name repeats, as most JSON readers keep it.
    const JsonValue* member(std::u32string_view key) const;
};

enum class BodyError {
    BadEncoding,  // bytes that are not valid in the encoding they show
    BadJson,      // decoded text that is not JSON (or nests deeper than we follow)
};

using BodyResult = std::variant<JsonValue, BodyError>;

// Nesting deeper than this is refused as bad JSON rather than followed.
inline constexpr int MAX_JSON_DEPTH = 256;

// Decodes the raw body bytes into code points (no byte-order mark); BadEncoding when they do not
// decode.
std::variant<std::u32string, BodyError> decode_json_text(std::string_view bytes);

// decode_json_text followed by the parser.
BodyResult parse_json_body(std::string_view bytes);

}  // namespace morvane::control
