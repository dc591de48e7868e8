#pragma once
// The JSON form of presets and the exact text both files are written in. Both ways go through
// nlohmann's ordered_json, whose members keep their order: the order they were read in, or
// added in for writing; to_file_text prints it.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "config/config_manager.h"

namespace morvane {

#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_END = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_END = "\n";
#endif

// How a reader treats what it cannot use in a preset object: a map key that is not a whole
// number, or a never-cut-to element that cannot be made one. `strict` throws ConfigError (the
// presets file, whose caller reports it); `lenient` drops that entry (the configuration file,
// which must always load). Values of the wrong type are dropped, or take the field's default,
// in both modes.
enum class ReadMode { strict, lenient };

nlohmann::ordered_json _serialize_preset(const Preset& p);
// `index` is the preset's position, 0 to 3; it names a preset that has no name of its own.
Preset _deserialize_preset(const nlohmann::ordered_json& p, int index, ReadMode mode = ReadMode::strict);

// The files' text form: two-space indentation, one member or element per line, "{}" and "[]"
// for empty containers, every character outside space..tilde escaped (\uXXXX in lower case,
// surrogate pairs beyond U+FFFF), `line_end` between lines and none after the last.
std::string to_file_text(const nlohmann::ordered_json& doc, std::string_view line_end = NATIVE_LINE_END);

// A JSON value as an int: an integer in range, or a float holding a whole number in range.
std::optional<int> json_to_int(const nlohmann::ordered_json& value);

}  // namespace morvane
