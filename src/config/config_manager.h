#pragma once
// The configuration file (global settings and the four presets) and the presets file that
// export and import use. Free of Qt and of widgets: capturing the controls into a `Preset` and
// applying one to them is the application's business.
//
// Texts are UTF-8. Paths are std::filesystem::path, so names outside ASCII work on Windows too
// (build them from UTF-8 with path_from_utf8).

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/input_map.h"

namespace morvane {

inline constexpr int NUM_PRESETS = 4;

// One preset's settings. The member order is the order of the members of a written preset; the
// per-input maps keep the order of their inputs as read, and are written in it.
struct Preset {
    std::string name = "Preset";
    int timer_interval = 100;
    int organic = 0;
    std::string timer_mode = "Simple";
    int burst_count = 3;
    int burst_interval = 3;
    InputMap<bool> checkbox_states;
    InputMap<int> priority_states;
    InputMap<int> dwell_times;
    InputMap<int> min_times;
    InputMap<int> max_times;
    InputMap<std::vector<int>> never_cut_to;
    std::string switch_mode = "Cut";
    std::string transition_type = "Mix";
    int transition_rate = 25;
    // Following the speaker. Each is written only once the user has set it, so a file that
    // uses none of them keeps its bytes; unset, the show's defaults apply.
    std::optional<bool> follow_speaker;
    std::optional<double> speaker_threshold;  // dBFS, SPEAKER_THRESHOLD_RANGE
    std::optional<double> speaker_attack;     // seconds, SPEAKER_ATTACK_RANGE
    std::optional<int> wide_shot_input;
    // Input -> the audio input id of its microphone; an input without one listens to its own
    // embedded audio.
    std::optional<InputMap<int>> microphones;

    bool operator==(const Preset&) const = default;
};

// What the speaker settings accept; a value outside is read as not set.
struct SettingRange {
    double low = 0;
    double high = 0;
    bool contains(double value) const { return value >= low && value <= high; }
};
inline constexpr SettingRange SPEAKER_THRESHOLD_RANGE{-100.0, 0.0};
inline constexpr SettingRange SPEAKER_ATTACK_RANGE{0.0, 10.0};
inline constexpr SettingRange AUDIO_INPUT_ID_RANGE{0, 65535};

inline const Preset PRESET_DEFAULTS{};

// The settings shared by all presets.
struct GlobalSettings {
    std::string ip_address;
    int active_preset = 0;
    bool log_to_file = false;
    std::string log_level = "INFO";
    bool show_timer = true;
    bool show_console = false;
    bool midi_enabled = false;
    std::string midi_port;
    bool midi_preset_pc = true;
    int midi_organic_cc = 1;
    int midi_timer_cc = 7;
    int midi_cut_note = 60;
    bool rest_enabled = false;
    int rest_port = 8765;

    bool operator==(const GlobalSettings&) const = default;
};

inline const GlobalSettings GLOBAL_DEFAULTS{};

// Four presets at their defaults, named "Preset 1" to "Preset 4".
std::vector<Preset> default_presets();

// The whole configuration as load_config gives it: always exactly NUM_PRESETS presets.
struct AppConfig : GlobalSettings {
    std::vector<Preset> presets = default_presets();

    bool operator==(const AppConfig&) const = default;
};

// A file that cannot be written or a presets file that cannot be read; what() describes it.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a save did besides writing the file.
struct SaveOutcome {
    // Set when the file being replaced could not be read as a configuration: it was copied
    // here first (an older copy replaced), so a hand-editing slip does not cost every preset.
    std::optional<std::filesystem::path> kept_aside;
};

// Writes the configuration file. The old file stays whole until the new one is complete.
// Throws ConfigError when the file cannot be written.
SaveOutcome save_config(const std::filesystem::path& config_file, const std::vector<Preset>& presets,
                        const GlobalSettings& settings = GLOBAL_DEFAULTS);

// Reads the configuration file. Never throws: a missing or unreadable file gives the defaults,
// and a member of the wrong type gives that member's default (see the definition for details).
AppConfig load_config(const std::filesystem::path& config_file) noexcept;

// The presets file: an object holding `presets` alone. Both throw ConfigError with a description.
void save_presets_only(const std::filesystem::path& filepath, const std::vector<Preset>& presets);
std::vector<Preset> load_presets_only(const std::filesystem::path& filepath);

// The same without the files: the exact text of each file, and what a reader makes of a text.
std::string config_text(const std::vector<Preset>& presets, const GlobalSettings& settings = GLOBAL_DEFAULTS);
AppConfig config_from_text(std::string_view text) noexcept;
std::string presets_text(const std::vector<Preset>& presets);
std::vector<Preset> presets_from_text(std::string_view text);

// The name a configuration file is copied to before an unreadable one is written over.
std::filesystem::path kept_aside_path(const std::filesystem::path& config_file);

// A path from UTF-8 text (on Windows the path is UTF-16 and a plain char string would be read
// in the local code page).
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace morvane
