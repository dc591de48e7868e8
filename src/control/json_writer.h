#pragma once
// Writes the JSON objects of the HTTP answers in their one compact form: members separated by ", ",
// names from values by ": ", no line end, and pure ASCII (every character outside space..tilde as a
// short escape or \u with lower-case hex digits, surrogate pairs beyond U+FFFF). Clients compare
// these answers as text, so the form does not vary.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::control {

// Appends `utf8` as a quoted JSON string; bytes that are not valid UTF-8 are written as U+FFFD.
void append_json_string(std::string& out, std::string_view utf8);

class JsonObjectText {
public:
    JsonObjectText& text(std::string_view name, std::string_view utf8_value);
    JsonObjectText& integer(std::string_view name, long long value);
    JsonObjectText& boolean(std::string_view name, bool value);
    JsonObjectText& integer_or_null(std::string_view name, const std::optional<int>& value);
    JsonObjectText& integers(std::string_view name, const std::vector<int>& values);
    // A finite number with one decimal ("-30.0"); a value that is not finite is written as null.
    JsonObjectText& decibels(std::string_view name, const std::optional<double>& value);
    // A member whose value is already JSON text (an object written by another JsonObjectText).
    JsonObjectText& object(std::string_view name, const JsonObjectText& value);

    // The finished object, closing brace included.
    std::string str() const { return _text + "}"; }

private:
    std::string& next(std::string_view name);

    std::string _text = "{";
};

}  // namespace morvane::control
