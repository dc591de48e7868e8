/*
 * Converts presets to and from ordered JSON objects, and prints a JSON document as file text.
 * Writing adds members in one fixed sequence, keys per-input maps by decimal id strings, and adds
 * optional members only when they are set. Reading starts from a default Preset named by its
 * position. It overwrites a field only when the member is present, not null and convertible, so a
 * missing or mistyped member leaves the field as Preset starts it. ReadMode decides whether a
 * non-numeric map key or never-cut-to element throws ConfigError or is dropped. json_to_int is the
 * integer conversion that the readers share.
 */
#include "config/preset_json.h"

#include "engine/switching_rules.h"

#include <cmath>
#include <limits>

namespace morvane {

namespace {

// Read as ordered too, so the per-input maps see their keys in the file's order.
using json = nlohmann::ordered_json;
using nlohmann::ordered_json;

// Members come out in the InputMap's insertion order with ids as text, so {3: true, 1: false}
// prints as {"3": true, "1": false}.
template <typename Value>
ordered_json map_to_json(const InputMap<Value>& map) {
    // An empty map must print as "{}", not "null".
    ordered_json object = ordered_json::object();
    for (const auto& [key, value] : map) {
        object[std::to_string(key)] = value;
    }
    return object;
}

// Positions count from 0 and names from 1, so index 2 gives "Preset 3".
std::string preset_name_for(int index) { return "Preset " + std::to_string(index + 1); }

// The member `key` of `object` when it exists and is not null.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    // An explicit null is treated as absent, so it leaves the field unchanged rather than
    // resetting it.
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

void read_int(const json& object, const char* key, int& field) {
    if (const json* value = member(object, key)) {
        // A non-number, a fraction or an out-of-range number leaves the field as it was: 2.5
        // changes nothing, while 3.0 sets 3.
        if (const auto number = json_to_int(*value)) {
            field = *number;
        }
    }
}

void read_text(const json& object, const char* key, std::string& field) {
    // Only a JSON string is taken; a number such as 5 is not turned into text.
    if (const json* value = member(object, key); value != nullptr && value->is_string()) {
        field = value->get<std::string>();
    }
}

// A never-cut-to element: a JSON whole number, or text that reads as one.
std::optional<int> element_to_int(const json& value) {
    if (value.is_string()) {
        // Text such as "4" is handed to rules::parse_int, so a list may hold ids written as
        // strings.
        return rules::parse_int(value.get_ref<const std::string&>());
    }
    return json_to_int(value);
}

// Reads the map member `key` into `field`. `convert` turns one value into the map's value
// type, or gives nothing for a value of the wrong type (that entry is then left out).
template <typename Value, typename Convert>
void read_map(const json& object, const char* key, ReadMode mode, InputMap<Value>& field, Convert convert) {
    const json* map = member(object, key);
    // A missing or non-object member leaves `field` as it is.
    if (map == nullptr || !map->is_object()) {
        return;
    }
    for (const auto& [name, value] : map->items()) {
        // Object member names are always strings, so every id is parsed from text.
        const auto id = rules::parse_int(name);
        if (!id) {
            if (mode == ReadMode::strict) {
                throw ConfigError(std::string(key) + ": the key \"" + name + "\" is not an input number");
            }
            continue;
        }
        // A value that does not convert is dropped in both modes; only a bad key throws. If two
        // keys give the same id, InputMap keeps the first position and the later value.
        if (auto converted = convert(value)) {
            field[*id] = std::move(*converted);
        }
    }
}

std::optional<bool> to_bool(const json& value) {
    // Only true and false count; 0, 1 and "true" give nothing.
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    return std::nullopt;
}

// Sets `field` when the member `key` converts; leaves it unset otherwise, as a file without it.
template <typename Value, typename Convert>
void read_optional(const json& object, const char* key, std::optional<Value>& field, Convert convert) {
    // The field stays nullopt when the member is missing, null or unconvertible, so
    // _serialize_preset leaves it out of the file again.
    if (const json* value = member(object, key)) {
        if (auto converted = convert(*value)) {
            field = std::move(*converted);
        }
    }
}

// A JSON number within `range`, whole or not.
auto number_in(SettingRange range) {
    // The range is captured by value, so the returned lambda stays usable after number_in returns.
    return [range](const json& value) -> std::optional<double> {
        if (!value.is_number()) {
            return std::nullopt;
        }
        const double number = value.get<double>();
        return range.contains(number) ? std::optional<double>(number) : std::nullopt;
    };
}

}  // namespace

// nlohmann keeps unsigned, signed and floating numbers apart, so each kind gets its own range
// check before the cast to int.
std::optional<int> json_to_int(const json& value) {
    constexpr auto low = std::numeric_limits<int>::min();
    constexpr auto high = std::numeric_limits<int>::max();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // For example, 4294967296 exceeds INT_MAX and gives nothing instead of wrapping.
        return number <= std::uint64_t(high) ? std::optional<int>(int(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number >= low && number <= high ? std::optional<int>(int(number)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The isfinite check comes before the cast, which would otherwise receive NaN or infinity.
        // trunc rejects 2.5, and 7.0 gives 7.
        if (std::isfinite(number) && std::trunc(number) == number && number >= low && number <= high) {
            return int(number);
        }
    }
    return std::nullopt;
}

ordered_json _serialize_preset(const Preset& p) {
    // The keys are source ids as decimal text, in the preset's own order; each list of targets
    // becomes a JSON array.
    ordered_json never_cut_to = ordered_json::object();
    for (const auto& [source, targets] : p.never_cut_to) {
        never_cut_to[std::to_string(source)] = targets;  // a list, "[]" when empty
    }
    // The order of the assignments below is the order of members in the written file, so
    // reordering them changes the text of every saved preset.
    ordered_json object = ordered_json::object();
    object["name"] = p.name;
    object["timer_interval"] = p.timer_interval;
    object["organic"] = p.organic;
    object["timer_mode"] = p.timer_mode;
    object["burst_count"] = p.burst_count;
    object["burst_interval"] = p.burst_interval;
    object["checkbox_states"] = map_to_json(p.checkbox_states);
    object["priority_states"] = map_to_json(p.priority_states);
    object["dwell_times"] = map_to_json(p.dwell_times);
    object["min_times"] = map_to_json(p.min_times);
    object["max_times"] = map_to_json(p.max_times);
    object["never_cut_to"] = std::move(never_cut_to);
    object["switch_mode"] = p.switch_mode;
    object["transition_type"] = p.transition_type;
    object["transition_rate"] = p.transition_rate;
    // Unset optionals are left out, so a file that lacked these members is written back without
    // them.
    if (p.follow_speaker) {
        object["follow_speaker"] = *p.follow_speaker;
    }
    if (p.speaker_threshold) {
        object["speaker_threshold"] = *p.speaker_threshold;
    }
    if (p.speaker_attack) {
        object["speaker_attack"] = *p.speaker_attack;
    }
    if (p.wide_shot_input) {
        object["wide_shot_input"] = *p.wide_shot_input;
    }
    if (p.microphones) {
        // A microphones map that is set but empty is still written, as {}.
        object["microphones"] = map_to_json(*p.microphones);
    }
    return object;
}

Preset _deserialize_preset(const json& p, int index, ReadMode mode) {
    Preset preset;
    // The default name is set first, so only a string "name" member replaces it.
    preset.name = preset_name_for(index);
    read_text(p, "name", preset.name);
    read_int(p, "timer_interval", preset.timer_interval);
    read_int(p, "organic", preset.organic);
    read_text(p, "timer_mode", preset.timer_mode);
    read_int(p, "burst_count", preset.burst_count);
    read_int(p, "burst_interval", preset.burst_interval);
    read_map(p, "checkbox_states", mode, preset.checkbox_states, to_bool);
    read_map(p, "priority_states", mode, preset.priority_states, json_to_int);
    read_map(p, "dwell_times", mode, preset.dwell_times, json_to_int);
    read_map(p, "min_times", mode, preset.min_times, json_to_int);
    read_map(p, "max_times", mode, preset.max_times, json_to_int);
    // The lambda captures `mode`. A non-array value drops the whole entry in both modes. Elements
    // that are not input numbers throw in strict mode and are skipped in lenient mode, so ["2", 3,
    // true] reads as [2, 3] when lenient.
    read_map(p, "never_cut_to", mode, preset.never_cut_to,
             [mode](const json& value) -> std::optional<std::vector<int>> {
                 if (!value.is_array()) {
                     return std::nullopt;
                 }
                 std::vector<int> targets;
                 for (const json& element : value) {
                     if (const auto target = element_to_int(element)) {
                         targets.push_back(*target);
                     } else if (mode == ReadMode::strict) {
                         throw ConfigError("never_cut_to: " + element.dump() + " is not an input number");
                     }
                 }
                 return targets;
             });
    read_text(p, "switch_mode", preset.switch_mode);
    read_text(p, "transition_type", preset.transition_type);
    read_int(p, "transition_rate", preset.transition_rate);
    read_optional(p, "follow_speaker", preset.follow_speaker, to_bool);
    read_optional(p, "speaker_threshold", preset.speaker_threshold, number_in(SPEAKER_THRESHOLD_RANGE));
    read_optional(p, "speaker_attack", preset.speaker_attack, number_in(SPEAKER_ATTACK_RANGE));
    read_optional(p, "wide_shot_input", preset.wide_shot_input, json_to_int);
    // microphones is emplaced only when the member is an object, so a file without it leaves the
    // field unset. An object whose entries all fail still yields an empty map.
    if (const json* map = member(p, "microphones"); map != nullptr && map->is_object()) {
        read_map(p, "microphones", mode, preset.microphones.emplace(),
                 [](const json& value) -> std::optional<int> {
                     const auto id = json_to_int(value);
                     // Ids outside AUDIO_INPUT_ID_RANGE are dropped like values of the wrong type.
                     return id && AUDIO_INPUT_ID_RANGE.contains(*id) ? id : std::nullopt;
                 });
    }
    return preset;
}

std::string to_file_text(const ordered_json& doc, std::string_view line_end) {
    // nlohmann's indented, ASCII-only form is the file's form; only the line end may differ.
    // Raw line feeds occur nowhere else: inside strings they are written as \n.
    std::string text = doc.dump(2, ' ', true, ordered_json::error_handler_t::replace);
    if (line_end == "\n") {
        return text;
    }
    std::string converted;
    // The reservation is only a capacity hint for the longer line ends; the loop below gives the
    // result whatever its size.
    converted.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            converted += line_end;
        } else {
            converted += c;
        }
    }
    return converted;
}

}  // namespace morvane
