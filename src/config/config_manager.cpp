#include "config/config_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/preset_json.h"
#include "platform/atomic_file.h"

// Reading the configuration file never fails. What it does with what it cannot use:
//   - nothing at the path, a directory, a file that cannot be read, more than MAX_FILE_SIZE
//     bytes, text that is not JSON (an empty file and invalid UTF-8 included), or a top-level
//     value that is not an object: every setting at its default, four default presets;
//   - a UTF-8 byte-order mark at the start is skipped;
//   - no `presets` member: the older single-preset layout, migrated;
//   - `presets` that is not a list: four default presets, the global settings still read;
//     an element that is not an object: the default preset of that position;
//   - a member that is null or of the wrong type: that setting's default. Whole numbers may be
//     written as 12 or 12.0; out of the int range they count as the wrong type;
//   - `active_preset` is held to 0..3;
//   - in the per-input maps: an entry whose key is not a whole number, or whose value has the
//     wrong type, is dropped; so is a never-cut-to element that is neither a whole number nor
//     text holding one.

namespace morvane {

namespace {

// Read as ordered: the per-input maps keep the file's order of their inputs.
using json = nlohmann::ordered_json;
using nlohmann::ordered_json;

// Far beyond any real configuration; keeps a stray pick of a huge file from eating memory.
constexpr std::uintmax_t MAX_FILE_SIZE = 64ULL * 1024 * 1024;

std::string describe(const std::filesystem::path& path) { return "\"" + path_to_utf8(path) + "\""; }

// The whole file, or ConfigError saying why not.
std::string read_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw ConfigError(describe(path) + ": no such file");
    }
    if (std::filesystem::is_directory(status)) {
        throw ConfigError(describe(path) + " is a folder");
    }
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > MAX_FILE_SIZE) {
        throw ConfigError(describe(path) + " is too large");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ConfigError(describe(path) + ": " + std::strerror(errno));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw ConfigError(describe(path) + ": read error");
    }
    return bytes;
}

// Parses the text; ConfigError when it is not JSON. nlohmann checks the UTF-8 of strings and
// skips a leading byte-order mark.
json parse(std::string_view bytes) {
    try {
        return json::parse(bytes);
    } catch (const json::exception& e) {
        std::string reason = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (const auto tag_end = reason.find("] "); reason.starts_with("[json.") && tag_end != reason.npos) {
            reason.erase(0, tag_end + 2);
        }
        throw ConfigError("not valid JSON: " + reason);
    }
}

template <typename Field, typename Reader>
void read_setting(const json& object, const char* key, Field& field, Reader reader) {
    const auto found = object.find(key);
    if (found != object.end()) {
        if (auto value = reader(*found)) {
            field = std::move(*value);
        }
    }
}

std::optional<bool> as_bool(const json& v) {
    return v.is_boolean() ? std::optional<bool>(v.get<bool>()) : std::nullopt;
}
std::optional<std::string> as_text(const json& v) {
    return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

// The four presets from a `presets` list; missing positions get default presets.
std::vector<Preset> presets_from(const json& list, ReadMode mode) {
    std::vector<Preset> presets = default_presets();
    const std::size_t stored = std::min<std::size_t>(list.size(), NUM_PRESETS);
    for (std::size_t i = 0; i < stored; ++i) {
        const json& element = list[i];
        if (!element.is_object()) {
            if (mode == ReadMode::strict) {
                throw ConfigError("preset " + std::to_string(i + 1) + " is not an object");
            }
            continue;
        }
        try {
            presets[i] = _deserialize_preset(element, int(i), mode);
        } catch (const ConfigError& e) {
            throw ConfigError("preset " + std::to_string(i + 1) + ": " + e.what());
        }
    }
    return presets;
}

// The settings that both layouts hold under the same names.
void read_layout_independent_settings(const json& doc, GlobalSettings& settings) {
    read_setting(doc, "ip_address", settings.ip_address, as_text);
    read_setting(doc, "log_to_file", settings.log_to_file, as_bool);
    read_setting(doc, "log_level", settings.log_level, as_text);
    read_setting(doc, "show_timer", settings.show_timer, as_bool);
    read_setting(doc, "show_console", settings.show_console, as_bool);
}

// The older layout held one preset's settings at the top level.
AppConfig migrate_single_preset(const json& doc) {
    AppConfig config;
    Preset& first = config.presets[0];
    read_setting(doc, "timer_interval", first.timer_interval, json_to_int);
    read_setting(doc, "switch_mode", first.switch_mode, as_text);
    read_setting(doc, "transition_type", first.transition_type, as_text);
    read_setting(doc, "transition_rate", first.transition_rate, json_to_int);
    // The two maps come through the preset reader, which drops what it cannot use.
    json maps = json::object();
    for (const char* key : {"checkbox_states", "priority_states"}) {
        if (const auto found = doc.find(key); found != doc.end()) {
            maps[key] = *found;
        }
    }
    const Preset from_maps = _deserialize_preset(maps, 0, ReadMode::lenient);
    first.checkbox_states = from_maps.checkbox_states;
    first.priority_states = from_maps.priority_states;

    read_layout_independent_settings(doc, config);
    return config;
}

AppConfig config_from(const json& doc) {
    if (!doc.is_object()) {
        return AppConfig{};
    }
    const auto presets = doc.find("presets");
    if (presets == doc.end()) {
        return migrate_single_preset(doc);
    }
    AppConfig config;
    if (presets->is_array()) {
        config.presets = presets_from(*presets, ReadMode::lenient);
    }
    read_layout_independent_settings(doc, config);
    read_setting(doc, "active_preset", config.active_preset, json_to_int);
    config.active_preset = std::clamp(config.active_preset, 0, NUM_PRESETS - 1);
    read_setting(doc, "midi_enabled", config.midi_enabled, as_bool);
    read_setting(doc, "midi_port", config.midi_port, as_text);
    read_setting(doc, "midi_preset_pc", config.midi_preset_pc, as_bool);
    read_setting(doc, "midi_organic_cc", config.midi_organic_cc, json_to_int);
    read_setting(doc, "midi_timer_cc", config.midi_timer_cc, json_to_int);
    read_setting(doc, "midi_cut_note", config.midi_cut_note, json_to_int);
    read_setting(doc, "rest_enabled", config.rest_enabled, as_bool);
    read_setting(doc, "rest_port", config.rest_port, json_to_int);
    return config;
}

ordered_json presets_to_json(const std::vector<Preset>& presets) {
    ordered_json list = ordered_json::array();
    for (const Preset& p : presets) {
        list.push_back(_serialize_preset(p));
    }
    return list;
}

void write(const std::filesystem::path& path, const std::string& text) {
    try {
        write_file_atomically(path, text);
    } catch (const std::system_error& e) {
        throw ConfigError("cannot write " + describe(path) + ": " + e.code().message());
    }
}

// Whether the file at `path` holds something a save would lose: bytes that do not read as a
// configuration object. An empty or blank file holds nothing to lose.
bool holds_unreadable_config(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    std::string bytes;
    try {
        bytes = read_file(path);
    } catch (const ConfigError&) {
        return true;
    }
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
        return false;
    }
    const json doc = json::parse(bytes, nullptr, false);
    return doc.is_discarded() || !doc.is_object();
}

// Copies an unreadable file aside before the save replaces it. When even a copy cannot be made
// (the file cannot be read), it is moved aside; when that fails too, the save is refused.
std::optional<std::filesystem::path> keep_unreadable_aside(const std::filesystem::path& path) {
    if (!holds_unreadable_config(path)) {
        return std::nullopt;
    }
    const auto aside = kept_aside_path(path);
    std::error_code error;
    std::filesystem::copy_file(path, aside, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        std::error_code rename_error;
        std::filesystem::rename(path, aside, rename_error);
        if (rename_error) {
            throw ConfigError("cannot keep " + describe(path) +
                              " aside before replacing it: " + error.message());
        }
    }
    return aside;
}

}  // namespace

std::vector<Preset> default_presets() {
    std::vector<Preset> presets(NUM_PRESETS);
    for (int i = 0; i < NUM_PRESETS; ++i) {
        presets[i].name = "Preset " + std::to_string(i + 1);
    }
    return presets;
}

std::filesystem::path kept_aside_path(const std::filesystem::path& config_file) {
    std::filesystem::path aside = config_file;
    aside += ".unreadable";
    return aside;
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return {std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size())};
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string config_text(const std::vector<Preset>& presets, const GlobalSettings& settings) {
    ordered_json doc = ordered_json::object();
    doc["ip_address"] = settings.ip_address;
    doc["active_preset"] = settings.active_preset;
    doc["presets"] = presets_to_json(presets);
    doc["log_to_file"] = settings.log_to_file;
    doc["log_level"] = settings.log_level;
    doc["show_timer"] = settings.show_timer;
    doc["show_console"] = settings.show_console;
    doc["midi_enabled"] = settings.midi_enabled;
    doc["midi_port"] = settings.midi_port;
    doc["midi_preset_pc"] = settings.midi_preset_pc;
    doc["midi_organic_cc"] = settings.midi_organic_cc;
    doc["midi_timer_cc"] = settings.midi_timer_cc;
    doc["midi_cut_note"] = settings.midi_cut_note;
    doc["rest_enabled"] = settings.rest_enabled;
    doc["rest_port"] = settings.rest_port;
    return to_file_text(doc);
}

AppConfig config_from_text(std::string_view text) noexcept {
    try {
        return config_from(parse(text));
    } catch (...) {
        // Not JSON (or out of memory): the defaults.
        return AppConfig{};
    }
}

std::string presets_text(const std::vector<Preset>& presets) {
    ordered_json doc = ordered_json::object();
    doc["presets"] = presets_to_json(presets);
    return to_file_text(doc);
}

std::vector<Preset> presets_from_text(std::string_view text) {
    const json doc = parse(text);
    if (!doc.is_object()) {
        throw ConfigError("the file does not hold a JSON object");
    }
    const auto presets = doc.find("presets");
    if (presets == doc.end()) {
        return default_presets();
    }
    if (!presets->is_array()) {
        throw ConfigError("\"presets\" is not a list");
    }
    return presets_from(*presets, ReadMode::strict);
}

SaveOutcome save_config(const std::filesystem::path& config_file, const std::vector<Preset>& presets,
                        const GlobalSettings& settings) {
    const std::string text = config_text(presets, settings);
    SaveOutcome outcome;
    outcome.kept_aside = keep_unreadable_aside(config_file);
    write(config_file, text);
    return outcome;
}

AppConfig load_config(const std::filesystem::path& config_file) noexcept {
    try {
        return config_from_text(read_file(config_file));
    } catch (...) {
        // Missing or unreadable (or out of memory): the defaults.
        return AppConfig{};
    }
}

void save_presets_only(const std::filesystem::path& filepath, const std::vector<Preset>& presets) {
    write(filepath, presets_text(presets));
}

std::vector<Preset> load_presets_only(const std::filesystem::path& filepath) {
    const std::string text = read_file(filepath);
    try {
        return presets_from_text(text);
    } catch (const ConfigError& e) {
        throw ConfigError(describe(filepath) + ": " + e.what());
    }
}

}  // namespace morvane
